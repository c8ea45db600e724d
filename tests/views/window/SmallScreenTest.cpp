// The main window on screens smaller than its least size: it fits, the
// status line stays in sight and the details column scrolls.

#include "views/ViewFixtures.h"

#include "support/WidgetGrab.h"
#include "views/browser/ModelBrowserView.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/MainWindowFrame.h"
#include "views/window/MainWindowView.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

constexpr QSize smallScreen(1240, 720);
constexpr char childMark[] = "BRIMWELL_TEST_ON_SMALL_SCREEN";

bool isOnSmallScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->geometry().size() == smallScreen;
}

// Runs the current test again in a program of its own under an X server of
// its own whose only screen is 1240 by 720; says whether it passed there.
void runOnSmallScreen()
{
    ASSERT_FALSE(qEnvironmentVariableIsSet(childMark)) << "the small screen did not come up";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childMark), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"),
                       QStringLiteral("-screen 0 %1x%2x24").arg(smallScreen.width()).arg(smallScreen.height()),
                       QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(child.waitForFinished(180000)) << "the run on the small screen did not end";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

TEST(SmallScreen, TheLeastWindowSizeNeverExceedsTheScreen)
{
    const QSize wanted(1240, 739); // the content's least size and the menu bar
    const struct {
        QRect available;
        QMargins frame;
        QSize least;
    } cases[] = {
        {QRect(0, 0, 1920, 1050), {}, wanted},                       // room to spare: as wanted
        {QRect(0, 0, 1240, 720), {}, QSize(1240, 720)},              // a 1240x720 screen
        {QRect(0, 0, 1240, 720), QMargins(0, 25, 0, 0), QSize(1240, 695)}, // with a title bar
        {QRect(0, 32, 1366, 736), QMargins(1, 25, 1, 1), QSize(1240, 710)}, // a laptop with a desktop panel
        {QRect(0, 0, 1024, 600), QMargins(2, 2, 2, 2), QSize(1020, 596)},
        {QRect(), {}, wanted}, // no screen known
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowMinimumOnScreen(wanted, c.available, c.frame), c.least)
            << c.available.width() << "x" << c.available.height();
    }
    // A frame saved on a large screen opens within a small one.
    const QRectF small(0, 0, 1240, 697);
    EXPECT_EQ(restoredWindowFrame({0, 0, 1400, 900}, small, {small}, QSizeF(1240, 739)), QRectF(0, 0, 1240, 697));
}

TEST(SmallScreen, OnA1240By720ScreenTheStatusLineAndTheDetailsStayInSight)
{
    if (!isOnSmallScreen()) {
        runOnSmallScreen();
        return;
    }
    AppState state;
    state.localConnectorOptions.port = 0;
    state.setIsOnboardingVisible(false);
    state.setModels(test::sampleModels(6));
    state.selectModel(state.models().first());
    state.setStatusText(QStringLiteral("No application can open Model 01.stl"));
    BrimwellMainWindow window(state);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);

    const QRect available = window.screen()->availableGeometry();
    EXPECT_LE(window.minimumSize().height(), available.height());
    EXPECT_LE(window.minimumSize().width(), available.width());
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().height() << " tall on " << available.height();

    auto* statusBar = window.findChild<QWidget*>(QStringLiteral("browserStatusBar"));
    ASSERT_NE(statusBar, nullptr);
    EXPECT_TRUE(statusBar->isVisible());
    EXPECT_TRUE(available.contains(globalRect(statusBar))) << globalRect(statusBar).bottom();
    EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(QRect(statusBar->mapTo(&window, QPoint(0, 0)), statusBar->size())));
    EXPECT_EQ(window.mainView()->modelBrowser()->statusLine(), "No application can open Model 01.stl");

    // The details keep their whole height and scroll within the window.
    auto* details = window.findChild<QScrollArea*>(QStringLiteral("detailsColumnScroll"));
    ASSERT_NE(details, nullptr);
    ASSERT_NE(details->widget(), nullptr);
    EXPECT_TRUE(available.contains(globalRect(details)));
    EXPECT_GE(details->widget()->height(), details->widget()->minimumSizeHint().height());
    if (::testing::Test::HasFailure()) {
        test::grabWidgetToPng(&window, "small-screen-window");
    }
}
