#pragma once

#include "import/ArchiveImportOptions.h"
#include "import/ArchiveReader.h"
#include "import/StagingFolder.h"
#include "platform/Sqlite.h"
#include "scan/LibraryIndexer.h"

#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace brimwell::helper {

struct CarriedFiles;
class ImportJournal;
class LibraryRoot;
class ReadingJournal;
struct ModelRow;

// Copies files, folders and archives into the library and indexes what it
// copied. Every written path is made by LibraryRoot from checked names, so no
// source name or archive entry can place anything outside the library.
class LibraryImporter {
public:
    LibraryImporter(const LibraryRoot& root, SqliteDatabase& db, QString destinationFolder);
    ~LibraryImporter(); // removes the scratch folder
    LibraryImporter(const LibraryImporter&) = delete;
    LibraryImporter& operator=(const LibraryImporter&) = delete;

    // Whether and how large thumbnails are drawn (by default, as a scan draws them).
    void setThumbnailOptions(const ThumbnailOptions& options) { m_thumbnailOptions = options; }

    // Options per archive, keyed by the archive's path as the caller gave it.
    void setArchiveOptions(const QString& archivePath, const ArchiveImportOptions& options);

    // Notes the items the import is asked for, before the first of them is
    // imported: a run stopped part-way leaves them for the next run to tell
    // what never came in. Items are then imported in this order.
    void noteRequestedSources(const QStringList& paths);

    // One item of the command line: a file, a folder or an archive.
    void importPath(const QString& path);

    // Applies review options to an archive model already in the library.
    // Gives the library-relative paths of the models it produced.
    QStringList reviewArchive(const ModelRow& archive, const ArchiveImportOptions& options);

    // Indexes everything placed so far (hashes, rows, thumbnails) as a scan
    // would, then applies review states and folder defaults. Call once at the end.
    void finish();

    // The answer of library import.
    QJsonObject importResult() const;

    int importedCount() const { return m_imported; }
    int generatedThumbnailCount() const { return m_thumbnails; }
    const QStringList& importedRelativePaths() const { return m_importedPaths; }
    const QStringList& failures() const { return m_failed; }

private:
    void importSource(const QString& path);
    // Notes in the import's journal that a model file is about to take a free
    // name made from `name` in `folder`. Throws HelperError.
    void notePlacing(const QString& folder, const QString& name, const QString& contentHash,
                     const std::optional<QString>& reviewStatus);
    // `folder` as the disk spells it (LibraryRoot::folderOnDisk): an import
    // puts its files into a folder already there under the same name in the
    // other Unicode form. A path the rules refuse stays as given, to be
    // refused with its reason where it is checked. Kept for the import, as
    // an archive asks again for every model it holds.
    QString folderOnDisk(const QString& folder);
    // A file of an imported folder that is neither a model nor an archive,
    // with the library folder that stands for its folder.
    struct FolderFile {
        QString source;
        QString targetFolder;
    };
    // Imports the models and archives of the folder and those below it, and
    // adds the other files to `otherFiles`.
    void importFolder(const QString& sourceFolder, const QString& targetFolder, QList<FolderFile>& otherFiles);
    // Once the folder's models are in: each file that no model brought comes
    // at its own place when it goes with models (a picture, a document, a
    // material library) or a model of the folder names it.
    void bringOtherFolderFiles(const QList<FolderFile>& files);
    // Notes in m_namedByFolderModels the files of the imported folder that
    // a model of it names (`carried`, as read where it comes from).
    void noteNamedByFolderModel(const CarriedFiles& carried);
    void importFile(const QString& source, const QString& targetFolder, const QString& optionsKey);
    void importModelFile(const QString& source, const QString& targetFolder);
    // Copies a file that travels with the models (a picture, a material library).
    void copyCompanionFile(const QString& source, const QString& targetFolder);
    void importArchive(const QString& source, const QString& destinationFolder, const QString& optionsKey);
    void importArchiveAsFile(const QString& source, const QString& folder, const QString& reviewStatus);
    // Extracts the archive's model files under the placement; gives how many it found.
    int extractModels(const QString& archivePath, const QString& archiveName, const ArchiveImportOptions& options,
                      const QString& destinationFolder);
    // A model taken out of an archive into a scratch file, with where it goes.
    struct ModelAwaitingNamedFiles {
        QString staged; // the scratch file
        QString contentHash;
        QString originalName; // its name in the archive
        QString entryPath;    // its path in the archive, checked
        QString folder;       // the library folder it goes to
        QString name;         // the name it is given there, unless taken
    };
    // Gives the model its place in the library under a free name and notes it
    // as imported. Throws HelperError or LibraryPathError.
    void placeExtractedModel(const ModelAwaitingNamedFiles& model);
    // Lists the model entries of an archive that is already in the library
    // (KeptArchiveLister); an entry listed already with the same content
    // keeps its row. Gives how many rows it made.
    int indexArchiveEntries(const QString& archiveRelativePath);
    std::optional<ArchiveImportOptions> optionsFor(const QString& source, const QString& key) const;

    // Notes a file now in the library for indexing in finish().
    void addModelRow(const QString& relativePath, const QString& contentHash, const std::optional<QString>& reviewStatus);
    // A thumbnail for a model file (base64 PNG), when one can be made. The
    // read is noted in the journal under `relativePath` (where the model is
    // in the library); content that once stopped the helper is not read.
    // `readRoot`: the folder out of which nothing the model names is read.
    std::optional<QString> thumbnailFor(const QString& absolutePath, const QString& relativePath, const QString& contentHash,
                                        const QString& readRoot);
    // The library path of the first model with this content, when there is one.
    std::optional<QString> firstCopyOf(const QString& contentHash);
    bool isDuplicate(const QString& fileName, const QString& contentHash);
    // Takes a file with this content already at folder/name but without a row
    // (left by an import that was cut short) as imported; false when there is none.
    bool adoptUnindexedCopy(const QString& folder, const QString& name, const QString& contentHash);
    void fail(const QString& text);
    // The path components of an archive entry that is a model file; none for
    // folders, leftovers and other files. Unusable entries are reported.
    std::optional<QStringList> modelEntryComponents(const ArchiveEntryHeader& header, const QString& archiveName);
    QString stagingFolder();

    const LibraryRoot& m_root;
    SqliteDatabase& m_db;
    QString m_destination;
    QHash<QString, ArchiveImportOptions> m_archiveOptions;
    QHash<QString, QString> m_foldersOnDisk; // by folderOnDisk
    // Content hash -> relative path of the first copy this run placed.
    QHash<QString, QString> m_placedHashes;
    // Hashes whose rows in the library are not taken as earlier copies.
    QSet<QString> m_forgottenHashes;
    // m_importedPaths as a set, up to m_ownPathsNoted of them.
    QSet<QString> m_ownPaths;
    qsizetype m_ownPathsNoted = 0;
    ThumbnailOptions m_thumbnailOptions;
    std::unique_ptr<ReadingJournal> m_journal;
    StagingFolder m_staging;
    // Made with the scratch folder, in it.
    std::unique_ptr<ImportJournal> m_importJournal;
    // The item being imported, numbered in the order asked.
    int m_source = -1;
    // The file outside the library being imported now (noted with its placing).
    QString m_sourceFile;
    int m_nextSource = 0;
    struct Placed {
        QString relativePath;
        std::optional<QString> reviewStatus;
    };
    QList<Placed> m_placed;
    // Files of the folder being imported (canonical) that its models name,
    // and those a model that came in brought with it (wherever its names
    // find them): the walk brings the others once, at their own places.
    QSet<QString> m_namedByFolderModels;
    QSet<QString> m_broughtByFolderModels;
    // The folder being imported (canonical) and the library folder it goes
    // to, its layout kept below; empty while a single file is imported.
    QString m_importedFolder;
    QString m_importedFolderTarget;

    int m_imported = 0;
    int m_skippedUnsupported = 0;
    int m_skippedAlreadyInLibrary = 0;
    int m_scanned = 0;
    int m_added = 0;
    int m_thumbnails = 0;
    int m_companions = 0;
    QStringList m_importedPaths;
    QStringList m_failed;
    QJsonArray m_duplicates;
};

} // namespace brimwell::helper
