#pragma once

#include "platform/Sqlite.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

class NamedFileReads;

// The record of which model names which file (ModelNamedFiles), kept where
// the models are kept, so that a move can ask in one indexed query whether
// any other model of the library, wherever it lies, names a file the moving
// model would take along. Paths are library paths of the files as a reader
// following the references reaches them (through "..", or a link inside the
// library), files not there yet included; files outside the library are not
// recorded, as no move takes them.

// A file a model's record was read from, or a link on the way to one, and
// what it was then (its fileSignature, of a link itself; empty when there was
// no file): a record read from a file that changed since, through a link
// pointed elsewhere since, or that named a file which has come since, is
// read again before a move trusts it. A file that is read is looked at just
// before it is read.
struct RecordSource {
    QString libraryPath;
    QByteArray signature;
};

// What a model names, as read from its file and the files it names.
struct NamedFilesRead {
    QStringList libraryPaths;
    // The model's file and every file it names (there or not), material
    // libraries and all, and the links on the way to them: what the record
    // depends on.
    QList<RecordSource> sources;
};

// The library paths of every file the model at `modelPath` (of the stored
// type `fileType`) names, read by namedFilesOnDisk, with the files read for
// them. `libraryRoot` is the library root by either spelling (as the
// application lists it, or by its real path), as is `modelPath`. A model
// naming more files than are read for it (kMaxNamedFiles) may name any file:
// it comes back as the one empty path, which the record keeps as naming
// every file.
NamedFilesRead namedLibraryPaths(const QString& libraryRoot, const QString& modelPath, const QString& fileType,
                                 NamedFileReads* reads = nullptr);

// What one model names, as the record keeps it.
struct RecordedModel {
    QString id;
    NamedFilesRead named;
};

// Replaces what the record holds of each model by the paths given and the
// files they were read from, and notes the models as read. Run inside the
// caller's transaction.
void recordNamedFiles(SqliteDatabase& db, const QList<RecordedModel>& models);

// Reads and records the models of a type that names files which the record
// has not read yet (a library indexed before it was kept, a row brought back
// from the vanished models), and reads again those whose record was read
// from a file that has changed since (a material library edited, a named
// file that came) or by another naming rule than kNamingRuleVersion, so that
// the record answers for every model as the files are now. Looks at each
// file the record was read from (no file is read when none changed); takes
// the write lock only when there is something to record.
// A model read from a file that changed since, or whose record now names
// other files than it did, was drawn from what it read then: its picture is
// marked as not drawn for its file, so the next scan draws it again (the
// scan that calls this draws them itself). Gives the ids of those models.
// `libraryRoot` by either spelling, as for namedLibraryPaths.
QStringList completeNamedFilesRecord(const QString& libraryRoot, SqliteDatabase& db, NamedFileReads* reads = nullptr);

// Those of `libraryPaths` that a model other than `modelId` names (all of
// them while another model may name any file).
QSet<QString> filesNamedByOtherModels(SqliteDatabase& db, const QString& modelId, const QStringList& libraryPaths);

// A file there below `folder` (or `folder` itself, a link) that a model
// lying outside the folder reads: a file it names, a link on the way to one,
// or its own file; or one it could read, for a model that may name any file;
// and the library path of that model.
struct ReadFromOutside {
    QString modelPath;
    QString filePath; // empty where the model may read any file there
    bool mayRead = false; // the model's record cannot say which files it reads
};

// The first such file the record holds (by the model's path, then the
// file's), else the first a model outside `folder` that may name any file
// could read there, judged by what its text names (namedFileBelow, read
// below `libraryRoot`, by either spelling), or none when no model outside
// reads or could read anything there: what a rename of the folder could
// take from under a model that stays. Asks the record as it stands;
// complete it first (completeNamedFilesRecord).
std::optional<ReadFromOutside> fileReadFromOutsideFolder(const QString& libraryRoot, SqliteDatabase& db,
                                                         const QString& folder);

// A folder of the library (neither of them the library's top) took a new
// path with the models in it, whose rows say so already: the files recorded
// below it are there now for those models. A model outside it reads by its
// text, which still leads to the old path: its record stays as it is. Run
// inside the caller's transaction.
void renameRecordedFolder(SqliteDatabase& db, const QString& oldFolder, const QString& newFolder);

} // namespace brimwell::helper
