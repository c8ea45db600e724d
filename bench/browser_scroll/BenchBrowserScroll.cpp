// Times the model browser on a library of 100,000 models (run it under Xvfb,
// or with QT_QPA_PLATFORM=offscreen):
// - scrolling the grid of large tiles screen by screen, every thumbnail
//   already in the cache, against a plain QListView of the same rows and
//   layout that paints only their titles, in the same run (goal: at most 3);
// - a search keystroke applied to the view (rows, selection, status line and
//   layout) against computing the visible list alone (goal: at most 1.5).
// Prints every figure and, last, "ratio=<scroll ratio>".

#include "app/state/AppState.h"
#include "services/library/ThumbnailImageCache.h"
#include "views/window/MainWindowView.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/browser/ModelTileMetrics.h"
#include "views/thumbnails/ThumbnailLoader.h"
#include "ProgramArguments.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>

#include <cstdio>

using namespace brimwell;

namespace {

const char* const words[] = {
    "Calibration", "Cube", "Bracket", "Hinge", "Gear", "Spool", "Holder", "Stand", "Clip", "Mount",
    "Vase", "Dragon", "Adapter", "Case", "Lid", "Knob", "Tray", "Hook", "Planter", "Organiser",
    "Rack", "Fan", "Duct", "Shroud", "Cable", "Chain", "Box", "Cover", "Plate", "Jig",
};
const char* const types[] = {"STL", "STL", "3MF", "OBJ", "STEP", "GCODE"};

QString pictureText(QRandomGenerator& random)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(random.bounded(360), 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

QList<ModelItem> generateModels(int count)
{
    QRandomGenerator random(20261214);
    QStringList pictures;
    for (int i = 0; i < 64; ++i) {
        pictures.append(pictureText(random));
    }
    QList<ModelItem> models;
    models.reserve(count);
    for (int i = 0; i < count; ++i) {
        ModelItem model;
        model.id = QStringLiteral("model-%1").arg(i);
        model.title = QStringLiteral("%1 %2 %3")
                          .arg(QLatin1String(words[random.bounded(int(std::size(words)))]),
                               QLatin1String(words[random.bounded(int(std::size(words)))]))
                          .arg(random.bounded(1000));
        model.author = QStringLiteral("Maker %1").arg(random.bounded(50));
        model.fileType = QString::fromLatin1(types[random.bounded(int(std::size(types)))]);
        model.fileName = model.title + QLatin1Char('.') + model.fileType.toLower();
        model.source = QStringLiteral("Local");
        model.fileSizeBytes = random.bounded(50'000'000);
        model.fileSize = QStringLiteral("%1 MB").arg(model.fileSizeBytes / 1'000'000);
        model.thumbnailImageBase64 = pictures.at(i % pictures.size());
        models.append(model);
    }
    return models;
}

// The model's title only: what a plain list of the same rows shows.
class TitleModel : public QAbstractListModel {
public:
    explicit TitleModel(const QList<ModelItem>& models)
        : m_models(models)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_models.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(m_models.at(index.row()).title) : QVariant();
    }

private:
    const QList<ModelItem>& m_models;
};

// What painting screens took, and what the paints asked of the thumbnail cache.
struct PaintTimes {
    double milliseconds = 0;
    quint64 cacheHits = 0;
    quint64 cacheMisses = 0;
};

// Paints `screens` screens of a list view, one screen further each time;
// before each paint `prepare` runs untimed.
template <typename Prepare>
PaintTimes paintScreens(QListView* view, int screens, Prepare prepare)
{
    QScrollBar* bar = view->verticalScrollBar();
    const int step = view->viewport()->height();
    PaintTimes times;
    for (int screen = 0; screen < screens; ++screen) {
        bar->setValue(std::min(bar->maximum(), screen * step));
        QCoreApplication::processEvents();
        prepare();
        const ImageCacheMetrics before = imageCacheMetricsSnapshot();
        QElapsedTimer timer;
        timer.start();
        view->viewport()->repaint();
        times.milliseconds += double(timer.nsecsElapsed()) / 1e6;
        const ImageCacheMetrics after = imageCacheMetricsSnapshot();
        times.cacheHits += after.hits - before.hits;
        times.cacheMisses += after.misses - before.misses;
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    ProgramArguments(QStringLiteral("Painting the grid screen by screen against a plain list view, and a search keystroke.")).process(app);
    const int count = 100'000;
    const int screens = 60;

    AppState state;
    state.setIsOnboardingVisible(false);
    state.setModels(generateModels(count));
    state.setViewMode(ViewMode::large);

    MainWindowView window(state);
    window.resize(1240, 720);
    window.show();
    QCoreApplication::processEvents();
    window.modelBrowser()->refreshNow();
    ModelGridView* grid = window.modelBrowser()->grid();
    grid->doItemsLayout();

    // The same rows, the same layout, titles only.
    TitleModel titles(state.models());
    QListView plain;
    plain.setModel(&titles);
    plain.setUniformItemSizes(true);
    plain.setFlow(QListView::LeftToRight);
    plain.setWrapping(true);
    plain.setResizeMode(QListView::Adjust);
    plain.setGridSize(grid->gridSize());
    plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plain.resize(grid->size());
    plain.show();
    QCoreApplication::processEvents();
    plain.doItemsLayout();

    // Every thumbnail of the screen about to be painted is in the cache, and
    // no decode the scroll itself started still runs while the screen paints.
    const ViewMode mode = state.viewMode();
    auto warmVisible = [&] {
        const QRect visible = grid->viewport()->rect();
        for (int row = 0; row < grid->rows().rowCount(); ++row) {
            const QRect item = grid->visualRect(grid->rows().index(row));
            if (item.top() > visible.bottom()) {
                break;
            }
            if (item.intersects(visible)) {
                const ModelItem& model = grid->rows().modelAt(row);
                cachedThumbnailImage(*model.thumbnailImageBase64, grid->rows().thumbnailKey(row, mode),
                                     thumbnailPixelSize(mode));
            }
        }
        grid->thumbnails().waitUntilIdle();
    };
    // A first pass over every screen settles caches on both sides.
    paintScreens(grid, screens, warmVisible);
    paintScreens(&plain, screens, [] {});
    const PaintTimes tiles = paintScreens(grid, screens, warmVisible);
    const double ours = tiles.milliseconds;
    std::printf("thumbnail cache during the timed paints: %llu hits, %llu misses\n",
                (unsigned long long)tiles.cacheHits, (unsigned long long)tiles.cacheMisses);
    const double bare = paintScreens(&plain, screens, [] {}).milliseconds;
    const double scrollRatio = ours / bare;
    std::printf("scroll: %d screens of large tiles %.2f ms (%.3f ms a screen), plain text list %.2f ms (%.3f ms a screen), ratio %.2f\n",
                screens, ours, ours / screens, bare, bare / screens, scrollRatio);

    // A search keystroke: computing the list alone, and the whole view.
    const QStringList keystrokes{"c", "cl", "cli", "clip", "cli", "cl", "c", "",
                                 "g", "ge", "gea", "gear", "gea", "ge", "g", ""};
    double alone = 0;
    double applied = 0;
    for (int round = 0; round < 3; ++round) {
        for (const QString& text : keystrokes) {
            QElapsedTimer timer;
            state.setSearchText(text);
            // The list alone, as the controller computes it.
            timer.start();
            const std::vector<qsizetype> visible = state.visibleModelIndices();
            alone += double(timer.nsecsElapsed()) / 1e6;
            Q_UNUSED(visible);
            state.setSearchText(QStringLiteral("#") + text); // back to a different text, untimed
            QCoreApplication::processEvents();
            window.modelBrowser()->refreshNow();

            timer.restart();
            state.setSearchText(text);
            window.modelBrowser()->refreshNow(); // rows, selection, status line
            grid->doItemsLayout();
            applied += double(timer.nsecsElapsed()) / 1e6;
            QCoreApplication::processEvents();
        }
    }
    const int keys = int(keystrokes.size()) * 3;
    const double searchRatio = applied / alone;
    std::printf("search keystroke on %d models: visible list alone %.2f ms, applied to the view %.2f ms, ratio %.2f\n", count,
                alone / keys, applied / keys, searchRatio);
    std::printf("search ratio=%.2f (goal 1.5)\n", searchRatio);
    std::printf("ratio=%.2f\n", scrollRatio);
    return 0;
}
