/*
 * Drives the onboarding card with simulated mouse clicks and typing, then checks the widgets, the
 * settings file on disk and the AppState behind them. The page tests build an OnboardingView
 * straight on an AppState through one fixture, while the later ones go through the main window or
 * call AppState directly. Settings files and model folders are prepared before the AppState is
 * built, and answers for file panels are queued before the click that opens the panel. A recurring
 * rule under test is that choices made during setup are saved immediately, but the library session
 * starts only once setup is finished.
 */
#include "views/OptionsFixtures.h"

#include "app/state/SessionFixtures.h"
#include "app/state/AppState.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"
#include "support/WidgetGrab.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/MainWindowOpener.h"
#include "views/style/DarkAppearance.h"
#include "views/style/ElidedLabel.h"
#include "views/window/MainWindowView.h"
#include "views/style/PathLabel.h"
#include "views/options/ProductLinks.h"
#include "views/onboarding/OnboardingView.h"
#include "views/style/Palette.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

using namespace brimwell;
using namespace brimwell::test;

namespace {

struct OnboardingFixture {
    OnboardingFixture()
    {
        // Port 0 is the usual way to ask the system for any free port. It is set before the view
        // receives the state.
        state.localConnectorOptions.port = 0;
        view = std::make_unique<OnboardingView>(state);
        view->show();
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow. A failure here is recorded and the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void next() { QTest::mouseClick(view->forwardButton(), Qt::LeftButton); }
    void back() { QTest::mouseClick(view->backButton(), Qt::LeftButton); }
    // Walks forward only: an index at or below the current page clicks nothing. Do not ask for
    // more than 3, because on that page the same button finishes setup instead of moving on.
    void goTo(int index)
    {
        while (view->pageIndex() < index) {
            next();
        }
    }
    QWidget* page() const { return view->page(); }

    // Declared before the view so that it is destroyed after it; the view works on this state for
    // as long as it lives.
    AppState state;
    std::unique_ptr<OnboardingView> view;
};

} // namespace

TEST(Onboarding, AccentsAndSymbolTints)
{
    struct Case {
        int page;
        QColor first;
        QColor second;
    };
    // The walk has four steps, indexes 0 to 3, so 5 lies beyond the last one. It must still yield
    // a pair of accents, and not the pair of page 3.
    for (const Case& c : QList<Case>{{0, srgb(0.60, 0.49, 1.00), srgb(0.21, 0.66, 0.74)},
                                     {3, srgb(0.91, 0.48, 0.35), srgb(0.64, 0.78, 0.32)},
                                     {5, srgb(0.24, 0.70, 0.58), srgb(0.86, 0.64, 0.26)}}) {
        EXPECT_EQ(OnboardingView::pageAccents(c.page).first, c.first) << c.page;
        EXPECT_EQ(OnboardingView::pageAccents(c.page).second, c.second) << c.page;
    }
    // This colour equals none of the fixed tints below, so a symbol that falls back to the accent
    // cannot be mistaken for one with its own colour.
    const QColor accent = srgb(0.1, 0.2, 0.3);
    const QList<QPair<QString, QColor>> tints{
        {"folder", srgb(0.86, 0.64, 0.26)},           {"server.rack", srgb(0.86, 0.64, 0.26)},
        {"shippingbox", srgb(0.86, 0.64, 0.26)},      {"cube.transparent", srgb(0.22, 0.62, 0.72)},
        {"eye", srgb(0.22, 0.62, 0.72)},              {"safari", srgb(0.28, 0.58, 0.94)},
        {"iphone", srgb(0.28, 0.58, 0.94)},           {"rectangle.stack.badge.plus", srgb(0.81, 0.44, 0.86)},
        {"magnifyingglass", accent},                  {"Folder", accent},
    };
    // Symbols with a tint of their own ignore the accent passed in; the others return it
    // unchanged. "Folder" gets the accent while "folder" gets its fixed colour, so the match is
    // case sensitive.
    for (const auto& [symbol, colour] : tints) {
        EXPECT_EQ(OnboardingView::iconTint(symbol, accent), colour) << symbol.toStdString();
    }
    // Index 7 is past the last step and gets the same title as index 3.
    EXPECT_EQ(OnboardingView::pageTitle(7), "Choose background behaviour");
}

TEST(Onboarding, PagesAreWalkedWithBackAndNext)
{
    OnboardingFixture f;
    EXPECT_EQ(f.view->size(), QSize(820, 610));
    EXPECT_EQ(f.view->pageIndex(), 0);
    EXPECT_FALSE(f.view->backButton()->isEnabled());
    EXPECT_EQ(f.view->forwardButton()->text(), "Next");
    EXPECT_TRUE(visibleTexts(f.view.get()).contains("Step 1 of 4"));
    EXPECT_EQ(f.page()->findChild<QLabel*>("pageTitle")->text(), "What Brimwell does");
    // The card that takes the page's accent has it.
    for (QWidget* card : f.page()->findChildren<QWidget*>("featureCard")) {
        if (card->property("symbol").toString() == "magnifyingglass") {
            // This symbol has no fixed tint, so the card shows the first accent of page 0.
            EXPECT_EQ(card->property("tint").value<QColor>(), srgb(0.60, 0.49, 1.00));
        }
    }
    EXPECT_EQ(f.page()->findChildren<QWidget*>("featureCard").size(), 6);

    f.next();
    EXPECT_EQ(f.view->pageIndex(), 1);
    EXPECT_TRUE(f.view->backButton()->isEnabled());
    f.back();
    EXPECT_EQ(f.view->pageIndex(), 0);
    EXPECT_FALSE(f.view->backButton()->isEnabled());
    // The button is disabled on the first page, so this click must do nothing and the index must
    // not drop below 0.
    f.back();
    EXPECT_EQ(f.view->pageIndex(), 0);

    f.goTo(3);
    // The label counts from one while the index counts from zero: index 3 reads as step 4.
    EXPECT_TRUE(visibleTexts(f.view.get()).contains("Step 4 of 4"));
    EXPECT_EQ(f.view->forwardButton()->text(), "Finish Setup");
    EXPECT_EQ(f.view->primaryAccent(), srgb(0.91, 0.48, 0.35));
    EXPECT_EQ(f.page()->findChild<QLabel*>("pageTitle")->text(), "Choose background behaviour");
}

TEST(Onboarding, TheDisabledBackButtonsTextIsDimmed)
{
    // The card only ever shows in the application's dark scheme.
    applyDarkAppearance();
    OnboardingFixture f;
    QPushButton* back = f.view->backButton();
    // The button as the card draws it, over the card. The pixels its text
    // changes are told apart by drawing it once more without the text, so the
    // frame and the bevel weigh nothing.
    const auto buttonImage = [&] {
        // Changes of text or size reach the screen through queued events, so they are processed
        // before the picture is taken. Otherwise the grab could show the button as it was before.
        f.view->ensurePolished();
        QCoreApplication::processEvents();
        return f.view->grab(back->geometry()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // Returns the mean grey value of the pixels that differ between the two pictures. Two such
    // pixels with greys 100 and 140 give a sum of 240 and a result of 120. The button is left with
    // its text and free size restored, so this can be called again in another state.
    const auto textLightness = [&] {
        const QImage withText = buttonImage();
        // Held at its size: without its text the button would shrink.
        back->setFixedSize(back->size());
        back->setText(QString());
        const QImage without = buttonImage();
        back->setText(QStringLiteral("Back"));
        // Undoes setFixedSize, which sets both limits. Zero and QWIDGETSIZE_MAX are Qt's defaults
        // and let the layout size the button again.
        back->setMinimumSize(0, 0);
        back->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        double sum = 0;
        int count = 0;
        for (int y = 0; y < withText.height(); ++y) {
            for (int x = 0; x < withText.width(); ++x) {
                if (withText.pixel(x, y) != without.pixel(x, y)) {
                    sum += qGray(withText.pixel(x, y));
                    ++count;
                }
            }
        }
        // Guards the average: if hardly any pixel changed, the number would say nothing about the
        // text. With no changed pixel the result is 0, which avoids dividing by zero.
        EXPECT_GT(count, 20) << "the text draws";
        return count ? sum / count : 0.0;
    };
    ASSERT_FALSE(back->isEnabled());
    // Must be measured before the step to page 1, which enables the button.
    const double disabled = textLightness();
    test::grabWidgetToPng(f.view.get(), "onboarding-first-page");
    f.next();
    ASSERT_TRUE(back->isEnabled());
    const double enabled = textLightness();

    // Greys run from 0 to 255 and the card is dark, so dimmed text scores lower. An enabled mean
    // of 200 against a disabled one of 130 differs by 70 and passes.
    EXPECT_GT(enabled - disabled, 50) << "enabled " << enabled << ", disabled " << disabled;
}

TEST(Onboarding, CompanionLinksOpenTheirPagesAndStay)
{
    PathRecordingWorkspace workspace;
    OnboardingFixture f;
    f.next();
    const QList<QPair<QString, QUrl>> links{
        {"Chrome extension", ProductLinks::chromeExtension()},
        {"Edge extension", ProductLinks::edgeExtension()},
        {"Firefox extension", ProductLinks::firefoxExtension()},
        {"Learn about Brimwell Server", ProductLinks::brimwellServer()},
        {"Google Play", ProductLinks::androidCompanion()},
    };
    QStringList expected;
    for (const auto& [title, url] : links) {
        QPushButton* button = buttonTitled(f.page(), title);
        ASSERT_NE(button, nullptr) << title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        expected << url.toString();
        // Section -1 is the last part between dots, so a host such as "shop.some.example" gives
        // "example".
        EXPECT_EQ(url.host().section('.', -1), "example");
    }
    // Comparing whole lists checks the order as well, and that one click opens exactly one
    // address.
    EXPECT_EQ(workspace.calls, expected);
    EXPECT_EQ(f.view->pageIndex(), 1);
}

TEST(Onboarding, SetupPageWritesAtOnceAndDefersTheScan)
{
    // Written before the fixture builds its AppState, so the page shows the stored CNC path from
    // the start.
    writeSessionSettings({{"hasCompletedOnboarding", false}, {"cncProgramPath", "/opt/Carve.AppImage"}});
    RecordingDialogs dialogs;
    ConsoleCapture console;
    OnboardingFixture f;
    f.goTo(2);
    // Finds a row by the button carrying the label, then reads the path text under the same
    // parent. The page is fetched on every call, so this keeps working after a page change.
    auto pathText = [&](const QString& label) {
        return control<QPushButton>(f.page(), label)->parentWidget()->findChild<PathLabel*>("pathText")->text();
    };
    EXPECT_EQ(pathText("FDM slicer"), "Not set");
    EXPECT_EQ(pathText("CNC software"), "/opt/Carve.AppImage");

    const QString library = makeDirectory("Chosen");
    dialogs.openPanelAnswers << QStringList{library};
    QTest::mouseClick(control<QPushButton>(f.page(), "Current library"), Qt::LeftButton);
    // The setting may change only after the click has returned, so it is polled for up to five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state.settings().libraryFolderPath() == library; }, 5000));
    EXPECT_EQ(pathText("Current library"), library);
    EXPECT_EQ(f.state.statusText(), "Library folder updated");
    // Choosing a folder during setup saves it but must not start a scan yet.
    EXPECT_TRUE(console.linesContaining("scan started").isEmpty());

    typeInto(control<QLineEdit>(f.page(), "Server address"), "nas.local:5225");
    // The file is read right after typing, with no wait, so the edit has to be written
    // immediately.
    EXPECT_EQ(settingsFile()["remoteServerUrl"].toString(), "nas.local:5225");
    QTest::mouseClick(control<ToggleSwitch>(f.page(), "Connect to Brimwell Server"), Qt::LeftButton);
    EXPECT_TRUE(settingsFile()["useRemoteLibrary"].toBool());
    // Switching to the server changes where the library comes from, yet loading must still hold
    // off until setup ends.
    EXPECT_FALSE(f.state.isLoadingLibrary());

    // Leaving the page and coming back shows what was typed.
    f.back();
    f.next();
    EXPECT_EQ(control<QLineEdit>(f.page(), "Server address")->text(), "nas.local:5225");

    // A blank address is refused at once; the status line says so.
    typeInto(control<QLineEdit>(f.page(), "Server address"), " ");
    QTest::mouseClick(buttonTitled(f.page(), "Test server"), Qt::LeftButton);
    EXPECT_EQ(f.page()->findChild<ElidedLabel*>("serverStatus")->text(), "Enter a server address first");

    const QString resin = testHome() + "/Applications/Lychee.AppImage";
    dialogs.openPanelAnswers << QStringList{resin};
    // The test never creates this file; the chosen path is expected to be shown as given.
    QTest::mouseClick(control<QPushButton>(f.page(), "Resin slicer"), Qt::LeftButton);
    EXPECT_EQ(dialogs.openPanels.last().title, "Choose Resin Slicer");
    EXPECT_EQ(pathText("Resin slicer"), resin);
}

TEST(Onboarding, BackgroundPageSettings)
{
    OnboardingFixture f;
    f.goTo(3);
    auto* mode = control<QComboBox>(f.page(), "Default mode");
    EXPECT_EQ(comboTitles(mode), (QStringList{"FDM", "Resin"}));
    choose(mode, "Resin");
    EXPECT_EQ(settingsFile()["defaultSlicerMode"].toString(), "Resin");
    for (const char* title : {"Start at login", "Scan on startup", "Generate thumbnails for imported model files",
                                 "Send ZIP archives directly to OrcaSlicer", "Diagnostic mode", "Watch library folder"}) {
        ToggleSwitch* toggle = control<ToggleSwitch>(f.page(), QString::fromUtf8(title));
        ASSERT_NE(toggle, nullptr) << title;
        // The starting value is read instead of assumed, so the check holds whatever the default
        // of a setting is.
        const bool before = toggle->isChecked();
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(toggle->isChecked(), !before) << title;
    }
    const QJsonObject file = settingsFile();
    // The stored key differs from the label "Start at login". File and memory are compared with
    // each other because the value depends on the default that was flipped.
    EXPECT_EQ(file["startWithMacOS"].toBool(), f.state.settings().startWithMacOS());
    EXPECT_EQ(file["watchLibraryFolder"].toBool(), f.state.settings().watchLibraryFolder());
    EXPECT_TRUE(visibleTexts(f.page()).contains("Open Brimwell automatically when you log in to this computer."));
}

TEST(Onboarding, FirstLaunchFromTheFirstPageToTheLoadedLibrary)
{
    const QString library = makeDirectory("First Library");
    writeFile(library + "/Gear.stl", stlModel("gear"));
    // With no settings file the AppState starts as on a first launch, with onboarding visible.
    QFile::remove(sessionSettingsPath());
    RecordingDialogs dialogs;
    ConsoleCapture console;
    OnboardingFixture f;
    ASSERT_TRUE(f.state.isOnboardingVisible());
    // Asking for the session while onboarding is visible must complete without starting it.
    waitForTask(f.state.startLibrarySession());
    EXPECT_FALSE(f.state.hasStartedLibrarySession);

    f.goTo(2);
    dialogs.openPanelAnswers << QStringList{library};
    QTest::mouseClick(control<QPushButton>(f.page(), "Current library"), Qt::LeftButton);
    f.next();
    // The click above moved to the last page, so this one presses "Finish Setup".
    QTest::mouseClick(f.view->forwardButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.state.isOnboardingVisible(); }, 2000));
    EXPECT_TRUE(settingsFile()["hasCompletedOnboarding"].toBool());
    // Both conditions are needed, as a model may be listed while loading is still going on. The
    // captured console lines are printed if the wait runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state.models().size() == 1 && !f.state.isLoadingLibrary(); }, 20000))
        << console.lines().join("\n").toStdString();
    EXPECT_EQ(f.state.models().first().title, "Gear");
    EXPECT_TRUE(f.state.hasStartedLibrarySession);
}

TEST(Onboarding, FirstLaunchInTheMainWindowEndsWithTheLibraryLoaded)
{
    const QString library = makeDirectory("Window Library");
    writeFile(library + "/Bracket.stl", stlModel("bracket"));
    QFile::remove(sessionSettingsPath());
    RecordingDialogs dialogs;
    AppState state;
    state.localConnectorOptions.port = 0;
    MainWindowOpener scene(state);
    // The unique_ptr takes over the opened window. Being declared last, it is destroyed before the
    // opener and the state it relies on.
    std::unique_ptr<BrimwellMainWindow> window(scene.openWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // The session waits behind the onboarding card.
    auto* onboarding = qobject_cast<OnboardingView*>(window->mainView()->onboarding());
    ASSERT_NE(onboarding, nullptr);
    EXPECT_TRUE(onboarding->isVisible());
    // Gives the event loop time to start the session wrongly; checking at once could pass just
    // because nothing had run yet.
    QTest::qWait(200);
    EXPECT_FALSE(state.hasStartedLibrarySession);

    while (onboarding->pageIndex() < 2) {
        QTest::mouseClick(onboarding->forwardButton(), Qt::LeftButton);
    }
    dialogs.openPanelAnswers << QStringList{library};
    QTest::mouseClick(control<QPushButton>(onboarding->page(), "Current library"), Qt::LeftButton);
    QTest::mouseClick(onboarding->forwardButton(), Qt::LeftButton);
    // Stops the test if this is not the last page, since the next click would then only turn a
    // page.
    ASSERT_EQ(onboarding->forwardButton()->text(), "Finish Setup");
    QTest::mouseClick(onboarding->forwardButton(), Qt::LeftButton);

    // The main window gives up the card once setup is done, so the local onboarding pointer must
    // not be used after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->mainView()->onboarding() == nullptr; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.models().size() == 1 && !state.isLoadingLibrary(); }, 20000));
    EXPECT_EQ(state.models().first().title, "Bracket");
    EXPECT_TRUE(settingsFile()["hasCompletedOnboarding"].toBool());
}

TEST(Onboarding, AFreshHomeKeepsTheDefaultLibraryAndImportsIntoIt)
{
    // Nothing of the library exists yet, not even the Documents folder.
    QFile::remove(sessionSettingsPath());
    QDir(testHome() + "/Documents").removeRecursively();
    const QString library = testHome() + "/Documents/Brimwell";
    const QString download = makeDirectory("Downloads") + "/Bracket.stl";
    writeFile(download, stlModel("bracket"));
    RecordingDialogs dialogs;
    ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    // The default path is reported although neither the folder nor its parent exists.
    ASSERT_EQ(state.libraryRootPath(), library);
    MainWindowOpener scene(state);
    std::unique_ptr<BrimwellMainWindow> window(scene.openWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // Through every page with the offered folder kept, in this desktop's words.
    auto* onboarding = qobject_cast<OnboardingView*>(window->mainView()->onboarding());
    ASSERT_NE(onboarding, nullptr);
    const QString firstPage = visibleTexts(onboarding->page()).join("\n");
    EXPECT_TRUE(firstPage.contains("Right-click a model to add it to a collection.")) << firstPage.toStdString();
    EXPECT_FALSE(firstPage.contains("Control-click")) << "Ctrl-click selects several models here";
    while (onboarding->forwardButton()->text() != "Finish Setup") {
        QTest::mouseClick(onboarding->forwardButton(), Qt::LeftButton);
    }
    QTest::mouseClick(onboarding->forwardButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->mainView()->onboarding() == nullptr; }, 2000));
    // An empty library has no model to wait for, and "not loading" is already true before the
    // session begins. The started flag tells "finished" from "not begun".
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.hasStartedLibrarySession && !state.isLoadingLibrary(); }, 20000));
    EXPECT_TRUE(QFileInfo(library).isDir());

    dialogs.openPanelAnswers << QStringList{download};
    state.importFiles();
    // The import goes on after the call returns, so the result is awaited. The status text and
    // console lines explain a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.models().size() == 1 && !state.isLoadingLibrary(); }, 20000))
        << state.statusText().toStdString() << "\n" << console.lines().join("\n").toStdString();
    EXPECT_EQ(state.models().first().title, "Bracket");
    // The imported file has to end up in the library folder under its own name.
    EXPECT_TRUE(QFileInfo::exists(library + "/Bracket.stl"));
    EXPECT_FALSE(state.statusText().contains("not found")) << state.statusText().toStdString();
}

TEST(Onboarding, AChosenFolderIsMadeAndOneThatWentMissingIsNot)
{
    // A library on a disk that is not mounted now: setup shown again keeps it missing.
    const QString unmounted = testTempFolder() + "/media/Disk/Library";
    writeSessionSettings({{"libraryFolderPath", unmounted}});
    RecordingDialogs dialogs;
    {
        // The inner scope ends this state before the second one is created, so the two never run
        // side by side.
        AppState state;
        state.localConnectorOptions.port = 0;
        state.reopenOnboarding();
        state.completeOnboarding();
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.hasStartedLibrarySession && !state.isLoadingLibrary(); }, 20000));
        // Looks at the parent of the library folder, so a half-made path would be noticed as well.
        EXPECT_FALSE(QFileInfo::exists(testTempFolder() + "/media/Disk")) << state.statusText().toStdString();
    }

    // A folder chosen (or typed into the panel) that does not exist yet is made.
    const QString chosen = testTempFolder() + "/New Shelf/Models";
    AppState state;
    state.localConnectorOptions.port = 0;
    dialogs.openPanelAnswers << QStringList{chosen};
    waitForTask(state.chooseLibraryFolder());
    EXPECT_TRUE(QFileInfo(chosen).isDir());
    EXPECT_EQ(state.libraryRootPath(), chosen);
    // No call here starts the session by name; once a folder is chosen outside setup, it has to be
    // running and done loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.hasStartedLibrarySession && !state.isLoadingLibrary(); }, 20000));
    EXPECT_FALSE(state.statusText().contains("not found")) << state.statusText().toStdString();
}
