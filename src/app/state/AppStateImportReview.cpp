// The review of archives that wait for an import choice, and the browser
// connector's "Imports to Review" folder with its one-time explanation.

#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/ImportTexts.h"
#include "platform/Collation.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"
#include "app/rules/LibraryTexts.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace brimwell {

namespace {

// Applies the user's choice to archives that wait for one, or opens the folder where connector
// imports wait. reviewImports() decides: a remote library is refused, pending archives go to
// runArchiveReview(), and otherwise openConnectorReviewFolder() selects the folder. The review
// inspects, asks and applies one archive at a time, sharing the window and stored defaults of the
// manual import. A failure moves on to the next archive and a cancel ends the loop, but both still
// lead to the single reload that clears the busy state.
const QString importReviewCategory = QStringLiteral("import");
const QString reviewFolderName = QStringLiteral("Imports to Review");

// The review order: by folder, then by file name, neither minding case.
QList<ModelItem> sortedForReview(QList<ModelItem> models)
{
    // The sort is stable, so models that compare equal in folder and name keep their order in the
    // library.
    std::stable_sort(models.begin(), models.end(), [](const ModelItem& a, const ModelItem& b) {
        const int byFolder = localizedCaseInsensitiveCompare(a.folder, b.folder);
        if (byFolder != 0) {
            return byFolder < 0;
        }
        return localizedCaseInsensitiveCompare(a.fileName, b.fileName) < 0;
    });
    return models;
}

// Matches the review folder itself and anything below it, in any case and with either slash.
// "imports to review\new" matches; "Imports to Review Old" does not, because the prefix must end
// in a slash, and neither does "Old/Imports to Review".
bool isReviewFolderPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.compare(reviewFolderName, Qt::CaseInsensitive) == 0
        || path.toLower().startsWith(reviewFolderName.toLower() + QLatin1Char('/'));
}

} // namespace

void AppState::reviewImports()
{
    if (isRemoteLibraryActive()) {
        setStatusText(QStringLiteral("Import review is only available for local libraries"));
        return;
    }
    if (modelsNeedingArchiveReview().isEmpty()) {
        openConnectorReviewFolder();
        return;
    }
    runArchiveReview();
}

QCoro::Task<void> AppState::runArchiveReview()
{
    QPointer<AppState> self(this);
    // The loop works on its own sorted copy, so a change to the model list during an await can't
    // disturb it.
    const QList<ModelItem> pending = sortedForReview(modelsNeedingArchiveReview());
    // reviewImports() has already sent an empty list elsewhere; this covers a direct call.
    if (pending.isEmpty()) {
        setStatusText(QStringLiteral("No imports need review"));
        co_return;
    }
    const int count = static_cast<int>(pending.size());
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Reviewing imports"));
    setOperationStatusText(QStringLiteral("Reviewing %1.").arg(countedNoun(count, QStringLiteral("archive import"))));
    log(importReviewCategory, QStringLiteral("archive review pending count=%1").arg(count));

    // Holds the latest outcome only. If the first archive can't be inspected and the second is
    // applied, the second's text is what remains. Archives skipped for a missing file leave it
    // unchanged.
    QString summary = QStringLiteral("Archive review complete");
    std::optional<ManualArchiveImportOptions> appliedToAll;
    bool cancelled = false;
    for (const ModelItem& model : pending) {
        const QString archivePath = modelFileURL(model).toLocalFile();
        // toLocalFile() is empty for a URL that is not a local file, so such a model is skipped
        // like one whose file is gone.
        if (archivePath.isEmpty() || !QFileInfo::exists(archivePath)) {
            log(importReviewCategory, QStringLiteral("archive review skipped missing file id=%1 path=%2").arg(model.id, archivePath));
            continue;
        }
        ManualArchiveImportOptions options;
        // After an answer that applies to all, the remaining archives are neither inspected nor
        // asked about.
        if (appliedToAll) {
            options = *appliedToAll;
        } else {
            QList<ArchiveEntryItem> entries;
            std::optional<QString> inspectFailure;
            try {
                auto inspecting = coreHelper().inspectArchive(archivePath, model.id);
                const CoreHelperArchiveInspectResult inspected = co_await std::move(inspecting);
                entries = inspected.entries;
            } catch (...) {
                inspectFailure = currentErrorDescription();
            }
            // This test must come before the failure is handled, because log() is a member and the
            // state may have gone during the await.
            if (!self) {
                co_return;
            }
            if (inspectFailure) {
                log(importReviewCategory,
                    QStringLiteral("archive review inspect failed id=%1 error=%2").arg(model.id, *inspectFailure));
                summary = QStringLiteral("Could not inspect ") + model.fileName;
                continue;
            }
            // The count covers all pending archives, including those already handled or skipped,
            // so it is the same in each window.
            const std::optional<ArchiveImportOptionsResult> answer
                = runArchiveImportOptionsModal(ArchiveImportPreview{QUuid::createUuid(), archivePath, entries}, count);
            if (!answer) {
                setStatusText(QStringLiteral("Archive review cancelled"));
                log(importReviewCategory, QStringLiteral("archive review cancelled id=%1").arg(model.id));
                cancelled = true;
                // Leaves only the loop, so that the reload and the clearing of the busy state
                // still run. Archives applied before the cancel stay applied: a cancel at the
                // third keeps the first two.
                break;
            }
            storeArchiveImportDefaults(answer->options);
            if (answer->applyToAll) {
                appliedToAll = answer->options;
            }
            options = answer->options;
        }

        setOperationStatusText(QStringLiteral("Applying archive review choice to %1.").arg(model.fileName));
        log(importReviewCategory, QStringLiteral("archive review apply id=%1 mode=%2 folderHandling=%3 ignoreFirstFolder=%4")
                                .arg(model.id, rawValue(options.mode), rawValue(options.folderHandling),
                                     flagText(options.ignoreFirstFolderWhenPreservingFolders)));
        std::optional<CoreHelperArchiveReviewResult> result;
        QString failure;
        try {
            // Each choice is applied before the next window is shown, unlike the manual import,
            // which collects all choices first.
            auto reviewing = coreHelper().reviewArchive(libraryRootPath(), model.id, options);
            result = co_await std::move(reviewing);
        } catch (...) {
            failure = currentErrorDescription();
        }
        if (!self) {
            co_return;
        }
        if (result) {
            summary = result->statusText();
            log(importReviewCategory, QStringLiteral("archive review applied id=%1 imported=%2 thumbnails=%3 status=%4")
                                    .arg(model.id)
                                    .arg(result->importedRelativePaths.value_or(QStringList()).size())
                                    .arg(result->generatedThumbnailCount.value_or(0))
                                    .arg(summary));
        } else {
            log(importReviewCategory, QStringLiteral("archive review apply failed id=%1 error=%2").arg(model.id, failure));
            summary = QStringLiteral("Archive review failed");
        }
    }

    // A cancel outranks the summary, which may still hold the text of an archive applied earlier.
    const QString status = cancelled ? QStringLiteral("Archive review cancelled") : summary;
    // One reload serves the whole run, also when every archive was skipped or failed.
    auto loading = loadLibrarySnapshot(status);
    co_await std::move(loading);
    if (!self) {
        co_return;
    }
    setIsLoadingLibrary(false);
    setOperationStatusText(QString());
}

void AppState::openConnectorReviewFolder()
{
    // The count comes from the models and the folder below from the folder list, so a positive
    // count does not guarantee that a folder is found; that case is logged.
    const qsizetype waiting = importsToReviewCount();
    if (waiting < 1) {
        setStatusText(QStringLiteral("No imports need review"));
        return;
    }
    // A local copy keeps the match iterator valid while the setters below change the state.
    const QList<LibraryFolder> entries = folders();
    const auto match = std::find_if(entries.cbegin(), entries.cend(),
                                    [](const LibraryFolder& folder) { return isReviewFolderPath(folder.path); });
    if (match == entries.cend()) {
        setStatusText(QStringLiteral("Imports to Review folder was not found"));
        log(importReviewCategory, QStringLiteral("connector review folder missing despite count=%1").arg(waiting));
        return;
    }
    setSelectedFolder(*match);
    // Must follow the folder change, because the visible models are computed from the selected
    // folder.
    reconcileSelectionWithVisibleModels();
    setStatusText(countedNoun(importsToReviewCount(), QStringLiteral("import")) + QStringLiteral(" ready to review"));
    log(importReviewCategory, QStringLiteral("connector review folder opened count=%1").arg(importsToReviewCount()));
    if (!settings().hasSeenConnectorReviewFolderPrompt()) {
        showConnectorReviewPrompt();
    }
}

void AppState::showConnectorReviewPrompt()
{
    // Once the end has begun nobody can answer it: it stays unseen, for the next launch.
    if (detachedWorkEnding().isCancelled()) {
        log(importReviewCategory, QStringLiteral("connector review prompt not shown at the end"));
        return;
    }
    AlertRequest alert;
    alert.style = AlertRequest::Style::informational;
    alert.message = QStringLiteral("Review imports");
    alert.informativeText = QStringLiteral("Drag models from Imports to Review into the folders where you want to keep them.");
    alert.buttons = {QStringLiteral("Close")};
    const AlertAnswer answer = UserDialogs::current().runAlertWithCheckbox(alert, QStringLiteral("Don't show again"));
    // Only the ticked box stores the prompt as seen. Closing it without the tick brings it back
    // the next time the review folder is opened here.
    if (answer.checkboxChecked) {
        settings().setHasSeenConnectorReviewFolderPrompt(true);
        log(importReviewCategory, QStringLiteral("connector review prompt dismissed permanently"));
    }
}

} // namespace brimwell
