#include "services/library/ThumbnailDiskCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHashFunctions>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <algorithm>
#include <map>
#include <vector>

namespace brimwell {

namespace {

// What this process knows of one cache folder's files: their sizes and their
// order of age, oldest first. Measured from the disk once, then kept up by
// every write, so a write never walks the folder again. A file removed behind
// its back (the image cache cleared) stays listed until its turn comes; it is
// older than anything written since, so it goes first and only corrects the
// total.
struct ThumbnailDiskLedger {
    bool measured = false;
    qint64 totalBytes = 0;
    quint64 nextAge = 0;
    std::map<quint64, std::pair<QString, qint64>> byAge; // age -> path, bytes
    QHash<QString, quint64> ageOfPath;

    void forget(const QString& path)
    {
        const auto found = ageOfPath.constFind(path);
        if (found == ageOfPath.cend()) {
            return;
        }
        const auto entry = byAge.find(*found);
        totalBytes -= entry->second.second;
        byAge.erase(entry);
        ageOfPath.erase(found);
    }

    void add(const QString& path, qint64 bytes)
    {
        forget(path);
        const quint64 age = nextAge++;
        byAge.emplace(age, std::make_pair(path, bytes));
        ageOfPath.insert(path, age);
        totalBytes += bytes;
    }

    // Every file below the folder, oldest modification first.
    void measure(const QString& folder)
    {
        struct Found {
            qint64 modified;
            QString path;
            qint64 bytes;
        };
        std::vector<Found> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            files.push_back({info.lastModified().toMSecsSinceEpoch(), info.filePath(), info.size()});
        }
        std::stable_sort(files.begin(), files.end(),
                         [](const Found& a, const Found& b) { return a.modified < b.modified; });
        for (const Found& file : files) {
            add(file.path, file.bytes);
        }
        measured = true;
    }

    // Removes the oldest files until the total fits, never `kept`.
    void evictDownTo(qint64 maximumBytes, const QString& kept)
    {
        auto oldest = byAge.begin();
        while (totalBytes > maximumBytes && oldest != byAge.end()) {
            if (oldest->second.first == kept) {
                ++oldest;
                continue;
            }
            QFile::remove(oldest->second.first);
            totalBytes -= oldest->second.second;
            ageOfPath.remove(oldest->second.first);
            oldest = byAge.erase(oldest);
        }
    }
};

// The ledger and its mutex are never destroyed: a picture stored by work
// still running as the program ends uses them.
QMutex& thumbnailDiskLedgerMutex()
{
    static auto* mutex = new QMutex();
    return *mutex;
}

// One ledger per cache folder (tests use folders of their own).
QHash<QString, ThumbnailDiskLedger>& thumbnailDiskLedgers()
{
    static auto* ledgers = new QHash<QString, ThumbnailDiskLedger>();
    return *ledgers;
}

} // namespace

QString thumbnailDiskCacheFolder(const QString& supportFolder)
{
    return QDir(supportFolder).filePath(QStringLiteral("Cache/Thumbnails"));
}

std::optional<UnreadThumbnail> storeThumbnailOnDisk(const QString& cacheFolder, const QString& group,
                                                    const QString& key, QByteArrayView picture, qint64 maximumBytes)
{
    const QString folder = QDir(cacheFolder).filePath(group);
    if (picture.isEmpty() || !QDir().mkpath(folder)) {
        return std::nullopt;
    }
    // The key (a server's model id) never names the file itself.
    const QByteArray name = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    // Written beside and moved in place, so a view never reads half a file;
    // not synced to the disk: a cache file lost in a crash is only a picture
    // fetched again.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(picture.data(), picture.size()) != picture.size() || !file.flush()) {
        return std::nullopt;
    }
    QFile::remove(path);
    if (!file.rename(path)) {
        return std::nullopt;
    }
    file.setAutoRemove(false);
    {
        const QMutexLocker lock(&thumbnailDiskLedgerMutex());
        ThumbnailDiskLedger& ledger = thumbnailDiskLedgers()[QDir::cleanPath(cacheFolder)];
        if (!ledger.measured) {
            ledger.measure(QDir::cleanPath(cacheFolder)); // finds this file too; it is listed again below
        }
        ledger.add(QDir::cleanPath(path), picture.size());
        ledger.evictDownTo(maximumBytes, QDir::cleanPath(path));
    }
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
