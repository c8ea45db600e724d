/*
 * Lets the user look inside an archive and preview, open or send a single entry. openArchive
 * starts loadArchiveContents, which fetches the archive, has the core helper list its entries and
 * publishes them as a sheet; the entry coroutines then work from that sheet's model. The
 * coroutines take their arguments by value because the caller's objects may be gone when they
 * resume. They also hold a QPointer to this, which must be tested after a co_await before a member
 * is used. Failures are caught, logged and shown as status text.
 */
#include "app/AppState.h"

#include "app/ErrorDescription.h"
#include "app/ModelFileTypes.h"
#include "app/SlicerPrograms.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QPointer>

namespace brimwell {

namespace {

const QString archiveCategory = QStringLiteral("archive");

// The entry's file name: its path after the last "/".
QString entryFileName(const ArchiveEntryItem& entry)
{
    // A path without "/" comes back whole, and one that ends in "/" gives an empty name:
    // "parts/gear.stl" gives "gear.stl".
    return entry.entryPath.section(QLatin1Char('/'), -1);
}

} // namespace

void AppState::openArchive(const ModelItem& model)
{
    if (!model.isPackage) {
        openModelInDefaultApplication(model);
        return;
    }
    setStatusText(QStringLiteral("Opening archive"));
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its Task object. Errors are handled inside it, since nobody awaits it here.
    loadArchiveContents(model);
}

QCoro::Task<void> AppState::loadArchiveContents(ModelItem model)
{
    QPointer<AppState> self(this);
    QString failure;
    try {
        // Tasks are made outside co_await expressions: GCC 12 destroys
        // temporaries inside one at the wrong time.
        auto fetching = downloadRemoteArchive(model, QStringLiteral("open archive"));
        const ModelItem fetched = co_await std::move(fetching);
        // AppState may have been destroyed while the download was suspended. Leaving here keeps
        // the log and helper calls below from touching a dead object.
        if (!self) {
            co_return;
        }
        log(archiveCategory,
            QStringLiteral("open inspect started id=%1 ").arg(fetched.id) + fileDiagnosticsText(fetched.fileURL));
        // Works on the fetched item and not on the parameter, because toLocalFile() needs the URL
        // of a file on this machine.
        auto inspecting = m_coreHelper->inspectArchive(fetched.fileURL.toLocalFile(), fetched.id);
        const QList<ArchiveEntryItem> entries = co_await std::move(inspecting);
        if (!self) {
            co_return;
        }
        log(archiveCategory, QStringLiteral("open inspect complete id=%1 entries=%2").arg(fetched.id).arg(entries.size()));
        if (entries.isEmpty()) {
            setStatusText(QStringLiteral("No files in archive"));
        } else {
            // The new UUID gives each opening its own identity, so opening the same archive twice
            // yields two distinguishable sheets.
            setArchiveContentsSheet(ArchiveContentsSheet{QUuid::createUuid(), fetched, entries});
            setStatusText(QString());
        }
        co_return;
    } catch (...) {
        // The text has to be taken inside the handler, while the exception is still current. It is
        // kept in a variable declared before the try so that it can be reported afterwards.
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    // Uses the parameter's id because the fetched item lives only inside the try block, and the
    // download itself may be what failed.
    log(archiveCategory, QStringLiteral("open failed id=%1 error=%2").arg(model.id, failure));
    setStatusText(failure);
}

// Adds only failure reporting around previewArchiveEntry; on success it leaves the status text
// alone.
QCoro::Task<void> AppState::previewArchiveSheetEntry(ArchiveEntryItem entry, ArchiveContentsSheet sheet)
{
    QPointer<AppState> self(this);
    QString failure;
    try {
        auto previewing = previewArchiveEntry(entry, sheet.model);
        co_await std::move(previewing);
        // No test of self is needed on this path, as no member is used after the wait.
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    log(QStringLiteral("preview"), QStringLiteral("archive entry preview failed model=%1 entry=%2 error=%3")
                                       .arg(sheet.model.id, entry.entryPath, failure));
    setStatusText(failure);
}

QCoro::Task<void> AppState::openArchiveEntry(ArchiveEntryItem entry, ArchiveContentsSheet sheet)
{
    QPointer<AppState> self(this);
    QString failure;
    try {
        auto fetching = downloadRemoteArchive(sheet.model, QStringLiteral("open archive entry"));
        const ModelItem fetched = co_await std::move(fetching);
        if (!self) {
            co_return;
        }
        log(archiveCategory,
            QStringLiteral("entry open extract started id=%1 entry=%2").arg(fetched.id, entry.entryPath));
        // The last argument is true here and false in runArchiveEntrySend; apart from that both
        // extract the entry in the same way.
        auto extracting = extractArchiveEntry(fetched.fileURL, fetched.id, entry.entryPath, true);
        const QUrl extracted = co_await std::move(extracting);
        if (!self) {
            co_return;
        }
        log(archiveCategory, QStringLiteral("entry open extracted id=%1 entry=%2 ").arg(fetched.id, entry.entryPath)
                                 + fileDiagnosticsText(extracted));
        Workspace::openFile(extracted.toLocalFile());
        setStatusText(QStringLiteral("Opened ") + entryFileName(entry));
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    log(archiveCategory, QStringLiteral("entry open failed id=%1 entry=%2 error=%3")
                             .arg(sheet.model.id, entry.entryPath, failure));
    setStatusText(failure);
}

// Gate in front of runArchiveEntrySend: an entry not marked for slicers is ignored without a
// status message. The coroutine does not repeat this test, so callers should come through here.
void AppState::sendArchiveEntryToSlicer(const ArchiveEntryItem& entry, const ArchiveContentsSheet& sheet)
{
    if (!entry.canSendToSlicer) {
        return;
    }
    runArchiveEntrySend(entry, sheet);
}

QCoro::Task<void> AppState::runArchiveEntrySend(ArchiveEntryItem entry, ArchiveContentsSheet sheet)
{
    QPointer<AppState> self(this);
    QString failure;
    try {
        // The program is resolved before the download, so an exception at this point ends the send
        // before anything is fetched or extracted.
        const QUrl program = resolveSlicerApplication(sheet.model.projectType);
        auto fetching = downloadRemoteArchive(sheet.model, QStringLiteral("send archive entry to slicer"));
        const ModelItem fetched = co_await std::move(fetching);
        if (!self) {
            co_return;
        }
        log(archiveCategory,
            QStringLiteral("entry send extract started id=%1 entry=%2").arg(fetched.id, entry.entryPath));
        auto extracting = extractArchiveEntry(fetched.fileURL, fetched.id, entry.entryPath, false);
        const QUrl extracted = co_await std::move(extracting);
        if (!self) {
            co_return;
        }
        log(archiveCategory, QStringLiteral("entry send extracted id=%1 entry=%2 ").arg(fetched.id, entry.entryPath)
                                 + fileDiagnosticsText(extracted));
        // Taken before the launch, so that the time handed to the output tracking precedes the
        // start of the program.
        const QDateTime sendTime = QDateTime::currentDateTimeUtc();
        const SlicerProcessSession launched = openWithProgram(extracted, program);
        startSlicerOutputTracking(fetched, extracted, program, launched, sendTime);
        setStatusText(QStringLiteral("Sent ") + entryFileName(entry) + QStringLiteral(" to slicer"));
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    log(archiveCategory, QStringLiteral("entry send failed id=%1 entry=%2 error=%3")
                             .arg(sheet.model.id, entry.entryPath, failure));
    setStatusText(failure);
}

} // namespace brimwell
