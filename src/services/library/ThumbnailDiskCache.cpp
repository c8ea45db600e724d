#include "services/library/ThumbnailDiskCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <QTemporaryFile>

namespace brimwell {

QString thumbnailDiskCacheFolder(const QString& supportFolder)
{
    return QDir(supportFolder).filePath(QStringLiteral("Cache/Thumbnails"));
}

std::optional<UnreadThumbnail> storeThumbnailOnDisk(const QString& folder, const QString& key, QByteArrayView picture)
{
    if (picture.isEmpty() || !QDir().mkpath(folder)) {
        return std::nullopt;
    }
    // The key (a server's model id) never names the file itself.
    const QByteArray name = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    // Written beside and moved in place, so a view never reads half a file;
    // not synced to the disk: a cache file lost in a crash is only a picture
    // the next load fetches again.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(picture.data(), picture.size()) != picture.size() || !file.flush()) {
        return std::nullopt;
    }
    QFile::remove(path);
    if (!file.rename(path)) {
        return std::nullopt;
    }
    file.setAutoRemove(false);
    UnreadThumbnail stored;
    stored.cacheFilePath = path;
    stored.byteCount = (picture.size() + 2) / 3 * 4;
    stored.hash = qHash(picture);
    return stored;
}

std::optional<QString> readThumbnailFromDisk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace brimwell
