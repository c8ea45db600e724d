#pragma once

#include <QString>

#include <optional>

namespace brimwell {

class SerialQueue;

// The diagnostic log: one UTF-8 text file of lines
// "<ISO 8601 UTC time with ms> [<category>] <message>\n". Once it passes
// 8 MiB it is cut to its last 6 MiB (from a line start) behind a "..." line.
// Every access runs on the one process-wide log queue, synchronously for the
// caller, so lines from any thread are written whole and in order.
class DiagnosticLogFile {
public:
    static constexpr qint64 cutThresholdBytes = 8 * 1024 * 1024;
    static constexpr qint64 keptBytes = 6 * 1024 * 1024;
    // What the anonymous feedback form attaches.
    static constexpr qint64 feedbackTailBytes = 32 * 1024;

    explicit DiagnosticLogFile(QString filePath);

    // <application support folder>/Logs/diagnostic.log, the folder worked out now.
    static DiagnosticLogFile standard();

    const QString& filePath() const { return m_filePath; }

    // Appends one line, its category and message made one line by oneLogLine
    // (platform/Console.h), so every line is valid UTF-8. Never throws: a
    // failure writes "Brimwell diagnostic log write failed: <description>" to
    // the console and the line is lost.
    void append(const QString& category, const QString& message) const;

    // The last `maxBytes` bytes of the file as text (a character cut at the
    // start becomes a replacement character), always sanitised as feedback
    // text is, with the library root given; none when the file is missing,
    // unreadable or empty. The log holds paths and addresses, so it is never
    // read back raw.
    std::optional<QString> readTail(qint64 maxBytes, const std::optional<QString>& libraryRoot) const;

    // The queue every access goes through.
    static SerialQueue& queue();

private:
    // Both run on the queue.
    void appendOnQueue(const QString& category, const QString& message) const;
    void trimOnQueue() const;

    QString m_filePath;
};

} // namespace brimwell
