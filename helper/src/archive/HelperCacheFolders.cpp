#include "archive/HelperCacheFolders.h"

#include "HelperError.h"
#include "modelpreview/ModelNamedFiles.h"

#include "common/ModelPlace.h"
#include "platform/StandardFolders.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace brimwell::helper {

namespace {

struct CacheItem {
    QString path;
    qint64 bytes = 0;
    QDateTime newest;
};

CacheItem measure(const QFileInfo& info)
{
    CacheItem item{info.absoluteFilePath(), info.isDir() && !info.isSymLink() ? 0 : info.size(), info.lastModified()};
    if (info.isDir() && !info.isSymLink()) {
        QDirIterator below(item.path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QFileInfo file(below.next());
            item.bytes += file.size();
            item.newest = std::max(item.newest, file.lastModified());
        }
    }
    return item;
}

// The files below `folder` that a process of this user holds open, as the
// kernel names them.
QSet<QString> openFilesBelow(const QString& folder)
{
    QSet<QString> open;
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    if (prefix.size() == 1) {
        return open;
    }
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        if (process.isEmpty() || !process.front().isDigit()) {
            continue;
        }
        const QString fds = QStringLiteral("/proc/") + process + QStringLiteral("/fd");
        // Another user's processes cannot be read; they cannot have been
        // given our cache's files either.
        const QStringList links = QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& link : links) {
            const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + link);
            if (target.startsWith(prefix)) {
                open.insert(target);
            }
        }
    }
    return open;
}

bool holdsAny(const CacheItem& item, const QStringList& paths)
{
    return std::any_of(paths.cbegin(), paths.cend(), [&item](const QString& path) {
        return path == item.path || path.startsWith(item.path + QLatin1Char('/'));
    });
}

void removeItem(const QString& path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
}

qint64 cacheBound(const QString& name)
{
    // Copies of archive entries can be large models; pages carry one scene
    // each (the viewer script is shared).
    if (name == QLatin1String("ArchiveEntries")) {
        return 2LL << 30;
    }
    if (name == QLatin1String("RelatedFiles")) {
        return 1LL << 30;
    }
    return 512LL << 20;
}

// The application's support folder, whether it is there or not.
QString supportFolderPath()
{
    const QString dataHome = StandardFolders::userDataHome();
    return dataHome.isEmpty() ? StandardFolders::home() + QStringLiteral("/.local/share/Brimwell")
                              : QDir(dataHome).filePath(QStringLiteral("Brimwell"));
}

// Where the cache folder `name` is, whether it is there or not.
QString helperCacheFolderPath(const QString& name)
{
    return supportFolderPath() + QStringLiteral("/Cache/") + name;
}

} // namespace

QString helperCacheFolder(const QString& name)
{
    const QString folder = helperCacheFolderPath(name);
    if (!QDir().mkpath(folder)) {
        throw HelperError(QStringLiteral("Could not create the folder %1.").arg(folder));
    }
    return folder;
}

QString modelReadRoot(const QString& modelPath, const QString& libraryRoot)
{
    // Compared where links lead: a spelling of the path through a link, or
    // one the cache is reached by, is the same folder.
    const QString entries = QFileInfo(helperCacheFolderPath(QStringLiteral("ArchiveEntries"))).canonicalFilePath();
    const QString model = QFileInfo(modelPath).canonicalFilePath();
    if (liesWithin(model, entries)) {
        return entries + QLatin1Char('/') + model.mid(entries.size() + 1).section(QLatin1Char('/'), 0, 0);
    }
    switch (modelPlaceIn(modelPath, libraryRoot)) {
    case ModelPlace::within:
        // As the application lists it: a name spelled through that spelling
        // leads into the library as one spelled by its real path does.
        return QDir::cleanPath(QFileInfo(libraryRoot).absoluteFilePath());
    case ModelPlace::leadsOut:
        throw HelperError(modelLeadsOutText());
    case ModelPlace::outside:
        break;
    }
    return model.isEmpty() ? QString() : QFileInfo(model).path();
}

void trimHelperCacheFolder(const QString& name, const QStringList& keep)
{
    trimCacheFolder(helperCacheFolder(name), cacheBound(name), keep);
}

void trimCacheFolder(const QString& folder, qint64 maxBytes, const QStringList& keep)
{
    QList<CacheItem> items;
    qint64 total = 0;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        items.append(measure(info));
        total += items.last().bytes;
    }
    if (total <= maxBytes) {
        return;
    }
    QStringList kept;
    for (const QString& path : keep) {
        kept.append(QFileInfo(path).absoluteFilePath());
    }
    const QSet<QString> open = openFilesBelow(folder);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    std::sort(items.begin(), items.end(), [](const CacheItem& a, const CacheItem& b) { return a.newest < b.newest; });
    for (const CacheItem& item : items) {
        if (total <= maxBytes) {
            break;
        }
        const QString canonical = canonicalFolder + QLatin1Char('/') + QFileInfo(item.path).fileName();
        if (holdsAny(item, kept) || holdsAny(CacheItem{canonical, 0, {}}, open.values())) {
            continue;
        }
        removeItem(item.path);
        total -= item.bytes;
    }
}

} // namespace brimwell::helper
