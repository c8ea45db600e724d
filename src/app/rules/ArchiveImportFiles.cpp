/*
 * Holds the decisions behind a manual import: which dropped URLs are local files, which chosen
 * paths are or contain archives, which archive entries are models and which library folder is the
 * target. findArchiveFiles applies hasArchiveNameSuffix both to the chosen items and to what lies
 * below them. No archive is opened here; the answers come from names, flags and directory
 * listings.
 */
#include "app/rules/ArchiveImportFiles.h"

#include "app/rules/ModelFileTypes.h"
#include "app/rules/SidebarSections.h"
#include "common/ModelTypes.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace brimwell {

const QStringList& archiveNameSuffixes()
{
    return archiveFileSuffixes();
}

bool hasArchiveNameSuffix(const QString& name)
{
    // Only the name is lower-cased, so the suffixes in the list must be lower case themselves to
    // match.
    const QString lower = name.toLower();
    return std::any_of(archiveNameSuffixes().cbegin(), archiveNameSuffixes().cend(),
                       [&](const QString& suffix) { return lower.endsWith(suffix); });
}

bool isImportableArchiveEntry(const ArchiveEntryItem& entry)
{
    const QStringList components = splitPathComponents(entry.entryPath);
    // The flag alone is enough. Otherwise the last path component decides, and the empty test
    // guards last(), which must not be called on an empty list.
    return entry.canSendToSlicer || (!components.isEmpty() && isModelFileName(components.last()));
}

QStringList findArchiveFiles(const QStringList& itemPaths)
{
    QStringList found;
    for (const QString& item : itemPaths) {
        const QFileInfo info(item);
        // Tested before isDir(), so a chosen folder named "old.zip" is itself reported and not
        // searched.
        if (hasArchiveNameSuffix(info.fileName())) {
            found << item;
            continue;
        }
        if (!info.isDir()) {
            continue;
        }
        // Hidden and System are asked for explicitly, because QDirIterator leaves such entries out
        // otherwise.
        QDirIterator it(item, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (hasArchiveNameSuffix(it.fileName())) {
                found << path;
            }
        }
    }
    // std::unique drops only neighbouring repeats, so the sort must come first. Repeats arise when
    // "/a" and "/a/x.zip" are both chosen.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::optional<QString> manualImportDestinationFolder(const std::optional<LibraryFolder>& selectedFolder)
{
    if (!selectedFolder) {
        return std::nullopt;
    }
    const QString& path = selectedFolder->path;
    // The "/" is appended so that a folder whose name merely begins like the watched root is not
    // taken for one of its children.
    if (path == watchedFoldersRootPath || path.startsWith(QString(watchedFoldersRootPath) + QLatin1Char('/'))) {
        return std::nullopt;
    }
    if (selectedFolder->kind != LibraryFolder::Kind::unsorted && selectedFolder->kind != LibraryFolder::Kind::folder) {
        return std::nullopt;
    }
    return path;
}

QStringList localFilesFromUriList(const QByteArray& uriList)
{
    QStringList files;
    for (QByteArray line : uriList.split('\n')) {
        // Trimming also removes the "\r" that remains when lines end in CR LF.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        // A fresh decoder for each line keeps one line's error from affecting the next. The text
        // must be built before hasError() is asked, because decode() converts only when its result
        // is turned into a string.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(line);
        if (decoder.hasError()) {
            continue;
        }
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) {
            files << path;
        }
    }
    return files;
}

} // namespace brimwell
