/*
 * Gives each browser upload a folder of its own and finds the folders that killed uploads left
 * behind. An object owns a path and an open lock descriptor: create() makes both for a new upload,
 * while claimAbandoned() wraps existing folders whose lock it could take or which never had one.
 * During the upload, writePending() leaves a JSON record that readPending() can load from a
 * claimed folder. Destroying the object only gives up the lock, so remove() has to be called first
 * when the folder should go too.
 */
#include "app/state/ConnectorUploadFolder.h"

#include "app/state/AppStateError.h"
#include "platform/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brimwell {

namespace {

// Dot names: an upload's own file never starts with a dot, so these cannot
// meet it.
const QString lockName = QStringLiteral(".lock");
const QString pendingName = QStringLiteral(".pending.json");

// A folder without a lock this much younger than now may belong to an upload
// that is just starting.
constexpr qint64 unlockedGraceSeconds = 3600;

} // namespace

ConnectorUploadFolder::ConnectorUploadFolder(QString path, int lock)
    : m_path(std::move(path))
    , m_lock(lock)
{
}

ConnectorUploadFolder::~ConnectorUploadFolder()
{
    // The descriptor is -1 for a folder claimed without a lock, and there is nothing to close
    // then.
    if (m_lock >= 0) {
        ::close(m_lock);
    }
}

std::unique_ptr<ConnectorUploadFolder> ConnectorUploadFolder::create(const QString& uploadsFolder)
{
    const QString path = QDir(uploadsFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(path)) {
        throw AppStateError::message(QStringLiteral("Could not create the upload folder %1.").arg(path));
    }
    const int lock = lockFolderWithoutWaiting(path, true);
    if (lock < 0) {
        // The name is a fresh UUID, so this deletes only the folder made just above. Left in
        // place, it could be claimed later as an abandoned upload.
        QDir(path).removeRecursively();
        throw AppStateError::message(QStringLiteral("Could not create the upload folder %1.").arg(path));
    }
    return std::unique_ptr<ConnectorUploadFolder>(new ConnectorUploadFolder(path, lock));
}

std::vector<std::unique_ptr<ConnectorUploadFolder>> ConnectorUploadFolder::claimAbandoned(const QString& uploadsFolder,
                                                                                    const QDateTime& now)
{
    std::vector<std::unique_ptr<ConnectorUploadFolder>> claimed;
    const QFileInfoList folders = QDir(uploadsFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        // A link could lead outside the uploads folder, and a claimed folder may later be emptied
        // by remove().
        if (folder.isSymLink()) {
            continue;
        }
        const QString path = folder.absoluteFilePath();
        const int lock = lockFolderWithoutWaiting(path, false);
        if (lock >= 0) {
            // The new object takes over the descriptor, so the lock stays held for as long as the
            // caller keeps the object.
            claimed.push_back(std::unique_ptr<ConnectorUploadFolder>(new ConnectorUploadFolder(path, lock)));
            continue;
        }
        // A failed lock alone does not tell a running upload from a folder that never got its lock
        // file, so the file itself is looked for. exists() follows links and is false for a
        // dangling one, hence the extra isSymLink() test.
        const QFileInfo lockFile(path + QLatin1Char('/') + lockName);
        const bool withoutLock = !lockFile.exists() && !lockFile.isSymLink();
        // A folder last changed 3601 seconds before now is claimed, one changed exactly 3600
        // seconds before is not. A time stamp in the future gives a negative age and also leaves
        // the folder alone.
        if (withoutLock && folder.lastModified().secsTo(now) > unlockedGraceSeconds) {
            claimed.push_back(std::unique_ptr<ConnectorUploadFolder>(new ConnectorUploadFolder(path, -1)));
        }
    }
    return claimed;
}

QString ConnectorUploadFolder::filePath(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

bool ConnectorUploadFolder::writePending(const ConnectorPendingUpload& pending) const
{
    // The keys must match those in readPending(). An invalid start time is stored as an empty
    // string, which reads back as an invalid time.
    const QJsonObject record{
        {QStringLiteral("libraryRoot"), pending.libraryRoot},
        {QStringLiteral("relativePath"), pending.relativePath},
        {QStringLiteral("metadata"), pending.metadata.toJson()},
        {QStringLiteral("destination"), pending.destination},
        {QStringLiteral("fileName"), pending.fileName},
        {QStringLiteral("importStartedUtc"), pending.importStartedUtc.isValid()
                ? pending.importStartedUtc.toUTC().toString(Qt::ISODateWithMs) : QString()},
    };
    // QSaveFile writes to a temporary file and replaces the record only on commit(), so a kill or
    // a failed write leaves the previous record whole.
    QSaveFile file(filePath(pendingName));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(record).toJson(QJsonDocument::Compact)) >= 0
        && file.commit();
}

std::optional<ConnectorPendingUpload> ConnectorUploadFolder::readPending() const
{
    QFile file(filePath(pendingName));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject record = document.object();
    const QJsonValue root = record.value(QStringLiteral("libraryRoot"));
    const QJsonValue relativePath = record.value(QStringLiteral("relativePath"));
    const QJsonValue metadata = record.value(QStringLiteral("metadata"));
    // These three must be present with the right type, but relativePath may be an empty string:
    // that is the state before the import is done.
    if (!root.isString() || !relativePath.isString() || !metadata.isObject()) {
        return std::nullopt;
    }
    // decode() takes JSON text, so the nested object is turned back into bytes first.
    ConnectorPendingUpload pending{root.toString(), relativePath.toString(),
        LocalConnectorImportMetadata::decode(QJsonDocument(metadata.toObject()).toJson(QJsonDocument::Compact))};
    // Absent from records written before an import could be redone.
    pending.destination = record.value(QStringLiteral("destination")).toString();
    pending.fileName = record.value(QStringLiteral("fileName")).toString();
    // A missing or empty value parses to an invalid time, so callers need to test isValid() before
    // using it.
    pending.importStartedUtc
        = QDateTime::fromString(record.value(QStringLiteral("importStartedUtc")).toString(), Qt::ISODateWithMs).toUTC();
    return pending;
}

void ConnectorUploadFolder::remove()
{
    // The descriptor stays open until the object is destroyed. Should the lock file go before the
    // rest, the deletions have just renewed the folder's change time, so claimAbandoned() still
    // leaves it alone for the grace period.
    QDir(m_path).removeRecursively();
}

} // namespace brimwell
