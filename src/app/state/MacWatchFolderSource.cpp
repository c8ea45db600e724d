/*
 * Derives a watched folder's key, shown name and index locations from its path, and tests folder
 * paths for overlap. The standardised path is the root of it all: its hash gives the key, the key
 * names the index folder, and the database lies inside that folder.
 */
#include "app/state/MacWatchFolderSource.h"

#include "platform/Collation.h"

#include <QCryptographicHash>
#include <QDir>

namespace brimwell {

QString standardizedFolderPath(const QString& path)
{
    // Works on the text alone: symbolic links stay unresolved, and a relative path counts from the
    // current directory.
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString watchFolderKey(const QString& folderPath)
{
    const QByteArray digest =
        QCryptographicHash::hash(standardizedFolderPath(folderPath).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(10).toHex());
}

MacWatchFolderSource MacWatchFolderSource::make(const QString& folderPath, const QString& applicationSupportFolder)
{
    MacWatchFolderSource source;
    source.rootPath = standardizedFolderPath(folderPath);
    source.key = watchFolderKey(source.rootPath);
    const QString lastComponent = source.rootPath.section(QLatin1Char('/'), -1);
    // "/data/Models" gives "Models"; the root "/" has nothing after its last slash, so the whole
    // path is shown.
    source.displayName = lastComponent.isEmpty() ? source.rootPath : lastComponent;
    source.indexFolderPath = QDir(applicationSupportFolder).filePath(QStringLiteral("Settings/WatchFolders/") + source.key);
    source.databasePath = source.indexFolderPath + QStringLiteral("/brimwell.db");
    return source;
}

bool pathIsSameOrInside(const QString& path, const QString& other)
{
    if (localizedCaseInsensitiveCompare(path, other) == 0) {
        return true;
    }
    return path.toLower().startsWith(other.toLower() + QLatin1Char('/'));
}

namespace {

QString trimmedSlashes(const QString& path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == QLatin1Char('/')) {
        ++start;
    }
    while (end > start && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    return path.mid(start, end - start);
}

} // namespace

bool pathsOverlap(const QString& a, const QString& b)
{
    const QString first = trimmedSlashes(standardizedFolderPath(a));
    const QString second = trimmedSlashes(standardizedFolderPath(b));
    // Tested both ways, as either may be the outer one: "A/Models" and "a/models/Sub" overlap
    // because the second, lower-cased, begins with "a/models/".
    return pathIsSameOrInside(first, second) || pathIsSameOrInside(second, first);
}

} // namespace brimwell
