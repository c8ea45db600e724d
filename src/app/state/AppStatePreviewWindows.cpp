/*
 * Opens a 3D preview window for a model file and steps down through simpler viewers when that
 * cannot be done. openCorePreviewScene asks the Core helper for a scene and puts a renderer view
 * of it in a window; a failure at either stage goes to openFallbackPreview, which tries an HTML
 * page, the native previewer and the quick preview in that order. A new up axis chosen in the
 * window comes back through previewUpAxisChanged, which remembers it, has it saved where that
 * applies and opens the preview again. The coroutines test after each wait for the helper that
 * AppState still exists.
 */
#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/ModelFileTypes.h"
#include "preview/FilamentModelPreviewWindowView.h"
#include "preview/FilamentPreviewDocument.h"
#include "preview/FilamentPreviewRuntime.h"
#include "platform/ShownTextCut.h"

#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// Uses the steady clock, so a change of the system time during a preview cannot distort the
// result. Fractions are cut off: 1.9 ms gives 1.
qint64 elapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The arguments are taken by value because the coroutine goes on after its caller has returned,
// when references to the caller's variables could dangle. The start time comes from the caller, so
// the logged times also cover what happened between taking it and this call.
QCoro::Task<void> AppState::openCorePreviewScene(QUrl fileURL, std::optional<QString> libraryRoot, QString upAxis,
                                                 std::chrono::steady_clock::time_point start, QString title,
                                                 MeshPreviewTheme theme, std::optional<QString> modelID)
{
    // Turns null when the AppState is destroyed. Members may be used after a co_await only once
    // this has been tested.
    QPointer<AppState> self(this);
    const QString path = fileURL.toLocalFile();
    CoreHelperPreviewSceneResult result;
    std::optional<QString> sceneFailure;
    try {
        const CoreHelperSettings helperSettings = CoreHelperSettings::current(*m_settings);
        auto previewing = m_coreHelper->previewScene(path, libraryRoot, helperSettings, upAxis);
        result = co_await std::move(previewing);
    } catch (...) {
        // The error text has to be taken inside the handler, where the exception is still current.
        // Logging and the fallback use members, so they wait for the test of self below.
        sceneFailure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (sceneFailure) {
        log(QStringLiteral("preview"), QStringLiteral("core scene preview failed elapsedMs=%1; falling back error=%2")
                                           .arg(elapsedMs(start))
                                           .arg(*sceneFailure));
        // Not awaited: a QCoro task starts at once and runs on when its returned object is
        // dropped, so this coroutine can end while the fallback continues.
        openFallbackPreview(fileURL, libraryRoot, title, theme, *sceneFailure);
        co_return;
    }
    log(QStringLiteral("preview"),
        QStringLiteral("core preview scene ready elapsedMs=%1 format=%2 meshes=%3 instances=%4 triangles=%5")
            .arg(elapsedMs(start))
            .arg(result.sourceFormat.value_or(QStringLiteral("unknown")))
            .arg(result.meshCount.value_or(0))
            .arg(result.instanceCount.value_or(0))
            .arg(result.triangleCount.value_or(0)));

    // Gathers the reason from three places: an incomplete helper result, an exception while the
    // view is made, and a null view without an exception. They all meet in the single fallback
    // call near the end.
    std::optional<QString> failure;
    // Only the scene path and the dimensions are indispensable. The format, the counts and the
    // plates have substitutes further down.
    if (!result.scenePath || !result.dimensions) {
        failure = QStringLiteral("The Core helper returned incomplete preview scene information.");
    } else {
        QWidget* rendererView = nullptr;
        const bool imperial = m_settings->previewMeasurementUnits() == QLatin1String("Imperial");
        try {
            // A factory that has been set takes the place of the shared Filament runtime; both get
            // the same arguments.
            rendererView = previewRendererViewFactory
                ? previewRendererViewFactory(*result.scenePath, theme, imperial)
                : FilamentPreviewRuntime::shared().createPreviewRendererView(*result.scenePath, theme, imperial);
        } catch (...) {
            failure = currentErrorDescription();
        }
        // The window is made only once there is a renderer view to put in it, so a failed renderer
        // leaves no empty window behind.
        if (rendererView) {
            QWidget* window = makePreviewWindow(title, m_settings.get());
            FilamentPreviewDocument document;
            document.sourceURL = path;
            document.title = title;
            // Without a format from the helper the file's suffix stands in: "part.stl" gives
            // "STL".
            document.format = result.sourceFormat.value_or(QFileInfo(path).suffix().toUpper());
            document.dimensions = *result.dimensions;
            document.meshCount = result.meshCount.value_or(0);
            document.instanceCount = result.instanceCount.value_or(0);
            document.triangleCount = result.triangleCount.value_or(0);
            document.plates = result.plates.value_or(QList<CoreHelperPreviewPlate>{});
            document.rendererView = rendererView;
            document.upAxis = normalizedPreviewUpAxis(upAxis);
            // The window can outlive this coroutine and the AppState. The callback therefore owns
            // copies of the id, URL and title, and tests the guarded pointer at the moment the
            // axis changes.
            document.onUpAxisChange
                = previewUpAxisHook(window, [self, modelID, fileURL, title](const QString& axis) {
                      if (self) {
                          self->previewUpAxisChanged(axis, modelID, fileURL, title);
                      }
                  });
            auto* layout = new QVBoxLayout(window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            // Adding the view to the window's layout makes it a child of the window, so Qt deletes
            // both together. The document is moved from here and must not be read afterwards.
            layout->addWidget(new FilamentModelPreviewWindowView(std::move(document), theme));
            m_modelPreviewer.showWindow(window, m_settings.get());
        } else if (!failure) {
            failure = FilamentPreviewRuntimeError(FilamentPreviewRuntimeError::Kind::viewCreationFailed, QString())
                          .description();
        }
    }
    log(QStringLiteral("preview"), QStringLiteral("Filament preview result=%1 title=%2")
                                       .arg(failure ? QStringLiteral("failed error=") + *failure
                                                    : QStringLiteral("opened"),
                                            loggedName(title)));
    if (failure) {
        openFallbackPreview(fileURL, libraryRoot, title, theme, *failure);
        co_return;
    }
    setStatusText(QStringLiteral("Previewing ") + cutToQuotedLine(title));
}

// The refusal is the text of the failure that led here. It goes unchanged to the quick preview;
// later failures of the page or the native previewer do not replace it.
QCoro::Task<void> AppState::openFallbackPreview(QUrl fileURL, std::optional<QString> libraryRoot, QString title,
                                                MeshPreviewTheme theme, QString refusal)
{
    QPointer<AppState> self(this);
    const QString path = fileURL.toLocalFile();
    std::optional<QString> htmlPath;
    try {
        const CoreHelperSettings helperSettings = CoreHelperSettings::current(*m_settings);
        auto preparing = m_coreHelper->previewHtml(path, libraryRoot, title, helperSettings);
        htmlPath = co_await std::move(preparing);
    } catch (...) {
        // The page is one fallback of several; its failure is not the user's news.
    }
    if (!self) {
        co_return;
    }
    // A page path ends the chain here. An exception from the helper leaves the optional empty, and
    // the native previewer has its turn.
    if (htmlPath) {
        log(QStringLiteral("preview"),
            QStringLiteral("web fallback ready ") + fileDiagnosticsText(QUrl::fromLocalFile(*htmlPath)));
        m_modelPreviewer.openWebPreview(*htmlPath, title, theme, m_settings.get());
        setStatusText(QStringLiteral("Previewing ") + cutToQuotedLine(title));
        co_return;
    }
    const NativePreviewResult native = m_modelPreviewer.openNativePreview(path, title, theme, m_settings.get());
    QString outcome;
    switch (native.kind) {
    case NativePreviewResult::Kind::opened:
        outcome = QStringLiteral("opened");
        break;
    case NativePreviewResult::Kind::unsupported:
        outcome = QStringLiteral("unsupported");
        break;
    case NativePreviewResult::Kind::failed:
        outcome = QStringLiteral("failed error=") + native.message;
        break;
    }
    log(QStringLiteral("preview"), QStringLiteral("SceneKit fallback result=%1 title=%2").arg(outcome, loggedName(title)));
    // Unsupported and failed differ only in the log; both go on to the quick preview.
    if (native.kind == NativePreviewResult::Kind::opened) {
        setStatusText(QStringLiteral("Previewing ") + cutToQuotedLine(title));
        co_return;
    }
    // The quick preview shows the file as it is (often its raw text); it
    // says why the 3D preview refused it.
    const bool shown = m_quickLookPreviewer.show({path}, refusal);
    log(QStringLiteral("preview"), QStringLiteral("quicklook fallback result=%1 title=%2")
                                       .arg(shown ? QStringLiteral("opened") : QStringLiteral("failed"), loggedName(title)));
    setStatusText(shown ? QStringLiteral("Previewing ") + cutToQuotedLine(title) : QStringLiteral("Could not open preview"));
}

void AppState::previewUpAxisChanged(const QString& value, const std::optional<QString>& modelID, const QUrl& fileURL,
                                    const QString& title)
{
    // Normalized once, so that the session override, the saved value and the reopened preview all
    // get the same axis.
    const QString axis = normalizedPreviewUpAxis(value);
    log(QStringLiteral("preview"), QStringLiteral("up axis changed model=%1 value=%2 path=%3")
                                       .arg(loggedName(modelID.value_or(QStringLiteral("none"))), axis, fileURL.toLocalFile()));
    if (modelID) {
        // Recorded before the save starts, and a failed save does not take it back, so the choice
        // stays in the session's overrides either way.
        previewUpAxisOverrides.insert(*modelID, axis);
        std::optional<QString> retainedBecause;
        // saveModelUpAxis writes through the local helper under libraryRootPath, so it is not
        // called while the remote library is active.
        if (isRemoteLibraryActive()) {
            retainedBecause = QStringLiteral("remote library");
        } else if (watchFolderModels.contains(*modelID)) {
            // A watched folder is indexed in place and never written to.
            retainedBecause = QStringLiteral("watched folder");
        }
        if (retainedBecause) {
            log(QStringLiteral("preview"), QStringLiteral("up axis retained for session only model=%1 reason=%2")
                                               .arg(loggedName(*modelID), *retainedBecause));
        } else {
            saveModelUpAxis(*modelID, axis);
        }
    }
    // The axis is handed over directly because the save above is not awaited and may still be
    // running. A file without a model id also gets here; its axis is not recorded above and
    // travels only in this call.
    previewFile(fileURL, title, modelID, axis);
}

// Stores the axis in the background. A failure is only logged: the status line stays as it is and
// the session override remains.
QCoro::Task<void> AppState::saveModelUpAxis(QString modelID, QString upAxis)
{
    QPointer<AppState> self(this);
    std::optional<QString> failure;
    try {
        const QString root = libraryRootPath();
        auto saving = m_coreHelper->saveModelUpAxis(root, modelID, upAxis);
        co_await std::move(saving);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        log(QStringLiteral("preview"), QStringLiteral("up axis save failed model=%1 error=%2").arg(loggedName(modelID), *failure));
    } else {
        log(QStringLiteral("preview"), QStringLiteral("up axis saved model=%1 value=%2").arg(loggedName(modelID), upAxis));
    }
}

} // namespace brimwell
