#pragma once

#include "scan/LibraryIndexer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

// The name of an import's journal in its working folder (.brimwell/import-<id>/).
inline constexpr char kImportJournalName[] = "import.journal";

// What an import was asked to bring in and what it has put in the library, kept
// in its working folder while it runs. An import places its files first and
// writes their rows in groups; a run stopped in between (a quit, a shutdown)
// leaves the journal behind, and the next run finishes the import from it (see
// finishLeftoverImports): rows with their folder's defaults and review marks,
// pictures, and the word of what never came in.
// A file is noted before it takes its name (where it goes, its content) and
// again once it has it, so a stop at any moment leaves it findable.
// Notes are plain appends without syncing: they only have to outlive the
// process, not the machine.
class ImportJournal {
public:
    // Makes the journal in `folder` and notes how pictures are drawn.
    // Without a journal (it could not be made) every note is dropped.
    ImportJournal(const QString& folder, const ThumbnailOptions& thumbnails);
    ~ImportJournal();
    ImportJournal(const ImportJournal&) = delete;
    ImportJournal& operator=(const ImportJournal&) = delete;

    // The items the import was asked for, numbered from 0 in this order.
    void noteSources(const QStringList& sources);
    // A model file of item `source` (read from `sourceFile`, outside the
    // library) is about to take a free name made from `name` in the library
    // folder `folder`.
    void notePlacing(int source, const QString& folder, const QString& name, const QString& contentHash,
                     const std::optional<QString>& reviewStatus, const QString& sourceFile);
    // A model file of item `source` is in the library at `relativePath`.
    void notePlaced(int source, const QString& relativePath, const std::optional<QString>& reviewStatus);
    // The archive at `relativePath`, kept whole, is about to have its models
    // listed (and drawn) from inside it; and has had them.
    void noteEntriesIndexing(const QString& relativePath);
    void noteEntriesIndexed(const QString& relativePath);
    // The file `sourceFile` of the folder item `source` has gone through
    // (placed, or refused with its reason).
    void noteFileDone(int source, const QString& sourceFile);
    // Item `source` has gone through whole.
    void noteSourceDone(int source);

private:
    void append(const QByteArray& line);

    int m_fd = -1;
};

// An import's journal read back.
struct ImportJournalRecord {
    struct Placed {
        int source = -1;
        QString relativePath;
        std::optional<QString> reviewStatus;
        QString sourceFile; // empty when its placing was not noted
    };
    // A file noted before it took its name and never noted after.
    struct Placing {
        int source = -1;
        QString folder;
        QString name;
        QString contentHash;
        std::optional<QString> reviewStatus;
        QString sourceFile;
    };
    ThumbnailOptions thumbnails;
    QStringList sources;
    QSet<int> doneSources;
    // The files of folder items that have gone through, by item.
    QHash<int, QSet<QString>> doneFiles;
    QList<Placed> placed;
    QList<Placing> unconfirmed;
    // Kept archives whose models were not all listed.
    QStringList archivesAwaitingEntries;
};

// Reads a journal's text; lines it does not know (a line cut by the stop) are passed by.
ImportJournalRecord readImportJournal(const QByteArray& text);

} // namespace brimwell::helper
