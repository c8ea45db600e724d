// Opens the application's main window on the library named by the settings
// (the caller points HOME and XDG_DATA_HOME at a prepared folder), waits for
// the library and its thumbnails, then saves one picture per state into the
// folder given as the only argument.

#include "app/AppState.h"
#include "services/library/LocalLibraryReader.h"
#include "views/BrimwellMainWindow.h"
#include "views/BrimwellScene.h"
#include "views/MainWindowView.h"
#include "views/ModelBrowserListModel.h"
#include "views/ModelBrowserView.h"
#include "views/ModelGridView.h"
#include "views/ThumbnailLoader.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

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

bool save(BrimwellMainWindow* window, const QString& folder, const QString& name)
{
    settle(window);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = window->grab().save(path);
    QTextStream(stdout) << (saved ? "saved " : "could not save ") << path << Qt::endl;
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimwell"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: brimwell_screenshots <output folder>\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);

    AppState& state = AppState::shared();
    BrimwellScene scene(state);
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
    state.setViewMode(ViewMode::large);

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

    window->close();
    return ok ? 0 : 1;
}
