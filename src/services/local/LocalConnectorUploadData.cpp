/*
 * Gives one read-only view over bytes that live either in memory or in a spool file. Each value is
 * a pointer and a length plus shared ownership of the storage, so copies and sub-ranges cost no
 * copying of bytes. Saving takes the file-to-file route when a spool file is behind the bytes and
 * writes from memory otherwise. Both routes go through a QSaveFile, so the target appears only on
 * commit.
 */
#include "LocalConnectorUploadData.h"

#include "LocalConnectorSpoolFile.h"

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace brimwell {

LocalConnectorUploadData LocalConnectorUploadData::fromBytes(QByteArray bytes)
{
    LocalConnectorUploadData data;
    // The array moves into shared storage first, so the pointer taken from it stays valid for each
    // copy of this value.
    auto owner = std::make_shared<const QByteArray>(std::move(bytes));
    data.m_data = owner->constData();
    data.m_size = owner->size();
    data.m_owner = std::move(owner);
    return data;
}

LocalConnectorUploadData LocalConnectorUploadData::fromSpoolFile(std::shared_ptr<const LocalConnectorSpoolFile> file)
{
    LocalConnectorUploadData data;
    if (!file) {
        return data;
    }
    const QByteArrayView bytes = file->bytes();
    data.m_data = bytes.data();
    data.m_size = bytes.size();
    // m_spool takes its share before the next line moves the pointer away.
    data.m_spool = file;
    data.m_owner = std::move(file);
    return data;
}

QByteArrayView LocalConnectorUploadData::view() const
{
    return {m_data, m_size};
}

LocalConnectorUploadData LocalConnectorUploadData::mid(qint64 offset, qint64 length) const
{
    // Both ends are clamped: with 100 bytes, mid(90, 50) gives the 10 bytes from 90, and mid(120,
    // 5) gives an empty range at the end. A negative offset becomes 0 without shortening the
    // length.
    const qint64 start = std::clamp<qint64>(offset, 0, m_size);
    const qint64 count = std::clamp<qint64>(length, 0, m_size - start);
    LocalConnectorUploadData part;
    part.m_owner = m_owner;
    part.m_spool = m_spool;
    part.m_data = m_data ? m_data + start : nullptr;
    part.m_size = count;
    return part;
}

const std::vector<qint64>* LocalConnectorUploadData::knownDelimiterPositions(QByteArrayView delimiter) const
{
    // The positions count from the start of the file, so they hold only for the whole file and for
    // the very delimiter that was indexed. A shorter range gets null.
    if (!m_spool || m_data != m_spool->bytes().data() || m_size != m_spool->size()
        || m_spool->indexedDelimiter() != delimiter) {
        return nullptr;
    }
    return &m_spool->delimiterPositions();
}

namespace {

// Copies a range of one open file into another without passing the bytes
// through this process (and without touching a memory map of them).
bool copyFileRange(int from, qint64 offset, qint64 size, int to)
{
    loff_t in = offset;
    qint64 left = size;
    while (left > 0) {
        // The call advances `in` by the bytes copied, while the null output offset makes the
        // target use and advance its own position.
        const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, static_cast<size_t>(left), 0);
        if (copied <= 0) {
            if (copied < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        left -= copied;
    }
    if (left == 0) {
        return true;
    }
    // Filesystems that cannot copy ranges: read and write in slices.
    std::vector<char> buffer(1 << 20);
    // Carries on from where the kernel copy stopped, as `in`, `left` and the target's position all
    // reflect what was already copied.
    while (left > 0) {
        // pread leaves the source descriptor's position alone, so reading does not disturb other
        // users of that descriptor.
        const ssize_t count = ::pread(from, buffer.data(), std::min<qint64>(left, buffer.size()), in);
        if (count <= 0) {
            return false;
        }
        // write may take fewer bytes than offered, so the rest of the slice is offered again.
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(to, buffer.data() + done, static_cast<size_t>(count - done));
            if (written <= 0) {
                return false;
            }
            done += written;
        }
        in += count;
        left -= count;
    }
    return true;
}

} // namespace

void LocalConnectorUploadData::saveToFile(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw LocalConnectorUploadDataError(file.errorString());
    }
    if (m_spool && m_size > 0) {
        // The distance from the start of the map is also the offset in the file, which places a
        // multipart part correctly.
        const qint64 offset = m_data - m_spool->bytes().data();
        // The flush comes before raw writes to the descriptor, so nothing buffered can land after
        // them.
        if (!file.flush() || !copyFileRange(m_spool->descriptor(), offset, m_size, file.handle())) {
            // The error is read before cancelWriting, which could overwrite errno.
            const QString error = QString::fromLocal8Bit(std::strerror(errno));
            file.cancelWriting();
            throw LocalConnectorUploadDataError(error);
        }
        if (!file.commit()) {
            throw LocalConnectorUploadDataError(file.errorString());
        }
        return;
    }
    // In slices, so a mapped spool file is paged in and out as it is written.
    constexpr qint64 slice = 8 * 1024 * 1024;
    // 20 MiB goes out as 8, 8 and 4 MiB. With no bytes the loop is skipped and commit creates an
    // empty file.
    for (qint64 done = 0; done < m_size; done += slice) {
        const qint64 count = std::min(slice, m_size - done);
        if (file.write(m_data + done, count) != count) {
            const QString error = file.errorString();
            file.cancelWriting();
            throw LocalConnectorUploadDataError(error);
        }
    }
    if (!file.commit()) {
        throw LocalConnectorUploadDataError(file.errorString());
    }
}

} // namespace brimwell
