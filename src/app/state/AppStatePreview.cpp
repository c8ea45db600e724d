/*
 * Brings a model to the preview that fits it. Remote models are downloaded first, models stored in
 * an archive are extracted, and an archive package is inspected so that its single previewable
 * file, or one chosen from a sheet, can be shown. These ways meet in previewFile, which decides by
 * file extension between the default application for Blender files, the core preview for scene
 * formats and the Quick Look previewer for the rest. Paths that lead out of their listed root are
 * refused before a viewer gets them. Coroutines test a QPointer after a wait before touching the
 * state again.
 */
#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/ModelFileTypes.h"
#include "platform/Workspace.h"
#include "app/rules/LibraryTexts.h"
#include "platform/ShownTextCut.h"
#include "common/ModelPlace.h"

#include <QFileInfo>
#include <QPointer>

namespace brimwell {

namespace {

const QStringList& sceneExtensions()
{
    // Entries are lower case and without a dot, as the lookup in previewFile compares exactly. An
    // extension missing here falls through to the Quick Look previewer.
    static const QStringList extensions = {
        QStringLiteral("stl"),  QStringLiteral("obj"), QStringLiteral("3mf"),  QStringLiteral("step"),
        QStringLiteral("stp"),  QStringLiteral("gcode"), QStringLiteral("gco"), QStringLiteral("glb"),
        QStringLiteral("gltf"), QStringLiteral("ply"), QStringLiteral("dae"),  QStringLiteral("fbx"),
        QStringLiteral("model"),
    };
    return extensions;
}

bool isBlenderExtension(const QString& extension)
{
    // Blender keeps its previous save under the extension blend1, so both names go to the same
    // application.
    return extension == QLatin1String("blend") || extension == QLatin1String("blend1");
}

// Hands a Blender file to the desktop and says in the status line whether an
// application took it.
QCoro::Task<void> openBlenderFile(QPointer<AppState> state, QString path, QString title)
{
    auto opening = Workspace::openFile(path);
    const bool opened = co_await std::move(opening);
    if (!state) {
        co_return;
    }
    state->log(QStringLiteral("preview"),
               QStringLiteral("Blender file delegated to default application result=%1 title=%2 path=%3")
                   .arg(opened ? QStringLiteral("opened") : QStringLiteral("failed"), loggedName(title), path));
    // Success names the model's title; failure names the file with its extension, which is what
    // the user needs to choose an application.
    state->setStatusText(opened ? QStringLiteral("Opened %1 in the default application").arg(cutToQuotedLine(title))
                                : QStringLiteral("Install Blender or choose an application that can open %1")
                                      .arg(cutToQuotedLine(QFileInfo(path).fileName())));
}


} // namespace

// Gives the axis to use for a value that may be missing. No value, or one of blanks alone, falls
// back to the default from the settings, and both ways pass through the same normalizing.
QString AppState::effectivePreviewUpAxis(const std::optional<QString>& value) const
{
    if (value && !value->trimmed().isEmpty()) {
        return normalizedPreviewUpAxis(value);
    }
    return normalizedPreviewUpAxis(m_settings->previewDefaultUpAxis());
}

// Looks for the axis in three places, in order: an override kept under the model's id, the value
// stored with the model, and the default from the settings. With no override and a stored value of
// "  ", the default is used. An override is final: it is normalized, but a blank one does not fall
// back to the default.
QString AppState::previewUpAxisOf(const ModelItem& model) const
{
    const auto chosen = previewUpAxisOverrides.constFind(model.id);
    if (chosen != previewUpAxisOverrides.cend()) {
        return normalizedPreviewUpAxis(*chosen);
    }
    return effectivePreviewUpAxis(model.previewUpAxis);
}

void AppState::previewModel(const ModelItem& model)
{
    log(QStringLiteral("preview"), QStringLiteral("model preview requested id=%1 title=%2 package=%3 file=%4")
                                       .arg(loggedName(model.id), loggedName(model.title), flagText(model.isPackage),
                                            model.fileURL.isLocalFile() ? model.fileURL.toLocalFile()
                                                                        : model.fileURL.path()));
    // A watched folder's model is read from disk even while a remote library is active, so it
    // skips the download.
    if (isRemoteLibraryActive() && !isWatchedFolderModel(model.id)) {
        previewRemoteModel(model);
        return;
    }
    previewModelFile(model.withFileURL(modelFileURL(model)));
}

QCoro::Task<void> AppState::previewRemoteModel(ModelItem model)
{
    QPointer<AppState> self(this);
    setStatusText(QStringLiteral("Downloading preview"));
    const QString server = m_settings->remoteServerUrl();
    log(QStringLiteral("preview"),
        QStringLiteral("remote preview download requested id=%1 server=%2").arg(loggedName(model.id), server));
    QUrl downloaded;
    std::optional<QString> failure;
    try {
        const std::optional<QString> token = m_settings->remoteServerToken();
        auto downloading = m_remoteServerClient.downloadModel(server, token, model);
        downloaded = co_await std::move(downloading);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (logFetchOutcome(QStringLiteral("preview"), QStringLiteral("remote preview download"), QStringLiteral("ready"),
                        model.id, failure, downloaded)) {
        // The downloaded file goes through the same routing as a local one, so archives and
        // packages are still told apart from plain files. Id, title and axis stay those of the
        // listed model.
        previewModelFile(model.withFileURL(downloaded));
    }
}

// True means the preview is refused and both the log and the status line already say so; the
// caller has only to stop.
bool AppState::refusedAsLeadingOut(const QString& path, const std::optional<QString>& root, const QString& title)
{
    // The scan lists no link: a listed model that became one leading out of
    // its folder is read by no preview, here or in the helper.
    if (!root || modelPlaceIn(path, *root) != ModelPlace::leadsOut) {
        return false;
    }
    log(QStringLiteral("preview"),
        QStringLiteral("file preview refused title=%1 reason=link out of %2 path=%3").arg(loggedName(title), *root, path));
    setStatusText(modelLeadsOutText());
    return true;
}

void AppState::previewModelFile(const ModelItem& model)
{
    // An archive is read before any file of it comes to previewFile.
    if (refusedAsLeadingOut(modelFileURL(model).toLocalFile(), listedRootOf(model.id), model.title)) {
        return;
    }
    // A model that is one entry of an archive comes first: it already names the entry to extract
    // and needs no inspection.
    if (const auto location = archiveLocation(model)) {
        setStatusText(QStringLiteral("Extracting preview..."));
        previewArchiveBackedModel(model, location->first, location->second);
        return;
    }
    // Both tests count: a package that is not an archive goes to previewFile like a single file.
    if (model.isPackage && isArchiveModel(model)) {
        previewArchive(model);
        return;
    }
    previewFile(modelFileURL(model), model.title, model.id, previewUpAxisOf(model));
}

QCoro::Task<void> AppState::previewArchiveBackedModel(ModelItem model, QString archiveRelativePath, QString entryPath)
{
    Q_UNUSED(archiveRelativePath);
    QPointer<AppState> self(this);
    QUrl extracted;
    std::optional<QString> failure;
    try {
        const QString reason = QStringLiteral("preview archive-backed model");
        auto fetching = ensureLocalModelFile(model, reason);
        const QUrl archive = co_await std::move(fetching);
        // The state may have gone during the fetch, and the log and extraction below are calls on
        // it.
        if (!self) {
            co_return;
        }
        log(QStringLiteral("preview"), QStringLiteral("archive-backed extraction started id=%1 archive=%2 entry=%3")
                                           .arg(loggedName(model.id), archive.toLocalFile(), loggedName(entryPath)));
        auto extracting = extractArchiveEntry(archive, model.id, entryPath, false);
        extracted = co_await std::move(extracting);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (logFetchOutcome(QStringLiteral("preview"), QStringLiteral("archive-backed extraction"), QStringLiteral("finished"),
                        model.id, failure, extracted)) {
        // The extracted file is shown under the model's own title and id, so an axis chosen for
        // the model also holds for the file taken from the archive.
        previewFile(extracted, model.title, model.id, previewUpAxisOf(model));
    }
}

// Lists the archive through the core helper and keeps the entries that can be previewed. None
// gives a status text, exactly one is previewed without asking, and two or more open a sheet to
// choose from. With entries a.stl, b.txt and c.obj of which the first and last can be previewed,
// the sheet shows two.
QCoro::Task<void> AppState::previewArchive(ModelItem model)
{
    QPointer<AppState> self(this);
    try {
        const QString reason = QStringLiteral("preview archive");
        auto fetching = downloadRemoteArchive(model, reason);
        const ModelItem local = co_await std::move(fetching);
        if (!self) {
            co_return;
        }
        log(QStringLiteral("preview"), QStringLiteral("archive preview inspect started id=%1 file=%2")
                                           .arg(loggedName(model.id), local.fileURL.toLocalFile()));
        const QString archivePath = local.fileURL.toLocalFile();
        auto inspecting = m_coreHelper->inspectArchive(archivePath, model.id);
        const CoreHelperArchiveInspectResult inspected = co_await std::move(inspecting);
        // The reference is good for the whole body: the result it points into is a local of this
        // coroutine and outlives the later waits.
        const QList<ArchiveEntryItem>& entries = inspected.entries;
        if (!self) {
            co_return;
        }
        QList<ArchiveEntryItem> previewable;
        for (const ArchiveEntryItem& entry : entries) {
            if (entry.canPreview) {
                previewable.append(entry);
            }
        }
        log(QStringLiteral("preview"), QStringLiteral("archive preview inspect complete id=%1 previewableCount=%2")
                                           .arg(loggedName(model.id))
                                           .arg(previewable.size()));
        if (previewable.isEmpty()) {
            log(QStringLiteral("preview"), QStringLiteral("archive preview failed no previewable entries id=") + loggedName(model.id));
            setStatusText(QStringLiteral("No previewable files in archive"));
        } else if (previewable.size() == 1) {
            const ArchiveEntryItem entry = previewable.first();
            // Awaited rather than left to run by itself: previewArchiveEntry catches nothing, so a
            // failed extraction must come back through this wait to reach the handler below.
            auto previewing = previewArchiveEntry(entry, local);
            co_await std::move(previewing);
        } else {
            ArchiveContentsSheet sheet;
            // The sheet gets the model with its fetched file, not the one that was passed in, and
            // only the previewable entries.
            sheet.model = local;
            sheet.entries = previewable;
            setArchiveContentsSheet(sheet);
            setStatusText(QStringLiteral("Choose a file to preview"));
        }
    } catch (...) {
        // The text is taken first, while the exception is being handled, and needs no state; only
        // the log and status line after the test do.
        const QString failure = currentErrorDescription();
        if (!self) {
            co_return;
        }
        log(QStringLiteral("preview"),
            QStringLiteral("archive preview inspect failed id=%1 error=%2").arg(loggedName(model.id), failure));
        setStatusText(failure);
    }
}

// Extracts one entry and previews it. Errors are passed on to whoever awaits the task, as
// previewArchive does.
QCoro::Task<void> AppState::previewArchiveEntry(ArchiveEntryItem entry, ModelItem model)
{
    QPointer<AppState> self(this);
    const QString reason = QStringLiteral("preview archive entry");
    auto fetching = downloadRemoteArchive(model, reason);
    const ModelItem local = co_await std::move(fetching);
    if (!self) {
        co_return;
    }
    log(QStringLiteral("preview"), QStringLiteral("archive entry preview extract started model=%1 entry=%2")
                                       .arg(loggedName(model.id), loggedName(entry.entryPath)));
    auto extracting = extractArchiveEntry(local.fileURL, model.id, entry.entryPath, false);
    const QUrl extracted = co_await std::move(extracting);
    if (!self) {
        co_return;
    }
    log(QStringLiteral("preview"), QStringLiteral("archive entry extracted ") + fileDiagnosticsText(extracted));
    // Only the last part of the entry's path serves as the title: "parts/arm/left.stl" becomes
    // "left.stl".
    const QString title = lastPathComponent(entry.entryPath);
    // A failure text of the routing stays: only a preview under way is
    // named here.
    if (previewFile(extracted, title, model.id, previewUpAxisOf(local))) {
        setStatusText(QStringLiteral("Previewing ") + cutToQuotedLine(title));
    }
}

// Chooses the viewer by extension. The result is true only when a preview was started or shown
// here; a refused path, a file handed to Blender and a failed Quick Look all give false, having
// set or left to others their own status text.
bool AppState::previewFile(const QUrl& fileURL, const QString& title, const std::optional<QString>& modelID,
                           const std::optional<QString>& upAxis)
{
    const MeshPreviewTheme theme(m_settings->previewBackground(), m_settings->previewModelColor(),
                                 m_settings->previewRandomBodyColors());
    const QString path = fileURL.toLocalFile();
    // suffix() takes what follows the last dot, and lower case makes it match the lists:
    // "Bracket.v2.STL" gives "stl".
    const QString extension = QFileInfo(path).suffix().toLower();
    const QString axis = effectivePreviewUpAxis(upAxis);
    const bool isScene = sceneExtensions().contains(extension);
    log(QStringLiteral("preview"), QStringLiteral("file preview requested title=%1 sharedCandidate=%2 %3")
                                       .arg(loggedName(title), flagText(isScene), fileDiagnosticsText(fileURL)));

    const std::optional<QString> root = listedRootOf(modelID);
    // Tested ahead of all three branches, so none of them gets a refused path. For a model from
    // previewModelFile this is a second test, made on the file that is really to be shown.
    if (refusedAsLeadingOut(path, root, title)) {
        return false;
    }

    if (isBlenderExtension(extension)) {
        // The desktop's answer comes later; the open says its own outcome.
        openBlenderFile(this, path, title);
        return false;
    }

    if (isScene) {
        setStatusText(QStringLiteral("Preparing preview..."));
        const auto start = std::chrono::steady_clock::now();
        log(QStringLiteral("preview"),
            QStringLiteral("core preview started title=%1 path=%2 upAxis=%3 background=%4 color=%5 randomColors=%6 "
                           "units=%7 stepQuality=%8")
                .arg(loggedName(title), path, axis, m_settings->previewBackground(), m_settings->previewModelColor(),
                     flagText(m_settings->previewRandomBodyColors()), m_settings->previewMeasurementUnits(),
                     m_settings->stepPreviewQuality()));
        openCorePreviewScene(fileURL, root, axis, start, title, theme, modelID);
        // True here means started, not finished. previewArchiveEntry takes it as leave to replace
        // "Preparing preview..." with the entry's title.
        return true;
    }

    // This previewer answers at once, so its result can be both the status text and the return
    // value.
    const bool shown = m_quickLookPreviewer.show({path});
    log(QStringLiteral("preview"), QStringLiteral("quicklook preview result=%1 title=%2 path=%3")
                                       .arg(shown ? QStringLiteral("opened") : QStringLiteral("failed"), loggedName(title), path));
    setStatusText(shown ? QStringLiteral("Previewing ") + cutToQuotedLine(title) : QStringLiteral("Could not open preview"));
    return shown;
}

} // namespace brimwell
