/*
 * Lists what an archive holds and previews, opens or sends single entries from it. The work runs
 * in coroutines that hold a QPointer to the AppState and test it after a wait before using members
 * again, since the object may be destroyed meanwhile. Opening and sending share one extraction
 * step, which fetches the archive before taking the entry out. Failures are caught in the outer
 * coroutines, turned into text, and end up in the log and the status line.
 */
#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/ModelFileTypes.h"
#include "app/rules/SlicerPrograms.h"
#include "platform/ShownTextCut.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QPointer>

namespace brimwell {

namespace {

const QString archiveCategory = QStringLiteral("archive");

// The entry's file name (its path after the last "/") as a status text
// quotes it: one line, cut to what the line shows.
QString entryFileName(const ArchiveEntryItem& entry)
{
    // Section -1 is the part after the last slash: "parts/lid.stl" gives "lid.stl", and a path
    // without a slash is kept whole. A path ending in a slash gives an empty name.
    return cutToQuotedLine(entry.entryPath.section(QLatin1Char('/'), -1));
}

} // namespace

void AppState::openArchive(const ModelItem& model)
{
    if (!model.isPackage) {
        openModelInDefaultApplication(model);
        return;
    }
    setStatusText(QStringLiteral("Opening archive"));
    // The returned task is dropped, so no caller sees its outcome; the coroutine has to catch and
    // report its own failures.
    loadArchiveContents(model);
}

// The model is taken by value because the coroutine outlives the call from openArchive, whose
// reference may be gone by the time it resumes.
QCoro::Task<void> AppState::loadArchiveContents(ModelItem model)
{
    QPointer<AppState> self(this);
    QString failure;
    try {
        // Tasks are made outside co_await expressions: GCC 12 destroys
        // temporaries inside one at the wrong time.
        auto fetching = downloadRemoteArchive(model, QStringLiteral("open archive"));
        const ModelItem fetched = co_await std::move(fetching);
        // Must come before the log and m_coreHelper below: the AppState may have been destroyed
        // during the download.
        if (!self) {
            co_return;
        }
        log(archiveCategory,
            QStringLiteral("open inspect started id=%1 ").arg(loggedName(fetched.id)) + fileDiagnosticsText(fetched.fileURL));
        auto inspecting = m_coreHelper->inspectArchive(fetched.fileURL.toLocalFile(), fetched.id);
        const CoreHelperArchiveInspectResult inspected = co_await std::move(inspecting);
        const QList<ArchiveEntryItem>& entries = inspected.entries;
        if (!self) {
            co_return;
        }
        // Unlisted files arrive in groups that each carry a count, so groups of 3 and 5 make 8.
        qint64 unlisted = 0;
        for (const UnlistedArchiveFiles& files : inspected.unlistedFiles) {
            unlisted += files.count;
        }
        log(archiveCategory, QStringLiteral("open inspect complete id=%1 entries=%2 unlisted=%3")
                                 .arg(loggedName(fetched.id))
                                 .arg(entries.size())
                                 .arg(unlisted));
        // Both must be zero. An archive with no listed entries but 8 unlisted files still gets its
        // sheet, so the user learns of them.
        if (entries.isEmpty() && unlisted == 0) {
            setStatusText(QStringLiteral("No files in archive"));
        } else {
            // Each opening gets a fresh id, even for the same archive. The sheet keeps the fetched
            // model, which later entry actions start from.
            setArchiveContentsSheet(ArchiveContentsSheet{QUuid::createUuid(), fetched, entries, inspected.unlistedFiles});
            setStatusText(QString());
        }
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    // An exception skips the checks inside the try block, so self is tested again here before the
    // failure is reported.
    if (!self) {
        co_return;
    }
    // Uses the id of the model passed in, because fetched exists only inside the try block and may
    // never have been set.
    log(archiveCategory, QStringLiteral("open failed id=%1 error=%2").arg(loggedName(model.id), failure));
    setStatusText(failure);
}

// Sets no status text of its own on success; only a failure is logged and shown here.
QCoro::Task<void> AppState::previewArchiveSheetEntry(ArchiveEntryItem entry, ArchiveContentsSheet sheet)
{
    QPointer<AppState> self(this);
    QString failure;
    try {
        auto previewing = previewArchiveEntry(entry, sheet.model);
        co_await std::move(previewing);
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    log(QStringLiteral("preview"), QStringLiteral("archive entry preview failed model=%1 entry=%2 error=%3")
                                       .arg(loggedName(sheet.model.id), loggedName(entry.entryPath), failure));
    setStatusText(failure);
}

// Returns the fetched model with the local URL of the extracted entry. An empty result means only
// that the AppState went away during a wait; failures are thrown on to the caller, which must
// catch them. The action word goes into the log lines, while the reason goes to the download.
QCoro::Task<std::optional<std::pair<ModelItem, QUrl>>> AppState::extractSheetEntry(ArchiveEntryItem entry,
                                                                                   ModelItem model, QString action,
                                                                                   QString reason,
                                                                                   bool forDefaultApplication)
{
    QPointer<AppState> self(this);
    // Tasks are made outside co_await expressions: GCC 12 destroys
    // temporaries inside one at the wrong time.
    auto fetching = downloadRemoteArchive(model, reason);
    const ModelItem fetched = co_await std::move(fetching);
    if (!self) {
        co_return std::nullopt;
    }
    log(archiveCategory,
        QStringLiteral("entry %1 extract started id=%2 entry=%3").arg(action, loggedName(fetched.id), loggedName(entry.entryPath)));
    auto extracting = extractArchiveEntry(fetched.fileURL, fetched.id, entry.entryPath, forDefaultApplication);
    const QUrl extracted = co_await std::move(extracting);
    if (!self) {
        co_return std::nullopt;
    }
    log(archiveCategory, QStringLiteral("entry %1 extracted id=%2 entry=%3 ").arg(action, loggedName(fetched.id), loggedName(entry.entryPath))
                             + fileDiagnosticsText(extracted));
    co_return std::pair(fetched, extracted);
}

// Shared ending for failed opens and sends. Callers check self first, as this is a member call.
void AppState::reportSheetEntryFailure(const QString& action, const ArchiveEntryItem& entry, const ModelItem& model,
                                       const QString& failure)
{
    log(archiveCategory,
        QStringLiteral("entry %1 failed id=%2 entry=%3 error=%4").arg(action, loggedName(model.id), loggedName(entry.entryPath), failure));
    setStatusText(failure);
}

QCoro::Task<void> AppState::openArchiveEntry(ArchiveEntryItem entry, ArchiveContentsSheet sheet)
{
    QPointer<AppState> self(this);
    QString failure;
    try {
        auto extracting =
            extractSheetEntry(entry, sheet.model, QStringLiteral("open"), QStringLiteral("open archive entry"), true);
        const auto extracted = co_await std::move(extracting);
        // Either test ends the work silently: with no AppState there is nowhere to report, and
        // extracted is dereferenced below.
        if (!self || !extracted) {
            co_return;
        }
        const QString path = extracted->second.toLocalFile();
        auto opening = Workspace::openFile(path);
        const bool opened = co_await std::move(opening);
        if (!self) {
            co_return;
        }
        // A refused open comes back as false rather than as an exception, so it gets its own text
        // here and bypasses the failure report.
        setStatusText(opened ? QStringLiteral("Opened ") + entryFileName(entry)
                             : Workspace::openRefusedText(entryFileName(entry)));
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    reportSheetEntryFailure(QStringLiteral("open"), entry, sheet.model, failure);
}

void AppState::sendArchiveEntryToSlicer(const ArchiveEntryItem& entry, const ArchiveContentsSheet& sheet)
{
    // An entry that cannot be sent is ignored without a status text.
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
        // Resolved before extraction, so if this throws, no download or extraction has been
        // started.
        const QUrl program = resolveSlicerApplication(sheet.model.projectType);
        auto extracting = extractSheetEntry(entry, sheet.model, QStringLiteral("send"),
                                            QStringLiteral("send archive entry to slicer"), false);
        const auto extracted = co_await std::move(extracting);
        if (!self || !extracted) {
            co_return;
        }
        const auto& [fetched, file] = *extracted;
        // Taken before the launch, so that the time handed to the output tracking precedes the
        // program's start.
        const QDateTime sendTime = QDateTime::currentDateTimeUtc();
        const SlicerProcessSession launched = openWithProgram(file, program);
        startSlicerOutputTracking(fetched, file, program, launched, sendTime);
        setStatusText(QStringLiteral("Sent ") + entryFileName(entry) + QStringLiteral(" to slicer"));
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    reportSheetEntryFailure(QStringLiteral("send"), entry, sheet.model, failure);
}

} // namespace brimwell
