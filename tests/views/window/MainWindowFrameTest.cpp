#include "app/state/AppState.h"
#include "services/library/AppSettings.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/MainWindowFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimwell;

TEST(MainWindowFrame, OnScreenNeedsAThirdOrTheFixedOverlap)
{
    const QList<QRectF> screens{QRectF(0, 0, 1920, 1080)};
    struct Case {
        QRectF frame;
        bool onScreen;
    };
    const Case cases[] = {
        {QRectF(100, 100, 1280, 820), true},
        {QRectF(1920 - 240, 1080 - 180, 1280, 820), true}, // exactly 240 by 180: enough
        {QRectF(1920 - 239, 1080 - 180, 1280, 820), false},
        {QRectF(-1280 + 240, 0, 1280, 820), true},
        {QRectF(3000, 3000, 1280, 820), false},
        {QRectF(1920 - 100, 0, 300, 300), true}, // a third of a small frame is enough
        {QRectF(1920 - 99, 0, 300, 300), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowFrameIsOnScreen(c.frame, screens), c.onScreen) << c.frame.x() << "," << c.frame.y();
    }
    EXPECT_TRUE(windowFrameIsOnScreen(QRectF(5000, 5000, 10, 10), {})) << "no screens at all";
    EXPECT_TRUE(windowFrameIsOnScreen(QRectF(1920 + 50, 0, 1280, 820), {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 2560, 1440)}));
}

TEST(MainWindowFrame, RestoredFrameIsClampedAndKeptOnScreen)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QRectF area(0, 0, 2560, 1400);
    const QList<QRectF> screens{area};
    struct Case {
        SavedWindowFrame saved;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{nan, inf, nan, nan}, std::nullopt},
        {{std::nullopt, std::nullopt, 1400, 900}, QRectF(580, 250, 1400, 900)},
        {{100, 50, 1400, 900}, QRectF(100, 50, 1400, 900)},
        {{100, 50, 5000, 900}, QRectF(100, 50, 2560, 900)},
        {{100, 50, 800, 300}, QRectF(100, 50, 1240, 720)},
        {{5000, 4000, 1400, 900}, QRectF(580, 250, 1400, 900)}, // on a monitor that is gone
        {{nan, 50, 1400, 900}, QRectF(580, 250, 1400, 900)},
        {{10, 20, std::nullopt, std::nullopt}, QRectF(10, 20, 1280, 820)},
        {{10, 20, nan, inf}, QRectF(10, 20, 1240, 720)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(restoredWindowFrame(c.saved, area, screens), c.expected)
            << c.saved.x.value_or(-1) << " " << c.saved.width.value_or(-1);
    }
    // A window that needs more than the content's least size (its menu bar on
    // top) is never restored smaller than that.
    EXPECT_EQ(restoredWindowFrame({100, 50, 800, 300}, area, screens, QSizeF(1240, 746)), QRectF(100, 50, 1240, 746));
    EXPECT_EQ(restoredWindowFrame({100, 50, 1400, 900}, area, screens, QSizeF(1240, 746)), QRectF(100, 50, 1400, 900));
    // The usable area itself is bounded: a huge screen still caps the width at 3200.
    EXPECT_EQ(restoredWindowFrame({0, 0, 9000, 9000}, QRectF(0, 0, 7680, 4320), {QRectF(0, 0, 7680, 4320)}),
              QRectF(0, 0, 3200, 2160));
}

TEST(MainWindowFrame, SavedOnCloseAndRestoredOnScreen)
{
    // Two frames that fit whatever screen the test runs on: between the
    // window's least size and the screen's usable area.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect first;
    QRect second;
    {
        AppState state;
        state.setIsOnboardingVisible(false);
        BrimwellMainWindow window(state);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QSize least = window.minimumSize();
        const QSize room = (screen.size() - least).expandedTo(QSize(0, 0));
        first = QRect(screen.topLeft() + QPoint(room.width() / 4, room.height() / 4), least + room / 2);
        second = QRect(screen.topLeft() + QPoint(room.width() / 8, room.height() / 8), least + room * 3 / 4);
        ASSERT_NE(first, second) << "the screen leaves no room to move the window";

        window.setGeometry(first);
        // Saved once the moves settle; a busy X server may deliver them late.
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.settings().mainWindowWidth() == first.width(); },
                                    MainWindowFrameCoordinator::saveDelayMs + 5000));
        EXPECT_EQ(state.settings().mainWindowWidth(), first.width());
        EXPECT_EQ(state.settings().mainWindowX(), first.x());
        window.setGeometry(second);
        window.close();
        EXPECT_EQ(state.settings().mainWindowWidth(), second.width()) << "closing saves at once";
        EXPECT_EQ(state.settings().mainWindowY(), second.y());
    }
    {
        // A new launch reads the same settings file and opens there.
        AppState state;
        EXPECT_EQ(state.settings().mainWindowWidth(), second.width());
        BrimwellMainWindow window(state);
        EXPECT_EQ(window.geometry(), second);
        // A frame saved on a monitor that is gone opens centred and visible.
        state.settings().setMainWindowX(screen.right() + 9000);
        state.settings().setMainWindowY(screen.top() - 7000);
        BrimwellMainWindow moved(state);
        EXPECT_TRUE(screen.intersects(moved.geometry()));
        EXPECT_EQ(moved.geometry().center().x(), screen.center().x());
    }
}
