#include "scan/ContentHasher.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace brimwell::helper {

namespace {

constexpr size_t kChunkBytes = 1 << 20;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

FileHash hashFile(const QString& absolutePath)
{
    FileHash result;
    const int fd = ::open(QFile::encodeName(absolutePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        result.missing = errno == ENOENT;
        result.error = systemError();
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.error = QStringLiteral("not a regular file");
        ::close(fd);
        return result;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // Left uninitialised: zeroing it would touch every page of every
    // thread's buffer, while most model files fill only its first pages.
    thread_local const std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get(), kChunkBytes);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = systemError();
            ::close(fd);
            return result;
        }
        if (count == 0) {
            break;
        }
        hash.addData(QByteArrayView(buffer.get(), count));
    }
    ::close(fd);
    result.ok = true;
    result.sha256 = QString::fromLatin1(hash.result().toHex());
    result.sizeBytes = static_cast<qint64>(info.st_size);
    result.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return result;
}

} // namespace brimwell::helper
