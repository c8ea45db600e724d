/*
 * Takes an exclusive flock on a folder's lock file and returns the open descriptor, which the
 * caller then owns and must keep open for as long as it needs the lock.
 */
#include "platform/FolderLock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brimwell {

int lockFolderWithoutWaiting(const QString& folder, bool create)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // close may change errno, so the reason flock gave is put back for the caller.
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace brimwell
