#include "LocalConnectorMultipartPart.h"

#include <QStringList>

#include <cstring>
#include <vector>

namespace brimwell {

namespace {

constexpr QByteArrayView lineBreak("\r\n");
constexpr QByteArrayView blankLine("\r\n\r\n");

QString trimmedQuotes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('"')) {
        ++begin;
    }
    while (end > begin && text.at(end - 1) == QLatin1Char('"')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The value after "<prefix>" of the first ";"-separated piece that starts with
// it (case-insensitive), quotes trimmed.
std::optional<QString> parameterValue(const QString& prefix, const QString& value)
{
    const QStringList pieces = value.split(QLatin1Char(';'));
    for (const QString& rawPiece : pieces) {
        const QString piece = rawPiece.trimmed();
        if (piece.toLower().startsWith(prefix)) {
            return trimmedQuotes(piece.mid(prefix.size()));
        }
    }
    return std::nullopt;
}

std::optional<LocalConnectorMultipartPart> partBetween(QByteArrayView bytes)
{
    if (bytes.startsWith(lineBreak)) {
        bytes = bytes.sliced(lineBreak.size());
    }
    if (bytes.endsWith(lineBreak)) {
        bytes = bytes.chopped(lineBreak.size());
    }
    if (bytes.isEmpty() || bytes.startsWith("--")) {
        return std::nullopt;
    }
    const qsizetype headEnd = bytes.indexOf(blankLine);
    if (headEnd < 0) {
        return std::nullopt;
    }
    const QByteArrayView head = bytes.first(headEnd);
    if (!head.isValidUtf8()) {
        return std::nullopt;
    }
    QString disposition;
    const QStringList lines = QString::fromUtf8(head).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (line.toLower().startsWith(QStringLiteral("content-disposition:"))) {
            disposition = line;
            break;
        }
    }
    LocalConnectorMultipartPart part;
    part.name = headerParameter(QStringLiteral("name"), disposition);
    if (part.name.isEmpty()) {
        return std::nullopt;
    }
    part.fileName = headerParameter(QStringLiteral("filename"), disposition);
    part.data = bytes.sliced(headEnd + blankLine.size());
    return part;
}

} // namespace

std::optional<QString> multipartBoundary(const QString& contentType)
{
    return parameterValue(QStringLiteral("boundary="), contentType);
}

QString headerParameter(const QString& name, const QString& value)
{
    return parameterValue(name.toLower() + QLatin1Char('='), value).value_or(QString());
}

std::optional<QList<LocalConnectorMultipartPart>> multipartParts(QByteArrayView body, const QString& boundary)
{
    const QByteArray delimiter = "--" + boundary.toUtf8();
    // Every occurrence, each search starting where the previous one ended.
    // memmem: the body may be hundreds of megabytes.
    std::vector<qsizetype> starts;
    const char* const base = body.data();
    qsizetype from = 0;
    while (from <= body.size() - delimiter.size() && body.size() > 0) {
        const void* found = ::memmem(base + from, static_cast<size_t>(body.size() - from), delimiter.constData(),
            static_cast<size_t>(delimiter.size()));
        if (!found) {
            break;
        }
        const qsizetype at = static_cast<const char*>(found) - base;
        starts.push_back(at);
        from = at + delimiter.size();
    }
    if (starts.size() < 2) {
        return std::nullopt;
    }
    QList<LocalConnectorMultipartPart> parts;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        const qsizetype begin = starts[i] + delimiter.size();
        if (std::optional<LocalConnectorMultipartPart> part = partBetween(body.sliced(begin, starts[i + 1] - begin))) {
            parts.push_back(std::move(*part));
        }
    }
    return parts;
}

} // namespace brimwell
