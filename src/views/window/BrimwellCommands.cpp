/*
 * Builds the main window's menus and keeps their items in step with the application state. The
 * constructor adds each item under a fixed key, connects the state's change signals and then calls
 * refresh, which looks the items up by key and sets their enabled state and changing titles. An
 * item is enabled when the state allows it and a callback was supplied for it. The free functions
 * at the top hold the rules for three of the items and depend on nothing but their arguments.
 */
#include "views/window/BrimwellCommands.h"

#include "app/rules/ModelFileTypes.h"
#include "app/state/AppState.h"
#include "views/browser/BrowserControlsView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace brimwell {

// A slicer-ready file type is enough by itself, wherever the model is stored. For other types
// three things must hold together: the model has no archive location, is a package and is an
// archive model. No selection gives false.
bool canSendModelToSlicer(const std::optional<ModelItem>& selectedModel)
{
    if (!selectedModel) {
        return false;
    }
    if (slicerReadyFileTypes().contains(modelFileType(*selectedModel))) {
        return true;
    }
    return !archiveLocation(*selectedModel) && selectedModel->isPackage && isArchiveModel(*selectedModel);
}

// The check for an empty list is needed because all_of is true for one, which would offer a
// removal with nothing to remove. A mixed selection counts as not yet favourite: two favourites
// out of three targets give "Add to Favourites".
QString favouritesCommandTitle(const QList<ModelItem>& targets, const std::function<bool(const ModelItem&)>& isFavourite)
{
    const bool allFavourites =
        !targets.isEmpty() && std::all_of(targets.cbegin(), targets.cend(), [&](const ModelItem& m) { return isFavourite(m); });
    return allFavourites ? QStringLiteral("Remove from Favourites") : QStringLiteral("Add to Favourites");
}

// Either count is enough: 0 models and 2 imports allow the review in a local library, while an
// active remote library rules it out whatever the counts.
bool canReviewImportedArchives(bool isRemoteLibraryActive, qsizetype modelsNeedingArchiveReview,
                               qsizetype importsToReviewCount)
{
    return !isRemoteLibraryActive && modelsNeedingArchiveReview + importsToReviewCount > 0;
}

// The menu bar is the parent and so deletes this object. The item callbacks keep a reference to
// appState after the constructor returns, so appState must outlive them.
BrimwellCommands::BrimwellCommands(AppState& appState, BrowserActions actions, QMenuBar* menuBar)
    : QObject(menuBar)
    , m_appState(appState)
    , m_actions(std::move(actions))
{
    AppState& state = m_appState;
    // Shortcuts use Ctrl and Alt only: desktops keep the Super key for
    // themselves.
    QMenu* file = addMenu(menuBar, QStringLiteral("&File"));
    // Closing the windows, rather than ending the program directly, sends each one a close event
    // that it can refuse.
    QAction* quit = addItem(file, QStringLiteral("Quit Brimwell"), QStringLiteral("Quit Brimwell"), QKeySequence::Quit,
                            [] { QApplication::closeAllWindows(); });
    // Quit belongs to the whole program: its shortcut answers in every window
    // (a preview, the quick preview panel, a description), not only in the
    // one that holds the menu bar. The other items act on this window's
    // selection or panels and stay with it.
    quit->setShortcutContext(Qt::ApplicationShortcut);

    QMenu* edit = addMenu(menuBar, QStringLiteral("&Edit"));
    addItem(edit, QStringLiteral("Options..."), QStringLiteral("Options..."), QKeySequence(QStringLiteral("Ctrl+,")),
            [&state] { state.toggleOptionsPanel(); });
    // The cursor goes to this window's search field, its text selected to type over.
    addItem(edit, QStringLiteral("Find"), QStringLiteral("Find"), QKeySequence::Find, [menuBar] {
        // Looked up at each use because the main window creates these menus before its content
        // view. With no controls, no field or a hidden field the command does nothing.
        auto* controls = menuBar->window()->findChild<BrowserControlsView*>();
        if (QLineEdit* field = controls ? controls->searchField() : nullptr; field && field->isVisible()) {
            field->setFocus(Qt::ShortcutFocusReason);
            field->selectAll();
        }
    });

    QMenu* library = addMenu(menuBar, QStringLiteral("&Library"));
    addItem(library, QStringLiteral("Choose Library Folder..."), QStringLiteral("Choose Library Folder..."), {},
            [&state] { state.chooseLibraryFolder(); });
    library->addSeparator();
    addItem(library, QStringLiteral("Import Files..."), QStringLiteral("Import Files..."),
            QKeySequence(QStringLiteral("Ctrl+I")), m_actions.importFiles);
    addItem(library, QStringLiteral("Import Folder..."), QStringLiteral("Import Folder..."),
            QKeySequence(QStringLiteral("Ctrl+Alt+I")), m_actions.importFolder);
    // Starts the refresh and returns at once.
    addItem(library, QStringLiteral("Refresh Library"), QStringLiteral("Refresh Library"),
            QKeySequence(QStringLiteral("Ctrl+R")), [&state] { state.refreshLibraryManually(); });
    addItem(library, QStringLiteral("Review Imported Archives"), QStringLiteral("Review Imported Archives"), {},
            m_actions.reviewImports);
    library->addSeparator();
    addItem(library, QStringLiteral("Show Library in File Manager"), QStringLiteral("Show Library in File Manager"), {},
            [&state] { state.revealLibraryFolder(); });
    addItem(library, QStringLiteral("Show Brimwell Data Folder"), QStringLiteral("Show Brimwell Data Folder"),
            {}, [&state] { state.openAppSupportFolder(); });

    QMenu* model = addMenu(menuBar, QStringLiteral("&Model"));
    // An empty action must stay an empty function here. Wrapped in a lambda it would look callable
    // to addItem, and the item would be enabled with nothing behind it.
    auto onSelected = [this](const BrowserActions::ModelAction& action) -> std::function<void()> {
        if (!action) {
            return {};
        }
        return [this, action] { withSelectedModel(action); };
    };
    addItem(model, QStringLiteral("Preview"), QStringLiteral("Preview"), {}, onSelected(m_actions.previewModel));
    addItem(model, QStringLiteral("Open"), QStringLiteral("Open"), QKeySequence(QStringLiteral("Ctrl+O")),
            onSelected(m_actions.openModelInDefaultApplication));
    addItem(model, QStringLiteral("Open Archive"), QStringLiteral("Open Archive"), {}, onSelected(m_actions.openArchive));
    addItem(model, QStringLiteral("Show in File Manager"), QStringLiteral("Show in File Manager"), {},
            onSelected(m_actions.revealModelInFinder));
    // The selected model only decides whether anything happens; the change applies to all the
    // action targets, the same list refresh uses to choose the title.
    addItem(model, QStringLiteral("Favourites"), QStringLiteral("Add to Favourites"),
            QKeySequence(QStringLiteral("Ctrl+Shift+F")), [&state] {
                if (state.selectedModel()) {
                    state.updateFavourites(state.actionTargetModels());
                }
            });
    model->addSeparator();
    addItem(model, QStringLiteral("Send to Slicer"), QStringLiteral("Send to Slicer"),
            QKeySequence(QStringLiteral("Ctrl+Shift+S")), m_actions.sendSelectedToSlicer);
    addItem(model, QStringLiteral("Edit Metadata"), QStringLiteral("Edit Metadata"),
            QKeySequence(QStringLiteral("Ctrl+Alt+E")), onSelected(m_actions.editMetadata));
    addItem(model, QStringLiteral("Batch Metadata"), QStringLiteral("Batch Metadata"), {},
            m_actions.editSelectedMetadata);
    addItem(model, QStringLiteral("Full Description"), QStringLiteral("Full Description"), {},
            onSelected(m_actions.showDescription));
    model->addSeparator();
    addItem(model, QStringLiteral("Delete Model"), QStringLiteral("Delete Model"),
            QKeySequence(QStringLiteral("Ctrl+Del")), m_actions.deleteSelectedModels);

    QMenu* view = addMenu(menuBar, QStringLiteral("&View"));
    addItem(view, QStringLiteral("Sidebar"), QStringLiteral("Hide Sidebar"), QKeySequence(QStringLiteral("Ctrl+Alt+S")),
            [&state] { state.toggleSidebar(); });
    // Toggles the same panel as "Options..." in the Edit menu but needs its own key, because this
    // item's title changes with the panel and the other's does not.
    addItem(view, QStringLiteral("Options"), QStringLiteral("Show Options"), QKeySequence(QStringLiteral("Ctrl+Alt+0")),
            [&state] { state.toggleOptionsPanel(); });

    QMenu* help = addMenu(menuBar, QStringLiteral("&Help"));
    addItem(help, QStringLiteral("Check for Updates..."), QStringLiteral("Check for Updates..."), {},
            [&state] { state.directUpdateService().checkForUpdates(); });
    help->addSeparator();
    addItem(help, QStringLiteral("Show Onboarding"), QStringLiteral("Show Onboarding"), {},
            [&state] { state.reopenOnboarding(); });

    // Titles and enabled states follow the controller; menus also re-read as they open.
    const auto signals_ = {
        &AppState::selectedModelChanged,       &AppState::modelsChanged,        &AppState::isSidebarCollapsedChanged,
        &AppState::isOptionsPanelOpenChanged,  &AppState::isSelectionModeChanged, &AppState::selectedModelIDsChanged,
        &AppState::favouriteModelKeysChanged,
    };
    // One loop can connect them because the signals in the list share one member pointer type; a
    // signal with other parameters needs its own connect. Following signals matters even with the
    // menus closed, since a disabled item's shortcut does not fire.
    for (auto signal : signals_) {
        connect(&appState, signal, this, &BrimwellCommands::refresh);
    }
    connect(&appState.settings(), &AppSettings::useRemoteLibraryChanged, this, &BrimwellCommands::refresh);
    connect(&appState.settings(), &AppSettings::remoteServerUrlChanged, this, &BrimwellCommands::refresh);
    connect(&appState.directUpdateService(), &DirectUpdateService::canCheckForUpdatesChanged, this,
            &BrimwellCommands::refresh);
    // Catches state that changed without one of the signals above, just before the user sees the
    // menu.
    for (QMenu* menu : std::as_const(m_menus)) {
        connect(menu, &QMenu::aboutToShow, this, &BrimwellCommands::refresh);
    }
    // Has to follow the last addItem, because refresh uses the items it looks up without checking
    // for null.
    refresh();
}

// The menu bar owns the menu; the list serves the aboutToShow connections and menus().
QMenu* BrimwellCommands::addMenu(QMenuBar* menuBar, const QString& title)
{
    QMenu* menu = menuBar->addMenu(title);
    m_menus.append(menu);
    return menu;
}

// The key stays the same for the item's life while the title may change, so refresh can find
// "Favourites" whichever title it shows. A key must be unique, as a second insert would replace
// the first item in the table.
QAction* BrimwellCommands::addItem(QMenu* menu, const QString& key, const QString& title, const QKeySequence& shortcut,
                                   std::function<void()> run)
{
    QAction* item = menu->addAction(title);
    item->setShortcut(shortcut);
    // The window's shortcuts work wherever the focus is inside it.
    item->setShortcutContext(Qt::WindowShortcut);
    // Records whether there is a callback at all, so that refresh cannot enable an item that would
    // do nothing.
    item->setProperty("available", bool(run));
    if (run) {
        connect(item, &QAction::triggered, this, [run] { run(); });
    }
    m_items.insert(key, item);
    return item;
}

// Reads the selection when the item is triggered, not when the menu is built, and does nothing if
// no model is selected by then.
void BrimwellCommands::withSelectedModel(const BrowserActions::ModelAction& action)
{
    if (const auto& model = m_appState.selectedModel()) {
        action(*model);
    }
}

// Compares the text shown at the moment, not the key: "Hide Sidebar" is found while the sidebar is
// open, and "Sidebar" is not found at all.
QAction* BrimwellCommands::action(const QString& title) const
{
    for (QAction* item : m_items) {
        if (item->text() == title) {
            return item;
        }
    }
    return nullptr;
}

// Safe to repeat, since it derives everything from the current state and keeps nothing between
// calls. A new item needs a line here if its state or title can change.
void BrimwellCommands::refresh()
{
    const AppState& state = m_appState;
    const bool hasModel = state.selectedModel().has_value();
    auto set = [this](const QString& key, bool enabled) {
        // The key must match one given to addItem exactly; an unknown key gives null, which the
        // next statement would dereference.
        QAction* item = m_items.value(key);
        // An action the controller does not have yet stays disabled.
        item->setEnabled(enabled && item->property("available").toBool());
    };
    set(QStringLiteral("Quit Brimwell"), true);
    set(QStringLiteral("Options..."), true);
    set(QStringLiteral("Find"), true);
    set(QStringLiteral("Choose Library Folder..."), true);
    set(QStringLiteral("Import Files..."), true);
    set(QStringLiteral("Import Folder..."), true);
    set(QStringLiteral("Refresh Library"), true);
    set(QStringLiteral("Review Imported Archives"),
        canReviewImportedArchives(state.isRemoteLibraryActive(), state.modelsNeedingArchiveReviewCount(),
                                  state.importsToReviewCount()));
    set(QStringLiteral("Show Library in File Manager"), true);
    set(QStringLiteral("Show Brimwell Data Folder"), true);
    // These need a selected model and nothing more. "Open Archive" below also needs a package, and
    // its hasModel test must come first because it guards the access to the model.
    for (const char* key : {"Preview", "Open", "Show in File Manager", "Favourites", "Edit Metadata", "Batch Metadata",
                            "Full Description", "Delete Model"}) {
        set(QString::fromLatin1(key), hasModel);
    }
    set(QStringLiteral("Open Archive"), hasModel && state.selectedModel()->isPackage);
    set(QStringLiteral("Send to Slicer"), canSendModelToSlicer(state.selectedModel()));
    // Run even without a selection; an empty target list then gives the "Add" title.
    m_items.value(QStringLiteral("Favourites"))
        ->setText(favouritesCommandTitle(state.actionTargetModels(),
                                         [&state](const ModelItem& model) { return state.isFavourite(model); }));
    // The title names what choosing the item will do, so a collapsed sidebar reads "Show Sidebar".
    m_items.value(QStringLiteral("Sidebar"))
        ->setText(state.isSidebarCollapsed() ? QStringLiteral("Show Sidebar") : QStringLiteral("Hide Sidebar"));
    m_items.value(QStringLiteral("Options"))
        ->setText(state.isOptionsPanelOpen() ? QStringLiteral("Hide Options") : QStringLiteral("Show Options"));
    set(QStringLiteral("Sidebar"), true);
    set(QStringLiteral("Options"), true);
    set(QStringLiteral("Check for Updates..."), m_appState.directUpdateService().canCheckForUpdates());
    set(QStringLiteral("Show Onboarding"), true);
}

} // namespace brimwell
