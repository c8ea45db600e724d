/*
 * Gives each model a text key by which it is remembered as a favourite, and toggles, looks up and
 * sorts such keys. A key names its origin (watched folder, remote server or local library), so
 * equal ids from different origins stay apart. Comparison ignores letter case throughout, while
 * the stored spelling is kept. The sidebar's Favourites entry is built here too, from a count the
 * caller supplies.
 */
#include "app/rules/FavouriteKeys.h"

#include "platform/Collation.h"
#include "platform/ShownTextCut.h"

#include <QUrl>

#include <algorithm>

namespace brimwell {

// A "|" inside the text becomes "%7C", so the separators of a key stay unambiguous.
QString percentEncodedKeyComponent(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // With nothing excluded or included, only the RFC 3986 unreserved
    // characters stay as they are; the hexadecimal digits are upper-case.
    return QString::fromLatin1(trimmed.toUtf8().toPercentEncoding());
}

// "NAS:8080/Lib/" gains a scheme for parsing and comes out as "nas:8080/lib".
QString normalizedServerAddressKey(const QString& address)
{
    QString text = address.trimmed();
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        return {};
    }
    // QUrl needs a scheme to tell the host from the path; the one added here does not reach the
    // key when a host is found.
    if (!text.contains(QLatin1String("://"))) {
        text.prepend(QLatin1String("http://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.isValid() ? url.host(QUrl::FullyDecoded).toLower() : QString();
    // An address that does not parse still gets a key, its lower-cased text, so that it can be
    // told from others.
    if (host.isEmpty()) {
        return text.toLower();
    }
    QString key = host;
    // port() gives -1 when the address names no port; one written out stays part of the key.
    if (url.port() != -1) {
        key += QLatin1Char(':') + QString::number(url.port());
    }
    QString path = url.path(QUrl::FullyDecoded);
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && path.at(begin) == QLatin1Char('/')) {
        ++begin;
    }
    while (end > begin && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    path = path.mid(begin, end - begin).toLower();
    if (!path.isEmpty()) {
        key += QLatin1Char('/') + path;
    }
    return key;
}

// The server part is left empty for a local library, where key() does not read it.
FavouriteKeyMaker::FavouriteKeyMaker(bool remoteLibraryActive, const QString& remoteServerUrl)
    : m_remote(remoteLibraryActive)
    , m_encodedServer(remoteLibraryActive ? percentEncodedKeyComponent(normalizedServerAddressKey(remoteServerUrl))
                                          : QString())
{
}

// The order of the cases sets their rank: a model without an id gets no key at all, and a watched
// origin wins over an active remote library.
QString FavouriteKeyMaker::key(const QString& modelId, const std::optional<WatchedModelOrigin>& watchedOrigin) const
{
    const QString encodedID = percentEncodedKeyComponent(modelId);
    if (encodedID.isEmpty()) {
        return {};
    }
    if (watchedOrigin) {
        return QLatin1String("watched|") + percentEncodedKeyComponent(watchedOrigin->sourceKey) + QLatin1Char('|')
            + percentEncodedKeyComponent(watchedOrigin->sourceModelId);
    }
    if (m_remote) {
        // Without a server the key could not tell one remote library from another, so none is
        // made.
        if (m_encodedServer.isEmpty()) {
            return {};
        }
        return QLatin1String("remote|") + m_encodedServer + QLatin1Char('|') + encodedID;
    }
    return QLatin1String("local|") + encodedID;
}

QString favouriteKey(const QString& modelId, const std::optional<WatchedModelOrigin>& watchedOrigin,
                     bool remoteLibraryActive, const QString& remoteServerUrl)
{
    return FavouriteKeyMaker(remoteLibraryActive, remoteServerUrl).key(modelId, watchedOrigin);
}

// Returns the spelling found in the set, because QSet::remove needs the exact text. It scans the
// whole set; FavouriteKeyIndex serves repeated look-ups.
std::optional<QString> storedFavouriteKey(const QSet<QString>& storedKeys, const QString& key)
{
    for (const QString& stored : storedKeys) {
        if (stored.compare(key, Qt::CaseInsensitive) == 0) {
            return stored;
        }
    }
    return std::nullopt;
}

FavouriteKeyIndex::FavouriteKeyIndex(const QSet<QString>& storedKeys)
{
    m_folded.reserve(storedKeys.size());
    for (const QString& key : storedKeys) {
        m_folded.insert(key.toCaseFolded());
    }
}

bool FavouriteKeyIndex::contains(const QString& key) const
{
    return !key.isEmpty() && m_folded.contains(key.toCaseFolded());
}

// The direction is settled once, before any change. With "local|1" stored, toggling "local|1" and
// "local|2" adds the second and `changed` is 1; toggling both again removes both. A model without
// a key counts as not yet a favourite, so its presence turns the toggle into an add. An empty list
// changes nothing.
FavouriteToggle toggleFavouriteKeys(const QStringList& modelKeys, const QSet<QString>& storedKeys)
{
    FavouriteToggle toggle;
    toggle.keys = storedKeys;
    toggle.adds = std::any_of(modelKeys.cbegin(), modelKeys.cend(), [&](const QString& key) {
        return key.isEmpty() || !storedFavouriteKey(storedKeys, key);
    });
    for (const QString& key : modelKeys) {
        if (key.isEmpty()) {
            continue;
        }
        // Looks in the updated set, not in `storedKeys`, so a key given twice is changed and
        // counted once.
        const std::optional<QString> stored = storedFavouriteKey(toggle.keys, key);
        if (toggle.adds && !stored) {
            toggle.keys.insert(key);
            ++toggle.changed;
        } else if (!toggle.adds && stored) {
            toggle.keys.remove(*stored);
            ++toggle.changed;
        }
    }
    return toggle;
}

QString favouritesToggleStatusText(bool adds, qsizetype requestedCount, const QString& singleModelTitle)
{
    const QString action = adds ? QStringLiteral("added to Favourites") : QStringLiteral("removed from Favourites");
    if (requestedCount == 1) {
        return cutToQuotedLine(singleModelTitle) + QLatin1Char(' ') + action;
    }
    return QStringLiteral("%1 models %2").arg(requestedCount).arg(action);
}

// A QSet has no fixed order; sorting makes equal sets give equal lists.
QStringList sortedFavouriteKeys(const QSet<QString>& keys)
{
    QStringList sorted(keys.cbegin(), keys.cend());
    const LibraryCollator collator;
    // Keys that collate equal (letter case only) still get one fixed order.
    std::sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    return sorted;
}

LibraryFolder favouritesFolder(qint64 favouriteModelCount)
{
    LibraryFolder folder;
    folder.id = QStringLiteral("favourites");
    folder.name = QStringLiteral("Favourites");
    folder.path = QStringLiteral("__brimwell_favourites__");
    folder.count = favouriteModelCount;
    folder.kind = LibraryFolder::Kind::favourites;
    folder.depth = 0;
    return folder;
}

QList<LibraryFolder> foldersWithFavourites(const QList<LibraryFolder>& folders, qint64 favouriteModelCount)
{
    QList<LibraryFolder> result;
    result.reserve(folders.size() + 1);
    // The position is counted in `result`, since dropped entries shift those after them. All,
    // Recent, an old Favourites and one folder give insertAt 2, and the new entry lands behind
    // Recent.
    qsizetype insertAt = 0;
    for (const LibraryFolder& folder : folders) {
        if (folder.kind == LibraryFolder::Kind::favourites) {
            continue;
        }
        result.append(folder);
        if (folder.kind == LibraryFolder::Kind::all || folder.kind == LibraryFolder::Kind::recent) {
            insertAt = result.size();
        }
    }
    result.insert(insertAt, favouritesFolder(favouriteModelCount));
    return result;
}

} // namespace brimwell
