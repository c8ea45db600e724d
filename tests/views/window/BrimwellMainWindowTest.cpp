/*
 * Drives the application's main window with key presses and state changes, and checks that they
 * reach the right part of it: the search field, the model grid, the options panel, the editors or
 * a sheet. MainWindowFixture holds the state and the window built over it. A test opens something
 * through the state, a menu item or a key, waits for it, then reads the result from the state or
 * the widgets. The waits are needed because focus, new windows and web pages arrive only as events
 * are handled. The last test reads the screen itself.
 */
#include "views/ViewFixtures.h"

#include "support/RecordingDialogs.h"
#include "support/WidgetGrab.h"
#include "views/browser/BrowserControlsView.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/editors/DescriptionHTMLView.h"
#include "views/editors/DescriptionWindowPresenter.h"
#include "views/editors/MetadataEditorPanelView.h"
#include "views/editors/MetadataTextField.h"
#include "views/editors/richtext/TiptapMetadataEditorController.h"
#include "views/editors/richtext/TiptapMetadataEditorView.h"
#include "views/options/OptionsPanelView.h"
#include "views/window/BrimwellCommands.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/MainWindowView.h"
#include "views/window/SheetPresenter.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace brimwell;

namespace {

// The application's real window over a controller holding six models.
struct MainWindowFixture {
    MainWindowFixture()
    {
        // The state is filled before the window is built over it, so the window starts with the
        // six models and no onboarding.
        state.localConnectorOptions.port = 0;
        state.setIsOnboardingVisible(false);
        state.setModels(test::sampleModels(6));
        window = std::make_unique<BrimwellMainWindow>(state);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~MainWindowFixture()
    {
        // The destructor's body runs before the members are destroyed, so the window still exists
        // and can be pictured as the failed test left it.
        if (::testing::Test::HasFailure()) {
            test::grabWidgetToPng(window.get(), "main-window-keys-failure");
        }
    }

    // A real key press on a widget of the window, with the focus there first.
    // Other test programs share the X server and can take its focus at any
    // moment, so the application is told which window is active right before.
    void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // Activates the window that holds the widget, which need not be the main window: the
        // sheets are dialogs of their own.
        QApplication::setActiveWindow(widget->window());
        if (!widget->hasFocus()) {
            widget->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([widget] { return widget->hasFocus(); }, 5000));
        }
        QTest::keyClick(widget, key, modifiers);
    }
    MainWindowView* view() const { return window->mainView(); }
    ModelGridView* grid() const { return view()->modelBrowser()->grid(); }
    QLineEdit* search() const { return view()->browserControls()->searchField(); }

    // Declared before the window so that it is destroyed after it; the window works on this state
    // until its end.
    AppState state;
    std::unique_ptr<BrimwellMainWindow> window;
};

// Only the model is set; the other fields keep their defaults.
MetadataEditorState editorFor(const ModelItem& model)
{
    MetadataEditorState editor;
    editor.model = model;
    return editor;
}

} // namespace

TEST(BrimwellMainWindow, CtrlFFindsAndDeleteDeletesOnlyOutsideTextFields)
{
    // Declared before the fixture, so it is in place before the window is built and until after
    // the window is gone.
    test::RecordingDialogs dialogs;
    dialogs.alertAnswers = {1, 1}; // Cancel: the test deletes nothing
    MainWindowFixture f;
    f.state.selectModel(f.state.models().at(1));
    f.search()->setText(QStringLiteral("bracket"));

    // Ctrl+F from the grid puts the cursor in the search field, ready to type over.
    f.press(f.grid(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&f] { return f.search()->hasFocus(); }, 5000));
    EXPECT_EQ(f.search()->selectedText(), QStringLiteral("bracket"));

    // In the search field Delete edits the text and deletes no model.
    f.search()->setCursorPosition(0);
    f.press(f.search(), Qt::Key_Delete);
    EXPECT_EQ(f.search()->text(), QStringLiteral("racket"));
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    // In the grid it asks the same confirmation as the menu's Delete Model.
    f.search()->clear();
    f.state.selectModel(f.state.models().at(1));
    f.press(f.grid(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts.first().message, QStringLiteral("Delete Model"));
    f.window->commands()->action(QStringLiteral("Delete Model"))->trigger();
    ASSERT_EQ(dialogs.alerts.size(), 2);
    // The same informative text from the key and from the menu shows that both ask the same
    // question about the same model.
    EXPECT_EQ(dialogs.alerts.at(1).informativeText, dialogs.alerts.at(0).informativeText);
    EXPECT_EQ(f.state.models().size(), 6);
}

TEST(BrimwellMainWindow, EscapeClosesNeitherTheOptionsPanelNorTheEditors)
{
    MainWindowFixture f;
    const ModelItem model = f.state.models().first();
    // Filled in by hand, with a count that matches the two ids, because the editor is opened
    // through the state and not through a command.
    BatchMetadataEditorState batch;
    batch.title = QStringLiteral("2 models");
    batch.modelIDs = {model.id, f.state.models().at(1).id};
    batch.targetCount = 2;

    // With no panel open Escape stays with the focused control.
    f.search()->setText(QStringLiteral("gear"));
    f.press(f.search(), Qt::Key_Escape);
    EXPECT_EQ(f.search()->text(), QStringLiteral("gear"));

    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<bool()> isOpen;
    };
    // The cases run in this order and none is closed again by the loop: the options panel and the
    // metadata editor opened here are used further down.
    const Case cases[] = {
        {"options", [&f] { f.state.setIsOptionsPanelOpen(true); }, [&f] { return f.state.isOptionsPanelOpen(); }},
        {"batch editor", [&] { f.state.setBatchMetadataEditor(batch); },
         [&f] { return f.state.batchMetadataEditor().has_value(); }},
        {"metadata editor", [&] { f.state.setMetadataEditor(editorFor(model)); },
         [&f] { return f.state.metadataEditor().has_value(); }},
    };
    for (const Case& c : cases) {
        c.open();
        // Brings the panel to its final place first, so the key press does not fall in the middle
        // of an animation.
        f.view()->finishAnimations();
        ASSERT_TRUE(c.isOpen()) << c.name;
        f.press(f.grid(), Qt::Key_Escape);
        // Lets events queued by the key press run, so a panel that closes a moment later would be
        // noticed by the next check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.isOpen()) << c.name;
    }

    // A drop-down in the options panel: Escape closes the list, not the panel.
    ASSERT_NE(f.view()->optionsPanel(), nullptr);
    // Takes the first drop-down that is visible, since hidden ones may belong to parts of the
    // panel that are not shown.
    QComboBox* menu = nullptr;
    for (QComboBox* candidate : f.view()->optionsPanel()->findChildren<QComboBox*>()) {
        if (!menu && candidate->isVisible()) {
            menu = candidate;
        }
    }
    ASSERT_NE(menu, nullptr);
    menu->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->view()->isVisible(); }, 5000));
    // The open list is a popup window of its own, so the key goes straight to its view rather than
    // through press().
    QTest::keyClick(menu->view(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([menu] { return !menu->view()->isVisible(); }, 5000));
    EXPECT_TRUE(f.state.isOptionsPanelOpen());
    f.state.closeOptionsPanel();
    // With the options panel and the batch editor gone, the metadata editor is the one left for
    // the checks below.
    f.state.setBatchMetadataEditor(std::nullopt);
    f.view()->finishAnimations();

    // What was typed in the editor stays: in a field and in the description.
    auto* editor = f.window->findChild<MetadataEditorPanelView*>();
    ASSERT_NE(editor, nullptr);
    QLineEdit* title = editor->field(QStringLiteral("Title"))->lineEdit();
    ASSERT_NE(title, nullptr);
    title->setText(QStringLiteral("Renamed"));
    f.press(title, Qt::Key_Escape);
    ASSERT_TRUE(f.state.metadataEditor().has_value());
    EXPECT_EQ(title->text(), QStringLiteral("Renamed"));
    // The description is edited in a web page that has to load first, hence the wait of up to a
    // minute.
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->editorController()->isReady(); }, 60000));
    QWebEngineView* web = editor->editorView()->webView();
    QWidget* page = web->focusProxy() ? web->focusProxy() : web;
    f.press(page, Qt::Key_Escape);
    // Nothing is expected to happen, so there is no condition to wait for. The fixed pause gives
    // the page time to handle the key and a wrongly closed editor time to show.
    QTest::qWait(300);
    EXPECT_TRUE(f.state.metadataEditor().has_value());
    // The same pointer as before means that the panel was not closed and built anew in between.
    EXPECT_EQ(f.window->findChild<MetadataEditorPanelView*>(), editor);
    f.state.setMetadataEditor(std::nullopt);
}

TEST(BrimwellMainWindow, EscapeClosesTheSheets)
{
    MainWindowFixture f;
    const ModelItem model = f.state.models().at(5);
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<bool()> isOpen;
        // Only the presenter is stored here. Its dialog is fetched after open() has set the sheet
        // in the state, and has to exist by the time that call returns.
        SheetPresenter* presenter;
    };
    const Case cases[] = {
        {"archive contents", [&] { f.state.setArchiveContentsSheet(ArchiveContentsSheet{QUuid::createUuid(), model, {}}); },
         [&f] { return f.state.archiveContentsSheet().has_value(); }, f.view()->archiveContentsSheet()},
        {"related files", [&] { f.state.setRelatedFilesSheet(RelatedFilesSheet{QUuid::createUuid(), model, {}}); },
         [&f] { return f.state.relatedFilesSheet().has_value(); }, f.view()->relatedFilesSheet()},
        {"detected programs", [&] { f.state.setDetectedProgramsSheet(DetectedMacProgramsSheet{}); },
         [&f] { return f.state.detectedProgramsSheet().has_value(); }, f.view()->detectedProgramsSheet()},
    };
    for (const Case& c : cases) {
        c.open();
        QDialog* dialog = c.presenter->dialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog)) << c.name;
        // A dialog without a focused child gets the key itself.
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        f.press(target, Qt::Key_Escape);
        // This reads the state, so hiding the dialog is not enough: Escape must also clear the
        // sheet that the state holds.
        EXPECT_TRUE(QTest::qWaitFor([&c] { return !c.isOpen(); }, 5000)) << c.name;
    }
}

TEST(BrimwellMainWindow, SendingWithNoSlicerSetShowsTheRequestOnTheOptionsCard)
{
    MainWindowFixture f;
    f.state.selectModel(f.state.models().first()); // an STL file
    // The shortcut of Send to Slicer. The test sets no slicer beforehand, so the command has to
    // ask for one.
    f.press(f.grid(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // The card opens on the controller's next turn.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return f.view()->optionsPanel() != nullptr; }, 5000));
    f.view()->finishAnimations();
    EXPECT_EQ(f.state.selectedOptionsSection(), OptionsSection::actions);
    const QString request = QStringLiteral("Configure your FDM slicer in Options.");
    ASSERT_EQ(f.state.statusText(), request);
    // Where the user looks: on the card, with nothing drawn over it.
    const auto shownUncovered = [&f, &request] {
        for (QLabel* label : f.window->findChildren<QLabel*>()) {
            // childAt returns the topmost child at a point. If another widget lies over the centre
            // of the label, it is returned instead and the comparison fails.
            if (label->isVisible() && label->text() == request
                && f.window->childAt(label->mapTo(f.window.get(), label->rect().center())) == label) {
                return f.view()->optionsPanel()->isAncestorOf(label);
            }
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(shownUncovered, 5000));
    test::grabWidgetToPng(f.window.get(), "options-configure-request");
}

TEST(BrimwellMainWindow, OpeningTheMetadataEditorKeepsTheNativeWindow)
{
    MainWindowFixture f;
    // Adding a web view to a window already on screen can make Qt recreate its native window,
    // which the user sees as a flicker. The id and the handle are taken before the editor exists,
    // to be compared afterwards.
    const WId native = f.window->winId();
    const QWindow* handle = f.window->windowHandle();

    f.state.setMetadataEditor(editorFor(f.state.models().first()));
    auto* editor = f.window->findChild<MetadataEditorPanelView*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->isVisible() && editor->editorController()->isReady(); },
                                60000));
    // Leaves time for a late recreation of the window to take place before the comparison.
    QTest::qWait(100);
    EXPECT_EQ(f.window->windowHandle(), handle) << "the window is not made again";
    EXPECT_EQ(f.window->winId(), native);
    EXPECT_TRUE(f.window->isVisible());
    f.state.setMetadataEditor(std::nullopt);
}

TEST(BrimwellMainWindow, TheFullDescriptionFromTheModelMenuShowsItsTextOnScreen)
{
    MainWindowFixture f;
    QList<ModelItem> models = f.state.models();
    QString words;
    // Twelve lines of text give the page far more strokes than the threshold used below asks for.
    for (int i = 0; i < 12; ++i) {
        words += QStringLiteral("<p>Print the gear flat on the bed, then press the axle in with care. Line %1.</p>").arg(i);
    }
    models[0].richDescription = QStringLiteral("<h1>Assembly</h1>") + words;
    f.state.setModels(models);
    f.state.selectModel(models.first());
    QAction* item = f.window->commands()->action(QStringLiteral("Full Description"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();

    QWidget* window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The description opens in a window of its own, not inside the main window, so it is
        // looked up among the top-level widgets by its title.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowTitle() == descriptionWindowTitle(models.first())) {
                window = top;
            }
        }
        return window != nullptr;
    }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* page = window->findChild<DescriptionHTMLView*>();
    ASSERT_NE(page, nullptr);
    // The check reads the screen, so a window lying on top would be measured instead of the page.
    window->raise();

    // What the screen shows where the page is: the text's strokes, not one
    // flat background. A grab of the widget would draw the page even where
    // the screen shows nothing.
    const auto strokesOnScreen = [&] {
        // The page's corner is converted to screen coordinates because the grab with window 0
        // takes its area from the whole screen.
        const QRect area(page->mapToGlobal(QPoint(0, 0)), page->size());
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage();
        // A pixel near the bottom right corner serves as the background colour, which relies on no
        // text reaching that corner.
        const QColor ground = shot.pixelColor(shot.width() - 4, shot.height() - 4);
        int strokes = 0;
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                // Adds one for each sampled pixel whose three colour differences sum to more than
                // 120. Black on white gives 3 x 255 = 765 and counts; a grey 30 steps away in each
                // channel gives 90 and does not. Only every second pixel in each direction is
                // looked at.
                strokes += std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                                   + std::abs(c.blue() - ground.blue()) > 120
                               ? 1
                               : 0;
            }
        }
        return strokes;
    };
    // The page loads and paints after its window is up, so the screen is grabbed again and again
    // until more than 400 samples differ, for at most 20 seconds.
    const bool shown = QTest::qWaitFor([&] { return strokesOnScreen() > 400; }, 20000);
    if (!shown) {
        // On failure the whole screen is kept, which also shows what may lie over the window. The
        // folder is made first because saving an image does not create it.
        QDir().mkpath(QStringLiteral(BRIMWELL_BINARY_DIR "/test-artifacts"));
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QStringLiteral(BRIMWELL_BINARY_DIR "/test-artifacts/description-window-screen.png"));
    }
    EXPECT_TRUE(shown) << "strokes on screen: " << strokesOnScreen();
    // Closing the window directly must also clear the sheet in the state, or the state would still
    // count the description as open.
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&f] { return !f.state.descriptionSheet().has_value(); }, 5000));
}
