#include "edit/BatchNamedFiles.h"

#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"

#include <QFileInfo>

#include <exception>

namespace brimwell::helper {

const QStringList& BatchNamedFiles::namedBy(const LibraryRoot& root, const ModelRow& row)
{
    if (const auto found = m_named.constFind(row.relativePath); found != m_named.cend()) {
        return found->files;
    }
    Named named{row.folder, {}};
    const QString type = row.fileType.toUpper();
    QString path;
    try {
        path = row.isArchiveEntry() || !canNameFiles(type)
            ? QString()
            : root.absolutePath(normalizedLibraryFile(row.relativePath, QStringLiteral("Stored model path")));
    } catch (const std::exception&) {
        // A stored path that leaves the library names nothing here.
    }
    if (!path.isEmpty()) {
        const QString folder = QFileInfo(path).canonicalPath();
        QStringList kept;
        for (const QString& relative : namedFilesOnDisk(path, type, &kept, &m_reads) + kept) {
            named.files.append(QFileInfo(folder + QLatin1Char('/') + relative).canonicalFilePath());
        }
    }
    return m_named.insert(row.relativePath, named)->files;
}

void BatchNamedFiles::forgetAfterMove(const QString& relativePath, const QString& targetFolder)
{
    m_named.remove(relativePath);
    for (auto it = m_named.begin(); it != m_named.end();) {
        it = isSameOrBelowFolder(targetFolder, it->folder) ? m_named.erase(it) : std::next(it);
    }
}

} // namespace brimwell::helper
