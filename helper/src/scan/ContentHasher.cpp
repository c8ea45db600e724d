#include "scan/ContentHasher.h"

#include <QByteArray>
#include <QFile>

#include <nettle/sha2.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace brimwell::helper {

namespace {

constexpr size_t kHashChunkBytes = 1 << 20;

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
    thread_local const std::unique_ptr<char[]> buffer(new char[kHashChunkBytes]);
    // Nettle uses the processor's SHA instructions where it has them: several
    // times faster than QCryptographicHash, and a first scan is mostly this.
    sha256_ctx hash;
    sha256_init(&hash);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get(), kHashChunkBytes);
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
        sha256_update(&hash, static_cast<std::size_t>(count), reinterpret_cast<const std::uint8_t*>(buffer.get()));
    }
    ::close(fd);
    result.ok = true;
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&hash, SHA256_DIGEST_SIZE, digest);
    result.sha256 = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_SIZE).toHex());
    result.sizeBytes = static_cast<qint64>(info.st_size);
    result.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return result;
}

} // namespace brimwell::helper
