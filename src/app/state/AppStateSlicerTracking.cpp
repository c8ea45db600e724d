/*
 * Follows a slicer after a send and saves the files it exports as results of the model. The start
 * registers the run's send, its id and its cancellation token in three tables of the state, then
 * hands the run to a coroutine that polls while the program is running. A new output that has
 * settled is saved through the core helper, and the library is reloaded to show it. The id table
 * names the current run of a model, so a run that has been replaced ends without touching its
 * successor's entries.
 */
#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/state/SlicerTrackingRun.h"
#include "platform/ShownTextCut.h"
#include "platform/StandardFolders.h"
#include "services/library/AppSettings.h"

#include <QPointer>

namespace brimwell {

namespace {

const QString trackingCategory = QStringLiteral("slicer-output");

// A send is remembered after its own run ends, so the runs still going never
// take its output for theirs; once no run is left, none is needed.
void forgetEndedSlicerSends(QHash<QUuid, TrackedSlicerSend>& sends, const QHash<QString, QUuid>& currentRuns)
{
    // With two runs under way, the end of the first clears nothing and the end of the second
    // clears both sends.
    if (currentRuns.isEmpty()) {
        sends.clear();
    }
}

} // namespace

void AppState::startSlicerOutputTracking(const ModelItem& model, const QUrl& sourceModelFile, const QUrl& programURL,
                                         const SlicerProcessSession& launched, const QDateTime& sendTime)
{
    const QString slicerName = slicerDisplayName(programURL);
    if (!m_settings->trackSlicerResults()) {
        log(trackingCategory,
            QStringLiteral("tracking skipped because disabled model=%1 slicer=%2").arg(loggedName(model.id), slicerName));
        return;
    }
    // One run per model: cancelling only raises the earlier token, and that run stops at its next
    // check. Its id and token are overwritten below, while its send stays in m_activeSlicerSends
    // under its own run id.
    if (const auto earlier = slicerTrackingTasks.constFind(model.id); earlier != slicerTrackingTasks.cend()) {
        earlier->cancel();
    }

    SlicerTrackingRun run{QUuid::createUuid(), model.id, model.title, model.id, libraryRootPath(), std::nullopt,
                          sourceModelFile.toLocalFile(), sendTime, launched, slicerName,
                          slicerTrackingExtraFolders(programURL.toLocalFile(), StandardFolders::temporary()),
                          m_slicerOutputTracker, *m_coreHelper,
                          // Looked at before anything else: a program that hands the file on quits quickly.
                          ProgramInstanceFollower(launched.program, launched.programPath)};
    // A watched model is saved under the id it has in its own folder's index and with that folder
    // as the root. run.modelID keeps the id used in the merged list, which the tables and the
    // reload go by.
    if (const auto origin = watchedModelOrigin(model.id)) {
        run.sourceModelID = origin->sourceModelId;
        if (const auto source = watchFolderSources.find(origin->sourceKey); source != watchFolderSources.end()) {
            run.libraryRoot = source->second->rootPath;
        }
        run.externalSettingsFolder = applicationSettingsFolder();
    }

    // Read before the run is moved away. The tables are filled before the coroutine is called
    // because it runs at once up to its first wait; if the program has already quit, it reaches
    // its end there and must find its entries to remove them.
    const QUuid runID = run.runID;
    const CancellationToken token;
    m_activeSlicerSends.insert(runID, TrackedSlicerSend{run.sourceModelFile, sendTime});
    slicerTrackingSessionIDs.insert(model.id, runID);
    slicerTrackingTasks.insert(model.id, token);
    runSlicerOutputTracking(std::move(run), token);
}

QCoro::Task<void> AppState::runSlicerOutputTracking(SlicerTrackingRun run, CancellationToken token)
{
    QPointer<AppState> self(this);
    log(trackingCategory, QStringLiteral("tracking started model=%1 slicer=%2 authorisedFolders=%3")
                              .arg(loggedName(run.sourceModelID), run.slicerName, run.extraFolders.join(QLatin1Char(','))));
    // The state of the folders that the first poll compares against; each settled output is added
    // to it later.
    OutputBaseline baseline = run.tracker.baselineSnapshots(run.sourceModelFile, run.extraFolders);
    int capturedOutputs = 0;
    // The tracker's interval is in seconds: 1.5 becomes 1500 milliseconds.
    const auto pollInterval = std::chrono::milliseconds(qRound64(run.tracker.pollInterval * 1000));

    // A program that hands the file to its instance already running and quits
    // leaves the export to that instance, which is followed in its place.
    while (self && run.program.isRunning() && !token.isCancelled()) {
        // Tasks are made outside co_await expressions: GCC 12 destroys
        // temporaries inside one at the wrong time.
        auto sleeping = cancellableSleep(token, pollInterval);
        co_await std::move(sleeping);
        if (!self || token.isCancelled()) {
            // Goes back to the loop condition, which tests the same two things and ends the loop.
            continue;
        }
        // Output of another model sent at about the same time is left to that
        // model's run, so no model takes another's result.
        const QList<TrackedSlicerSend> otherSends =
            slicerSendsBeside(m_activeSlicerSends, run.runID, slicerTrackingSessionIDs.values());
        const std::optional<QString> candidate =
            run.tracker.detectNewOutputs(run.sourceModelFile, run.extraFolders, baseline, run.sendTime, otherSends);
        if (!candidate) {
            continue;
        }
        auto settling = SlicerOutputTrackingService::stableSnapshot(*candidate, token);
        const std::optional<OutputSnapshot> stable = co_await std::move(settling);
        // A file that has not settled is left out of the baseline, so a later poll can find it
        // again.
        if (!stable) {
            continue;
        }
        // Entered before the save and whatever its outcome, so the next poll compares with the
        // file as it was captured here. The count likewise covers outputs whose save fails.
        baseline.insert(*candidate, *stable);
        ++capturedOutputs;
        if (!self || token.isCancelled()) {
            continue;
        }

        log(trackingCategory, QStringLiteral("output detected model=%1 path=%2").arg(loggedName(run.sourceModelID), loggedName(*candidate)));
        std::optional<CoreHelperSlicerResult> result;
        QString failure;
        try {
            const QStringList arguments = slicerResultCommandLine(run, *candidate);
            auto saving = run.coreHelper.runCommand<CoreHelperSlicerResult>(arguments);
            result = co_await std::move(saving);
        } catch (...) {
            failure = currentErrorDescription();
        }
        if (!self) {
            break;
        }
        // No result means that the command threw; a result that is not ok is dealt with below.
        // Either way the status tells of it and the run goes on to the next output.
        if (!result) {
            setStatusText(failure);
            log(trackingCategory,
                QStringLiteral("save failed model=%1 path=%2 error=%3").arg(loggedName(run.sourceModelID), loggedName(*candidate), failure));
            continue;
        }
        log(trackingCategory, QStringLiteral("save finished model=%1 ok=%2 path=%3")
                                  .arg(loggedName(run.sourceModelID), result->ok ? QStringLiteral("true") : QStringLiteral("false"),
                                       loggedName(*candidate)));
        if (!result->ok) {
            setStatusText(result->statusText());
            continue;
        }
        const QString status = QStringLiteral("Saved slicer result for ") + cutToQuotedLine(run.modelTitle);
        setStatusText(status);
        const std::optional<QString> reloadStatus = status;
        const std::optional<QString> preferredModel = run.modelID;
        // Naming the model makes the reload select it if it is visible; should a newer load
        // overtake this one, the wish passes on to that load.
        auto reload = loadLibrarySnapshot(reloadStatus, preferredModel);
        co_await std::move(reload);
    }

    if (!self) {
        co_return;
    }
    const auto current = slicerTrackingSessionIDs.constFind(run.modelID);
    if (current == slicerTrackingSessionIDs.cend() || *current != run.runID) {
        // A newer run of the model took over, or tracking was switched off.
        forgetEndedSlicerSends(m_activeSlicerSends, slicerTrackingSessionIDs);
        co_return;
    }
    // Removed before the sends are looked at, because an empty id table is the sign that this was
    // the last run.
    slicerTrackingSessionIDs.remove(run.modelID);
    slicerTrackingTasks.remove(run.modelID);
    forgetEndedSlicerSends(m_activeSlicerSends, slicerTrackingSessionIDs);
    if (capturedOutputs > 0) {
        log(trackingCategory,
            QStringLiteral("tracking ended model=%1 capturedOutputs=%2").arg(loggedName(run.sourceModelID)).arg(capturedOutputs));
    } else {
        log(trackingCategory, QStringLiteral("tracking ended without output model=%1").arg(loggedName(run.sourceModelID)));
    }
}

} // namespace brimwell
