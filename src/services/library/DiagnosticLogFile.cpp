/*
 * Writes the diagnostic log and reads its tail. Public calls hand their file work to one queue
 * shared by all instances, so a write, the size check after it and a read never interleave.
 * Helpers report failures by throwing; appendOnQueue catches them and turns them into a console
 * message, while readTail answers none when the file can't be read. New files and shortened ones
 * are replaced whole, ordinary lines are appended in place.
 */
#include "DiagnosticLogFile.h"

#include "platform/Console.h"
#include "services/library/FeedbackTextSanitizer.h"
#include "platform/InternetDateTime.h"
#include "platform/SerialQueue.h"
#include "services/library/SettingsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace brimwell {

namespace {

class LogFileError : public std::runtime_error {
public:
    explicit LogFileError(const QString& description)
        : std::runtime_error(description.toStdString())
    {
    }
};

// QSaveFile collects the bytes in a temporary file and commit() puts it in place of the target. A
// throw before that leaves an existing log as it was, because an uncommitted QSaveFile discards
// its temporary file.
void writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw LogFileError(file.errorString());
    }
    if (file.write(bytes) != bytes.size()) {
        throw LogFileError(file.errorString());
    }
    if (!file.commit()) {
        throw LogFileError(file.errorString());
    }
}

} // namespace

DiagnosticLogFile::DiagnosticLogFile(QString filePath)
    : m_filePath(std::move(filePath))
{
}

DiagnosticLogFile DiagnosticLogFile::standard()
{
    return DiagnosticLogFile(applicationSupportFolderPath() + QStringLiteral("/Logs/diagnostic.log"));
}

SerialQueue& DiagnosticLogFile::queue()
{
    // A function-local static, so instances with different paths still share this queue.
    static SerialQueue value(QStringLiteral("com.brimwell.mac.diagnostic-log"));
    return value;
}

void DiagnosticLogFile::append(const QString& category, const QString& message) const
{
    // Capturing by reference relies on sync not returning before the lambda has run.
    queue().sync([&] { appendOnQueue(category, message); });
}

void DiagnosticLogFile::appendOnQueue(const QString& category, const QString& message) const
{
    try {
        const QString folder = QFileInfo(m_filePath).absolutePath();
        if (!QDir().mkpath(folder)) {
            throw LogFileError(QStringLiteral("Could not create the folder ") + folder);
        }

        // Category and message are joined before oneLogLine, so a line feed in either can't break
        // the line; only the time and the final line feed stay outside it.
        const QString line = internetDateTimeTextWithMilliseconds(QDateTime::currentDateTimeUtc()) + QStringLiteral(" [")
            + oneLogLine(category + QStringLiteral("] ") + message) + QLatin1Char('\n');
        // Valid UTF-16 throughout (oneLogLine escapes a lone surrogate), so
        // nothing is lost in UTF-8; and bounded (oneLogLine cuts a longer
        // line), so no one event can push the others out when the file is cut.
        const QByteArray bytes = line.toUtf8();

        if (QFileInfo::exists(m_filePath)) {
            QFile file(m_filePath);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                throw LogFileError(file.errorString());
            }
            if (file.write(bytes) != bytes.size()) {
                throw LogFileError(file.errorString());
            }
            // write() may leave bytes in the buffer, and closing flushes them, so the error is
            // checked again here. The size trimOnQueue reads must also include this line.
            file.close();
            if (file.error() != QFileDevice::NoError) {
                throw LogFileError(file.errorString());
            }
            trimOnQueue();
        } else {
            writeAtomically(m_filePath, bytes);
        }
    } catch (const std::exception& error) {
        consoleMessage(QStringLiteral("Brimwell diagnostic log write failed: ") + QString::fromStdString(error.what()));
    }
}

void DiagnosticLogFile::trimOnQueue() const
{
    const QFileInfo info(m_filePath);
    if (!info.exists()) {
        throw LogFileError(QStringLiteral("The file ") + m_filePath + QStringLiteral(" does not exist"));
    }
    // The gap between the two limits keeps rewrites rare: after a cut, about 2 MiB of new lines
    // fit before the next one.
    if (info.size() <= cutThresholdBytes) {
        return;
    }
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw LogFileError(file.errorString());
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw LogFileError(file.errorString());
    }
    file.close();
    if (content.size() <= keptBytes) {
        return;
    }
    // With 9,000,000 bytes read, start is 9,000,000 - 6,291,456 = 2,708,544; a line feed at
    // 2,708,600 moves it to 2,708,601. Without a line feed the cut stays where it is.
    qsizetype start = content.size() - keptBytes;
    const qsizetype lineFeed = content.indexOf('\n', start);
    if (lineFeed >= 0) {
        start = lineFeed + 1;
    }
    QByteArray kept;
    kept.reserve(4 + content.size() - start);
    kept.append("...\n").append(QByteArrayView(content).sliced(start));
    writeAtomically(m_filePath, kept);
}

std::optional<QString> DiagnosticLogFile::readTail(qint64 maxBytes, const std::optional<QString>& libraryRoot) const
{
    const std::optional<QByteArray> tail = queue().sync([this, maxBytes]() -> std::optional<QByteArray> {
        QFile file(m_filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError || content.isEmpty()) {
            return std::nullopt;
        }
        // The clamp keeps the length within 0 and the file size, so a zero or negative maxBytes
        // gives an empty text, not none.
        return content.right(std::max<qint64>(0, std::min<qint64>(maxBytes, content.size())));
    });
    if (!tail) {
        return std::nullopt;
    }
    // Runs after sync has returned, so the pattern matching doesn't hold up writers.
    return sanitizeFeedbackText(QString::fromUtf8(*tail), libraryRoot);
}

} // namespace brimwell
