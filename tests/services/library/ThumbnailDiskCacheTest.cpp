// The thumbnail cache on disk: pictures in folders of their own, all within
// one size, the oldest going first.

#include "services/library/ThumbnailDiskCache.h"

#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// A cache folder no other test has written to.
QString freshCacheFolder()
{
    return QDir(test::testTempFolder()).filePath(QStringLiteral("cache-") + QUuid::createUuid().toString(QUuid::Id128));
}

QStringList sortedList(QStringList list)
{
    list.sort();
    return list;
}

// The file names below `folder` ("group/name"), sorted.
QStringList cachedFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(folder).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

// Writes `bytes` of picture under `key` and gives its path relative to the cache.
QString store(const QString& cache, const QString& group, const QString& key, qint64 bytes, qint64 bound)
{
    const std::optional<UnreadThumbnail> stored = storeThumbnailOnDisk(cache, group, key, QByteArray(bytes, 'p'), bound);
    EXPECT_TRUE(stored.has_value()) << key.toStdString();
    return stored ? QDir(cache).relativeFilePath(stored->cacheFilePath) : QString();
}

// A file left from earlier, last written `age` ago.
void placeOldFile(const QString& cache, const QString& relative, qint64 bytes, qint64 ageSeconds)
{
    const QString path = QDir(cache).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'o'));
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
}

} // namespace

TEST(ThumbnailDiskCache, TheOldestFilesGoWhenAWritePassesTheSize)
{
    // Left from earlier: a file of the old flat layout, a day old, and one of
    // another server, an hour old. Each picture written takes 1000 bytes;
    // the cache holds four and a half.
    const QString cache = freshCacheFolder();
    placeOldFile(cache, QStringLiteral("flat"), 1000, 86400);
    placeOldFile(cache, QStringLiteral("other/picture"), 1000, 3600);
    const struct {
        const char* key;
        QStringList kept; // after the write, by key ("flat", "other" for the two old files)
    } steps[] = {
        {"m0", {"flat", "other", "m0"}},
        {"m1", {"flat", "other", "m0", "m1"}},
        {"m2", {"other", "m0", "m1", "m2"}},
        // Writing a key again replaces its file, counted once, and makes it the newest.
        {"m0", {"other", "m0", "m1", "m2"}},
        {"m3", {"m0", "m1", "m2", "m3"}},
        {"m4", {"m0", "m2", "m3", "m4"}},
    };
    QHash<QString, QString> nameOf{{"flat", "flat"}, {"other", "other/picture"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        nameOf.insert(QString::fromLatin1(step.key), store(cache, QStringLiteral("server"), QString::fromLatin1(step.key), 1000, 4500));
        QStringList expected;
        for (const QString& key : step.kept) {
            expected << nameOf.value(key);
        }
        EXPECT_EQ(cachedFiles(cache), sortedList(expected));
    }
}

TEST(ThumbnailDiskCache, AClearedFolderFillsUpToItsSizeAgain)
{
    // The folder is removed behind the cache's back (the image cache
    // cleared): what was counted before is gone, and new pictures get the
    // whole size again, none removed for files that are no longer there.
    const QString cache = freshCacheFolder();
    for (int i = 0; i < 4; ++i) {
        store(cache, QStringLiteral("server"), QStringLiteral("before%1").arg(i), 1000, 4500);
    }
    ASSERT_EQ(cachedFiles(cache).size(), 4);
    ASSERT_TRUE(QDir(cache).removeRecursively());
    QStringList written;
    for (int i = 0; i < 4; ++i) {
        written << store(cache, QStringLiteral("server"), QStringLiteral("after%1").arg(i), 1000, 4500);
    }
    EXPECT_EQ(cachedFiles(cache), sortedList(written));
}
