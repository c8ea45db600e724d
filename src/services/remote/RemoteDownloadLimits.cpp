/*
 * Works out the numbers a model download is held to and words the messages shown when one of them
 * is passed. A size limit comes from the listed size and our own largest, and the cap narrows it
 * to what the disk can spare, carrying the message that fits whichever bound won. The deadline and
 * the least progress both come from the slowest allowed pace. Apart from the question to the
 * system about free disk, everything here depends on its arguments alone.
 */
#include "services/remote/RemoteDownloadLimits.h"

#include "services/library/LibraryTextRules.h"

#include <QStorageInfo>

#include <algorithm>
#include <limits>

namespace brimwell {

namespace {

// A time for a status line: seconds up to two minutes, then whole minutes,
// then whole hours (rounded up, so the limit is never understated).
QString durationText(std::chrono::milliseconds duration)
{
    // A negative duration counts as zero.
    const qint64 ms = std::max<qint64>(0, duration.count());
    constexpr qint64 minute = 60 * 1000;
    constexpr qint64 hour = 60 * minute;
    if (ms < 2 * minute) {
        // Three significant digits: 1500 ms reads "1.5 s", and 119999 ms reads "120 s".
        return QStringLiteral("%1 s").arg(QString::number(double(ms) / 1000.0, 'g', 3));
    }
    // Adding one unit less a millisecond before the division rounds up: 150000 ms gives 3 min,
    // while exactly 120000 ms stays 2 min.
    if (ms < 2 * hour) {
        return QStringLiteral("%1 min").arg((ms + minute - 1) / minute);
    }
    return QStringLiteral("%1 h").arg((ms + hour - 1) / hour);
}

} // namespace

qint64 systemFreeDiskBytes(const QString& folder)
{
    const QStorageInfo storage(folder);
    // A folder whose volume can't be determined counts as having nothing free, so it looks like a
    // full disk rather than an unlimited one.
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

qint64 remoteDownloadLimit(qint64 listedBytes, qint64 largestBytes)
{
    // A missing size and one at or above the maximum both get the plain maximum. This also keeps
    // huge listed values out of the sum below.
    if (listedBytes <= 0 || listedBytes >= largestBytes) {
        return largestBytes;
    }
    // A sixteenth and a megabyte more: room for a file that changed a little.
    constexpr qint64 margin = 1024 * 1024;
    // With a 4096 MB maximum, 160 MB listed allows 160 + 10 + 1 = 171 MB, while 4000 MB listed
    // would come to 4251 MB and is cut to 4096 MB.
    return std::min(largestBytes, listedBytes + listedBytes / 16 + margin);
}

QString remoteDownloadTooLargeText(qint64 listedBytes, qint64 largestBytes)
{
    if (listedBytes <= 0) {
        return QStringLiteral("The download was stopped: the server sent more than %1, the most a model without a "
                              "listed size may bring.")
            .arg(fileSizeText(largestBytes));
    }
    // Here the margin ran into the maximum, so the listed size was not what stopped the transfer
    // and the message names the maximum instead.
    if (remoteDownloadLimit(listedBytes, largestBytes) >= largestBytes) {
        return QStringLiteral("The download was stopped: the server sent more than %1, the most a model may bring.")
            .arg(fileSizeText(largestBytes));
    }
    return QStringLiteral("The download was stopped: the server sent more than the %1 its list gives for this model.")
        .arg(fileSizeText(listedBytes));
}

RemoteDownloadCap remoteDownloadCap(qint64 listedBytes, qint64 largestBytes, qint64 spareDiskBytes)
{
    const qint64 limit = remoteDownloadLimit(listedBytes, largestBytes);
    // The disk is blamed only when it is the tighter bound; at equality the size message stands. A
    // negative spare, meaning the reserve is already eaten into, becomes a cap of zero.
    if (spareDiskBytes < limit) {
        return {std::max<qint64>(0, spareDiskBytes),
                QStringLiteral("The download was stopped: the disk has room for no more than %1 of it.")
                    .arg(fileSizeText(std::max<qint64>(0, spareDiskBytes)))};
    }
    return {limit, remoteDownloadTooLargeText(listedBytes, largestBytes)};
}

QString remoteDownloadNoRoomText(qint64 reserveBytes)
{
    return QStringLiteral("The download was not started: the disk has less than %1 free.")
        .arg(fileSizeText(reserveBytes));
}

QString remoteDownloadDiskFullText(qint64 reserveBytes)
{
    return QStringLiteral("the disk has less than %1 free.").arg(fileSizeText(reserveBytes));
}

std::chrono::milliseconds remoteDownloadDeadline(qint64 capBytes, std::chrono::milliseconds timeout,
                                                 qint64 slowestBytesPerSecond)
{
    // A pace of at least one byte a second keeps the divisions below from dividing by zero.
    const qint64 rate = std::max<qint64>(1, slowestBytesPerSecond);
    const qint64 bytes = std::max<qint64>(0, capBytes);
    // Whole seconds and the rest apart, so no size overflows the product.
    constexpr qint64 bound = std::numeric_limits<qint64>::max() / 4;
    // Checked before multiplying by 1000, since afterwards the product could already have
    // overflowed.
    if (bytes / rate >= bound / 1000) {
        return std::chrono::milliseconds(bound);
    }
    // For 1300 bytes at 512 a second: 2 whole seconds give 2000 ms, the remaining 276 bytes give
    // 539 ms, together 2539 ms on top of the timeout.
    const qint64 transfer = bytes / rate * 1000 + bytes % rate * 1000 / rate;
    return std::chrono::milliseconds(std::min(bound, std::max<qint64>(0, timeout.count()) + transfer));
}

qint64 remoteDownloadProgressBytes(std::chrono::milliseconds window, qint64 slowestBytesPerSecond)
{
    // A 30 s window at 512 bytes a second asks for 15360 bytes. The floor of one byte matters for
    // very short windows or a zero pace, where the division gives 0 and a silent server would meet
    // the demand.
    return std::max<qint64>(1, std::max<qint64>(0, slowestBytesPerSecond) * window.count() / 1000);
}

QString remoteDownloadDeadlineText(std::chrono::milliseconds deadline)
{
    return QStringLiteral("The download was stopped: it did not finish within %1, the time allowed for its size.")
        .arg(durationText(deadline));
}

QString remoteDownloadTooSlowText(qint64 progressBytes, std::chrono::milliseconds window)
{
    return QStringLiteral("The download was stopped: the server sent less than %1 in %2.")
        .arg(fileSizeText(progressBytes), durationText(window));
}

QString remoteDownloadIdleText(std::chrono::milliseconds window)
{
    return QStringLiteral("The download was stopped: the server sent nothing for %1.").arg(durationText(window));
}

} // namespace brimwell
