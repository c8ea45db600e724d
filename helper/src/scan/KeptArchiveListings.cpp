#include "scan/KeptArchiveListings.h"

#include "archive/KeptArchiveLister.h"
#include "import/ArchiveNamedEntries.h"
#include "import/ArchiveEntryName.h"
#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "import/StagingFolder.h"
#include "safety/LibraryPaths.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <map>
#include <set>
#include <optional>

namespace brimwell::helper {

namespace {

// An entry model of a kept archive.
struct ListedEntry {
    QString id;
    QString relativePath;
    QString archive;
    QString entry;
    bool entryColumn = false; // ArchiveEntryPath holds the entry (else only the path does)
    QString fileName;
    QString title;
    QString contentHash;
    qint64 size = -1;
    bool todaysRule = false;
};

// An entry's path as a listing stores it, or nothing for one no listing holds.
QString listedEntryPath(const QString& name)
{
    try {
        return archiveEntryComponents(name).join(QLatin1Char('/'));
    } catch (const LibraryPathError&) {
        return {};
    }
}

bool isModelEntry(const QString& entry)
{
    const QStringList components = entry.split(QLatin1Char('/'));
    return isModelFileName(components.last()) && std::none_of(components.begin(), components.end(), isJunkPathComponent);
}

// The paths, in matching form, under which earlier programs listed an entry
// whose name the archive stores as `stored`: its bytes read as UTF-8 (what
// they lost shown as U+FFFD), read in code page 437, or in Shift_JIS, GBK or
// Big5; each "/" and "\" a separator, a leading "." folder dropped.
QSet<QString> earlierEntryPaths(const QByteArray& stored)
{
    QStringList readings = {QString::fromUtf8(stored), fromCodePage437(stored)};
    for (const char* codec : {"windows-31j", "GBK", "Big5"}) {
        QStringDecoder decoder(codec, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(stored);
        if (decoder.isValid() && !decoder.hasError()) {
            readings.append(text);
        }
    }
    QSet<QString> paths;
    for (const QString& reading : std::as_const(readings)) {
        QStringList pieces;
        for (const QString& piece : reading.split(QRegularExpression(QStringLiteral(R"([/\\])")), Qt::SkipEmptyParts)) {
            if (!(pieces.isEmpty() && piece == QStringLiteral("."))) {
                pieces.append(piece);
            }
        }
        paths.insert(archiveMatchingName(pieces.join(QLatin1Char('/'))));
    }
    return paths;
}

// The archive's file entries by today's names, with their sizes (-1 where
// the archive does not say), and the content hashes of those named in
// `hashed` with the paths earlier programs listed them under; nothing when
// the archive cannot be read.
struct ArchiveEntries {
    QHash<QString, qint64> sizes;
    QHash<QString, QString> contents;
    QHash<QString, QSet<QString>> earlierPaths;
};

std::optional<ArchiveEntries> entriesInArchive(const QString& archivePath, const QSet<QString>& hashed = {})
{
    if (!QFileInfo(archivePath).isFile()) {
        return std::nullopt;
    }
    ArchiveEntries entries;
    try {
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        while (reader.next(header)) {
            const QString today = header.kind == ArchiveEntryHeader::Kind::file ? listedEntryPath(header.path) : QString();
            if (today.isEmpty()) {
                continue;
            }
            entries.sizes.insert(today, header.size);
            if (hashed.contains(today)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                reader.readData([&hash](const char* data, qsizetype length) {
                    hash.addData(QByteArrayView(data, length));
                    return true;
                });
                entries.contents.insert(today, QString::fromLatin1(hash.result().toHex()));
                const QByteArray stored = reader.storedPath();
                entries.earlierPaths.insert(today, stored.isEmpty() ? QSet<QString>{archiveMatchingName(today)}
                                                                    : earlierEntryPaths(stored));
            }
        }
    } catch (const ArchiveReadError&) {
        return std::nullopt;
    }
    return entries;
}

void renameEntry(SqliteDatabase& db, const ListedEntry& row, const QString& entry)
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

namespace {

// Notes today's rule for each of `rows`.
void noteTodaysRule(SqliteDatabase& db, const QList<ListedEntry>& rows)
{
    for (const ListedEntry& row : rows) {
        noteArchiveEntryNameRule(db, row.id);
    }
}

// The entries of `candidates` (today's names, by content) that the lost rows
// stand for: the one entry of a row's content, or where several hold it, the
// one an earlier program listed under the row's name. No entry is given to
// two rows.
QHash<const ListedEntry*, QString> entriesOfLostRows(const QList<const ListedEntry*>& lost, const ArchiveEntries& candidates)
{
    QHash<QString, QStringList> byContent;
    for (auto it = candidates.contents.cbegin(); it != candidates.contents.cend(); ++it) {
        byContent[it.value()].append(it.key());
    }
    QHash<QString, int> lostByContent;
    for (const ListedEntry* row : lost) {
        ++lostByContent[row->contentHash];
    }
    QHash<const ListedEntry*, QString> found;
    QSet<QString> taken;
    for (const ListedEntry* row : lost) {
        const QStringList same = byContent.value(row->contentHash);
        if (same.size() == 1 && lostByContent.value(row->contentHash) == 1) {
            found.insert(row, same.first());
            taken.insert(same.first());
        }
    }
    for (const ListedEntry* row : lost) {
        if (found.contains(row)) {
            continue;
        }
        const QString earlier = archiveMatchingName(row->entry);
        QStringList read;
        for (const QString& entry : byContent.value(row->contentHash)) {
            if (!taken.contains(entry) && candidates.earlierPaths.value(entry).contains(earlier)) {
                read.append(entry);
            }
        }
        if (read.size() == 1) {
            found.insert(row, read.first());
            taken.insert(read.first());
        }
    }
    return found;
}

} // namespace

RelistedArchives relistArchiveEntries(const QString& root, SqliteDatabase& db, ReadingJournal& journal,
                                      const ThumbnailOptions& thumbnails)
{
    // Entry rows are found through the scan index, which holds every path,
    // so the wide rows of other models are never read.
    std::map<QString, QList<ListedEntry>> byArchive;
    std::set<QString> earlier; // archives with an entry listed by an earlier rule
    {
        SqliteStatement rows = db.prepare(
            "SELECT m.Id, m.RelativePath, COALESCE(m.ArchiveRelativePath, ''), COALESCE(m.ArchiveEntryPath, ''), m.FileName, m.Title, "
            "COALESCE(m.ContentHash, ''), COALESCE(m.FileSizeBytes, -1), "
            "EXISTS (SELECT 1 FROM ArchiveEntryNameRules r WHERE r.ModelId = m.Id AND r.RuleVersion = ?1) "
            "FROM Models m INDEXED BY ModelsScanState WHERE INSTR(m.RelativePath, '::') > 0;");
        rows.bind(1, qint64(kArchiveEntryNameRule));
        while (rows.step()) {
            ListedEntry row{rows.columnText(0), rows.columnText(1), rows.columnText(2), rows.columnText(3), false,
                            rows.columnText(4), rows.columnText(5), rows.columnText(6), rows.columnInt64(7),
                            rows.columnInt64(8) != 0};
            row.entryColumn = !row.entry.isEmpty();
            const qsizetype separator = row.relativePath.indexOf(QLatin1String("::"));
            if (row.archive.isEmpty() && separator > 0) {
                row.archive = row.relativePath.left(separator);
            }
            if (row.entry.isEmpty() && separator > 0) {
                row.entry = row.relativePath.mid(separator + 2);
            }
            if (!row.archive.isEmpty() && !row.entry.isEmpty()) {
                if (!row.todaysRule) {
                    earlier.insert(row.archive);
                }
                byArchive[row.archive].append(row);
            }
        }
    }
    RelistedArchives relisted;
    if (earlier.empty()) {
        return relisted;
    }
    const LibraryRoot libraryRoot(root);
    StagingFolder staging(root + QStringLiteral("/.brimwell"));
    for (const QString& archive : earlier) {
        const QList<ListedEntry>& rows = byArchive[archive];
        QString archivePath;
        try {
            archivePath = libraryRoot.absolutePath(archive);
        } catch (const LibraryPathError&) {
            continue;
        }
        const std::optional<ArchiveEntries> read = entriesInArchive(archivePath);
        if (!read) {
            continue; // read again next time
        }
        const QHash<QString, qint64>& entries = read->sizes;
        // Entries no row lists by today's name, and rows whose name the archive no longer gives.
        QSet<QString> unlisted(entries.keyBegin(), entries.keyEnd());
        QList<const ListedEntry*> lost;
        QSet<qint64> lostSizes;
        for (const ListedEntry& row : rows) {
            if (entries.contains(row.entry)) {
                unlisted.remove(row.entry);
            } else if (!row.contentHash.isEmpty()) {
                lost.append(&row);
                lostSizes.insert(row.size);
            }
        }
        QSet<QString> candidates;
        for (const QString& entry : std::as_const(unlisted)) {
            if (lostSizes.contains(entries.value(entry))) {
                candidates.insert(entry);
            }
        }
        QHash<const ListedEntry*, QString> renames;
        if (!lost.isEmpty() && !candidates.isEmpty()) {
            const std::optional<ArchiveEntries> contents = entriesInArchive(archivePath, candidates);
            if (!contents) {
                continue;
            }
            renames = entriesOfLostRows(lost, *contents);
        }
        {
            SqliteTransaction transaction(db);
            for (auto it = renames.cbegin(); it != renames.cend(); ++it) {
                renameEntry(db, *it.key(), it.value());
                if (db.changes() > 0) {
                    unlisted.remove(it.value());
                }
            }
            const bool whole = std::none_of(unlisted.cbegin(), unlisted.cend(), isModelEntry);
            if (whole) {
                noteTodaysRule(db, rows);
            }
            transaction.commit();
            if (whole) {
                continue;
            }
        }
        // The entries no row lists are listed before the archive's rows take
        // today's rule: cut short, this is taken up again by the next scan,
        // which keeps what was listed.
        KeptArchiveListing listing;
        try {
            KeptArchiveLister(libraryRoot, db, journal, thumbnails, staging).list(archive, listing);
        } catch (const std::exception& error) {
            relisted.listedCount += listing.listedPaths.size();
            relisted.failures += listing.failures;
            relisted.failures.append(archive + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            continue;
        }
        relisted.listedCount += listing.listedPaths.size();
        relisted.failures += listing.failures;
        SqliteTransaction transaction(db);
        noteTodaysRule(db, rows);
        transaction.commit();
    }
    return relisted;
}

} // namespace brimwell::helper
