/*
 * Opens real main windows through MainWindowOpener and checks what the user gets: the title, the
 * least size, the icon, an uncut status bar and sidebar, and a single library session behind two
 * windows. Each test builds the AppState first, then the opener, then the windows, and holds each
 * window in a unique_ptr, so destruction runs the other way round and the state goes last. Sizes
 * are read once the window is exposed, and again after a wait when a resize was asked for.
 */
#include "app/state/AppState.h"
#include "services/library/AppSettings.h"
#include "support/ConsoleCapture.h"
#include "support/TestEnvironment.h"
#include "support/WidgetGrab.h"
#include "views/browser/ModelBrowserView.h"
#include "views/sidebar/SidebarView.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/style/AppIcon.h"
#include "views/window/MainWindowOpener.h"
#include "views/window/MainWindowView.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(MainWindowOpener, OpensATitledWindowNoSmallerThanItsMinimum)
{
    AppState state;
    MainWindowOpener scene(state);
    // Each window is gone before the state it shows: a window deletes itself
    // on close only once the event loop turns again, in a later test.
    std::unique_ptr<BrimwellMainWindow> window(scene.openWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    EXPECT_EQ(window->windowTitle(), "Brimwell");
    EXPECT_GE(window->width(), 1240);
    EXPECT_GE(window->height(), 720);
    // Asks for less than the minimum on purpose. Qt holds a widget to its minimum size, so 600 by
    // 400 must still end at 1240 by 720 or more; the wait lets the window system answer first.
    window->resize(600, 400);
    QTest::qWait(50);
    EXPECT_GE(window->width(), 1240);
    EXPECT_GE(window->height(), 720);

    ASSERT_TRUE(QFile::exists(appIconPath()));
    EXPECT_FALSE(QApplication::windowIcon().isNull()) << "the shipped icon becomes the application's icon";

    state.setStatusText("Loaded 3 models");
    window->mainView()->modelBrowser()->refreshNow();
    EXPECT_EQ(window->mainView()->modelBrowser()->statusLine(), "Loaded 3 models");
    const QString png = test::grabWidgetToPng(window.get(), "main-window");
    EXPECT_TRUE(QFile::exists(png));
    window->close();
}

TEST(MainWindowOpener, AtItsFirstAndLeastSizeTheStatusLineAndSidebarShowWhole)
{
    AppState state;
    state.localConnectorOptions.port = 0;
    state.setIsOnboardingVisible(false);
    MainWindowOpener scene(state);
    std::unique_ptr<BrimwellMainWindow> window(scene.openWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_FALSE(window->menuBar()->isHidden());
    const auto showsWhole = [&](const char* name) {
        auto* part = window->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(part, nullptr) << name;
        if (!part) {
            return;
        }
        // A widget's own position is relative to its parent, so its origin is mapped into window
        // coordinates before it is compared with the window's rectangle.
        const QRect place(part->mapTo(window.get(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(window->rect().contains(place)) << name << " at " << place.y() << "+" << place.height() << " of "
                                                   << window->height();
        // Lying inside the window is not enough: a layout short of room can squeeze a widget below
        // the height its content needs.
        EXPECT_GE(part->height(), part->minimumSizeHint().height()) << name;
    };
    // The first size (no saved frame) and the least size are the content's plus the menu bar.
    EXPECT_EQ(window->mainView()->height(), 720) << "first size";
    showsWhole("browserStatusBar");
    window->resize(600, 400);
    QTRY_COMPARE_WITH_TIMEOUT(window->height(), window->minimumSize().height(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window->mainView()->height(), 720, 10000);
    EXPECT_EQ(window->width(), 1240);
    showsWhole("browserStatusBar");
    const QWidget* sidebar = window->mainView()->sidebar();
    const QRect place(sidebar->mapTo(window.get(), QPoint(0, 0)), sidebar->size());
    // QRect::bottom() is the last row inside, top + height - 1, on both sides. With a menu bar 24
    // high, say, a sidebar of 720 ends at row 743, the last row of a window 744 high.
    EXPECT_LE(place.bottom(), window->rect().bottom());
    EXPECT_GE(sidebar->height(), sidebar->minimumSizeHint().height()) << "the sidebar's bottom is not cut";
    window->close();
}

TEST(MainWindowOpener, EveryWindowSharesOneControllerAndOneSession)
{
    AppState state;
    state.localConnectorOptions.port = 0;
    state.setIsOnboardingVisible(false);
    state.settings().setDiagnosticMode(true);
    // Capturing begins before the opener exists, so a session start logged by its constructor or
    // by either openWindow call is counted.
    test::ConsoleCapture console;
    MainWindowOpener scene(state);
    std::unique_ptr<BrimwellMainWindow> first(scene.openWindow());
    std::unique_ptr<BrimwellMainWindow> second(scene.openWindow());
    QTest::qWait(50);
    EXPECT_TRUE(state.hasStartedLibrarySession);
    EXPECT_EQ(console.linesContaining("library session started").size(), 1) << console.lines().join("\n").toStdString();
    // Compares addresses, not contents: both windows must refer to the very same state object.
    EXPECT_EQ(&first->mainView()->appState(), &second->mainView()->appState());
    first->close();
    second->close();
}
