// The printed status of a model: one click moves it on at once, the Core
// helper (or the server, for the remote library) stores it in the background,
// and a failure brings the earlier status back.

#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/LibraryTexts.h"
#include "app/rules/PrintedStatusCycle.h"
#include "platform/ShownTextCut.h"
#include "services/library/AppSettings.h"
#include "services/remote/RemoteServerError.h"

#include <QPointer>

namespace brimwell {

namespace {

const QString printedStatusCategory = QStringLiteral("printed-status");

// Gives the enum's number for the log lines, which keeps them independent of the label shown to
// the user.
int rawValue(ModelItem::PrintedStatus status)
{
    return static_cast<int>(status);
}

} // namespace

// Runs from the click to the start of the background update without waiting. The early returns
// have to stay above the point where the id is marked as updating, because only
// runPrintedStatusUpdate removes that mark.
void AppState::cyclePrintedStatus(const ModelItem& clicked)
{
    // A copy: the caller's item may belong to the model list that the local
    // update below replaces.
    const ModelItem model = clicked;
    if (isWatchedFolderModel(model.id)) {
        setStatusText(QString(watchedFolderReadOnlyText));
        return;
    }
    QSet<QString> updating = updatingPrintedStatusModelIDs();
    if (updating.contains(model.id)) {
        // One update per model at a time: the click is ignored.
        return;
    }
    // Marked before the update starts, so a second click on the same model finds the id already
    // there. Other models are not held up.
    updating.insert(model.id);
    setUpdatingPrintedStatusModelIDs(updating);

    // Kept from before the local change, since a failure needs this exact status and not one
    // worked out backwards from the next one.
    const ModelItem::PrintedStatus previous = model.printedStatus;
    const ModelItem::PrintedStatus next = nextPrintedStatus(previous);
    applyPrintedStatusLocally(model.id, next);
    setStatusText(QStringLiteral("Marked %1 as %2").arg(cutToQuotedLine(model.title), printedStatusLabel(next)));
    log(printedStatusCategory, QStringLiteral("update started id=%1 from=%2 to=%3 remote=%4")
                                   .arg(loggedName(model.id), QString::number(rawValue(previous)),
                                        QString::number(rawValue(next)),
                                        isRemoteLibraryActive() ? QStringLiteral("true") : QStringLiteral("false")));
    runPrintedStatusUpdate(model, next, previous);
}

// Stores the status on the server or through the helper and gathers the outcome in one optional
// text. An empty optional means success, so the rollback and the removal of the mark are written
// once for both routes.
QCoro::Task<void> AppState::runPrintedStatusUpdate(ModelItem model, ModelItem::PrintedStatus newStatus,
                                                   ModelItem::PrintedStatus previousStatus)
{
    QPointer<AppState> self(this);
    std::optional<QString> failure;
    if (isRemoteLibraryActive()) {
        try {
            const QString server = settings().remoteServerUrl();
            const QString token = settings().remoteServerToken();
            auto updating = remoteServerClient().updatePrintedStatus(server, token, model.id, newStatus);
            co_await std::move(updating);
        } catch (const std::exception& error) {
            failure = remoteErrorDescription(error);
        }
    } else {
        try {
            const QString root = libraryRootPath();
            auto updating = coreHelper().setPrintedStatus(root, model.id, newStatus);
            const CoreHelperPrintedStatusResult result = co_await std::move(updating);
            // The helper can answer normally and still report a refusal. Throwing here sends that
            // case through the same handler as a failed call.
            if (!result.ok) {
                throw PrintedStatusUpdateError(result.statusText());
            }
        } catch (...) {
            failure = currentErrorDescription();
        }
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // Looks the model up by id again, so the rollback also works on a list that was replaced
        // during the wait.
        applyPrintedStatusLocally(model.id, previousStatus);
        setStatusText(QStringLiteral("Could not update printed status: ") + *failure);
        log(printedStatusCategory, QStringLiteral("update failed id=%1 error=%2").arg(loggedName(model.id), *failure));
    } else {
        log(printedStatusCategory,
            QStringLiteral("update succeeded id=%1 status=%2").arg(loggedName(model.id), QString::number(rawValue(newStatus))));
    }
    // Read afresh after the wait: other models may have been marked or released meanwhile, and
    // writing back an older copy of the set would undo that.
    QSet<QString> updating = updatingPrintedStatusModelIDs();
    updating.remove(model.id);
    setUpdatingPrintedStatusModelIDs(updating);
}

// Changes one model in a copy of the list and sets the whole list again. An id that is no longer
// listed, for example after a reload during an update, changes nothing.
void AppState::applyPrintedStatusLocally(const QString& modelID, ModelItem::PrintedStatus status)
{
    QList<ModelItem> list = models();
    const auto it = std::find_if(list.begin(), list.end(), [&](const ModelItem& model) { return model.id == modelID; });
    if (it == list.end()) {
        return;
    }
    *it = it->withPrintedStatus(status);
    const ModelItem changed = *it;
    setModels(list);
    // The selected model is set separately from the list, so it needs the new status too;
    // otherwise it would keep the old one.
    if (selectedModel() && selectedModel()->id == modelID) {
        setSelectedModel(changed);
    }
}

} // namespace brimwell
