// Opens the application's main window on the library named by the settings
// (the caller points HOME and XDG_DATA_HOME at a prepared folder), waits for
// the library and its thumbnails, then saves one picture per state into the
// folder given as the only argument.

#include "OptionsScreenshots.h"
#include "ProgramArguments.h"
#include "app/state/AppState.h"
#include "app/state/ProgramWorkEnd.h"
#include "platform/DetachedTask.h"
#include "app/rules/ModelFileTypes.h"
#include "preview/FilamentPreviewRuntime.h"
#include "preview/ModelPreviewer.h"
#include "preview/QuickLookPreviewer.h"
#include "services/library/LocalLibraryReader.h"
#include "views/details/ArchiveContentsView.h"
#include "views/import/ArchiveImportWindow.h"
#include "views/window/BrimwellCommands.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/editors/BatchMetadataPanelView.h"
#include "views/editors/DescriptionWindowPresenter.h"
#include "views/window/MainWindowOpener.h"
#include "views/editors/MetadataEditorPanelView.h"
#include "views/editors/MetadataImageSection.h"
#include "views/editors/RichTextToolbar.h"
#include "views/editors/richtext/TiptapMetadataEditorController.h"
#include "views/details/DetailsPanelView.h"
#include "views/window/MainWindowView.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/details/RelatedFilesView.h"
#include "views/sidebar/SidebarFolderList.h"
#include "views/sidebar/SidebarView.h"
#include "views/thumbnails/ThumbnailLoader.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QDialog>
#include <QThread>
#include <QTimer>

#include <functional>

#include <cstdio>

using namespace brimwell;

namespace {

void wait(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Lets the browser apply its changes and decode the thumbnails on screen.
void settle(BrimwellMainWindow* window)
{
    MainWindowView* view = window->mainView();
    for (int round = 0; round < 4; ++round) {
        wait(60);
        view->modelBrowser()->refreshNow();
        view->modelBrowser()->grid()->viewport()->repaint();
        view->modelBrowser()->grid()->thumbnails().waitUntilIdle(10000);
    }
    wait(100);
}

// Saves a picture as <folder>/<name>.png and says whether it was saved.
bool savePicture(const QPixmap& picture, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = picture.save(path);
    QTextStream(stdout) << (saved ? "saved " : "could not save ") << path << Qt::endl;
    return saved;
}

// A top-level window as the screen shows it, frame included: a web view's
// page is drawn by the system's compositor, so only the screen tells whether
// it shows.
QPixmap screenPicture(QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

bool save(BrimwellMainWindow* window, const QString& folder, const QString& name)
{
    settle(window);
    return savePicture(window->grab(), folder, name);
}

// Saves a picture of a widget that is not part of the main window.
bool saveWidget(QWidget* widget, const QString& folder, const QString& name)
{
    widget->show();
    wait(150);
    if (auto* panel = qobject_cast<DetailsPanelView*>(widget)) {
        panel->thumbnails().waitUntilIdle(10000);
        wait(100);
    }
    return savePicture(widget->grab(), folder, name);
}

// Popup menus are windows of their own: the picture is taken from the screen.
bool saveScreen(BrimwellMainWindow* window, const QString& folder, const QString& name)
{
    wait(300);
    const QRect frame = window->frameGeometry();
    return savePicture(window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()), folder, name);
}

// Runs `open`, which shows a modal dialog, saves a picture of the dialog once
// it is up and dismisses it without an answer.
bool saveModalDialog(const QString& folder, const QString& name, const std::function<void()>& open)
{
    bool saved = false;
    bool seen = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || seen) {
            return;
        }
        seen = true;
        wait(200);
        saved = savePicture(dialog->grab(), folder, name);
        if (auto* modal = qobject_cast<QDialog*>(dialog)) {
            modal->reject();
        }
    });
    poll.start();
    open();
    QDeadlineTimer deadline(10000);
    while (!seen && !deadline.hasExpired()) {
        wait(50);
    }
    wait(100);
    return saved;
}

template <typename T>
std::optional<T> waitForResult(QCoro::Task<T> task)
{
    auto guarded = [](QCoro::Task<T> inner) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            co_return std::nullopt;
        }
    };
    return QCoro::waitFor(guarded(std::move(task)));
}

// The preview of a library model through the controller: the preview
// runtime's window (an STL, a 3MF, a G-code toolpath with its layer
// controls), and the web page it falls back to without the runtime.
bool savePreviewStates(AppState& state, const QString& output)
{
    auto firstOfType = [&](const QString& type) -> std::optional<ModelItem> {
        for (const ModelItem& candidate : state.models()) {
            if (modelFileType(candidate) == type) {
                return candidate;
            }
        }
        return std::nullopt;
    };
    std::optional<ModelItem> model = firstOfType(QStringLiteral("stl"));
    if (!model) {
        return true;
    }
    auto previewAndSave = [&](const QString& name, int settleMs, bool fromScreen = false) {
        const qsizetype before = ModelPreviewer::shared().windows().size();
        state.previewModel(*model);
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && ModelPreviewer::shared().windows().size() == before) {
            wait(100);
        }
        if (ModelPreviewer::shared().windows().size() == before) {
            QTextStream(stdout) << "no preview window for " << name << " (" << state.statusText() << ")" << Qt::endl;
            return false;
        }
        QWidget* window = ModelPreviewer::shared().windows().last();
        wait(settleMs);
        window->raise();
        wait(200);
        const bool saved = savePicture(fromScreen ? screenPicture(window) : window->grab(), output, name);
        window->close();
        wait(100);
        return saved;
    };
    bool ok = previewAndSave(QStringLiteral("preview-runtime"), 1500);
    const std::optional<ModelItem> stl = model;
    for (const auto& [type, name] : {std::pair {"3mf", "preview-runtime-3mf"}, std::pair {"gcode", "preview-runtime-gcode"}}) {
        if ((model = firstOfType(QLatin1String(type)))) {
            ok &= previewAndSave(QLatin1String(name), 1500);
        }
    }
    model = stl;
    state.previewRendererViewFactory = [](const QString&, const MeshPreviewTheme&, bool) -> QWidget* {
        throw FilamentPreviewRuntimeError(FilamentPreviewRuntimeError::Kind::runtimeUnavailable,
                                          QStringLiteral("left out for this picture"));
    };
    ok &= previewAndSave(QStringLiteral("preview-web-fallback"), 5000, true);
    state.previewRendererViewFactory = nullptr;

    // The native STL window in both themes (one with random body colours on),
    // and the quick preview panel showing the same model.
    const QString file = state.modelFileURL(*model).toLocalFile();
    auto grabWindow = [&](QWidget* window, const QString& name) {
        wait(800);
        return savePicture(window->grab(), output, name);
    };
    auto saveWindow = [&](QWidget* window, const QString& name) {
        const bool saved = grabWindow(window, name);
        window->close();
        wait(100);
        return saved;
    };
    const struct {
        const char* name;
        const char* background;
        const char* color;
        bool bodies;
    } natives[] = {{"preview-native", "", "", false}, {"preview-native-light", "LightBlueGrey", "Orange", true}};
    for (const auto& native : natives) {
        const MeshPreviewTheme theme(QString::fromLatin1(native.background), QString::fromLatin1(native.color),
            native.bodies);
        const NativePreviewResult result
            = ModelPreviewer::shared().openNativePreview(file, model->title, theme, &state.settings());
        if (!result.window) {
            QTextStream(stdout) << "no native preview: " << result.message << Qt::endl;
            ok = false;
            continue;
        }
        ok &= saveWindow(result.window, QString::fromLatin1(native.name));
    }
    // A file that is neither image, text nor model shows its facts.
    const QString database = QDir(state.settings().libraryFolderPath()).filePath(QStringLiteral(".brimwell/brimwell.db"));
    if (QuickLookPreviewer::shared().show({file, database})) {
        QuickPreviewPanel* panel = QuickLookPreviewer::shared().panel();
        // The panel reads the file away from the window: its picture is
        // taken once the read has arrived.
        const auto waitForRead = [&] {
            for (int waited = 0; panel->isLoading() && waited < 10000; waited += 50) {
                wait(50);
            }
        };
        waitForRead();
        ok &= grabWindow(panel, QStringLiteral("quick-look-model"));
        panel->showItem(1);
        waitForRead();
        ok &= saveWindow(panel, QStringLiteral("quick-look-facts"));
    }
    return ok;
}

// The details column for a few kinds of model, and the archive contents and
// related files sheets on real helper answers.
bool saveDetailsStates(AppState& state, const QString& output)
{
    bool ok = true;
    const QList<ModelItem> models = state.models();
    auto find = [&](auto predicate) -> std::optional<ModelItem> {
        for (const ModelItem& model : models) {
            if (predicate(model)) {
                return model;
            }
        }
        return std::nullopt;
    };
    const std::optional<ModelItem> withPicture = find([](const ModelItem& m) {
        return m.hasThumbnail() && !m.isPackage && !m.sourceUrl.isEmpty() && m.relativePath.count(QLatin1Char('/')) >= 1;
    });
    const std::optional<ModelItem> package = find([](const ModelItem& m) { return m.isPackage; });
    const std::optional<ModelItem> withoutPicture = find([](const ModelItem& m) { return !m.hasThumbnail(); });

    DetailsPanelView panel(state);
    panel.resize(DetailsPanelView::columnWidth, 900);
    state.selectModel(std::nullopt);
    ok &= saveWidget(&panel, output, QStringLiteral("details-no-selection"));
    if (withPicture) {
        // The library load leaves stored thumbnails in the database; the
        // details read the selected model's as it is shown.
        ModelItem shown = withThumbnailRead(*withPicture);
        // A model as an import with its page's metadata has it.
        shown.tags = QStringList{"desk", "organiser", "pla", "no supports", "functional", "office", "gift"};
        shown.summary = QStringLiteral("A sturdy part that prints without supports.");
        shown.printSettings = QStringLiteral("0.2 mm layers, 3 walls, 15% gyroid infill");
        shown.authorUrl = QStringLiteral("https://www.printables.com/@adaforge");
        SlicerResultItem result;
        result.slicerName = QStringLiteral("PrusaSlicer");
        result.estimatedPrintTimeSeconds = 2 * 3600 + 17 * 60;
        result.filamentUsedGrams = 41.27;
        result.filamentUsedMm = 13840;
        result.layerCount = 212;
        result.maxZHeightMm = 42.4;
        shown.slicerResult = result;
        state.selectModel(shown);
        ok &= saveWidget(&panel, output, QStringLiteral("details-model"));
    }
    if (package) {
        state.selectModel(*package);
        ok &= saveWidget(&panel, output, QStringLiteral("details-package"));
        const QString archivePath = package->fileURL.toLocalFile();
        if (std::optional<CoreHelperArchiveInspectResult> inspected
            = waitForResult(state.coreHelper().inspectArchive(archivePath, package->id))) {
            ArchiveContentsSheet sheet;
            sheet.model = *package;
            sheet.entries = inspected->entries;
            sheet.unlistedFiles = inspected->unlistedFiles;
            ArchiveContentsView view(state, sheet);
            ok &= saveWidget(&view, output, QStringLiteral("archive-contents"));
        } else {
            ok = false;
        }
    }
    if (withoutPicture) {
        state.selectModel(*withoutPicture);
        ok &= saveWidget(&panel, output, QStringLiteral("details-no-picture"));
    }
    if (withPicture) {
        // A picture and instructions beside the model file make its related files.
        const QFileInfo modelFile(withPicture->fileURL.toLocalFile());
        QImage picture(640, 420, QImage::Format_RGB32);
        picture.fill(QColor(0x2d, 0x6a, 0x8f));
        {
            QPainter painter(&picture);
            painter.setPen(QPen(Qt::white, 6));
            painter.drawEllipse(QRect(220, 110, 200, 200));
        }
        picture.save(modelFile.dir().filePath(modelFile.completeBaseName() + QStringLiteral(".png")));
        QFile guide(modelFile.dir().filePath(modelFile.completeBaseName() + QStringLiteral("_guide.pdf")));
        if (guide.open(QIODevice::WriteOnly)) {
            guide.write("%PDF-1.4\n% assembly guide\n");
        }
        guide.close();
        if (std::optional<QList<RelatedFileItem>> files = waitForResult(
                state.coreHelper().relatedFiles(state.libraryRootPath(), withPicture->id, std::nullopt))) {
            RelatedFilesSheet sheet;
            sheet.model = *withPicture;
            sheet.files = *files;
            RelatedFilesView view(state, sheet);
            view.setSelectedFilter(QStringLiteral("Images"));
            wait(1500);
            ok &= saveWidget(&view, output, QStringLiteral("related-files"));
        } else {
            ok = false;
        }
    }
    state.selectModel(models.isEmpty() ? std::nullopt : std::optional<ModelItem>(models.first()));
    return ok;
}

// The "Full Description" window of a model with a long description, as the
// screen shows it (its page is a web view: only the screen tells whether it
// is drawn).
bool saveDescriptionWindow(AppState& state, const QString& folder, const QString& name = QStringLiteral("description-window"))
{
    std::optional<ModelItem> model = state.selectedModel();
    if (!model) {
        std::fprintf(stderr, "no model to describe\n");
        return false;
    }
    model->richDescription = QStringLiteral(
        "<h2>Assembly</h2><p>Print the <strong>body</strong> flat on the bed with 15% infill; the hinges print in "
        "place and come loose with a gentle twist.</p><ul><li>0.2 mm layers</li><li>No supports</li>"
        "<li>PETG or PLA</li></ul><p>Press the axle in with care once the parts have cooled. "
        "<a href=\"https://example.org/guide\">The full guide</a> shows every step.</p>");
    state.showDescription(*model);
    QWidget* described = nullptr;
    QDeadlineTimer deadline(10000);
    while (!described && !deadline.hasExpired()) {
        wait(50);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowTitle() == descriptionWindowTitle(*model)) {
                described = top;
            }
        }
    }
    if (!described) {
        std::fprintf(stderr, "the description window did not open\n");
        return false;
    }
    described->raise();
    // Until the page has drawn: more than the flat backing where it lies.
    QDeadlineTimer drawn(10000);
    while (!drawn.hasExpired()) {
        wait(250);
        const QImage shot = screenPicture(described).toImage();
        const QColor ground = shot.pixelColor(shot.width() / 2, shot.height() - 80);
        int strokes = 0;
        for (int y = 80; y < shot.height() - 80; y += 3) {
            for (int x = 0; x < shot.width(); x += 3) {
                strokes += shot.pixelColor(x, y) != ground ? 1 : 0;
            }
        }
        if (strokes > 200) {
            break;
        }
    }
    wait(300);
    const bool saved = savePicture(screenPicture(described), folder, name);
    described->close();
    wait(200);
    return saved;
}

// What the helper answers when a model cannot move without a file it names.
QString refusedMoveText(const ModelItem& model)
{
    const QString folder = model.folder.isEmpty() ? QString() : model.folder + QLatin1Char('/');
    return QStringLiteral("Could not move %1: the file it names, %2, cannot come with it (a different file of that name "
                          "is already in Finished prints/Calibration pieces and test prints from the spring build season)")
        .arg(model.relativePath, folder + QStringLiteral("textures/shared surface finish for calibration pieces.png"));
}

// The two metadata editors in the window's editor layer, on the first model
// with a picture, with the editor's toolbar and image strip on their own.
bool saveEditors(BrimwellMainWindow* window, AppState& state, const QString& folder)
{
    std::optional<ModelItem> model;
    for (const ModelItem& candidate : state.models()) {
        if (candidate.hasThumbnail()) {
            // As the editor opens: with its stored thumbnail read.
            model = withThumbnailRead(candidate);
            break;
        }
    }
    if (!model) {
        return true;
    }
    bool ok = true;
    model->summary = QStringLiteral("A test piece for tolerances and bridging.");
    model->tags = {QStringLiteral("calibration"), QStringLiteral("tolerance")};
    model->richDescription = QStringLiteral(
        "<h2>Print notes</h2><p>Print <strong>without supports</strong> at 0.2 mm.</p>"
        "<ul><li><p>PLA or PETG</p></li><li><p>3 walls</p></li></ul>");
    MetadataEditorState editor;
    editor.model = *model;
    state.setMetadataEditor(editor);
    if (auto* panel = qobject_cast<MetadataEditorPanelView*>(window->mainView()->metadataEditor())) {
        QDeadlineTimer ready(30000);
        while (!ready.hasExpired() && (!panel->editorController()->isReady() || panel->imageSection()->isLoadingImages())) {
            wait(100);
        }
        wait(500);
        ok &= save(window, folder, QStringLiteral("metadata-editor"));
        ok &= saveWidget(panel->toolbar(), folder, QStringLiteral("metadata-editor-toolbar"));
        QScrollBar* scroll = panel->fieldColumn()->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        ok &= saveWidget(panel->fieldColumn(), folder, QStringLiteral("metadata-editor-images"));
        scroll->setValue(0);
        // A save the helper refused: the editor stays open and says why.
        MetadataEditorState refused = *state.metadataEditor();
        refused.errorText = refusedMoveText(*model);
        state.setMetadataEditor(refused);
        ok &= save(window, folder, QStringLiteral("metadata-editor-refused"));
    } else {
        std::fprintf(stderr, "the window shows no metadata editor\n");
        ok = false;
    }
    state.setMetadataEditor(std::nullopt);

    BatchMetadataEditorState batch;
    batch.title = QStringLiteral("Batch Metadata");
    batch.subtitle = QStringLiteral("3 selected models");
    batch.modelIDs = {model->id};
    batch.targetCount = 3;
    batch.initialFolder = model->folder;
    state.setBatchMetadataEditor(batch);
    if (auto* panel = qobject_cast<BatchMetadataPanelView*>(window->mainView()->batchMetadataEditor())) {
        panel->card(QStringLiteral("Set Author"))->setTicked(true);
    }
    ok &= save(window, folder, QStringLiteral("batch-metadata-editor"));
    // A target folder the helper refuses for every model at once.
    batch.errorText = QStringLiteral("Target folder cannot contain \"..\" (it would leave its folder): \"%1/../../"
                                     "Finished prints/Calibration pieces and test prints from the spring build season\"")
                          .arg(model->folder);
    state.setBatchMetadataEditor(batch);
    ok &= save(window, folder, QStringLiteral("batch-metadata-editor-refused"));

    BatchMetadataEditorState folderEditor;
    folderEditor.title = QStringLiteral("Folder Metadata");
    folderEditor.subtitle = model->folder.isEmpty() ? QStringLiteral("Unsorted") : model->folder;
    folderEditor.folderScope = model->folder;
    folderEditor.targetCount = 0;
    folderEditor.allowsFolderDefaults = true;
    folderEditor.initialFolder = model->folder;
    state.setBatchMetadataEditor(folderEditor);
    if (QWidget* panel = window->mainView()->batchMetadataEditor()) {
        if (auto* scroll = panel->findChild<QScrollArea*>()) {
            wait(100);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
    }
    ok &= save(window, folder, QStringLiteral("folder-metadata-editor"));
    state.setBatchMetadataEditor(std::nullopt);
    return ok;
}

// The list view at the least window width, its first rows with long names,
// authors and file names: the columns narrow and cut their texts.
bool saveListAtLeastWidth(BrimwellMainWindow* window, AppState& state, const QString& folder)
{
    const QList<ModelItem> models = state.models();
    QList<ModelItem> shown = models;
    const QStringList titles{
        QStringLiteral("Articulated Crystal Dragon with Print-in-Place Joints and Display Stand"),
        QStringLiteral("Parametric Cable Management Clip for Desks up to 40 mm Thick"),
        QStringLiteral("Replacement Knob for the Kitchen Drawer (fits 6 mm shafts)"),
    };
    for (qsizetype i = 0; i < titles.size() && i < shown.size(); ++i) {
        shown[i].title = titles[i];
        shown[i].fileName = QString(titles[i]).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".stl");
        shown[i].author = QStringLiteral("Wilhelmina Wolfenden-Whitworth Workshop");
    }
    state.setModels(shown);
    const QSize before = window->size();
    window->resize(BrimwellMainWindow::minimumWidth, 820);
    const bool saved = save(window, folder, QStringLiteral("browser-list-1240-long-names"));
    window->resize(before);
    state.setModels(models);
    return saved;
}

// The window maximised on a screen of 1240 by 720 (the program runs under
// such a screen for this picture alone): the whole screen is saved.
bool saveSmallScreen(BrimwellMainWindow* window, AppState& state, const QString& folder)
{
    QScreen* screen = window->screen();
    // A window manager maximises to the usable area; without one this does.
    window->setGeometry(screen->availableGeometry());
    window->showMaximized();
    state.setStatusText(QStringLiteral("No application can open Bracket.stl"));
    settle(window);
    wait(300);
    const QRect whole = screen->geometry();
    return savePicture(screen->grabWindow(0, whole.x(), whole.y(), whole.width(), whole.height()), folder,
                       QStringLiteral("window-small-screen-%1x%2").arg(whole.width()).arg(whole.height()));
}

} // namespace

// The tour itself; gives the program's status.
static int takeScreenshots(QApplication& app)
{
    ProgramArguments arguments(QStringLiteral("Saves pictures of the application's main states."));
    arguments.addPositional(QStringLiteral("output"), QStringLiteral("The folder the pictures go to."), QStringLiteral("<output folder>"));
    arguments.addValueOption(QStringLiteral("only"),
                             QStringLiteral("Saves one picture alone: \"small-screen\" (the window maximised on the "
                                            "screen the program runs on, meant for a 1240x720 screen)."),
                             QStringLiteral("picture"));
    arguments.process(app);
    if (arguments.positionals().isEmpty()) {
        std::fprintf(stderr, "brimwell_screenshots: the output folder is missing (see --help)\n");
        return 2;
    }
    const QString output = arguments.positionals().at(0);
    QDir().mkpath(output);

    AppState& state = AppState::shared();
    MainWindowOpener scene(state);
    BrimwellMainWindow* window = scene.openWindow();
    window->resize(1440, 900);

    // The session loads the library at start; a build whose session does not
    // load yet gets the snapshot read here, the same way.
    QDeadlineTimer loaded(30000);
    QElapsedTimer started;
    started.start();
    while (!loaded.hasExpired()) {
        wait(100);
        if (state.isLoadingLibrary()) {
            continue;
        }
        if (!state.models().isEmpty() || started.elapsed() > 3000) {
            break;
        }
    }
    if (state.models().isEmpty()) {
        LocalLibraryReader reader;
        reader.libraryRootURL = QUrl::fromLocalFile(state.libraryRootPath());
        try {
            const LibrarySnapshot snapshot = reader.readSnapshot();
            state.setFolders(state.foldersWithFavourites(snapshot.folders));
            state.setModels(snapshot.models);
            state.setStatusText(QStringLiteral("Loaded %1 models").arg(snapshot.models.size()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "could not read the library: %s\n", error.what());
            return 1;
        }
    }
    state.setStatusText(QString());
    if (!state.models().isEmpty()) {
        state.selectModel(state.models().first());
    }

    const QString only = arguments.value(QStringLiteral("only"));
    if (only == QLatin1String("small-screen")) {
        const bool saved = saveSmallScreen(window, state, output);
        window->close();
        return saved ? 0 : 1;
    }
    if (!only.isEmpty()) {
        std::fprintf(stderr, "brimwell_screenshots: no picture is called %s\n", qPrintable(only));
        return 2;
    }

    bool ok = true;
    state.setViewMode(ViewMode::large);
    ok &= save(window, output, QStringLiteral("browser-large"));
    state.setShowPrintedStatusMarkers(true);
    ok &= save(window, output, QStringLiteral("browser-large-print-markers"));
    state.setShowPrintedStatusMarkers(false);
    state.setViewMode(ViewMode::compact);
    ok &= save(window, output, QStringLiteral("browser-compact"));
    state.setViewMode(ViewMode::list);
    ok &= save(window, output, QStringLiteral("browser-list"));
    ok &= saveListAtLeastWidth(window, state, output);
    state.setViewMode(ViewMode::large);

    // The window at its first-launch (and least) height, at the least width
    // and as wide as a common laptop screen; the second also in selection mode.
    for (const int width : {1240, 1440}) {
        window->resize(width, window->minimumSize().height());
        ok &= save(window, output, QStringLiteral("window-first-launch-%1").arg(width));
    }
    state.toggleSelectionMode();
    for (const int width : {1280, 1600}) {
        window->resize(width, 900);
        ok &= save(window, output, QStringLiteral("window-selection-mode-%1").arg(width));
    }
    state.toggleSelectionMode();
    window->resize(1440, 900);

    state.setSearchText(QStringLiteral("no model is called this"));
    ok &= save(window, output, QStringLiteral("search-no-match"));
    state.setSearchText(QString());

    state.toggleSelectionMode();
    const QList<ModelItem> models = state.models();
    ModelGridView* grid = window->mainView()->modelBrowser()->grid();
    window->mainView()->modelBrowser()->refreshNow();
    for (int row : {1, 2, 4}) {
        if (row < grid->rows().rowCount()) {
            state.toggleModelSelection(grid->rows().modelAt(row));
        }
    }
    ok &= save(window, output, QStringLiteral("selection-mode"));
    state.setViewMode(ViewMode::list);
    ok &= save(window, output, QStringLiteral("selection-mode-list"));
    state.toggleSelectionMode();
    state.setViewMode(ViewMode::large);

    state.setOperationStatusText(QStringLiteral("Scanning library"));
    state.setIsLoadingLibrary(true);
    ok &= save(window, output, QStringLiteral("loading"));
    state.setIsLoadingLibrary(false);
    state.setOperationStatusText(QString());

    ok &= saveDetailsStates(state, output);
    ok &= savePreviewStates(state, output);

    // The whole window with a folder selected, the sidebar in both forms.
    std::optional<LibraryFolder> shownFolder;
    for (const LibraryFolder& folder : state.sidebarLibraryFolders()) {
        if (folder.kind == LibraryFolder::Kind::folder && folder.count > 0) {
            shownFolder = folder;
            break;
        }
    }
    if (shownFolder) {
        state.setSelectedFolder(*shownFolder);
        state.reconcileSelectionWithVisibleModels();
    }
    ok &= save(window, output, QStringLiteral("window-folder-selected"));
    state.toggleSidebar();
    window->mainView()->finishAnimations();
    ok &= save(window, output, QStringLiteral("window-sidebar-collapsed"));
    state.toggleSidebar();
    window->mainView()->finishAnimations();

    state.setIsImportDropTargeted(true);
    ok &= save(window, output, QStringLiteral("window-drop-overlay"));
    state.setIsImportDropTargeted(false);

    // The folder menu of the selected folder's row, and the Model menu.
    if (shownFolder) {
        SidebarFolderList* list = window->mainView()->sidebar()->folderList();
        if (QMenu* menu = list->makeFolderMenu(*shownFolder, list)) {
            settle(window);
            menu->popup(list->viewport()->mapToGlobal(list->entryRect(shownFolder->id).center()));
            ok &= saveScreen(window, output, QStringLiteral("window-folder-menu"));
            menu->close();
            delete menu;
        }
    }
    for (QMenu* menu : window->commands()->menus()) {
        if (menu->title() == QLatin1String("&Model")) {
            settle(window);
            window->menuBar()->setActiveAction(menu->menuAction());
            ok &= saveScreen(window, output, QStringLiteral("window-menu-model"));
            menu->close();
        }
    }

    ok &= saveEditors(window, state, output);
    ok &= saveDescriptionWindow(state, output);

    // The folder-name prompt and a delete confirmation, both cancelled.
    ok &= saveModalDialog(output, QStringLiteral("folder-name-prompt"), [&] { state.createFolder(shownFolder); });
    ok &= saveModalDialog(output, QStringLiteral("delete-confirmation"), [&] { state.deleteSelectedModels(); });

    ok &= saveOptionsScreenshots(state, window, output);

    // The "Import Archive" window for the first of three archives of an import.
    {
        const auto entry = [](const QString& path, bool supported, qint64 size) {
            ArchiveEntryItem item;
            item.entryPath = path;
            item.canSendToSlicer = supported;
            item.fileSizeBytes = size;
            return item;
        };
        const ArchiveImportWindowRequest request{
            ArchiveImportPreview{QUuid::createUuid(), QStringLiteral("/home/me/Downloads/Articulated Dragon.zip"),
                                 {entry(QStringLiteral("Dragon/body.stl"), true, 4'800'000),
                                  entry(QStringLiteral("Dragon/parts/wings.3mf"), true, 2'100'000),
                                  entry(QStringLiteral("Dragon/extras/stand.zip"), false, 650'000),
                                  entry(QStringLiteral("Dragon/README.txt"), false, 2'000)}},
            3, state.archiveImportDefaults()};
        ArchiveImportWindow archiveWindow(request, window);
        archiveWindow.setWindowModality(Qt::NonModal);
        archiveWindow.show();
        wait(300);
        ok &= savePicture(archiveWindow.grab(), output, QStringLiteral("import-archive"));
        archiveWindow.close();
    }

    window->close();
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    // As the application: web views and OpenGL widgets share one set of GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimwell"));
    const int status = takeScreenshots(app);
    // As the application ends: the controller's work finishes (or is let go,
    // logged) before the statics it reads are destroyed.
    endProgramWork(AppState::shared());
    endProcessIfDetachedWorkRuns(status);
    return status;
}
