// The list view's columns in a narrow window: they narrow and give way, and
// what one column draws never runs into the next.

#include "views/ViewFixtures.h"

#include "support/WidgetGrab.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/browser/ModelTileMetrics.h"
#include "views/browser/ModelTileView.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/MainWindowView.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace brimwell;

namespace {

constexpr double rowNameLeft = ListRowMetrics::horizontalPadding + ListRowMetrics::thumbnailWidth + ListRowMetrics::spacing;

} // namespace

TEST(ModelListColumns, NarrowThenGiveWayWithoutOverlapping)
{
    using namespace ListRowMetrics;
    const struct {
        double rowWidth;
        bool author;
        bool source;
        bool nameAtLeastItsMinimum;
    } cases[] = {
        {1400, true, true, true},  // wide: every column at its width, the name takes the rest
        {734, true, true, true},   // exactly the preferred widths
        {640, true, true, true},   // author and source narrower, the name keeps its minimum
        {560, true, true, false},  // the least browser: all columns, the name narrower
        {470, true, false, false}, // the source goes first
        {380, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowWidth);
        const ListRowColumns columns = listRowColumns(c.rowWidth, rowNameLeft);
        EXPECT_EQ(columns.author.shown(), c.author);
        EXPECT_EQ(columns.source.shown(), c.source);
        EXPECT_EQ(columns.name.width >= nameMinimumWidth, c.nameAtLeastItsMinimum) << columns.name.width;
        EXPECT_GE(columns.name.width, c.author ? nameNarrowestWidth : 0.0);
        EXPECT_EQ(columns.name.left, rowNameLeft);
        EXPECT_DOUBLE_EQ(columns.size.right(), c.rowWidth - horizontalPadding);
        EXPECT_EQ(columns.type.width, typeWidth);
        if (c.author) {
            EXPECT_GE(columns.author.width, authorNarrowestWidth);
            EXPECT_LE(columns.author.width, authorWidth);
        }
        if (c.source) {
            EXPECT_GE(columns.source.width, sourceNarrowestWidth);
            EXPECT_LE(columns.source.width, sourceWidth);
        }
        // Left to right, each shown column ends a spacing before the next begins.
        QList<ListRowColumn> shown;
        for (const ListRowColumn& column : {columns.name, columns.author, columns.type, columns.source, columns.size}) {
            if (column.shown()) {
                shown.append(column);
            }
        }
        for (qsizetype i = 1; i < shown.size(); ++i) {
            EXPECT_LE(shown[i - 1].right() + spacing, shown[i].left + 1e-9) << "column " << i;
        }
    }
    // The widest rows keep the preferred widths; the name takes the rest.
    const ListRowColumns wide = listRowColumns(1400, rowNameLeft);
    EXPECT_EQ(wide.author.width, ListRowMetrics::authorWidth);
    EXPECT_EQ(wide.source.width, ListRowMetrics::sourceWidth);
    EXPECT_DOUBLE_EQ(wide.author.left, wide.name.right() + ListRowMetrics::spacing);
}

TEST(ModelListColumns, AtTheLeastWindowWidthNamesStayClearOfAuthorsAndTypes)
{
    // Four rows that differ in one text each: comparing their pictures finds
    // where each text is drawn.
    const QString longTitle = QString(60, QLatin1Char('W'));
    const QString longAuthor = QStringLiteral("Wilhelmina Wolfenden-Whitworth Workshop");
    auto model = [&](const QString& id, const QString& title, const QString& author, const QString& type) {
        ModelItem item = test::makeModel(id, title);
        item.fileName = QStringLiteral("part.stl");
        item.author = author;
        item.fileType = type;
        return item;
    };
    AppState state;
    state.localConnectorOptions.port = 0;
    state.setIsOnboardingVisible(false);
    state.setModels({model("all", longTitle, longAuthor, "GCODE"), model("title", "A", longAuthor, "GCODE"),
                     model("author", longTitle, "B", "GCODE"), model("type", longTitle, longAuthor, "STL")});
    state.setViewMode(ViewMode::list);
    BrimwellMainWindow window(state);
    window.resize(BrimwellMainWindow::minimumWidth, window.minimumSize().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.width(), BrimwellMainWindow::minimumWidth);
    ModelBrowserView* browser = window.mainView()->modelBrowser();
    browser->refreshNow();
    ModelGridView* grid = browser->grid();
    grid->doItemsLayout();
    QTest::qWait(100);
    // No row is drawn as hovered, wherever the display's pointer happens to
    // be (other programs on the display move it too).
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid, &leave);
    const QImage picture = grid->viewport()->grab().toImage();

    auto rowPicture = [&](const QString& id) {
        for (int row = 0; row < grid->rows().rowCount(); ++row) {
            if (grid->rows().modelAt(row).id == id) {
                const QRect rect = grid->visualRect(grid->rows().index(row));
                const qreal ratio = picture.devicePixelRatio();
                return picture.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio));
            }
        }
        ADD_FAILURE() << "no row " << id.toStdString();
        return QImage();
    };
    // The columns (in device pixels) where two rows' pictures differ, right
    // of the thumbnail (whose placeholder follows the type).
    const double ratio = picture.devicePixelRatio();
    const int textStart = int(std::ceil(rowNameLeft * ratio));
    auto differing = [&](const QImage& a, const QImage& b) {
        std::pair<int, int> span{-1, -1};
        for (int x = textStart; x < std::min(a.width(), b.width()); ++x) {
            for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    span = {span.first < 0 ? x : span.first, x};
                    break;
                }
            }
        }
        return span;
    };
    const QImage all = rowPicture("all");
    const auto title = differing(all, rowPicture("title"));
    const auto author = differing(all, rowPicture("author"));
    const auto type = differing(all, rowPicture("type"));
    ASSERT_GE(title.first, 0);
    ASSERT_GE(author.first, 0) << "the author column is shown at the least width";
    ASSERT_GE(type.first, 0);
    EXPECT_LT(title.second, author.first) << "the title runs into the author";
    EXPECT_LT(author.second, type.first) << "the author runs into the type";
    EXPECT_LT(title.second, type.first) << "the title runs into the type";
    if (::testing::Test::HasFailure()) {
        test::grabWidgetToPng(&window, "list-columns-at-least-width");
    }
}
