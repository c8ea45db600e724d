#include "scan/LibraryWalker.h"

#include "HelperError.h"
#include "common/ModelTypes.h"

#include "platform/DetachedTask.h"

#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimwell::helper {

namespace {

qint64 modifiedNanoseconds(const struct stat& info)
{
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

} // namespace

QString normalizedFolderPath(const QString& folder)
{
    QString text = folder;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.join(QLatin1Char('/'));
}

namespace {

struct FolderListing {
    QList<FoundFile> files;
    QStringList folders; // library-relative paths of the sub-folders to read next
    QStringList unreadable;
    QStringList unreadableReasons;
    QStringList undecodableNames;

    void cannotRead(const QString& relativePath, int error)
    {
        unreadable.append(relativePath);
        unreadableReasons.append(QString::fromLocal8Bit(std::strerror(error)));
    }
};

// Errors that say a path is not there (as opposed to not readable).
bool meansAbsent(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// Reads one folder (given relative to the root descriptor). Folders are
// opened by path from the root, never by descriptors held across folders, so
// a wide tree cannot run out of file descriptors; every component is opened
// without following links.
FolderListing listFolder(int rootFd, const QString& relativeFolder, const QSet<QString>& excluded)
{
    FolderListing listing;
    const int folderFd = relativeFolder.isEmpty()
        ? ::dup(rootFd)
        : ::openat(rootFd, QFile::encodeName(relativeFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        // Removed during the walk is gone; anything else (no permission, an
        // I/O error, a link put in its place) leaves its models as they are.
        const int error = errno;
        if (error != ENOENT) {
            listing.cannotRead(relativeFolder, error);
        }
        return listing;
    }
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        const int error = errno;
        listing.cannotRead(relativeFolder, error);
        ::close(folderFd);
        return listing;
    }
    ::rewinddir(dir); // the root's duplicate shares its position with the original
    const QString prefix = relativeFolder.isEmpty() ? QString() : relativeFolder + QLatin1Char('/');
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                listing.cannotRead(relativeFolder, errno);
            }
            break;
        }
        if (entry->d_name[0] == '.') {
            continue; // ".", "..", ".brimwell" and every hidden entry
        }
        unsigned char type = entry->d_type;
        if (type == DT_LNK) {
            continue;
        }
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errno;
                if (!meansAbsent(error)) {
                    listing.cannotRead(prefix + QFile::decodeName(entry->d_name), error);
                }
                continue;
            }
            type = S_ISDIR(info.st_mode) ? DT_DIR : (S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN);
        }
        if (type != DT_DIR && type != DT_REG) {
            continue;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name.contains(QChar::ReplacementCharacter)) {
            // A name that is not UTF-8 cannot be stored faithfully.
            listing.undecodableNames.append(prefix + name);
            continue;
        }
        if (type == DT_DIR) {
            const QString relative = prefix + name;
            if (!excluded.contains(relative.toCaseFolded())) {
                listing.folders.append(relative);
            }
            continue;
        }
        if (!isIndexedFileName(name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (!meansAbsent(error)) {
                listing.cannotRead(prefix + name, error);
            }
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            continue;
        }
        listing.files.append({prefix + name, static_cast<qint64>(info.st_size), modifiedNanoseconds(info)});
    }
    ::closedir(dir); // also closes folderFd
    return listing;
}

} // namespace

bool LibraryWalk::isUnderUnreadable(const QString& relativePath) const
{
    for (const QString& path : unreadable) {
        if (path.isEmpty() || relativePath == path || relativePath.startsWith(path + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

LibraryWalk findModelFiles(const QString& root, const QStringList& excludedFolders)
{
    QSet<QString> excluded;
    for (const QString& folder : excludedFolders) {
        const QString normalized = normalizedFolderPath(folder);
        if (!normalized.isEmpty()) {
            excluded.insert(normalized.toCaseFolded());
        }
    }

    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        throw HelperError(QStringLiteral("Could not read the folder %1: %2").arg(root, QString::fromLocal8Bit(std::strerror(errno))));
    }

    // One level of the tree at a time, the folders of a level read in parallel.
    LibraryWalk found;
    QStringList level{QString()};
    while (!level.isEmpty()) {
        QList<FolderListing> listings = QtConcurrent::blockingMapped(
            &detachedTaskPool(), level, [rootFd, &excluded](const QString& folder) { return listFolder(rootFd, folder, excluded); });
        qsizetype fileCount = found.files.size();
        for (const FolderListing& listing : listings) {
            fileCount += listing.files.size();
        }
        found.files.reserve(fileCount);
        QStringList next;
        for (FolderListing& listing : listings) {
            found.files.append(std::move(listing.files));
            found.unreadable.append(listing.unreadable);
            found.unreadableReasons.append(listing.unreadableReasons);
            found.undecodableNames.append(listing.undecodableNames);
            next.append(listing.folders);
        }
        level = std::move(next);
    }
    ::close(rootFd);
    return found;
}

FileState statModelFile(const QString& root, const QString& relativePath, FoundFile& file)
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(root + QLatin1Char('/') + relativePath);
    if (::lstat(path.constData(), &info) != 0) {
        return meansAbsent(errno) ? FileState::absent : FileState::unknown;
    }
    if (!S_ISREG(info.st_mode)) {
        return FileState::absent;
    }
    file.relativePath = relativePath;
    file.sizeBytes = static_cast<qint64>(info.st_size);
    file.modifiedNs = modifiedNanoseconds(info);
    return FileState::present;
}

} // namespace brimwell::helper
