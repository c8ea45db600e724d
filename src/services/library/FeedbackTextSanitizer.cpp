#include "services/library/FeedbackTextSanitizer.h"

#include <QDir>
#include <QRegularExpression>

namespace brimwell {

namespace {

QString standardisedFolder(const QString& path)
{
    // Makes the path absolute and drops trailing slashes and ".." parts, so that it can match
    // paths as they are usually written in the text.
    return QDir::cleanPath(QDir(path).absolutePath());
}

struct Replacement {
    QRegularExpression pattern;
    QString replacement;
};

const QList<Replacement>& replacements()
{
    constexpr auto caseless = QRegularExpression::CaseInsensitiveOption;
    // Built once, on first use, and then shared by later calls. The order matters. The last two
    // patterns keep the key and write "=" whatever separator stood there: "api_key: abc" becomes
    // "api_key=<REDACTED>".
    static const QList<Replacement> list{
        {QRegularExpression(QStringLiteral(R"(\b[A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,}\b)"), caseless),
         QStringLiteral("<EMAIL>")},
        {QRegularExpression(QStringLiteral(R"(https?://[^\s]+)"), caseless), QStringLiteral("<URL>")},
        {QRegularExpression(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"), caseless), QStringLiteral("<IP>")},
        {QRegularExpression(QStringLiteral(R"(\b[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\b)"), caseless),
         QStringLiteral("<ID>")},
        {QRegularExpression(
             QStringLiteral(R"((?i)\b(file|path|root|library|server|token|pin|license|title|entry|relativePath|html)=("[^"]*"|[^\s,;]+))"),
             caseless),
         QStringLiteral("\\1=<REDACTED>")},
        {QRegularExpression(QStringLiteral(R"((?i)\b(password|api[_-]?key|licen[cs]e[_-]?key)\s*[:=]\s*[^\s,;]+)"), caseless),
         QStringLiteral("\\1=<REDACTED>")},
    };
    return list;
}

} // namespace

QString sanitizeFeedbackText(const QString& text, const std::optional<QString>& libraryRoot, const QString& homeFolder)
{
    QString result = text;
    const QString home = standardisedFolder(homeFolder.isEmpty() ? QDir::homePath() : homeFolder);
    // A root folder "/" is skipped here and below, since replacing it would turn each slash in the
    // text into a placeholder.
    if (!home.isEmpty() && home != QLatin1String("/")) {
        result.replace(home, QStringLiteral("<HOME>"), Qt::CaseInsensitive);
    }
    if (libraryRoot && !libraryRoot->isEmpty()) {
        const QString library = standardisedFolder(*libraryRoot);
        if (library != QLatin1String("/")) {
            result.replace(library, QStringLiteral("<LIBRARY>"), Qt::CaseInsensitive);
        }
    }
    for (const Replacement& replacement : replacements()) {
        result.replace(replacement.pattern, replacement.replacement);
    }
    return result;
}

} // namespace brimwell
