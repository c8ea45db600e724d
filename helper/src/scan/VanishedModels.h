#pragma once

#include "platform/Sqlite.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

// A file a scan or an import is about to give a new model row.
struct ReturningFile {
    QString relativePath;
    QString fileType;  // Models.FileType
    QString title;     // the title a new model of this file gets
    bool isArchive = false;
    qint64 sizeBytes = 0;
    qint64 modifiedNs = 0;
    QString contentHash;
};

struct ReturnedModel {
    QString id;
    bool thumbnailCurrent = false; // its thumbnail was drawn from this content
};

// Models whose file is gone (a disk or share offline, a move done as copy and
// delete, a sync tool recreating files) are kept aside, whole, in the
// VanishedModels table rather than deleted; images, preview settings and
// slicer results stay under their id. When its file is found again (the same
// content and size, see takeBack), by any later scan or import, it takes its
// model back: id, metadata, printed status and everything the id links. Kept
// for 90 days and 100,000 models at most; what is forgotten goes with its
// linked rows.
// Every write runs inside the caller's transaction.
class VanishedModels {
public:
    explicit VanishedModels(SqliteDatabase& db);

    // Moves a model out of the library into the table. False when it cannot
    // be known again (no content hash): the row is then left to the caller.
    bool keep(const QString& modelId);

    // The vanished model this file is (see matchGoneModel; among equals the
    // one gone last), placed at the file's path, or nothing. A model whose
    // copy is in the library waits for its own file. An archive brings the
    // models of its entries back with it.
    std::optional<ReturnedModel> takeBack(const ReturningFile& file);

    // The library path of the file a vanished model had, or nothing when the
    // model is not kept here.
    std::optional<QString> relativePath(const QString& modelId);

    // Whether trim() has anything to forget (a read only).
    bool needsTrimming();
    // Forgets models gone too long, and the oldest beyond the count.
    void trim();

private:
    const QStringList& columns();
    // The common columns as a SELECT list, some replaced by expressions.
    QString selectList(const QList<QPair<QString, QString>>& replaced);

    SqliteDatabase& m_db;
    QStringList m_columns;
};

} // namespace brimwell::helper
