/*
 * Builds a tile's context menu in two steps: modelTileContextMenuItems() turns the state and the
 * available actions into plain entries, and buildTileMenu() turns entries into a QMenu. Wrappers
 * around the caller's actions settle the selection on the clicked model before the action runs. An
 * action that is not set stays an empty function all the way through, which is what disables its
 * entry.
 */
#include "views/browser/ModelTileContextMenu.h"

#include "app/rules/ModelFileTypes.h"
#include "app/state/AppState.h"
#include "views/browser/BrowserActions.h"
#include "views/style/SystemSymbol.h"

#include <QMenu>

namespace brimwell {

namespace {

TileMenuEntry entry(const QString& title, const QString& symbol, bool enabled, std::function<void()> action)
{
    TileMenuEntry e;
    e.title = title;
    e.symbol = symbol;
    // Tested before the move below, which can leave `action` empty.
    e.enabled = enabled && action != nullptr;
    e.action = std::move(action);
    return e;
}

} // namespace

bool offersSendToSlicer(const ModelItem& model)
{
    if (slicerReadyFileTypes().contains(modelFileType(model))) {
        return true;
    }
    // Reached only for types that are not slicer-ready themselves: all three conditions must hold,
    // so a package that is not an archive is not offered.
    return !archiveLocation(model) && model.isPackage && isArchiveModel(model);
}

QList<TileMenuEntry> modelTileContextMenuItems(AppState& appState, const BrowserActions& actions,
                                               const ModelItem& model)
{
    // This one flag disables both Edit Metadata and Delete for a model of a watched folder.
    const bool canDrag = !appState.isWatchedFolderModel(model.id);
    // Runs a model action after settling the selection on the clicked model.
    auto forModel = [&appState, model](const BrowserActions::ModelAction& action) -> std::function<void()> {
        // An unset action must come back as null so that entry() disables the row; a wrapper
        // around it would look available and throw when called.
        if (!action) {
            return nullptr;
        }
        // Holds copies of the model and the action, since it runs after this function has
        // returned. The state is held by reference and must outlive the menu.
        return [&appState, model, action] {
            appState.selectModelForContextMenu(model);
            action(model);
        };
    };
    auto forTargets = [&appState, model](const BrowserActions::Action& action) -> std::function<void()> {
        if (!action) {
            return nullptr;
        }
        // The action gets no model argument, so the selection made just before it is the only sign
        // here of which model was clicked.
        return [&appState, model, action] {
            appState.selectModelForContextMenu(model);
            action();
        };
    };

    QList<TileMenuEntry> entries;
    entries.append(entry(QStringLiteral("Edit Metadata"), QStringLiteral("square.and.pencil"), canDrag,
                         forModel(actions.editMetadata)));
    entries.append(entry(QStringLiteral("Batch Edit Metadata"), QStringLiteral("checklist"), appState.isInMultiSelection(),
                         forTargets(actions.editSelectedMetadata)));
    entries.append(entry(QStringLiteral("Open File"), QStringLiteral("doc"), true,
                         forModel(actions.openModelInDefaultApplication)));
    entries.append(entry(QStringLiteral("Open Containing Folder"), QStringLiteral("folder"), true,
                         forModel(actions.revealModelInFinder)));
    if (offersSendToSlicer(model)) {
        entries.append(entry(QStringLiteral("Send to Slicer"), QStringLiteral("paperplane"), true, forModel(actions.openModel)));
    }
    TileMenuEntry divider;
    divider.isDivider = true;
    entries.append(divider);

    const QList<ModelItem> favouriteTargets = appState.contextMenuModels(model);
    // One target that is not stored, or that has no key, is enough for the title to offer adding:
    // with two of three targets stored it reads "Add to Favourites".
    const bool allFavourites = std::all_of(favouriteTargets.cbegin(), favouriteTargets.cend(), [&](const ModelItem& m) {
        const QString key = appState.favouriteKey(m);
        return !key.isEmpty() && appState.storedFavouriteKey(key).has_value();
    });
    entries.append(entry(allFavourites ? QStringLiteral("Remove from Favourites") : QStringLiteral("Add to Favourites"),
                         appState.isFavourite(model) ? QStringLiteral("star.slash") : QStringLiteral("star"), true,
                         [&appState, model] {
                             // The targets are asked for again once the selection is settled; the
                             // list made for the title dates from when the menu was built.
                             appState.selectModelForContextMenu(model);
                             appState.updateFavourites(appState.contextMenuModels(model));
                         }));
    // Collections are not part of the library yet: both entries stay disabled.
    entries.append(entry(QStringLiteral("Add to Collection"), QStringLiteral("plus.rectangle.on.folder"), false, nullptr));
    entries.append(entry(QStringLiteral("Remove from Collection"), QStringLiteral("minus.rectangle"), false, nullptr));
    TileMenuEntry remove = entry(QStringLiteral("Delete"), QStringLiteral("trash"), canDrag,
                                 forTargets(actions.deleteSelectedModels));
    remove.destructive = true;
    entries.append(remove);
    return entries;
}

QMenu* buildTileMenu(const QList<TileMenuEntry>& entries, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const TileMenuEntry& e : entries) {
        if (e.isDivider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(systemSymbol(e.symbol), e.title);
        action->setEnabled(e.enabled);
        if (e.destructive) {
            // QAction has no such flag of its own, so it travels as a dynamic property.
            action->setProperty("destructive", true);
        }
        if (e.action) {
            // The menu is the connection's context, so the connection ends with it. The function
            // is copied into the connection, and the entries need not outlive this call.
            QObject::connect(action, &QAction::triggered, menu, e.action);
        }
    }
    return menu;
}

} // namespace brimwell
