#include "archive/KeptArchiveLister.h"

#include "HelperError.h"
#include "common/ModelTypes.h"
#include "edit/FolderDefaults.h"
#include "import/ArchiveModelEntry.h"
#include "import/ArchiveNamedEntries.h"
#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "import/InflatedBudget.h"
#include "import/ModelRows.h"
#include "import/StagedEntry.h"
#include "import/StagingFolder.h"
#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"
#include "thumbnail/JournaledThumbnail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QUuid>

#include <exception>

namespace brimwell::helper {

void noteArchiveEntryNameRule(SqliteDatabase& db, const QString& modelId)
{
    SqliteStatement note = db.prepare("INSERT OR REPLACE INTO ArchiveEntryNameRules (ModelId, RuleVersion) VALUES (?1, ?2);");
    note.bind(1, modelId).bind(2, qint64(kArchiveEntryNameRule));
    note.run();
}

KeptArchiveLister::KeptArchiveLister(const LibraryRoot& root, SqliteDatabase& db, ReadingJournal& journal,
                                     const ThumbnailOptions& thumbnails, StagingFolder& staging)
    : m_root(root)
    , m_db(db)
    , m_journal(journal)
    , m_thumbnails(thumbnails)
    , m_staging(staging)
{
}

void KeptArchiveLister::list(const QString& archiveRelativePath, KeptArchiveListing& listing)
{
    const QString archivePath = m_root.absolutePath(archiveRelativePath);
    const QString archiveName = lastComponentOfLibraryPath(archiveRelativePath);
    const auto fail = [&listing](const QString& text) { listing.failures.append(text); };
    InflatedBudget budget(archivePath);
    // A model that would read another's file, or one beside its folder, when
    // taken out on its own is not listed; nor is one that could not be checked.
    InflatedBudget refusalBudget(archivePath);
    const QHash<QString, QString> refused = archiveModelRefusals(archivePath, [&](ArchiveReader& entryReader, QString& why) {
        const StagedEntry staged = stageEntry(entryReader, refusalBudget, m_staging.path());
        if (!staged.openFailure.isEmpty() || !staged.written || refusalBudget.exceeded()) {
            QFile::remove(staged.path);
            why = refusalBudget.exceeded() ? refusalBudget.refusal()
                                           : QStringLiteral("it could not be written to a scratch file");
            return QString();
        }
        return staged.path;
    });
    // A name the archive gives again after the check let it pass holds the
    // same: one model, listed once.
    QHash<QString, QString> listedNames; // name in matching form -> its row's path
    // An entry's row, its folder's defaults and its rule of reading names with it.
    const auto addEntryRow = [&](const NewModelRow& row) {
        SqliteTransaction transaction(m_db);
        const QString id = insertModelRow(m_db, row);
        applyFolderDefaults(m_db, id, row.folder);
        noteArchiveEntryNameRule(m_db, id);
        transaction.commit();
        listing.listedPaths.append(row.relativePath);
    };
    const auto thumbnailOf = [&](const QString& staged, const NewModelRow& row, const QString& readRoot) {
        std::optional<QString> png = journaledThumbnail(m_journal, m_thumbnails, staged, row.relativePath, row.contentHash, readRoot);
        if (png) {
            ++listing.thumbnails;
        }
        return png;
    };
    // Entries that name files (a glTF's buffers, an OBJ's material libraries)
    // wait at their places in a copy of the archive's layout until the archive
    // has given what they name, which may lie anywhere in it: each is drawn
    // with the files its preview reads.
    const QString layout = m_staging.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto dropLayout = qScopeGuard([&layout] { QDir(layout).removeRecursively(); });
    QList<NamedEntryRequest> namedRequests;
    QList<std::pair<NewModelRow, QString>> waiting; // the row, and where its entry waits
    std::exception_ptr failure;
    try {
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        while (reader.next(header)) {
            const std::optional<QStringList> modelComponents = modelEntryComponents(header, archiveName, listing.failures);
            if (!modelComponents) {
                continue;
            }
            const QStringList& components = *modelComponents;
            ++listing.scanned;
            if (const auto refusal = refused.constFind(components.join(QLatin1Char('/'))); refusal != refused.constEnd()) {
                fail(archiveName + QStringLiteral(": ") + refusal.key() + QStringLiteral(": ") + *refusal);
                continue;
            }
            const QString matchingName = archiveMatchingName(components.join(QLatin1Char('/')));
            if (const auto listed = listedNames.constFind(matchingName); listed != listedNames.constEnd()) {
                listing.repeated.append({components.last(), *listed});
                continue;
            }
            // The entry passes through a scratch file: hashed on the way, and drawn
            // for its thumbnail, then dropped (the model stays inside the archive).
            const auto type = modelFileTypeForName(components.last());
            const StagedEntry entry = stageEntry(reader, budget, m_staging.path(), type ? type->suffix : QString());
            if (!entry.openFailure.isEmpty()) {
                throw HelperError(QStringLiteral("Could not write %1: %2").arg(components.last(), entry.openFailure));
            }
            const QString& staged = entry.path;
            if (budget.exceeded()) {
                QFile::remove(staged);
                fail(archiveName + QStringLiteral(": ") + budget.refusal());
                break;
            }
            if (!entry.written) {
                QFile::remove(staged);
                fail(archiveName + QStringLiteral(": could not read ") + components.last());
                continue;
            }
            const QString entryPath = components.join(QLatin1Char('/'));
            NewModelRow row;
            row.relativePath = archiveRelativePath + QStringLiteral("::") + entryPath;
            // Listed already with this content (the archive is listed again):
            // its model stays as it is, with its id and all kept by it.
            if (const std::optional<ModelRow> listed = findModelByRelativePath(m_db, row.relativePath);
                listed && listed->contentHash == entry.contentHash) {
                QFile::remove(staged);
                listedNames.insert(matchingName, row.relativePath);
                continue;
            }
            row.folder = parentOfLibraryPath(archiveRelativePath);
            row.fileName = components.last();
            row.title = titleOfName(row.fileName);
            row.fileType = fileTypeOfName(row.fileName);
            row.fileSizeBytes = entry.size;
            row.contentHash = entry.contentHash;
            row.storageKind = kArchiveEntryStorageKind;
            row.archiveRelativePath = archiveRelativePath;
            row.archiveEntryPath = entryPath;
            listedNames.insert(matchingName, row.relativePath);
            if (m_thumbnails.enabled && type && canNameFiles(type->fileType)) {
                QStringList named;
                QStringList climbing;
                try {
                    named = namedFilesOfModelFile(staged, type->fileType, &climbing);
                } catch (const NamedFilesBoundError&) {
                    // Refused with the reason above; drawn alone should it come here.
                }
                named.removeIf([&](const QString& reference) {
                    return archiveMatchingName(reference) == archiveMatchingName(row.fileName);
                });
                // The archive's folders are kept around its models: what a
                // model reaches through ".." within the archive is drawn with it.
                const bool climbingWritten = followsClimbingReferences(type->fileType);
                if (!climbingWritten) {
                    climbing.clear();
                }
                const QString placed = layout + QLatin1Char('/') + entryPath;
                if ((!named.isEmpty() || !climbing.isEmpty()) && QDir().mkpath(QFileInfo(placed).absolutePath())
                    && QFile::rename(staged, placed)) {
                    namedRequests.append({parentOfLibraryPath(entryPath), named, {}, {}, climbing, {}, climbingWritten});
                    waiting.append({row, placed});
                    continue;
                }
            }
            // Drawn alone: nothing it names was laid out for it.
            row.thumbnailBase64 = thumbnailOf(staged, row, layout);
            QFile::remove(staged);
            addEntryRow(row);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // What the waiting entries name, each written once at its place in the layout.
    const auto placeOf = [&layout](const NamedEntryRequest& request, const QString& reference) {
        return QDir::cleanPath(layout + QLatin1Char('/') + joinedLibraryPath(request.entryFolder, reference));
    };
    if (!failure && !namedRequests.isEmpty() && !budget.exceeded()) {
        try {
            extractNamedEntries(archivePath, namedRequests, [&](qsizetype request, const QString& reference, ArchiveReader& entryReader) {
                const QString target = placeOf(namedRequests.at(request), reference);
                if (!target.startsWith(layout + QLatin1Char('/')) || QFileInfo::exists(target)
                    || !QDir().mkpath(QFileInfo(target).absolutePath())) {
                    return QString();
                }
                const StagedEntry named = stageEntry(entryReader, budget, m_staging.path());
                if (!named.openFailure.isEmpty() || budget.exceeded() || !named.written || !QFile::rename(named.path, target)) {
                    QFile::remove(named.path);
                    return QString();
                }
                return target;
            });
        } catch (const std::exception&) {
            // Drawn with what was read of what they name.
        }
        if (budget.exceeded()) {
            fail(archiveName + QStringLiteral(": ") + budget.refusal());
        }
    }
    for (qsizetype w = 0; w < waiting.size(); ++w) {
        auto& [row, placed] = waiting[w];
        if (w < namedRequests.size()) {
            const NamedEntryRequest& request = namedRequests.at(w);
            // A name the archive gives twice with different contents: which
            // one the model means cannot be told, so neither is drawn.
            for (const QString& reference : request.conflicting) {
                QFile::remove(placeOf(request, reference));
            }
            // A model that writes the name in another normal form than the
            // first that named it reads it under its own.
            for (const FoundNamedEntry& found : request.found) {
                const QString own = placeOf(request, found.reference);
                if (!found.written.isEmpty() && own != found.written && own.startsWith(layout + QLatin1Char('/'))
                    && QDir().mkpath(QFileInfo(own).absolutePath())) {
                    QFile::copy(found.written, own);
                }
            }
        }
        // Drawn with what the archive gave it, and nothing beyond its layout.
        row.thumbnailBase64 = thumbnailOf(placed, row, layout);
        addEntryRow(row);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace brimwell::helper
