/*
 * Hands models to a slicer program, or to the default application where a file is not meant for a
 * slicer. Both entry points end in sendModelsToSlicer, which resolves a program for one model at a
 * time and waits for sendModelToSlicer before it takes the next. That method first gets a file on
 * the local disk, by download or extraction as the model needs, then launches the program on it
 * and starts the output tracking. Errors travel up as exceptions to the loop, which turns them
 * into the status text and ends the batch.
 */
#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/ModelFileTypes.h"
#include "app/rules/ModelSelection.h"
#include "app/rules/SlicerPrograms.h"
#include "services/library/AppSettings.h"
#include "app/rules/LibraryTexts.h"
#include "platform/ShownTextCut.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace brimwell {

namespace {

const QString sendCategory = QStringLiteral("slicer");

} // namespace

void AppState::openModel(const ModelItem& model)
{
    if (goesToSlicer(model)) {
        sendModelsToSlicer({model});
        return;
    }
    log(QStringLiteral("model"),
        QStringLiteral("default application open requested id=%1 type=%2").arg(loggedName(model.id), model.fileType));
    // Written before the open starts, so that what the open says (a download
    // or extraction under way, no application for the file) is what stays.
    setStatusText(QStringLiteral("Opened ") + cutToQuotedLine(model.fileName));
    openModelInDefaultApplication(model);
}

// Files that do not go to a slicer are dropped from a mixed selection without a word; the message
// appears only when nothing is left to send.
void AppState::sendSelectedToSlicer()
{
    QList<ModelItem> models;
    for (const ModelItem& model : actionTargetModels()) {
        if (goesToSlicer(model)) {
            models.push_back(model);
        }
    }
    if (models.isEmpty()) {
        setStatusText(QStringLiteral("The selected files open with their default applications"));
        return;
    }
    sendModelsToSlicer(models);
}

// The list is taken by value because the coroutine outlives the call that started it. The first
// error ends the batch without undoing earlier sends: if the second of three models fails, the
// first stays open in its slicer, the third is not tried, and the error stays as the status
// instead of a count.
QCoro::Task<void> AppState::sendModelsToSlicer(QList<ModelItem> models)
{
    QPointer<AppState> self(this);
    QElapsedTimer clock;
    clock.start();
    const auto elapsed = [&clock] { return QString::number(clock.elapsed()) + QStringLiteral("ms"); };
    log(sendCategory, QStringLiteral("send started models=%1").arg(models.size()));

    int sent = 0;
    for (const ModelItem& model : std::as_const(models)) {
        // The outcome of the try block is kept in these three and dealt with after it, once it is
        // known that the state still exists.
        std::optional<AppStateError> stateError;
        QString failure;
        bool wasSent = false;
        try {
            const QUrl program = resolveSlicerApplication(model.projectType);
            log(sendCategory, QStringLiteral("model send started id=%1 type=%2 package=%3 archiveBacked=%4 slicer=%5")
                                  .arg(loggedName(model.id), model.fileType, flagText(model.isPackage),
                                       flagText(archiveLocation(model).has_value()), program.toLocalFile()));
            // Tasks are made outside co_await expressions: GCC 12 destroys
            // temporaries inside one at the wrong time.
            auto sending = sendModelToSlicer(model, program, models.size() == 1);
            wasSent = co_await std::move(sending);
        } catch (const AppStateError& error) {
            // Caught ahead of the general handler so that the kind survives; the switch below
            // needs it to tell a cancel or a missing program from a plain failure.
            stateError = error;
        } catch (...) {
            failure = currentErrorDescription();
        }
        if (!self) {
            co_return;
        }
        if (stateError) {
            switch (stateError->kind()) {
            case AppStateError::Kind::configurationRequired:
                setStatusText(stateError->description());
                log(sendCategory, QStringLiteral("send requires configuration elapsed=%1 message=%2")
                                      .arg(elapsed(), stateError->description()));
                co_return;
            case AppStateError::Kind::cancelled:
                setStatusText(QString());
                log(sendCategory, QStringLiteral("send cancelled elapsed=%1").arg(elapsed()));
                co_return;
            case AppStateError::Kind::message:
                // Leaves the switch and is reported by the failure branch below, like any other
                // exception.
                failure = stateError->description();
                break;
            }
        }
        // Null means that nothing was thrown. An empty text that is not null still counts as a
        // failure.
        if (!failure.isNull()) {
            setStatusText(failure);
            log(sendCategory, QStringLiteral("send failed elapsed=%1 error=%2").arg(elapsed(), failure));
            co_return;
        }
        if (wasSent) {
            ++sent;
        }
    }

    // With nothing sent, no text is set here, so what sendModelToSlicer said, such as the request
    // to choose a file, stays visible.
    if (sent == 1) {
        setStatusText(QStringLiteral("Sent to slicer"));
    } else if (sent > 1) {
        setStatusText(QStringLiteral("Sent %1 models to slicer").arg(sent));
    }
    log(sendCategory,
        QStringLiteral("send finished elapsed=%1 requested=%2 sent=%3").arg(elapsed()).arg(models.size()).arg(sent));
}

// Returns true once the program has been launched, and false when the archive offers no single
// file to send, with the reason in the status text. An archive-backed model is tried first, then a
// package that is an archive, and what is left is sent as a plain file. offersChoice allows the
// sheet for picking an entry; the caller sets it only when one model is sent.
QCoro::Task<bool> AppState::sendModelToSlicer(ModelItem model, QUrl programURL, bool offersChoice)
{
    QPointer<AppState> self(this);

    if (const auto location = archiveLocation(model)) {
        auto fetching = ensureLocalModelFile(model, QStringLiteral("send archive-backed model to slicer"));
        const QUrl archive = co_await std::move(fetching);
        log(sendCategory, QStringLiteral("archive-backed extraction started id=%1 archive=%2 entry=%3")
                              .arg(loggedName(model.id), loggedName(archive.toLocalFile()), loggedName(location->second)));
        auto extracting = extractArchiveEntry(archive, model.id, location->second, false);
        const QUrl extracted = co_await std::move(extracting);
        if (!self) {
            throw AppStateError::cancelled();
        }
        log(sendCategory,
            QStringLiteral("archive-backed extraction finished id=%1 ").arg(loggedName(model.id)) + fileDiagnosticsText(extracted));
        // Taken after the extraction but before the launch, so that anything the program writes is
        // later than this time.
        const QDateTime sendTime = QDateTime::currentDateTimeUtc();
        const SlicerProcessSession launched = openWithProgram(extracted, programURL);
        startSlicerOutputTracking(model, extracted, programURL, launched, sendTime);
        co_return true;
    }

    if (model.isPackage && isArchiveModel(model)) {
        auto fetching = downloadRemoteArchive(model, QStringLiteral("send archive to slicer"));
        const ModelItem copy = co_await std::move(fetching);
        auto inspecting = m_coreHelper->inspectArchive(copy.fileURL.toLocalFile(), copy.id);
        const CoreHelperArchiveInspectResult inspected = co_await std::move(inspecting);
        const QList<ArchiveEntryItem>& entries = inspected.entries;
        if (!self) {
            throw AppStateError::cancelled();
        }
        // The number of slicer-ready entries decides what follows: with none the archive itself
        // may be sent, with one that entry is extracted and sent, and with more the user has to
        // choose.
        QList<ArchiveEntryItem> sendable;
        for (const ArchiveEntryItem& entry : entries) {
            if (entry.canSendToSlicer) {
                sendable.push_back(entry);
            }
        }
        if (sendable.isEmpty()) {
            if (!shouldSendZipDirectly(copy, copy.fileURL, programURL)) {
                setStatusText(QStringLiteral("This archive does not contain slicer-ready model files"));
                co_return false;
            }
            const QDateTime sendTime = QDateTime::currentDateTimeUtc();
            const SlicerProcessSession launched = openWithProgram(copy.fileURL, programURL);
            startSlicerOutputTracking(copy, copy.fileURL, programURL, launched, sendTime);
            co_return true;
        }
        if (sendable.size() == 1) {
            auto extracting = extractArchiveEntry(copy.fileURL, copy.id, sendable.first().entryPath, false);
            const QUrl extracted = co_await std::move(extracting);
            if (!self) {
                throw AppStateError::cancelled();
            }
            const QDateTime sendTime = QDateTime::currentDateTimeUtc();
            const SlicerProcessSession launched = openWithProgram(extracted, programURL);
            startSlicerOutputTracking(copy, extracted, programURL, launched, sendTime);
            co_return true;
        }
        if (offersChoice) {
            // The sheet gets the copy returned by the download, whose fileURL is the archive just
            // inspected, and only the entries that can be sent.
            setArchiveContentsSheet(ArchiveContentsSheet{QUuid::createUuid(), copy, sendable});
            setStatusText(QStringLiteral("Choose a file to send"));
        } else {
            setStatusText(
                QStringLiteral("Some archives have multiple slicer-ready files. Open each archive to choose one."));
        }
        co_return false;
    }

    // The send time is taken before a download, so output written while a
    // large file downloads still counts.
    const QDateTime sendTime = QDateTime::currentDateTimeUtc();
    auto fetching = downloadRemoteArchive(model, QStringLiteral("send model to slicer"));
    const ModelItem copy = co_await std::move(fetching);
    if (!self) {
        throw AppStateError::cancelled();
    }
    const SlicerProcessSession launched = openWithProgram(copy.fileURL, programURL);
    startSlicerOutputTracking(model, copy.fileURL, programURL, launched, sendTime);
    co_return true;
}

// All four conditions must hold: the setting is on, the file ends in zip, the program is
// OrcaSlicer and the model is no model pack. The suffix is what follows the last dot, in any case,
// so Parts.ZIP passes and parts.zip.bak does not.
bool AppState::shouldSendZipDirectly(const ModelItem& model, const QUrl& archiveURL, const QUrl& programURL) const
{
    return m_settings->sendZipFilesDirectlyToSlicer()
           && QFileInfo(archiveURL.toLocalFile()).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0
           && programKeyIsOrcaSlicer(programURL.toLocalFile()) && !isModelPack(model);
}

} // namespace brimwell
