/*
 * Runs the helper described by a HelperInvocation under a time limit and turns the way it ended
 * into text or an exception. executeHelperProcess() starts the child, waits, and reads the output
 * once it has ended; the small stateless functions above it supply the memory limit, decode the
 * output and word the messages. Failures leave as CoreHelperClientError, worded from the most
 * specific source at hand.
 */
#include "HelperProcess.h"

#include "services/corehelper/CoreHelperClientError.h"
#include "services/corehelper/CoreHelperLibraryResults.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

#include <sys/resource.h>

namespace brimwell {

namespace {

// How long a helper asked to stop may take before it is killed.
constexpr int kStopGraceMs = 5000;

} // namespace

std::optional<quint64> helperAddressSpaceLimit()
{
#ifdef BRIMWELL_SANITIZED_TREE
    return std::nullopt;
#else
    // 6 times 2^30 is 6,442,450,944 bytes; the ULL suffix matters, since a 32-bit int would
    // overflow in the shift.
    return 6ULL << 30;
#endif
}

QString strictUtf8Text(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error instead of holding it
    // for a next call. ConvertInitialBom keeps a leading byte order mark in the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return {};
    }
    return text;
}

std::optional<QString> decodeHelperErrorMessage(const QString& output)
{
    try {
        const auto response = decodeCoreHelperRecord<CoreHelperErrorResponse>(output.toUtf8());
        if (!response.error || response.error->isEmpty()) {
            return std::nullopt;
        }
        return response.error;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Whole minutes are named as minutes, anything else as seconds rounded down: 120000 ms gives "2
// minutes", 90000 ms "90 seconds", 1500 ms "1 second", and 500 ms stays "500 ms".
QString helperTimeLimitText(const QString& commandName, std::chrono::milliseconds timeLimit)
{
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count();
    QString span;
    if (seconds >= 60 && seconds % 60 == 0) {
        const qint64 minutes = seconds / 60;
        span = minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    } else if (seconds >= 1) {
        span = seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
    } else {
        span = QStringLiteral("%1 ms").arg(timeLimit.count());
    }
    return QStringLiteral("The Brimwell Core helper did not finish %1 within %2 and was stopped.").arg(commandName, span);
}

QString helperStoppedText(const QString& standardError)
{
    static const QLatin1StringView kReading("Core helper stopped while reading ");
    const QStringList lines = standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Searched from the end, because the latest progress line names the file in hand when the
    // helper died. A line with no name after the prefix is passed over for an earlier one.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->startsWith(kReading)) {
            const QString file = line->mid(kReading.size()).trimmed();
            if (!file.isEmpty()) {
                return QStringLiteral("The Brimwell Core helper stopped unexpectedly while working on %1.").arg(file);
            }
        }
    }
    return QStringLiteral("The Brimwell Core helper stopped unexpectedly.");
}

QString executeHelperProcess(const HelperInvocation& invocation, std::chrono::milliseconds timeLimit,
                             const QString& commandName)
{
    QProcess process;
    process.setProgram(invocation.executable);
    process.setArguments(invocation.arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // No input is written; the helper inherits the application's standard
    // input, environment and working folder.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (const auto limit = helperAddressSpaceLimit()) {
        const rlim_t bytes = rlim_t(*limit);
        process.setChildProcessModifier([bytes] {
            // Between fork and exec: system calls only. A lower limit the
            // application was given stays.
            rlimit space{};
            // A soft limit of 8 GiB under a hard one of 16 drops to 6 and the hard one stays; a
            // soft limit of 4 GiB is left alone.
            if (::getrlimit(RLIMIT_AS, &space) == 0 && (space.rlim_cur == RLIM_INFINITY || space.rlim_cur > bytes)) {
                space.rlim_cur = space.rlim_max == RLIM_INFINITY ? bytes : std::min(bytes, space.rlim_max);
                ::setrlimit(RLIMIT_AS, &space);
            }
        });
    }
    process.start(QIODevice::ReadOnly);
    // Waits for the launch without a timeout; timeLimit starts counting after it.
    if (!process.waitForStarted(-1)) {
        throw CoreHelperClientError::failedToStart(process.errorString());
    }

    // While waiting, QProcess reads both pipes into its own buffers.
    const QDeadlineTimer deadline(timeLimit);
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            // Asked first, so the helper can note that the run was stopped
            // on purpose (not by the file it was reading); killed when it
            // does not end soon.
            process.terminate();
            if (!process.waitForFinished(kStopGraceMs)) {
                process.kill();
                // Waits until the killed child is gone, so the QProcess is not destroyed while it
                // still runs.
                process.waitForFinished(-1);
            }
            // Thrown even when the helper ended with status 0 during the grace period; its output
            // is dropped.
            throw CoreHelperClientError::commandFailed(helperTimeLimitText(commandName, timeLimit));
        }
        const qint64 remaining = deadline.remainingTime();
        // waitForFinished() takes an int, so more than 2147483647 ms (about 24 days) is waited out
        // over several turns of the loop.
        const int slice = static_cast<int>(std::min<qint64>(remaining, std::numeric_limits<int>::max()));
        process.waitForFinished(slice);
    }

    const QString output = strictUtf8Text(process.readAllStandardOutput());
    const QString errorOutput = strictUtf8Text(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return output;
    }
    // Comes before the crash check, so a helper that wrote its error response and then died by a
    // signal still reports that text.
    if (const auto message = decodeHelperErrorMessage(output)) {
        throw CoreHelperClientError::commandFailed(*message);
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        // Its last progress line would read as the reason; it is not one.
        throw CoreHelperClientError::commandFailed(helperStoppedText(errorOutput));
    }
    throw CoreHelperClientError::commandFailed(errorOutput.isEmpty() ? output.trimmed() : errorOutput.trimmed());
}

} // namespace brimwell
