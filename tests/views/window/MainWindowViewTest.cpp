/*
 * Drives MainWindowView through AppState and reads back which layers exist, where they lie, how
 * they stack and how they come and go. Most tests start from WindowFixture, whose fake makers
 * build labels that can be recognised by object name; the others check the pure layout arithmetic
 * or let the window build the application's own views, where shadows, widget classes or keyboard
 * focus matter. Control also runs back: clicks, drops and closed dialogs must change the state or
 * call an action. Animations are cut short with finishAnimations, held at a chosen point with
 * setProgress, or awaited with qWaitFor, because geometry and pixels read midway would depend on
 * timing.
 */
#include "views/ViewFixtures.h"

#include "support/DragEvents.h"
#include "support/WidgetGrab.h"
#include "views/browser/BrowserControlsView.h"
#include "views/details/DetailsPanelView.h"
#include "views/options/DetectedProgramsView.h"
#include "views/onboarding/OnboardingView.h"
#include "views/options/OptionsPanelView.h"
#include "views/browser/ModelBrowserView.h"
#include "views/window/DropOverlayView.h"
#include "views/window/LayerTransition.h"
#include "views/window/MainWindowLayout.h"
#include "views/window/MainWindowView.h"
#include "views/window/ScrimView.h"
#include "views/style/CardShadowView.h"
#include "views/window/SheetPresenter.h"
#include "views/sidebar/SidebarFolderList.h"
#include "views/sidebar/SidebarView.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace brimwell;

namespace {

// A stand-in for a view that another part of the window supplies, named so
// the test can find it.
QWidget* namedView(const QString& name, QWidget* parent, QSize hint = {400, 300})
{
    auto* view = new QLabel(name, parent);
    view->setObjectName(name);
    // The minimum size decides how large a fake turns out in the window. Later expectations rest
    // on it: the options fake's 520 becomes the panel's width, and the onboarding fake's 600 by
    // 420 the size of its card.
    view->setMinimumSize(hint);
    return view;
}

// Where a view is made from a state with an id or title, the fake's name includes it, so that a
// test can tell the editor for m2 from the one for m3. Each label is created with the given
// parent, which owns it in the usual Qt way.
MainWindowViewMakers fakeViews()
{
    MainWindowViewMakers views;
    views.detailsPanel = [](QWidget* parent) { return namedView("details", parent); };
    views.metadataEditor = [](const MetadataEditorState& state, QWidget* parent) {
        return namedView("editor " + state.model.id, parent);
    };
    views.batchMetadataEditor = [](const BatchMetadataEditorState& state, QWidget* parent) {
        return namedView("batch " + state.title, parent);
    };
    views.optionsPanel = [](QWidget* parent) { return namedView("options", parent, {520, 400}); };
    views.onboarding = [](QWidget* parent) { return namedView("onboarding", parent, {600, 420}); };
    views.archiveContents = [](const ArchiveContentsSheet& sheet, QWidget* parent) {
        return namedView("archive " + sheet.model.id, parent);
    };
    views.relatedFiles = [](const RelatedFilesSheet& sheet, QWidget* parent) {
        return namedView("related " + sheet.model.id, parent);
    };
    views.detectedPrograms = [](const DetectedMacProgramsSheet&, QWidget* parent) {
        return namedView("programs", parent);
    };
    return views;
}

// Higher is drawn above.
int stackPlace(QWidget* layer)
{
    // Qt keeps siblings in painting order in the parent's list of children, and raising a widget
    // moves it to the end, so the index serves as a height. A null layer gives -1, below any real
    // one. Two results can be compared only when both layers have the same parent.
    return layer ? int(layer->parentWidget()->children().indexOf(layer)) : -1;
}

// A shown window of 1300 by 800 over six sample models, with onboarding turned off before the view
// is built. The numbers expected in the tests follow from this size: beside the open sidebar of
// 286, for instance, the browser column is 1300 - 286 = 1014 wide.
struct WindowFixture {
    explicit WindowFixture(MainWindowViewMakers views = fakeViews())
    {
        state.setIsOnboardingVisible(false);
        state.setModels(test::sampleModels(6));
        view = std::make_unique<MainWindowView>(state, actions, std::move(views));
        view->resize(1300, 800);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    ~WindowFixture()
    {
        // The destructor's body runs before the members are destroyed, so the window can still be
        // drawn as it was when the test failed.
        if (::testing::Test::HasFailure()) {
            test::grabWidgetToPng(view.get(), "main-window-view-failure");
        }
    }

    void settle()
    {
        // Animations are ended first, so that the events processed next include the ones that
        // ending them has posted.
        view->finishAnimations();
        QCoreApplication::processEvents();
    }

    // The order of these members matters: they are destroyed from last to first, so the view goes
    // before the state and actions it was built with.
    AppState state;
    BrowserActions actions;
    std::unique_ptr<MainWindowView> view;
};

} // namespace

TEST(MainWindowLayout, InsetsFollowTheSidebarWidth)
{
    // One row for each sidebar state, with the left edges expected from it. Editors start 1 pixel
    // after the sidebar and the options panel 14 after it: 286 gives 287 and 300, 74 gives 75 and
    // 88.
    struct Case {
        bool collapsed;
        int sidebar;
        int editors;
        int options;
    };
    for (const Case& c : {Case{false, 286, 287, 300}, Case{true, 74, 75, 88}}) {
        const MainWindowLayout layout = mainWindowLayout(QSize(1400, 900), sidebarWidth(c.collapsed));
        EXPECT_EQ(layout.sidebar, QRect(0, 0, c.sidebar, 900));
        EXPECT_EQ(layout.browserColumn, QRect(c.sidebar, 0, 1400 - c.sidebar, 900));
        // The top edge of 127 is the 126 of the browser controls plus 1 for their divider. With
        // the sidebar open this makes an area 1400 - 287 = 1113 wide and 900 - 127 = 773 high.
        EXPECT_EQ(layout.editors, QRect(c.editors, 127, 1400 - c.editors, 900 - 127));
        EXPECT_EQ(layout.optionsPanelFrame, QRect(c.options, 14, 1400 - c.options, 900 - 28));
        // The one rectangle here that ignores the sidebar: 18 in from each side of the window, so
        // 1364 by 864 in both cases.
        EXPECT_EQ(layout.dropOverlay, QRect(18, 18, 1400 - 36, 900 - 36));
    }
    // Inside the collapsed sidebar, clear of the browser controls' heading.
    EXPECT_EQ(MainWindowLayout::expandButton.topLeft(), QPoint(20, 10));
    // right() is the last column inside. The button starts at 20 and is 34 wide, so it ends at
    // column 53, well within the 74 of the collapsed sidebar.
    EXPECT_LE(MainWindowLayout::expandButton.right(), MainWindowLayout::collapsedSidebarWidth);
}

TEST(MainWindowView, BrowserColumnHoldsControlsBrowserAndDetails)
{
    WindowFixture window;
    MainWindowView& view = *window.view;
    EXPECT_EQ(view.browserColumn()->geometry(), QRect(286, 0, 1300 - 286, 800));
    EXPECT_EQ(view.browserControls()->height(), 126);
    EXPECT_EQ(view.browserControls()->mapTo(&view, QPoint(0, 0)), QPoint(286, 0));
    // The browser and the details column sit under the controls and their divider.
    EXPECT_EQ(view.modelBrowser()->mapTo(&view, QPoint(0, 0)).y(), 127);
    EXPECT_EQ(view.detailsColumn()->width(), 360);
    EXPECT_EQ(view.detailsColumn()->mapTo(&view, QPoint(0, 0)).x() + 360, 1300);
    EXPECT_NE(view.detailsColumn()->findChild<QWidget*>("details"), nullptr);
    // Of the column's 1014 pixels the details take 360 and one belongs to neither view, which
    // leaves 653 for the browser.
    EXPECT_EQ(view.modelBrowser()->width(), 1300 - 286 - 1 - 360);
}

TEST(MainWindowView, CollapsingTheSidebarMovesEveryInsetAndShowsTheExpandButton)
{
    WindowFixture window;
    MainWindowView& view = *window.view;
    // Editor and options panel are both open before the sidebar moves, so a single toggle has to
    // carry each of them to its new inset.
    window.state.setMetadataEditor(MetadataEditorState{.model = test::makeModel("m1", "One", "Parts")});
    window.state.setIsOptionsPanelOpen(true);
    window.settle();
    EXPECT_FALSE(view.expandSidebarButton()->isVisible());
    EXPECT_EQ(view.metadataEditor()->geometry().topLeft(), QPoint(287, 127));
    EXPECT_EQ(view.optionsPanel()->geometry().topLeft(), QPoint(300, 14));

    window.state.toggleSidebar();
    // The change animates; it ends at the collapsed insets.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.currentSidebarWidth() == 74; }, 5000));
    EXPECT_EQ(view.browserColumn()->x(), 74);
    EXPECT_EQ(view.metadataEditor()->geometry().topLeft(), QPoint(75, 127));
    EXPECT_EQ(view.optionsPanel()->geometry().topLeft(), QPoint(88, 14));
    // The panel's height follows the window, not the fake's 400: it keeps 14 free below, so its
    // last row is 800 - 14 - 1 = 785.
    EXPECT_EQ(view.optionsPanel()->geometry().bottom(), 800 - 14 - 1);
    ASSERT_TRUE(view.expandSidebarButton()->isVisible());
    EXPECT_EQ(view.expandSidebarButton()->geometry(), QRect(20, 10, 34, 32));
    EXPECT_EQ(view.expandSidebarButton()->toolTip(), "Expand Sidebar");
    // It stays reachable above the open options panel and its scrim, which
    // covers the whole window.
    EXPECT_GT(stackPlace(view.expandSidebarButton()), stackPlace(view.optionsPanel()));
    // The point is the middle of the button, 20 + 17 across and 10 + 16 down. childAt gives the
    // topmost visible child there, so this fails if the panel or the scrim covers the button,
    // whatever the stacking numbers say.
    EXPECT_EQ(view.childAt(QPoint(37, 26)), view.expandSidebarButton());

    QTest::mouseClick(view.expandSidebarButton(), Qt::LeftButton);
    EXPECT_FALSE(window.state.isSidebarCollapsed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.currentSidebarWidth() == 286; }, 5000));
    EXPECT_FALSE(view.expandSidebarButton()->isVisible());
}

TEST(MainWindowView, LayersExistWhileTheirStateHoldsAndStackByTheirPlace)
{
    WindowFixture window;
    MainWindowView& view = *window.view;
    AppState& state = window.state;
    EXPECT_EQ(view.metadataEditor(), nullptr);
    EXPECT_EQ(view.batchMetadataEditor(), nullptr);
    EXPECT_EQ(view.optionsPanel(), nullptr);
    EXPECT_EQ(view.onboarding(), nullptr);

    state.setBatchMetadataEditor(BatchMetadataEditorState{.title = "Batch Metadata"});
    state.setMetadataEditor(MetadataEditorState{.model = test::makeModel("m2", "Two", "Parts")});
    window.settle();
    ASSERT_NE(view.metadataEditor(), nullptr);
    ASSERT_NE(view.batchMetadataEditor(), nullptr);
    EXPECT_EQ(view.metadataEditor()->objectName(), "editor m2");
    EXPECT_EQ(view.batchMetadataEditor()->geometry(), QRect(287, 127, 1300 - 287, 800 - 127));
    // Opened second, the single editor still lies under the batch editor.
    EXPECT_GT(stackPlace(view.batchMetadataEditor()), stackPlace(view.metadataEditor()));

    // A new editor state is a new view; none removes it.
    QPointer<QWidget> first = view.metadataEditor();
    state.setMetadataEditor(MetadataEditorState{.model = test::makeModel("m3", "Three", "Parts")});
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(view.metadataEditor()->objectName(), "editor m3");
    state.setMetadataEditor(std::nullopt);
    EXPECT_EQ(view.metadataEditor(), nullptr);

    state.setIsOptionsPanelOpen(true);
    window.settle();
    ASSERT_NE(view.optionsPanel(), nullptr);
    EXPECT_TRUE(view.optionsScrim()->isVisible());
    EXPECT_GT(stackPlace(view.optionsScrim()), stackPlace(view.batchMetadataEditor()));
    EXPECT_GT(stackPlace(view.optionsPanel()), stackPlace(view.optionsScrim()));
    EXPECT_EQ(view.optionsPanel()->width(), 520) << "the panel keeps its own width from the leading edge";

    // With the sidebar collapsed the expand button is on show, and that is the layer the
    // onboarding scrim has to cover. The options panel is still open at this point;
    // reopenOnboarding is expected to close it.
    state.setIsSidebarCollapsed(true);
    state.reopenOnboarding();
    window.settle();
    EXPECT_FALSE(state.isOptionsPanelOpen());
    EXPECT_EQ(view.optionsPanel(), nullptr);
    ASSERT_NE(view.onboarding(), nullptr);
    EXPECT_TRUE(view.onboardingScrim()->isVisible());
    EXPECT_GT(stackPlace(view.onboardingScrim()), stackPlace(view.expandSidebarButton()));
    EXPECT_GT(stackPlace(view.onboarding()), stackPlace(view.onboardingScrim()));
    // The card keeps its 600 by 420 and is centred on the whole window, not on the part beside the
    // sidebar: (1300 - 600) / 2 = 350 from the left and (800 - 420) / 2 = 190 from the top.
    EXPECT_EQ(view.onboarding()->geometry().center(), view.rect().center());
    test::grabWidgetToPng(&view, "main-window-layers");
}

TEST(MainWindowView, TheOptionsAndOnboardingCardsCastShadowsAndHideWhatLiesUnder)
{
    AppState state;
    state.setIsOnboardingVisible(false);
    state.setModels(test::sampleModels(6));
    // Built without makers, so the window uses the application's own cards; their fill and shadow
    // are what is under test.
    MainWindowView view(state);
    view.resize(1300, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // One row for each card. The card is fetched through a function because the widget does not
    // exist until show(true) has run. The three numbers are the look expected of its shadow.
    struct Card {
        const char* what;
        std::function<void(bool)> show;
        std::function<QWidget*()> card;
        double opacity;
        double radius;
        double offset;
    };
    const Card cards[] = {
        {"options", [&](bool on) { state.setIsOptionsPanelOpen(on); }, [&] { return view.optionsPanel(); }, 0.30, 24, 18},
        {"onboarding", [&](bool on) { state.setIsOnboardingVisible(on); }, [&] { return view.onboarding(); }, 0.36, 30, 20},
    };
    for (const Card& c : cards) {
        SCOPED_TRACE(c.what);
        c.show(true);
        view.finishAnimations();
        QCoreApplication::processEvents();
        QWidget* card = c.card();
        ASSERT_NE(card, nullptr);
        auto* shadow = view.findChild<CardShadowView*>();
        ASSERT_NE(shadow, nullptr);
        // The opacity is turned into an alpha from 0 to 255: for onboarding 0.36 * 255 = 91.8,
        // which rounds to 92.
        EXPECT_EQ(shadow->look().colour, QColor(0, 0, 0, qRound(c.opacity * 255)));
        EXPECT_EQ(shadow->look().radius, c.radius);
        EXPECT_EQ(shadow->look().offset, QPointF(0, c.offset));
        EXPECT_TRUE(shadow->isVisible());
        // Exactly one place apart, so no other layer can come between a card and its shadow.
        EXPECT_EQ(stackPlace(shadow) + 1, stackPlace(card)) << "just under its card";
        EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the scrim";

        // Below the card the window is darker with the shadow than without it.
        const QPoint below(card->geometry().center().x(), card->geometry().bottom() + 8);
        const int shaded = view.grab().toImage().pixelColor(below).lightness();
        // The second picture differs from the first only in the missing shadow. The scrim darkens
        // both alike, so a lower lightness in the first must come from the shadow.
        shadow->hide();
        const int plain = view.grab().toImage().pixelColor(below).lightness();
        shadow->show();
        EXPECT_LT(shaded, plain);

        // The card's fill hides the window under it: not a pixel of it shows through.
        const QImage face = card->grab().toImage();
        const QPoint inside(card->width() - 40, card->height() - 90);
        EXPECT_EQ(qAlpha(face.pixel(inside)), 255);
        test::grabWidgetToPng(&view, QStringLiteral("main-window-card-") + QString::fromLatin1(c.what));

        c.show(false);
        view.finishAnimations();
        QCoreApplication::processEvents();
        // processEvents does not deliver deferred deletes when no event loop is running around it,
        // so they are sent explicitly. Otherwise the old shadow could still be found here, and by
        // the next pass too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(view.findChild<CardShadowView*>(), nullptr) << "the shadow goes with its card";
    }
}

TEST(MainWindowView, ATapOnTheOptionsScrimClosesThePanelButNotOnTheOnboardingScrim)
{
    WindowFixture window;
    MainWindowView& view = *window.view;
    window.state.setIsOptionsPanelOpen(true);
    window.settle();
    // Right of the panel the scrim takes the click.
    const QPoint outside(1250, 400);
    ASSERT_EQ(view.childAt(outside), view.optionsScrim());
    QTest::mouseClick(view.optionsScrim(), Qt::LeftButton, {}, outside);
    EXPECT_FALSE(window.state.isOptionsPanelOpen());
    EXPECT_EQ(view.optionsPanel(), nullptr);
    // The panel has gone from the view at once, but the scrim fades out on its own and hides only
    // at the end, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.optionsScrim()->isVisible(); }, 5000));

    window.state.setIsOnboardingVisible(true);
    window.settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.onboardingScrim()->isVisible(); }, 5000));
    // Well outside the card, which starts at 350 across and 190 down. Onboarding has to stay,
    // unlike the options panel after the same kind of click.
    QTest::mouseClick(view.onboardingScrim(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(window.state.isOnboardingVisible());
    // The scrim swallows the click: nothing under it is reached.
    EXPECT_EQ(view.childAt(QPoint(20, 400)), view.onboardingScrim());
}

TEST(MainWindowView, LayersWithoutTheirViewStayEmpty)
{
    // Passing an empty set of makers differs from leaving the argument out: MainWindowView(state)
    // would fill the layers with the application's own views. Here each state is set, but there is
    // nothing to build its layer with, so the layer must stay null.
    WindowFixture window(MainWindowViewMakers{});
    MainWindowView& view = *window.view;
    window.state.setMetadataEditor(MetadataEditorState{});
    window.state.setBatchMetadataEditor(BatchMetadataEditorState{});
    window.state.setIsOptionsPanelOpen(true);
    window.state.setArchiveContentsSheet(ArchiveContentsSheet{});
    window.settle();
    EXPECT_EQ(view.metadataEditor(), nullptr);
    EXPECT_EQ(view.batchMetadataEditor(), nullptr);
    EXPECT_EQ(view.optionsPanel(), nullptr);
    EXPECT_EQ(view.archiveContentsSheet()->dialog(), nullptr);
    // The scrim still closes the panel.
    EXPECT_TRUE(view.optionsScrim()->isVisible());
    QTest::mouseClick(view.optionsScrim(), Qt::LeftButton, {}, QPoint(900, 400));
    EXPECT_FALSE(window.state.isOptionsPanelOpen());
    EXPECT_EQ(view.detailsColumn()->width(), 360);
}

namespace {

std::unique_ptr<QMimeData> fileDrag()
{
    auto data = std::make_unique<QMimeData>();
    // Nothing in these tests opens the two paths; the import action is replaced by a lambda that
    // records the URLs.
    data->setUrls({QUrl::fromLocalFile("/tmp/part.stl"), QUrl::fromLocalFile("/tmp/kit.zip")});
    return data;
}

std::unique_ptr<QMimeData> tileDrag()
{
    auto data = std::make_unique<QMimeData>();
    // Two model ids, one to a line, under the application's own type and again as plain text. No
    // URLs are set, and this is what sets the drag apart from one with files.
    data->setData("com.brimwell.mac.model-id", "m1\nm2");
    data->setText("m1\nm2");
    return data;
}

bool sendWindowDrag(QWidget* target, QEvent::Type type, const QMimeData* data)
{
    // Every drag uses the same point, over the browser column. The tests read the result as
    // whether the view took the event. The data stays with the caller, which has to keep it alive
    // over the whole drag.
    return test::sendDragEvent(target, type, data, QPoint(700, 400), Qt::CopyAction);
}

} // namespace

TEST(MainWindowView, AFileDragShowsTheOverlayAndTheDropGoesToTheImport)
{
    WindowFixture window;
    QList<QList<QUrl>> imports;
    bool answer = true;
    // Both locals are captured by reference, so the test can change the answer later without
    // building another view.
    window.actions.importDroppedItems = [&](const QMimeData& data) {
        imports.append(data.urls());
        return answer;
    };
    // The fixture's own view was built before the import action was set, so a new one is made with
    // the completed actions. The new view exists before the assignment destroys the old one, so
    // for a moment both follow the same state.
    window.view = std::make_unique<MainWindowView>(window.state, window.actions, fakeViews());
    window.view->resize(1300, 800);
    window.view->show();
    MainWindowView& view = *window.view;
    const auto files = fileDrag();

    EXPECT_TRUE(sendWindowDrag(&view, QEvent::DragEnter, files.get()));
    EXPECT_TRUE(window.state.isImportDropTargeted());
    EXPECT_TRUE(view.dropOverlay()->isVisible());
    EXPECT_EQ(view.dropOverlay()->geometry(), QRect(18, 18, 1300 - 36, 800 - 36));
    // Over the browser column, under the sidebar and every other layer.
    EXPECT_GT(stackPlace(view.dropOverlay()), stackPlace(view.browserColumn()));
    EXPECT_LT(stackPlace(view.dropOverlay()), stackPlace(view.optionsScrim()));
    test::grabWidgetToPng(&view, "main-window-drop-overlay");
    sendWindowDrag(&view, QEvent::DragLeave, nullptr);
    EXPECT_FALSE(window.state.isImportDropTargeted());
    // It fades out, then hides.
    EXPECT_FALSE(view.dropOverlay()->isPresent());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.dropOverlay()->isVisible(); }, 5000));

    sendWindowDrag(&view, QEvent::DragEnter, files.get());
    EXPECT_TRUE(sendWindowDrag(&view, QEvent::Drop, files.get()));
    EXPECT_FALSE(window.state.isImportDropTargeted());
    ASSERT_EQ(imports.size(), 1) << "every dropped file goes to the controller in one call";
    EXPECT_EQ(imports.first().size(), 2);

    // The drop counts only when the controller takes it.
    answer = false;
    sendWindowDrag(&view, QEvent::DragEnter, files.get());
    EXPECT_FALSE(sendWindowDrag(&view, QEvent::Drop, files.get()));
    EXPECT_EQ(imports.size(), 2);

    // A tile's model drag is no import.
    const auto models = tileDrag();
    EXPECT_FALSE(sendWindowDrag(&view, QEvent::DragEnter, models.get()));
    EXPECT_FALSE(window.state.isImportDropTargeted());
    EXPECT_FALSE(view.dropOverlay()->isPresent());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.dropOverlay()->isVisible(); }, 5000));
}

namespace {

// A layer in one strong colour, so that its fade shows in the window's pixels.
QWidget* colouredView(const QString& name, QWidget* parent, QSize hint)
{
    QWidget* view = namedView(name, parent, hint);
    // A child widget does not paint its palette's Window colour unless it is told to fill its
    // background, so without this the new palette would leave no strong colour to measure.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(230, 20, 200));
    view->setPalette(palette);
    return view;
}

int colourDistance(QColor a, QColor b)
{
    // The sum of the three channel differences, from 0 for equal colours to 765 between black and
    // white; alpha is ignored. Black against the layers' colour gives 230 + 20 + 200 = 450, far
    // above the thresholds of 120 and 40 used below.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

TEST(MainWindowView, LayersComeAndGoWithTheirTransitions)
{
    MainWindowViewMakers views = fakeViews();
    views.metadataEditor = [](const MetadataEditorState&, QWidget* parent) {
        return colouredView("editor", parent, {400, 300});
    };
    views.batchMetadataEditor = [](const BatchMetadataEditorState&, QWidget* parent) {
        return colouredView("batch", parent, {400, 300});
    };
    views.optionsPanel = [](QWidget* parent) { return colouredView("options", parent, {520, 400}); };
    views.onboarding = [](QWidget* parent) { return colouredView("onboarding", parent, {600, 420}); };
    WindowFixture window(std::move(views));
    MainWindowView& view = *window.view;
    AppState& state = window.state;
    const MainWindowLayout layout = mainWindowLayout(view.size(), 286);
    // The frame's height with the fake's width: 520 by 772 at (300, 14), so right() is 819. The
    // entrance is expected to begin at an offset of -(819 + 1) = -820, with the picture's right
    // edge just at the window's left edge.
    const QRect optionsFrame(layout.optionsPanelFrame.topLeft(), QSize(520, layout.optionsPanelFrame.height()));
    QRect onboardingFrame(QPoint(), QSize(600, 420));
    onboardingFrame.moveCenter(view.rect().center());

    struct Case {
        const char* name;
        std::function<void(bool)> set;
        // Called afresh each time, because every opening makes a new widget and a kept pointer
        // would go stale.
        std::function<QWidget*()> layer;
        // Whether the layer waits, hidden, for its picture to arrive.
        bool waitsForItsPicture;
        // How the layer's picture is drawn as it begins to come in.
        LayerTransition::Look entering;
        // Where a point of the layer shows its colour half way in.
        QPoint probe;
    };
    // The editors leave the entering look at its default, since their branch below checks only the
    // opacity: what fades there is a picture of the area as it was. The options panel slides in
    // from the left and onboarding grows from 0.96 of its size, both starting at opacity 0.
    const Case cases[] = {
        {"metadata editor",
         [&](bool on) {
             state.setMetadataEditor(on ? std::optional(MetadataEditorState{.model = test::makeModel("m1")}) : std::nullopt);
         },
         [&] { return view.metadataEditor(); }, false, {}, layout.editors.center()},
        {"batch editor",
         [&](bool on) {
             state.setBatchMetadataEditor(on ? std::optional(BatchMetadataEditorState{.title = "Batch"}) : std::nullopt);
         },
         [&] { return view.batchMetadataEditor(); }, false, {}, layout.editors.center()},
        {"options panel", [&](bool on) { state.setIsOptionsPanelOpen(on); }, [&] { return view.optionsPanel(); }, true,
         {.opacity = 0, .scale = 1, .offsetX = -double(optionsFrame.right() + 1)},
         QPoint(optionsFrame.left() + 40, optionsFrame.center().y())},
        {"onboarding", [&](bool on) { state.setIsOnboardingVisible(on); }, [&] { return view.onboarding(); }, true,
         {.opacity = 0, .scale = 0.96, .offsetX = 0}, onboardingFrame.center()},
    };
    const auto pixelAt = [&](QPoint point) { return view.grab().toImage().pixelColor(point); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends what the last case left running, such as a scrim still fading, so that the colour
        // taken as "before" is the bare window's.
        window.settle();
        const QColor before = pixelAt(c.probe);

        c.set(true);
        QWidget* layer = c.layer();
        ASSERT_NE(layer, nullptr) << "the layer is there at once";
        ASSERT_EQ(view.layerTransitions().size(), 1);
        LayerTransition* entrance = view.layerTransitions().first();
        if (c.waitsForItsPicture) {
            EXPECT_FALSE(layer->isVisible()) << "shown when its picture has arrived";
            // Sets the transition to its very start, wherever its timer may have carried it by
            // now.
            entrance->setProgress(0);
            EXPECT_DOUBLE_EQ(entrance->look().opacity, c.entering.opacity);
            EXPECT_DOUBLE_EQ(entrance->look().scale, c.entering.scale);
            EXPECT_DOUBLE_EQ(entrance->look().offsetX, c.entering.offsetX);
        } else {
            // The area as it was fades out over the editor.
            EXPECT_TRUE(layer->isVisible());
            entrance->setProgress(0);
            EXPECT_DOUBLE_EQ(entrance->look().opacity, 1);
        }
        // The scrims fade on their own and also change the window's colours. With them finished,
        // what still differs half way comes from the layer's transition.
        view.optionsScrim()->finishFade();
        view.onboardingScrim()->finishFade();
        entrance->setProgress(0.5);
        const QColor halfway = pixelAt(c.probe);
        view.finishAnimations();
        ASSERT_TRUE(layer->isVisible());
        const QColor after = pixelAt(c.probe);
        // The later comparisons mean something only if the window's colour at the probe is far
        // from the layer's, so the case stops here when it is not.
        ASSERT_GT(colourDistance(before, after), 120) << "the layer shows at the probe";
        EXPECT_GT(colourDistance(halfway, before), 40) << "half way it is partly there";
        EXPECT_GT(colourDistance(halfway, after), 40) << "half way it is partly there";

        // Going: the layer is gone at once, its picture leaves without taking clicks.
        QPointer<QWidget> gone = layer;
        c.set(false);
        EXPECT_TRUE(gone.isNull());
        EXPECT_EQ(c.layer(), nullptr);
        ASSERT_EQ(view.layerTransitions().size(), 1);
        QPointer<LayerTransition> exit = view.layerTransitions().first();
        EXPECT_TRUE(exit->testAttribute(Qt::WA_TransparentForMouseEvents));
        exit->setProgress(0);
        EXPECT_GT(colourDistance(pixelAt(c.probe), before), 120) << "the exit starts from the layer's look";

        // Opened again during the exit: a new layer, nothing of the old one left.
        c.set(true);
        ASSERT_NE(c.layer(), nullptr);
        view.finishAnimations();
        EXPECT_TRUE(c.layer()->isVisible());
        // The interrupted exit is a widget of its own and may be deleted only once events are
        // processed, so the test waits for it instead of expecting it gone at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return exit.isNull(); }, 2000));
        EXPECT_GT(colourDistance(pixelAt(c.probe), before), 120);

        // Left to itself, the exit ends and its picture goes.
        c.set(false);
        ASSERT_EQ(view.layerTransitions().size(), 1);
        QPointer<LayerTransition> leaving = view.layerTransitions().first();
        // Nothing is finished by hand this time: the exit has to run to its end and remove itself
        // within three seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 3000));
        EXPECT_TRUE(view.layerTransitions().isEmpty());
    }
}

TEST(MainWindowView, SheetsFollowTheirControllerProperty)
{
    WindowFixture window;
    MainWindowView& view = *window.view;
    AppState& state = window.state;

    state.setArchiveContentsSheet(ArchiveContentsSheet{.model = test::makeModel("a1", "Kit", "Parts")});
    QDialog* archive = view.archiveContentsSheet()->dialog();
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->isVisible());
    EXPECT_NE(archive->findChild<QWidget*>("archive a1"), nullptr);

    // Closed by the user: the controller lets go of it.
    archive->reject();
    EXPECT_FALSE(state.archiveContentsSheet().has_value());
    EXPECT_EQ(view.archiveContentsSheet()->dialog(), nullptr);

    // Cleared by the controller: the dialog closes.
    state.setRelatedFilesSheet(RelatedFilesSheet{.model = test::makeModel("r1", "Part", "Parts")});
    QPointer<QDialog> related = view.relatedFilesSheet()->dialog();
    ASSERT_FALSE(related.isNull());
    state.setRelatedFilesSheet(std::nullopt);
    // The dialog may be deleted or merely hidden by now. The null check comes first, so a deleted
    // dialog is not touched.
    EXPECT_TRUE(related.isNull() || !related->isVisible());
    EXPECT_EQ(view.relatedFilesSheet()->dialog(), nullptr);

    // A sheet with a new id is presented anew; the old one closes without
    // clearing the new value.
    state.setDetectedProgramsSheet(DetectedMacProgramsSheet{});
    QPointer<QDialog> first = view.detectedProgramsSheet()->dialog();
    // Built with defaults like the first sheet, yet expected to have an id of its own, and the id
    // alone is what makes it a new sheet to present.
    const DetectedMacProgramsSheet second;
    state.setDetectedProgramsSheet(second);
    QDialog* shown = view.detectedProgramsSheet()->dialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, first.data());
    // Closing the first dialog must not be taken for the user's dismissal, or it would clear the
    // value that has just been set.
    EXPECT_EQ(state.detectedProgramsSheet()->id, second.id);
    EXPECT_EQ(view.detectedProgramsSheet()->presentedID(), second.id);
    shown->reject();
    EXPECT_FALSE(state.detectedProgramsSheet().has_value());
}

TEST(MainWindowView, TheApplicationsOwnViewsFillTheirLayers)
{
    AppState state;
    state.setIsOnboardingVisible(false);
    MainWindowView view(state);
    view.resize(1300, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_NE(view.detailsColumn()->findChild<DetailsPanelView*>(), nullptr);

    state.setIsOptionsPanelOpen(true);
    view.finishAnimations();
    // qobject_cast gives null for a widget of another class, so this checks both that the layer
    // exists and that it is the real panel.
    ASSERT_NE(qobject_cast<OptionsPanelView*>(view.optionsPanel()), nullptr);
    EXPECT_EQ(view.optionsPanel()->geometry().topLeft(), QPoint(300, 14));

    state.reopenOnboarding();
    ASSERT_NE(qobject_cast<OnboardingView*>(view.onboarding()), nullptr);
    EXPECT_EQ(view.onboarding()->geometry().center(), view.rect().center());
    state.setIsOnboardingVisible(false);
    EXPECT_EQ(view.onboarding(), nullptr);

    state.setDetectedProgramsSheet(DetectedMacProgramsSheet{});
    ASSERT_NE(view.detectedProgramsSheet()->dialog(), nullptr);
    EXPECT_NE(view.detectedProgramsSheet()->dialog()->findChild<DetectedProgramsView*>(), nullptr);
    view.detectedProgramsSheet()->dialog()->reject();
    EXPECT_FALSE(state.detectedProgramsSheet().has_value());
}

TEST(MainWindowView, WhileTheOptionsCardIsShownTheKeysActOnItNotOnTheViewsItCovers)
{
    using Kind = LibraryFolder::Kind;
    AppState state;
    state.setIsOnboardingVisible(false);
    state.setModels(test::sampleModels(6));
    state.setFolders(state.foldersWithFavourites({test::makeFolder("", Kind::all, 0, 6), test::makeFolder("", Kind::recent, 0, 2),
                                                  test::makeFolder("Parts", Kind::folder, 0, 6)}));
    // Selection starts on the first folder, read below as "All Models". One step down from it is
    // "Recent", so a key that reached the sidebar would show up as a changed name.
    state.setSelectedFolder(state.folders().first());
    MainWindowView view(state);
    view.resize(1300, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A widget has keyboard focus only while its window is the active one, so the window is
    // activated before the list is asked to take it.
    QApplication::setActiveWindow(&view);
    SidebarFolderList* list = view.sidebar()->folderList();
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->hasFocus(); }, 5000));
    // Pressed as a person presses it: to the window, which hands it to its focus.
    const auto pressDown = [&view] {
        // Sent to the window, not to a widget: naming the list or the panel as the target would
        // bypass the focus routing that this test is about.
        QTest::keyClick(view.windowHandle(), Qt::Key_Down);
        QCoreApplication::processEvents();
    };
    const auto selectedFolderName = [&state] { return state.selectedFolder() ? state.selectedFolder()->name : QString(); };

    state.setIsOptionsPanelOpen(true);
    view.finishAnimations();
    ASSERT_NE(view.optionsPanel(), nullptr);
    QWidget* focused = QApplication::focusWidget();
    // The focus may rest on the panel itself or on one of the controls inside it; either keeps the
    // keys away from the sidebar.
    EXPECT_TRUE(focused == view.optionsPanel() || view.optionsPanel()->isAncestorOf(focused));
    pressDown();
    EXPECT_EQ(selectedFolderName(), "All Models") << "the covered sidebar took the key";
    test::grabWidgetToPng(&view, "main-window-options-keys");

    // Closed, the card gives the keys back to where they were.
    state.closeOptionsPanel();
    view.finishAnimations();
    EXPECT_TRUE(list->hasFocus());
    // The same key as before now moves the selection one folder on. This also shows that the
    // earlier press had no effect because of the card, not because keys never reach the list.
    pressDown();
    EXPECT_EQ(selectedFolderName(), "Recent");
}
