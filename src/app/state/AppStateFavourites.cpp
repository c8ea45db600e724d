// Favourites: each model's source-aware key, the stored keys kept in the
// settings, the toggle over a list of models and the sidebar's Favourites entry.

#include "app/state/AppState.h"

#include "app/rules/FavouriteKeys.h"
#include "services/library/AppSettings.h"
#include "app/rules/LibraryTexts.h"

namespace brimwell {

// The key depends on the library source as well as the model id: remote mode, the server URL and
// the model's watched-folder origin all go into it. It can come out empty, which isFavourite()
// checks for.
QString AppState::favouriteKey(const ModelItem& model) const
{
    return FavouriteKeyMaker(isRemoteLibraryActive(), settings().remoteServerUrl())
        .key(model.id, watchedModelOrigin(model.id));
}

std::optional<QString> AppState::storedFavouriteKey(const QString& key) const
{
    // The namespace qualifier is required: the member of the same name hides the free function.
    return brimwell::storedFavouriteKey(favouriteModelKeys(), key);
}

bool AppState::isFavourite(const ModelItem& model) const
{
    const QString key = favouriteKey(model);
    // An empty key is rejected before the lookup, so a model without a key is not a favourite.
    return !key.isEmpty() && storedFavouriteKey(key).has_value();
}

std::function<bool(const ModelItem&)> AppState::favouritePredicate() const
{
    // The stored keys and the server part are prepared once for a pass over many models.
    auto index = std::make_shared<const FavouriteKeyIndex>(favouriteModelKeys());
    auto keys = std::make_shared<const FavouriteKeyMaker>(isRemoteLibraryActive(), settings().remoteServerUrl());
    // Copies of the returned function share the index and key maker through the shared pointers.
    // It also captures this for the origin lookup, so it must not outlive the AppState.
    return [this, index, keys](const ModelItem& model) {
        return index->contains(keys->key(model.id, watchedModelOrigin(model.id)));
    };
}

QList<ModelItem> AppState::favouriteModels() const
{
    QList<ModelItem> result;
    if (favouriteModelKeys().isEmpty()) {
        return result;
    }
    const auto isFavouriteModel = favouritePredicate();
    for (const ModelItem& model : models()) {
        if (isFavouriteModel(model)) {
            result.append(model);
        }
    }
    return result;
}

void AppState::updateFavourites(const QList<ModelItem>& models)
{
    QStringList keys;
    keys.reserve(models.size());
    for (const ModelItem& model : models) {
        keys.append(favouriteKey(model));
    }
    const FavouriteToggle toggle = toggleFavouriteKeys(keys, favouriteModelKeys());
    // Nothing changed, so settings, sidebar, selection and status all stay as they were.
    if (toggle.changed == 0) {
        return;
    }
    // The keys must be set before the sidebar refresh, because its Favourites count comes from
    // favouriteModels(), which reads them.
    setFavouriteModelKeys(toggle.keys);
    settings().setFavouriteModelKeys(sortedFavouriteKeys(toggle.keys));
    refreshFavouritesFolder();
    reconcileSelectionWithVisibleModels();
    setStatusText(favouritesToggleStatusText(toggle.adds, models.size(),
                                             models.size() == 1 ? models.first().title : QString()));
    // The total counts favourites among the loaded models, so stored keys that match no loaded
    // model are left out of it.
    log(QStringLiteral("favourites"), QStringLiteral("updated action=%1 requested=%2 changed=%3 total=%4 remote=%5")
                                          .arg(toggle.adds ? QStringLiteral("add") : QStringLiteral("remove"))
                                          .arg(models.size())
                                          .arg(toggle.changed)
                                          .arg(favouriteModels().size())
                                          .arg(flagText(isRemoteLibraryActive())));
}

QList<LibraryFolder> AppState::foldersWithFavourites(const QList<LibraryFolder>& folders) const
{
    return brimwell::foldersWithFavourites(folders, favouriteModels().size());
}

void AppState::refreshFavouritesFolder()
{
    // Read before the folder list is replaced, so the answer describes the selection as it was.
    const bool showsFavourites = selectedFolder() && selectedFolder()->kind == LibraryFolder::Kind::favourites;
    const QList<LibraryFolder> updated = foldersWithFavourites(folders());
    setFolders(updated);
    if (showsFavourites) {
        for (const LibraryFolder& folder : updated) {
            if (folder.kind == LibraryFolder::Kind::favourites) {
                // Selects the rebuilt entry in place of the old one. If the new list has no
                // Favourites entry, the selection is not touched here.
                setSelectedFolder(folder);
                break;
            }
        }
    }
}

} // namespace brimwell
