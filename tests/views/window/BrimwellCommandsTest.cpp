/*
 * Checks the menu bar commands: which items exist, their shortcuts, when they are enabled and what
 * they do. Two tests call the free rule functions for the slicer, favourites and archive review
 * directly. The others build a CommandsFixture, which ties the commands to a state, a shown window
 * and a recorder that logs the actions called. They change the state, press a key or trigger an
 * item, then read the item, the state or the recorder's list. The last test opens secondary
 * windows and checks which shortcuts typed there still reach the main window's commands.
 */
#include "views/ViewFixtures.h"

#include "preview/FilamentPreviewDocument.h"
#include "preview/MeshPreviewTheme.h"
#include "preview/ModelPreviewer.h"
#include "preview/QuickLookPreviewer.h"
#include "support/TestEnvironment.h"
#include "views/editors/DescriptionWindowPresenter.h"
#include "views/window/BrimwellCommands.h"
#include "views/window/UpdateAvailableWindow.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include <functional>

#include <gtest/gtest.h>

using namespace brimwell;
using test::makeModel;

TEST(BrimwellCommands, SendToSlicerRule)
{
    // The file name stays "m.bin" for each case, so the expected answers can only come from the
    // type, the package flag and the relative path.
    auto model = [](const char* type, bool isPackage = false) {
        ModelItem m = makeModel("m");
        m.fileType = type;
        m.fileName = "m.bin";
        m.isPackage = isPackage;
        return m;
    };
    // Both entries keep isPackage true while their path points inside the archive, after the "::".
    // The flag that makes a whole zip sendable must therefore not make readme.txt sendable: an
    // entry is judged by its own type.
    ModelItem entryOfPack = model("txt", true);
    entryOfPack.relativePath = "Kits/pack.zip::readme.txt";
    ModelItem stlInPack = model("stl", true);
    stlInPack.relativePath = "Kits/pack.zip::part.stl";
    struct Case {
        const char* name;
        std::optional<ModelItem> selected;
        bool sendable;
    };
    // The two zip rows differ only in the package flag, so that flag alone decides for an archive.
    // "STEP" and ".step" must both count as step, which needs the type compared without regard to
    // case or a leading dot.
    const Case cases[] = {
        {"nothing selected", std::nullopt, false},
        {"step in capitals", model("STEP"), true},
        {"type with a leading dot", model(".step"), true},
        {"gcode", model("gcode"), true},
        {"model-pack archive", model("zip", true), true},
        {"archive that is no model pack", model("zip", false), false},
        {"other type", model("pdf"), false},
        {"entry of a pack, by its own type only", entryOfPack, false},
        {"sendable entry of a pack", stlInPack, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canSendModelToSlicer(c.selected), c.sendable) << c.name;
    }
}

TEST(BrimwellCommands, FavouritesTitleNamesWhatTheItemWillDo)
{
    const QList<ModelItem> two{makeModel("a"), makeModel("b")};
    // Makes a predicate that is true for the listed ids. The list is captured by value, because
    // the returned lambda outlives the call that made it.
    auto only = [](QStringList favourites) {
        return [favourites](const ModelItem& m) { return favourites.contains(m.id); };
    };
    // With no targets "all are favourites" would hold trivially, yet the title must be Add. Remove
    // needs at least one target and each of them a favourite: with only "a" marked out of a and b,
    // the title is still Add.
    EXPECT_EQ(favouritesCommandTitle({}, only({})), "Add to Favourites");
    EXPECT_EQ(favouritesCommandTitle(two, only({"a", "b"})), "Remove from Favourites");
    EXPECT_EQ(favouritesCommandTitle(two, only({"a"})), "Add to Favourites");
    // Both counts are above zero here, so only the first argument, the remote flag, can make the
    // answer false. In the last call the counts are 0 and 1, which shows that the second count is
    // enough by itself.
    EXPECT_FALSE(canReviewImportedArchives(true, 3, 2)) << "never for a remote library";
    EXPECT_FALSE(canReviewImportedArchives(false, 0, 0));
    EXPECT_TRUE(canReviewImportedArchives(false, 0, 1));
}

namespace {

// Members are destroyed in reverse order of declaration, so the state and the recorder outlive the
// window and its menu bar, which the commands are built on. Keep the state first when adding
// members.
struct CommandsFixture {
    CommandsFixture()
    {
        // Onboarding starts hidden so that a test can see "Show Onboarding" change it.
        state.setIsOnboardingVisible(false);
        // Tests rely on the positions in this list: index 0 is an STL model, index 1 has the id
        // m02 and index 5 is a zip package.
        QList<ModelItem> models = test::sampleModels(6);
        state.setModels(models);
        commands = new BrimwellCommands(state, recorder.actions(), window.menuBar());
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Shortcuts reach the active window. Other test programs share the X
    // server and can take its focus at any moment, so the display's focus is
    // never asked for: the application is told which window is active right
    // before each key press.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QApplication::setActiveWindow(&window);
        // A failed ASSERT returns from press() only. The key is then not sent, but the calling
        // test carries on with its next line.
        ASSERT_TRUE(window.isActiveWindow());
        QTest::keyClick(&window, key, modifiers);
    }
    // Finds an item by the title it has now. Some titles change with the state, so a successful
    // lookup is itself a check that the item reads as expected. A miss records a failure and
    // returns null without ending the test, so a caller that needs the item must check it, as the
    // shortcut loop does.
    QAction* item(const QString& title)
    {
        QAction* found = commands->action(title);
        EXPECT_NE(found, nullptr) << title.toStdString();
        return found;
    }

    AppState state;
    test::ActionRecorder recorder;
    QMainWindow window;
    BrimwellCommands* commands = nullptr;
};

} // namespace

TEST(BrimwellCommands, MenusItemsAndShortcuts)
{
    CommandsFixture fixture;
    QStringList menus;
    for (QMenu* menu : fixture.commands->menus()) {
        menus.append(menu->title());
    }
    // The titles include the "&" that marks the mnemonic letter. The order matters too: further
    // down the Model menu is fetched by its position, 3.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Library", "&Model", "&View", "&Help"}));
    // Titles are those of the fixture's starting state: nothing is a favourite, the sidebar is
    // shown and the options panel is closed. Hence "Add to Favourites", "Hide Sidebar" and "Show
    // Options" rather than their opposites.
    const QList<std::pair<QString, QString>> shortcuts{
        {"Options...", "Ctrl+,"},           {"Find", "Ctrl+F"},            {"Import Files...", "Ctrl+I"},
        {"Import Folder...", "Ctrl+Alt+I"},
        {"Refresh Library", "Ctrl+R"},      {"Open", "Ctrl+O"},            {"Add to Favourites", "Ctrl+Shift+F"},
        {"Send to Slicer", "Ctrl+Shift+S"}, {"Edit Metadata", "Ctrl+Alt+E"}, {"Delete Model", "Ctrl+Del"},
        {"Hide Sidebar", "Ctrl+Alt+S"},    {"Show Options", "Ctrl+Alt+0"}, {"Preview", ""},
        {"Choose Library Folder...", ""},   {"Show Onboarding", ""},       {"Check for Updates...", ""},
    };
    for (const auto& [title, keys] : shortcuts) {
        QAction* action = fixture.item(title);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), QKeySequence(keys)) << title.toStdString();
    }
    // Read now, before a model is selected below, and compared at the end of the test. Separators
    // are recorded as "--" so that the grouping is checked along with the order.
    QStringList modelItems;
    for (QAction* action : fixture.commands->menus().at(3)->actions()) {
        modelItems.append(action->isSeparator() ? "--" : action->text());
    }
    // Items whose action the controller does not have yet stay disabled.
    QMenuBar bare;
    // This second set of commands shares the fixture's state but gets a default BrowserActions.
    // Refresh Library and Add to Favourites must stay enabled, so they may not depend on a handler
    // from it.
    BrimwellCommands without(fixture.state, BrowserActions{}, &bare);
    // With a model selected, a missing selection cannot be the reason that Preview is disabled.
    fixture.state.selectModel(fixture.state.models().first());
    EXPECT_FALSE(without.action("Preview")->isEnabled());
    EXPECT_FALSE(without.action("Import Files...")->isEnabled());
    EXPECT_TRUE(without.action("Refresh Library")->isEnabled());
    EXPECT_TRUE(without.action("Add to Favourites")->isEnabled());
    EXPECT_EQ(modelItems, (QStringList{"Preview", "Open", "Open Archive", "Show in File Manager", "Add to Favourites", "--",
                                       "Send to Slicer", "Edit Metadata", "Batch Metadata", "Full Description", "--",
                                       "Delete Model"}));
}

TEST(BrimwellCommands, ShortcutsAreUniqueAndLeaveTheSuperKeyToTheDesktop)
{
    CommandsFixture fixture;
    // Remembers which item first used each shortcut, so that a clash can name both items in its
    // message.
    QHash<QKeySequence, QString> owners;
    for (QMenu* menu : fixture.commands->menus()) {
        for (QAction* action : menu->actions()) {
            const QKeySequence keys = action->shortcut();
            // Separators and items without a shortcut all have the same empty sequence and would
            // be reported as sharing it.
            if (keys.isEmpty()) {
                continue;
            }
            // Qt reports the Super key as MetaModifier on Linux desktops.
            EXPECT_FALSE(keys[0].keyboardModifiers() & Qt::MetaModifier) << action->text().toStdString();
            EXPECT_FALSE(owners.contains(keys)) << action->text().toStdString() << " shares "
                                                << keys.toString().toStdString() << " with "
                                                << owners.value(keys).toStdString();
            owners.insert(keys, action->text());
        }
    }
}

TEST(BrimwellCommands, ModelItemsFollowTheSelectedModel)
{
    CommandsFixture fixture;
    const QStringList modelItems{"Preview",       "Open",           "Open Archive",     "Show in File Manager", "Add to Favourites",
                                 "Send to Slicer", "Edit Metadata", "Batch Metadata", "Full Description", "Delete Model"};
    for (const QString& title : modelItems) {
        EXPECT_FALSE(fixture.item(title)->isEnabled()) << title.toStdString() << " with no selected model";
    }
    const QList<ModelItem> models = fixture.state.models();
    fixture.state.selectModel(models.at(0)); // stl
    for (const QString& title : modelItems) {
        // The expected value comes from the title: true for each item but "Open Archive", since an
        // STL model is no archive.
        EXPECT_EQ(fixture.item(title)->isEnabled(), title != "Open Archive") << title.toStdString();
    }
    fixture.state.selectModel(models.at(5)); // zip package
    EXPECT_TRUE(fixture.item("Open Archive")->isEnabled());

    // Actions on the selected model get the model of the moment they are chosen.
    fixture.state.selectModel(models.at(1));
    fixture.press(Qt::Key_O, Qt::ControlModifier);
    fixture.item("Full Description")->trigger();
    fixture.item("Batch Metadata")->trigger();
    // The selection went from index 0 to 5 and then to 1. An item that had kept an earlier model
    // would log an id other than m02. The batch call is logged without an id.
    EXPECT_EQ(fixture.recorder.calls,
              (QStringList{"openModelInDefaultApplication m02", "showDescription m02", "editSelectedMetadata"}));

    // The favourites item reads what it will do, and does it for the action targets.
    fixture.item("Add to Favourites")->trigger();
    EXPECT_TRUE(fixture.state.isFavourite(models.at(1)));
    EXPECT_NE(fixture.item("Remove from Favourites"), nullptr);
    // The same shortcut has to work while the item reads "Remove from Favourites"; it undoes the
    // trigger above and brings the first title back.
    fixture.press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(fixture.state.isFavourite(models.at(1)));
    EXPECT_NE(fixture.item("Add to Favourites"), nullptr);
}

TEST(BrimwellCommands, ViewAndPanelItemsToggleTheirPanels)
{
    CommandsFixture fixture;
    AppState& state = fixture.state;
    fixture.press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(state.isSidebarCollapsed());
    EXPECT_NE(fixture.item("Show Sidebar"), nullptr);
    fixture.commands->action("Show Sidebar")->trigger();
    EXPECT_FALSE(state.isSidebarCollapsed());

    // "Options..." and Show/Hide Options both toggle the one panel.
    fixture.item("Options...")->trigger();
    EXPECT_TRUE(state.isOptionsPanelOpen());
    EXPECT_NE(fixture.item("Hide Options"), nullptr);
    fixture.item("Options...")->trigger();
    EXPECT_FALSE(state.isOptionsPanelOpen());
    fixture.item("Show Options")->trigger();
    EXPECT_TRUE(state.isOptionsPanelOpen());

    // The options panel is still open from the step above, so this also shows that opening the
    // onboarding closes it.
    fixture.item("Show Onboarding")->trigger();
    EXPECT_FALSE(state.isOptionsPanelOpen());
    EXPECT_TRUE(state.isOnboardingVisible());

    // Without a feed the updater cannot check.
    EXPECT_FALSE(fixture.item("Check for Updates...")->isEnabled());
}

TEST(BrimwellCommands, ReviewIsNeverOfferedForARemoteLibrary)
{
    CommandsFixture fixture;
    AppState& state = fixture.state;
    // This is a copy of the state's list. Marking a model in it has no effect on the menu until
    // setModels hands the list back.
    QList<ModelItem> models = state.models();
    models[0].archiveReviewStatus = "NeedsReview";
    state.setModels(models);
    EXPECT_TRUE(fixture.item("Review Imported Archives")->isEnabled());
    fixture.item("Review Imported Archives")->trigger();
    EXPECT_EQ(fixture.recorder.calls, QStringList{"reviewImports"});

    state.settings().setRemoteServerUrl("127.0.0.1:9");
    state.settings().setUseRemoteLibrary(true);
    // The model still needs review and the list was not set again, so the item has to follow the
    // change of settings by itself.
    EXPECT_FALSE(fixture.item("Review Imported Archives")->isEnabled());
}

namespace {

// The widget a user types into in `window`: a web page's own widget once it
// has one, else whatever holds the window's focus.
QWidget* typingTarget(QWidget* window)
{
    // The page's own input widget appears only some time after the view is made, hence the long
    // wait. If it never comes, the failure is recorded and the view itself is returned, so the
    // caller still gets a widget.
    if (auto* page = window->findChild<QWebEngineView*>()) {
        EXPECT_TRUE(QTest::qWaitFor([page] { return page->focusProxy() != nullptr; }, 20000));
        return page->focusProxy() ? page->focusProxy() : page;
    }
    return window->focusWidget() ? window->focusWidget() : window;
}

} // namespace

// Quit belongs to the whole program: Ctrl+Q typed in any of its windows runs
// the main window's Quit, which closes every window. A command on the main
// window's selection (Ctrl+O opens the selected model) stays with that
// window.
TEST(BrimwellCommands, QuitAnswersInEveryWindowAndSelectionCommandsStayWithTheMainWindow)
{
    const QString folder = test::testTempFolder() + QStringLiteral("/windows");
    QDir().mkpath(folder);
    test::writeFile(folder + "/notes.txt", "Print with 0.2 mm layers\n");
    test::writeFile(folder + "/facet.stl", "solid facet\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\n"
                                           "vertex 0 10 0\nendloop\nendfacet\nendsolid facet\n");
    test::writeFile(folder + "/index.html", "<!doctype html><html><body><p>model</p></body></html>");
    const MeshPreviewTheme theme(QStringLiteral("LightBlueGrey"), {}, false);

    // One way to open a window, run inside the loop once a fixture exists. The state is passed in
    // because the description window is opened through it. The lambdas hold the folder and the
    // theme by reference, so both must outlive this array.
    struct Opened {
        const char* name;
        std::function<QWidget*(AppState&)> open;
    };
    const Opened windows[] = {
        {"the quick preview panel",
         [&](AppState&) -> QWidget* {
             QuickLookPreviewer::shared().show({folder + "/notes.txt"});
             return QuickLookPreviewer::shared().panel();
         }},
        {"the 3D preview window of an STL file",
         [&](AppState&) -> QWidget* {
             return ModelPreviewer::shared().openNativePreview(folder + "/facet.stl", "Facet", theme, nullptr).window;
         }},
        {"the preview runtime's window",
         [&](AppState&) -> QWidget* {
             // No part.3mf is written above: a plain widget takes the place of the renderer view,
             // so this case exercises the window and its shortcuts, not the loading of a model.
             FilamentPreviewDocument document;
             document.sourceURL = folder + "/part.3mf";
             document.title = QStringLiteral("Part");
             document.format = QStringLiteral("3MF");
             document.upAxis = QStringLiteral("Y");
             document.rendererView = new QWidget;
             document.rendererView->setFocusPolicy(Qt::StrongFocus);
             return ModelPreviewer::shared().openRuntimePreview(std::move(document), theme, nullptr);
         }},
        {"the web preview window",
         [&](AppState&) -> QWidget* {
             return ModelPreviewer::shared().openWebPreview(folder + "/index.html", "Page", theme, nullptr);
         }},
        {"the description window",
         [](AppState& state) -> QWidget* {
             ModelDescriptionSheet sheet;
             sheet.model = state.models().first();
             sheet.description = QStringLiteral("A boat.");
             state.setDescriptionSheet(sheet);
             // The presenter is found as a child of the state, so the loop has to create it with
             // that parent before it calls open.
             return state.findChild<DescriptionWindowPresenter*>()->window();
         }},
        {"the update window",
         [](AppState&) -> QWidget* {
             UpdateFeedItem item;
             item.displayVersion = QStringLiteral("2.0");
             item.notes = QStringLiteral("Faster previews.");
             auto* window = new UpdateAvailableWindow(item, QStringLiteral("1.0"));
             // The window deletes itself when closed, which is why the loop holds it in a QPointer
             // that turns null at that moment.
             window->setAttribute(Qt::WA_DeleteOnClose);
             window->show();
             return window;
         }},
    };
    for (const Opened& opened : windows) {
        SCOPED_TRACE(opened.name);
        // Quit closes the main window, so each case needs a new one. A new fixture also starts
        // with an empty list of recorded calls.
        CommandsFixture fixture;
        new DescriptionWindowPresenter(fixture.state, &fixture.state);
        // Without a selected model Ctrl+O would have nothing to open, and the empty list of calls
        // below would prove nothing.
        fixture.state.selectModel(fixture.state.models().first());
        QPointer<QWidget> window = opened.open(fixture.state);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QWidget* target = typingTarget(window);
        // A widget has keyboard focus only while its window is the active one, so the window is
        // made active before the focus is set and waited for.
        QApplication::setActiveWindow(window);
        target->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([target] { return target->hasFocus(); }, 5000));

        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(fixture.recorder.calls.isEmpty()) << fixture.recorder.calls.join(", ").toStdString();
        EXPECT_TRUE(window && window->isVisible());

        // Made active again because another program may have taken the focus since the first key
        // press.
        QApplication::setActiveWindow(window);
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        // A window that was deleted on closing leaves a null pointer and counts as closed; one
        // that is merely hidden counts too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fixture.window.isVisible() && (!window || !window->isVisible()); },
                                    5000))
            << "main window " << (fixture.window.isVisible() ? "open" : "closed") << ", this window "
            << (window && window->isVisible() ? "open" : "closed");
        // A window still alive here, hidden or left open by a failed check, is closed so that it
        // does not carry over into the next case.
        if (window) {
            window->close();
        }
        fixture.state.setDescriptionSheet(std::nullopt);
    }
}
