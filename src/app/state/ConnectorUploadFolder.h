#pragma once

#include "services/local/LocalConnectorImportMetadata.h"

#include <QDateTime>
#include <vector>
#include <QString>

#include <memory>
#include <optional>

namespace brimwell {

// What an upload still owes the library when its application is killed
// before the page metadata is on the model: kept beside the upload until it is.
struct ConnectorPendingUpload {
    QString libraryRoot;
    QString relativePath; // the imported model's; empty until the import is done
    LocalConnectorImportMetadata metadata;
    // Enough to find, or redo, an import that a kill interrupted before its
    // path was recorded: the library folder it goes to, the upload's file in
    // this folder, and when the helper was started.
    QString destination;
    QString fileName;
    QDateTime importStartedUtc;

    bool operator==(const ConnectorPendingUpload&) const = default;
};

// One browser upload's temporary folder, named by a fresh UUID, inside the
// uploads folder. The folder holds a lock for as long as its upload runs, so
// that any instance of the application can tell a folder left behind by a
// killed one from a folder whose upload is still going on.
class ConnectorUploadFolder {
public:
    // Makes the folder (and the uploads folder when missing) and takes its
    // lock. Throws AppStateError.
    static std::unique_ptr<ConnectorUploadFolder> create(const QString& uploadsFolder);

    // The folders of `uploadsFolder` that no running upload owns: their lock
    // is free (taken now, until the object goes), or they never got one and
    // were last changed more than an hour before `now` (their upload may be
    // just starting otherwise).
    static std::vector<std::unique_ptr<ConnectorUploadFolder>> claimAbandoned(const QString& uploadsFolder, const QDateTime& now);

    // Releases the lock; the folder stays.
    ~ConnectorUploadFolder();
    ConnectorUploadFolder(const ConnectorUploadFolder&) = delete;
    ConnectorUploadFolder& operator=(const ConnectorUploadFolder&) = delete;

    QString path() const { return m_path; }
    // The path of a file of the upload inside the folder.
    QString filePath(const QString& name) const;

    // Keeps (replaces) the pending record beside the upload; false when it
    // could not be written.
    bool writePending(const ConnectorPendingUpload& pending) const;
    // The pending record, when there is a readable one.
    std::optional<ConnectorPendingUpload> readPending() const;

    // Removes the folder with everything in it.
    void remove();

private:
    ConnectorUploadFolder(QString path, int lock);

    QString m_path;
    int m_lock = -1;
};

} // namespace brimwell
