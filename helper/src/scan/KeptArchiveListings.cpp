#include "scan/KeptArchiveListings.h"

#include "import/ArchiveEntryName.h"
#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "safety/LibraryPaths.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <map>
#include <optional>

namespace brimwell::helper {

namespace {

// An entry model whose name was read by an earlier rule.
struct EarlierListedEntry {
    QString id;
    QString relativePath;
    QString archive;
    QString entry;
    bool entryColumn = false; // ArchiveEntryPath holds the entry (else only the path does)
    QString fileName;
    QString title;
};

// An entry's path as a listing stores it, or nothing for one no listing holds.
QString listedEntryPath(const QString& name, bool refuseUnreadable)
{
    try {
        return (refuseUnreadable ? archiveEntryComponents(name) : libraryPathComponents(archiveEntryBelowTop(name), QStringLiteral("Archive entry")))
            .join(QLatin1Char('/'));
    } catch (const LibraryPathError&) {
        return {};
    }
}

// The archive's entries by today's names, and today's names by what earlier
// rules read them as; nothing when the archive cannot be read.
struct ArchiveNames {
    QSet<QString> today;
    QHash<QString, QSet<QString>> todayByEarlier;
};

std::optional<ArchiveNames> namesInArchive(const QString& archivePath)
{
    if (!QFileInfo(archivePath).isFile()) {
        return std::nullopt;
    }
    ArchiveNames names;
    try {
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        while (reader.next(header)) {
            if (header.kind != ArchiveEntryHeader::Kind::file) {
                continue;
            }
            const QString today = listedEntryPath(header.path, true);
            if (today.isEmpty()) {
                continue;
            }
            names.today.insert(today);
            for (const QString& earlier : reader.earlierNames()) {
                const QString listed = listedEntryPath(earlier, false);
                if (!listed.isEmpty() && listed != today) {
                    names.todayByEarlier[listed].insert(today);
                }
            }
        }
    } catch (const ArchiveReadError&) {
        return std::nullopt;
    }
    return names;
}

void renameEntry(SqliteDatabase& db, const EarlierListedEntry& row, const QString& entry)
{
    const QString fileName = lastComponentOfLibraryPath(entry);
    // A title the user gave stays; one made from the old name follows the new.
    const QString title = row.title == titleOfName(row.fileName) ? titleOfName(fileName) : row.title;
    SqliteStatement update = db.prepare("UPDATE OR IGNORE Models SET RelativePath = ?1, ArchiveEntryPath = ?2, FileName = ?3, "
                                        "Title = ?4, FileType = ?5 WHERE Id = ?6;");
    update.bind(1, row.archive + QStringLiteral("::") + entry);
    if (row.entryColumn) {
        update.bind(2, entry);
    } else {
        update.bindNull(2);
    }
    update.bind(3, fileName).bind(4, title).bind(5, fileTypeOfName(fileName)).bind(6, row.id);
    update.run();
}

} // namespace

void noteArchiveEntryNameRule(SqliteDatabase& db, const QString& modelId)
{
    SqliteStatement note = db.prepare("INSERT OR REPLACE INTO ArchiveEntryNameRules (ModelId, RuleVersion) VALUES (?1, ?2);");
    note.bind(1, modelId).bind(2, qint64(kArchiveEntryNameRule));
    note.run();
}

int relistArchiveEntries(const QString& root, SqliteDatabase& db)
{
    // Entry rows are found through the scan index, which holds every path,
    // so the wide rows of other models are never read.
    std::map<QString, QList<EarlierListedEntry>> byArchive;
    {
        SqliteStatement rows = db.prepare(
            "SELECT m.Id, m.RelativePath, COALESCE(m.ArchiveRelativePath, ''), COALESCE(m.ArchiveEntryPath, ''), m.FileName, m.Title "
            "FROM Models m INDEXED BY ModelsScanState WHERE INSTR(m.RelativePath, '::') > 0 "
            "AND NOT EXISTS (SELECT 1 FROM ArchiveEntryNameRules r WHERE r.ModelId = m.Id AND r.RuleVersion = ?1);");
        rows.bind(1, qint64(kArchiveEntryNameRule));
        while (rows.step()) {
            EarlierListedEntry row{rows.columnText(0), rows.columnText(1), rows.columnText(2), rows.columnText(3), false,
                                   rows.columnText(4), rows.columnText(5)};
            row.entryColumn = !row.entry.isEmpty();
            const qsizetype separator = row.relativePath.indexOf(QLatin1String("::"));
            if (row.archive.isEmpty() && separator > 0) {
                row.archive = row.relativePath.left(separator);
            }
            if (row.entry.isEmpty() && separator > 0) {
                row.entry = row.relativePath.mid(separator + 2);
            }
            if (!row.archive.isEmpty() && !row.entry.isEmpty()) {
                byArchive[row.archive].append(row);
            }
        }
    }
    if (byArchive.empty()) {
        return 0;
    }
    const LibraryRoot libraryRoot(root);
    int renamed = 0;
    SqliteTransaction transaction(db);
    for (const auto& [archive, rows] : byArchive) {
        QString archivePath;
        try {
            archivePath = libraryRoot.absolutePath(archive);
        } catch (const LibraryPathError&) {
            continue;
        }
        const std::optional<ArchiveNames> names = namesInArchive(archivePath);
        if (!names) {
            continue; // read again next time
        }
        for (const EarlierListedEntry& row : rows) {
            if (!names->today.contains(row.entry)) {
                const auto earlier = names->todayByEarlier.constFind(row.entry);
                if (earlier != names->todayByEarlier.constEnd() && earlier->size() == 1) {
                    renameEntry(db, row, *earlier->constBegin());
                    renamed += db.changes() > 0 ? 1 : 0;
                }
            }
            noteArchiveEntryNameRule(db, row.id);
        }
    }
    transaction.commit();
    return renamed;
}

} // namespace brimwell::helper
