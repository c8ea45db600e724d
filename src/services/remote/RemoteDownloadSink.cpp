/*
 * Passes a transfer's writes through to the real file and stops them when the disk runs low. The
 * file is only referenced, so it must outlive the sink. A refusal leaves its reason in
 * errorString(), which the download code puts into its exception.
 */
#include "services/remote/RemoteDownloadSink.h"

#include "services/remote/RemoteDownloadLimits.h"

#include <utility>

namespace brimwell {

RemoteDownloadSink::RemoteDownloadSink(QIODevice& file, QString folder, qint64 reserveBytes, qint64 checkBytes,
                                       std::function<qint64(const QString&)> freeDiskBytes)
    : m_file(file)
    , m_folder(std::move(folder))
    , m_reserveBytes(reserveBytes)
    , m_checkBytes(checkBytes)
    , m_freeDiskBytes(std::move(freeDiskBytes))
{
}

// Write-only: reads always fail.
qint64 RemoteDownloadSink::readData(char*, qint64)
{
    return -1;
}

qint64 RemoteDownloadSink::writeData(const char* data, qint64 size)
{
    // Counted before writing, so the block that reaches the threshold is itself held back until
    // the disk has been asked.
    m_sinceCheck += size;
    // A check size of zero or less turns the check off.
    if (m_checkBytes > 0 && m_sinceCheck >= m_checkBytes) {
        m_sinceCheck = 0;
        if (m_freeDiskBytes && m_freeDiskBytes(m_folder) < m_reserveBytes) {
            setErrorString(remoteDownloadDiskFullText(m_reserveBytes));
            return -1;
        }
    }
    const qint64 written = m_file.write(data, size);
    // A partial write counts as failure too, or the file would silently miss bytes.
    if (written != size) {
        setErrorString(m_file.errorString());
        return -1;
    }
    return written;
}

} // namespace brimwell
