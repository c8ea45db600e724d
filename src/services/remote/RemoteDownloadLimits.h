#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace brimwell {

// The largest model file the client takes, whatever the server's list says;
// a model without a listed size is held to it too.
inline constexpr qint64 maximumRemoteDownloadBytes = 4LL * 1024 * 1024 * 1024;

// What every model download is held to. A server decides neither how much it
// sends nor how long it takes: the size is bounded by our own largest model
// and the free disk, the time by the progress the transfer makes.
struct RemoteDownloadLimits {
    // The most bytes one model file may bring.
    qint64 largestBytes = maximumRemoteDownloadBytes;
    // What a download leaves free on the disk it is written to.
    qint64 diskReserveBytes = 128LL * 1024 * 1024;
    // How many bytes are written between two looks at the free disk (other
    // programs fill it too).
    qint64 diskCheckBytes = 16LL * 1024 * 1024;
    // The slowest pace a download may keep: at least this many bytes a second
    // in every stretch of `progressWindow`, and the whole transfer within the
    // request timeout plus the time its size takes at this pace. Below every
    // link that still carries data (a 9.6 kbit/s line brings 1.2 KB a second),
    // so any transfer that keeps sending finishes; far above a trickle of a
    // few bytes a second, which ends at its first window. The size limits
    // bound the whole time: at this pace, no more than the time the largest
    // allowed size takes.
    qint64 slowestBytesPerSecond = 512;
    // Zero: the request timeout.
    std::chrono::milliseconds progressWindow{0};
    // The bytes free on the disk holding `folder`; empty: as the system says.
    // Called on the transfer's own thread.
    std::function<qint64(const QString& folder)> freeDiskBytes;
};

// The bytes free on the disk that holds `folder`, as the system gives them.
qint64 systemFreeDiskBytes(const QString& folder);

// The most bytes the download of a model whose list row gave `listedBytes`
// may bring (zero or less: none given): a little more than listed, as the
// file may have changed since, and never more than `largestBytes`.
qint64 remoteDownloadLimit(qint64 listedBytes, qint64 largestBytes = maximumRemoteDownloadBytes);

// Why a download that passed remoteDownloadLimit was stopped.
QString remoteDownloadTooLargeText(qint64 listedBytes, qint64 largestBytes = maximumRemoteDownloadBytes);

// The most one download may bring, and why it is stopped past that: the
// listed size's limit, or less when the disk cannot spare as much
// (`spareDiskBytes`: what it can take beyond its reserve).
struct RemoteDownloadCap {
    qint64 bytes = 0;
    QString tooLargeText;
};
RemoteDownloadCap remoteDownloadCap(qint64 listedBytes, qint64 largestBytes, qint64 spareDiskBytes);

// Why a download was refused before it began: the disk has nothing to spare.
QString remoteDownloadNoRoomText(qint64 reserveBytes);
// Why the writing of a download stopped when the disk filled up under it, as
// a reason that follows "Could not write the downloaded file: ".
QString remoteDownloadDiskFullText(qint64 reserveBytes);

// How long a download of at most `capBytes` may take in all: the request
// timeout and the time that size takes at the slowest pace.
std::chrono::milliseconds remoteDownloadDeadline(qint64 capBytes, std::chrono::milliseconds timeout,
                                                 qint64 slowestBytesPerSecond);

// The least a download must bring in every `window`.
qint64 remoteDownloadProgressBytes(std::chrono::milliseconds window, qint64 slowestBytesPerSecond);

// Why a download was stopped for its time: its whole deadline passed, it
// brought less than `progressBytes` in one `window`, or nothing came for
// `window`.
QString remoteDownloadDeadlineText(std::chrono::milliseconds deadline);
QString remoteDownloadTooSlowText(qint64 progressBytes, std::chrono::milliseconds window);
QString remoteDownloadIdleText(std::chrono::milliseconds window);

} // namespace brimwell
