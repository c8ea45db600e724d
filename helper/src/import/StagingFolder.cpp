/*
 * A lock taken in path() and held until the destructor marks a scratch folder as in use; the sweep
 * tries the same lock and removes a folder when it gets it, or when an old one has no lock file.
 */
#include "import/StagingFolder.h"

#include "HelperError.h"
#include "platform/FolderLock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

namespace brimwell::helper {

StagingFolder::StagingFolder(QString indexFolder)
    : m_indexFolder(std::move(indexFolder))
{
}

StagingFolder::~StagingFolder()
{
    if (!m_path.isEmpty()) {
        // Done while the lock is still held: closing it first would let another run's sweep work
        // on the same folder.
        QDir(m_path).removeRecursively();
    }
    if (m_lock >= 0) {
        ::close(m_lock);
    }
}

QString StagingFolder::path()
{
    if (m_path.isEmpty()) {
        QDir().mkpath(m_indexFolder);
        const QString made = m_indexFolder + QStringLiteral("/import-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!QDir().mkdir(made)) {
            throw HelperError(QStringLiteral("Could not create the import folder %1.").arg(made));
        }
        // Set before locking, so the destructor removes the folder even when no lock was got.
        m_path = made;
        m_lock = lockFolderWithoutWaiting(m_path, true);
    }
    return m_path;
}

// Scratch folders of runs that were killed: their lock is free. A folder
// still without a lock file is left for a while (its run may be just starting).
void removeStaleStagingFolders(const QString& indexFolder)
{
    const QFileInfoList folders =
        QDir(indexFolder).entryInfoList({QStringLiteral("import-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        // The filter also lists links to folders, and removing through one could empty a folder
        // elsewhere.
        if (folder.isSymLink()) {
            continue;
        }
        const int lock = lockFolderWithoutWaiting(folder.absoluteFilePath(), false);
        const bool withoutLock = !QFileInfo::exists(folder.absoluteFilePath() + QStringLiteral("/.lock"));
        // Matters only without a lock file: unchanged for 3600 seconds the folder stays, for 3601
        // it goes.
        const bool old = folder.lastModified().secsTo(QDateTime::currentDateTime()) > 3600;
        if (lock >= 0 || (withoutLock && old)) {
            QDir(folder.absoluteFilePath()).removeRecursively();
        }
        if (lock >= 0) {
            ::close(lock);
        }
    }
}

} // namespace brimwell::helper
