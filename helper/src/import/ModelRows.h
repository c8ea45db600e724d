#pragma once

#include "platform/Sqlite.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

// What the library-edit commands read of one Models row.
struct ModelRow {
    QString id;
    QString title;
    QString folder;
    QString fileName;
    QString relativePath;
    QString fileType;
    QString storageKind;         // "File" when NULL
    QString archiveRelativePath; // empty unless the model is an entry of a kept archive
    QString archiveEntryPath;
    QString contentHash;
    QString archiveReviewStatus;
    bool isPackage = false;

    bool isArchiveEntry() const { return !archiveRelativePath.isEmpty() && !archiveEntryPath.isEmpty(); }
};

// The storage kind of a model that lives inside a kept archive.
inline const QString kArchiveEntryStorageKind = QStringLiteral("ArchiveEntry");
// Review states of an archive model.
inline const QString kNeedsReviewStatus = QStringLiteral("NeedsReview");
inline const QString kReviewedStatus = QStringLiteral("Reviewed");

std::optional<ModelRow> findModelById(SqliteDatabase& db, const QString& id);
// Exact match first, then the same path with "\" read as "/" and letter case ignored.
std::optional<ModelRow> findModelByRelativePath(SqliteDatabase& db, const QString& relativePath);
// Models whose folder is `folder` or lies below it (as isSameOrBelowFolder says); the
// empty folder means every model.
QList<ModelRow> modelsInFolder(SqliteDatabase& db, const QString& folder);
// Rows of the entries of one kept archive.
QList<ModelRow> archiveEntryRows(SqliteDatabase& db, const QString& archiveRelativePath);

// Removes model rows with their images, slicer results and preview settings.
void deleteModelRows(SqliteDatabase& db, const QStringList& ids);

// A row to add for a file the helper has just put into the library (or an
// entry of a kept archive).
struct NewModelRow {
    QString relativePath;
    QString folder;
    QString fileName;
    QString title;
    QString fileType; // upper case, without dot
    qint64 fileSizeBytes = 0;
    qint64 fileModifiedNs = 0;
    QString contentHash;
    bool isPackage = false;
    QString storageKind = QStringLiteral("File");
    QString archiveRelativePath;
    QString archiveEntryPath;
    std::optional<QString> archiveReviewStatus;
    std::optional<QString> thumbnailBase64;
};

// Inserts the row (replacing a stale row at the same relative path) and gives
// its id. Must run inside a transaction, which may write what goes with the row.
QString insertModelRow(SqliteDatabase& db, const NewModelRow& row);

// NULL for an empty text.
std::optional<QString> nonEmpty(const QString& text);

} // namespace brimwell::helper
