#include "edit/UserTrash.h"

#include "HelperError.h"
#include "platform/StandardFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace brimwell::helper {

namespace {

// The user's home trash (<XDG data home>/Trash with its files and info
// folders), made when missing; false when it cannot be. Qt falls back to it
// when a volume has no trash of its own, and without it would file the item
// under a path relative to the working folder.
bool homeTrashUsable()
{
    const QString dataHome = StandardFolders::userDataHome();
    if (dataHome.isEmpty()) {
        return false;
    }
    const QDir trash(QDir(dataHome).filePath(QStringLiteral("Trash")));
    return QDir().mkpath(trash.filePath(QStringLiteral("files"))) && QDir().mkpath(trash.filePath(QStringLiteral("info")));
}

} // namespace

Disposal discardToTrash(const QString& path, const QString& label)
{
    const QFileInfo info(path);
    QString inTrash;
    if (homeTrashUsable() && QFile::moveToTrash(path, &inTrash)) {
        if (QDir::isAbsolutePath(inTrash)) {
            return Disposal::trashed;
        }
        // Filed somewhere that is no trash: put it back and delete it below.
        if (!QFile::rename(inTrash, path)) {
            throw HelperError(QStringLiteral("Could not delete %1: it was moved to %2 instead of the trash.")
                                  .arg(label, QFileInfo(inTrash).absoluteFilePath()));
        }
    }
    // No trash on this volume (or none that a rename reaches): the file goes
    // for good, and the answer says so.
    if (info.isDir() && !info.isSymLink()) {
        // remove_all never follows symbolic links inside the folder.
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
        if (error) {
            throw HelperError(
                QStringLiteral("Could not delete %1: %2").arg(label, QString::fromStdString(error.message())));
        }
    } else if (std::remove(QFile::encodeName(path).constData()) != 0) {
        throw HelperError(
            QStringLiteral("Could not delete %1: %2").arg(label, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return Disposal::removed;
}

} // namespace brimwell::helper
