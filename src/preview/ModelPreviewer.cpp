/*
 * Opens preview windows and keeps track of them until they close. Each open function builds the
 * content, puts it into a window from makePreviewWindow and passes that to showWindow, which
 * records it and attaches a delegate as event filter. The delegate's close callback writes the
 * window's frame to the settings, then has the window forgotten and deleted. Content has to be in
 * place before showWindow, because that call makes the window visible.
 */
#include "preview/ModelPreviewer.h"

#include "common/mesh/StlReader.h"
#include "platform/ScreenFrames.h"
#include "platform/ShownTextCut.h"
#include "preview/FilamentModelPreviewWindowView.h"
#include "preview/FilamentPreviewRuntime.h"
#include "preview/MeshPreviewDocument.h"
#include "preview/ModelPreviewWindowView.h"
#include "preview/PreviewWindowDelegate.h"
#include "preview/PreviewWindowFrame.h"
#include "preview/WebModelPreviewWindowView.h"
#include "services/library/AppSettings.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// The layout makes the content a child of the window, so it is deleted with it; zero margins let
// it reach the edges.
void setContent(QWidget* window, QWidget* content)
{
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

// Falls back from the primary screen to the first one listed, then to a fixed rectangle, so the
// placement below has an area to work with even when no screen is reported.
QRectF mainVisibleFrame()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return QRectF(screen->availableGeometry());
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        return QRectF(screens.first()->availableGeometry());
    }
    return {0, 0, 1440, 900};
}

} // namespace

ModelPreviewer& ModelPreviewer::shared()
{
    // Created on first use and not deleted, so its destructor does not run during static teardown,
    // when the Qt application may already be gone.
    static ModelPreviewer* instance = new ModelPreviewer();
    return *instance;
}

QWidget* makePreviewWindow(const QString& title, AppSettings* settings)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    // The title is cut before the suffix is added, so a long title cannot push " Preview" out.
    window->setWindowTitle(cutToShownLine(title, Qt::ElideRight) + QStringLiteral(" Preview"));
    window->setMinimumSize(int(previewWindowMinimumWidth), int(previewWindowMinimumHeight));
    // Without settings this keeps its default values, and the placement is worked out from those.
    RememberedPreviewFrame remembered;
    if (settings) {
        remembered = {settings->previewWindowX(), settings->previewWindowY(), settings->previewWindowWidth(),
            settings->previewWindowHeight()};
    }
    const QRectF frame = previewWindowFrame(remembered, mainVisibleFrame(), visibleScreenFrames());
    window->resize(int(frame.width()), int(frame.height()));
    window->move(int(frame.x()), int(frame.y()));
    // Ctrl+W and Escape close the window, as they close a viewer's window
    // anywhere on this desktop.
    for (const QKeySequence& keys : {QKeySequence(QStringLiteral("Ctrl+W")), QKeySequence(Qt::Key_Escape)}) {
        // Being a child of the window, the shortcut lasts as long as it does, and it reacts only
        // while that window is active.
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
    return window;
}

// The null check also covers the cleared weak pointers that showWindow's callbacks may pass in.
void savePreviewWindowFrame(QWidget* window, AppSettings* settings)
{
    if (!window || !settings) {
        return;
    }
    // pos() counts the title bar and borders while size() does not. move() and resize() in
    // makePreviewWindow use the same two measures, so a saved frame can be restored without
    // drifting.
    const QPoint origin = window->pos();
    const QSize size = window->size();
    const auto frame = previewFrameToRemember(origin.x(), origin.y(), size.width(), size.height());
    // No frame worth remembering: the one already stored stays as it is.
    if (!frame) {
        return;
    }
    // The four values make up one frame, so they are set as a batch and saved once, after the
    // batch flag is cleared.
    settings->setBatchingSettingsUpdate(true);
    settings->setPreviewWindowX(frame->x());
    settings->setPreviewWindowY(frame->y());
    settings->setPreviewWindowWidth(frame->width());
    settings->setPreviewWindowHeight(frame->height());
    settings->setBatchingSettingsUpdate(false);
    settings->saveSettings();
}

NativePreviewResult ModelPreviewer::openNativePreview(const QString& path, const QString& title,
    const MeshPreviewTheme& theme, AppSettings* settings)
{
    const QFileInfo info(path);
    // Only the part after the last dot counts, in any case: "part.v2.STL" goes on, "part.stl.zip"
    // does not.
    if (info.suffix().compare(QLatin1String("stl"), Qt::CaseInsensitive) != 0) {
        return NativePreviewResult::unsupported();
    }
    // The empty bounds and null scene are placeholders until the mesh has been read.
    MeshPreviewDocument document {path, title, info.fileName(), MeshBounds({}), nullptr};
    try {
        TriangleMesh mesh = readSTLFile(path);
        // The order matters: bounds are measured after the conversion so that they are in scene
        // axes, and before the mesh is moved into the scene.
        convertToSceneAxes(mesh);
        document.bounds = MeshBounds(mesh.positions);
        document.scene = makePreviewScene(std::move(mesh), document.bounds, theme);
    } catch (const MeshPreviewError& error) {
        return NativePreviewResult::failed(error.description());
    } catch (const MeshFileError& error) {
        return NativePreviewResult::failed(error.description());
    } catch (const std::bad_alloc&) {
        // A mesh that does not fit in memory is reported with the invalid STL text instead of
        // ending the program.
        return NativePreviewResult::failed(MeshPreviewError::descriptionOf(MeshPreviewError::Kind::invalidSTL));
    }
    // Made only after everything that can fail on the file's content, so a failed read leaves no
    // empty window behind.
    QWidget* window = makePreviewWindow(title, settings);
    setContent(window, new ModelPreviewWindowView(std::move(document), theme));
    showWindow(window, settings);
    return NativePreviewResult::opened(window);
}

QWidget* ModelPreviewer::openRuntimePreview(const QString& scenePath, FilamentPreviewDocument document,
    const MeshPreviewTheme& theme, bool imperialUnits, AppSettings* settings,
    std::function<void(const QString& axis)> onUpAxisChange)
{
    // Comes first because it may throw; at this point there is no window to clean up.
    document.rendererView = FilamentPreviewRuntime::shared().createPreviewRendererView(scenePath, theme, imperialUnits);
    QWidget* window = makePreviewWindow(document.title, settings);
    // The hook needs the window, and has to be in the document before that is moved into the view.
    // Without a handler the document keeps the callback it came with.
    if (onUpAxisChange) {
        document.onUpAxisChange = previewUpAxisHook(window, std::move(onUpAxisChange));
    }
    setContent(window, new FilamentModelPreviewWindowView(std::move(document), theme));
    showWindow(window, settings);
    return window;
}

QWidget* ModelPreviewer::openRuntimePreview(FilamentPreviewDocument document, const MeshPreviewTheme& theme,
    AppSettings* settings)
{
    QWidget* window = makePreviewWindow(document.title, settings);
    setContent(window, new FilamentModelPreviewWindowView(std::move(document), theme));
    showWindow(window, settings);
    return window;
}

QWidget* ModelPreviewer::openWebPreview(const QString& htmlPath, const QString& title, const MeshPreviewTheme& theme,
    AppSettings* settings)
{
    QWidget* window = makePreviewWindow(title, settings);
    setContent(window, new WebModelPreviewWindowView(htmlPath, theme));
    showWindow(window, settings);
    return window;
}

void ModelPreviewer::showWindow(QWidget* window, AppSettings* settings)
{
    // The delegate belongs to the previewer, not to the window, so its callbacks can outlive both
    // window and settings. The weak pointers then read as null and nothing is saved.
    QPointer<QWidget> weakWindow(window);
    QPointer<AppSettings> weakSettings(settings);
    auto onSave = [weakWindow, weakSettings] { savePreviewWindowFrame(weakWindow, weakSettings); };
    QPointer<ModelPreviewer> previewer(this);
    auto onClose = [weakWindow, onSave, previewer, window] {
        if (!weakWindow) {
            return;
        }
        // The frame is saved while the window is still there to be measured; forgetting it
        // schedules its deletion.
        onSave();
        if (previewer) {
            previewer->forgetPreviewWindow(window);
        }
    };
    auto* delegate = new PreviewWindowDelegate(onSave, onClose, this);
    // A window passed in again loses its earlier delegate first, so that a single filter handles
    // its events.
    if (PreviewWindowDelegate* old = m_delegates.value(window)) {
        window->removeEventFilter(old);
        old->deleteLater();
    }
    m_delegates.insert(window, delegate);
    m_windows.append(window);
    window->show();
    // Watched from here on: the moves and resizes of showing it in its
    // restored frame are no change to remember.
    window->installEventFilter(delegate);
    window->raise();
    window->activateWindow();
}

void ModelPreviewer::forgetPreviewWindow(QWidget* window)
{
    // This can run inside the delegate's own callback, so delegate and window are both deleted
    // later, once control is back in the event loop. Taking the entry out means a repeated call
    // finds no delegate.
    if (PreviewWindowDelegate* delegate = m_delegates.take(window)) {
        window->removeEventFilter(delegate);
        delegate->deleteLater();
    }
    // Also sweeps out entries whose windows were destroyed in some other way.
    m_windows.removeIf([window](const QPointer<QWidget>& w) { return !w || w.data() == window; });
    // Nothing holds the window any longer: it goes, with its content.
    window->deleteLater();
}

QList<QWidget*> ModelPreviewer::windows() const
{
    QList<QWidget*> result;
    for (const QPointer<QWidget>& w : m_windows) {
        if (w) {
            result.append(w.data());
        }
    }
    return result;
}

PreviewWindowDelegate* ModelPreviewer::delegateOf(QWidget* window) const
{
    // Null for a window that is not registered.
    return m_delegates.value(window);
}

std::function<void(const QString& axis)> previewUpAxisHook(QWidget* window,
    std::function<void(const QString& axis)> handler)
{
    // A weak pointer, since the window may be gone when the callback fires; the handler is still
    // called then.
    QPointer<QWidget> weakWindow(window);
    return [weakWindow, handler](const QString& axis) {
        if (weakWindow) {
            weakWindow->close();
        }
        // The application is the timer's context because a timer tied to the window would be
        // dropped with it. Handler and axis are captured by copy, as the call that supplied them
        // has returned by then.
        QTimer::singleShot(0, QCoreApplication::instance(), [handler, axis] {
            if (handler) {
                handler(axis);
            }
        });
    };
}

} // namespace brimwell
