#pragma once

#include "app/rules/WatchedModelOrigin.h"
#include "services/library/LibraryRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// A text made safe to stand between "|" separators of a favourite key: trimmed,
// then every byte outside A-Z, a-z, 0-9 and "-._~" percent-encoded.
QString percentEncodedKeyComponent(const QString& text);

// A remote server address reduced to what identifies the server: lower-cased
// host, port and path, without scheme or trailing "/".
QString normalizedServerAddressKey(const QString& address);

// The favourite key of a model, or the empty text when it can have none:
// "watched|<source>|<id in source>" for a watched-folder model,
// "remote|<server>|<id>" while the remote library is in use, else "local|<id>".
QString favouriteKey(const QString& modelId, const std::optional<WatchedModelOrigin>& watchedOrigin,
                     bool remoteLibraryActive, const QString& remoteServerUrl);

// Makes the keys of many models of one library: the server part is worked out once.
class FavouriteKeyMaker {
public:
    FavouriteKeyMaker(bool remoteLibraryActive, const QString& remoteServerUrl);
    QString key(const QString& modelId, const std::optional<WatchedModelOrigin>& watchedOrigin) const;

private:
    bool m_remote;
    QString m_encodedServer;
};

// The stored key equal to `key` ignoring letter case, if any.
std::optional<QString> storedFavouriteKey(const QSet<QString>& storedKeys, const QString& key);

// The stored keys prepared for many look-ups (case-insensitive).
class FavouriteKeyIndex {
public:
    explicit FavouriteKeyIndex(const QSet<QString>& storedKeys);
    bool contains(const QString& key) const;

private:
    QSet<QString> m_folded;
};

// The outcome of one favourites toggle over a list of models.
struct FavouriteToggle {
    bool adds = true;
    int changed = 0;
    QSet<QString> keys; // the stored keys after the toggle
};

// Toggles the models whose keys are given (one per model, empty when the model
// has none): adds them all when any is not yet a favourite, else removes them.
FavouriteToggle toggleFavouriteKeys(const QStringList& modelKeys, const QSet<QString>& storedKeys);

// "<title> added to Favourites", "<n> models removed from Favourites", ...
QString favouritesToggleStatusText(bool adds, qsizetype requestedCount, const QString& singleModelTitle);

// The stored keys as the settings keep them: in collation order.
QStringList sortedFavouriteKeys(const QSet<QString>& keys);

// The virtual Favourites entry of the sidebar.
LibraryFolder favouritesFolder(qint64 favouriteModelCount);

// `folders` with one Favourites entry, right after the last All or Recent
// entry (first when there is none); earlier Favourites entries are dropped.
QList<LibraryFolder> foldersWithFavourites(const QList<LibraryFolder>& folders, qint64 favouriteModelCount);

} // namespace brimwell
