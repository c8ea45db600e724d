/*
 * Builds, splits and compares folder paths, counts the models below a folder, and words the
 * questions asked before one is deleted or hidden. Two kinds of comparison live side by side:
 * exclusion entries are normalised and compared without letter case, while folder membership is
 * exact. Mixing them up would change which models an action covers.
 */
#include "app/rules/FolderPaths.h"

#include "platform/Collation.h"
#include "platform/ShownTextCut.h"

#include <algorithm>

namespace brimwell {

// Each separator becomes a blank, so a typed name cannot add a level: "a/b" gives "a b". The
// result may be empty.
QString sanitizedFolderName(const QString& text)
{
    QString name = text;
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')) {
            c = QLatin1Char(' ');
        }
    }
    return name.trimmed();
}

QString joinedFolderPath(const QString& parentPath, const QString& name)
{
    const QString component = sanitizedFolderName(name);
    if (parentPath.isEmpty()) {
        return component;
    }
    return parentPath + QLatin1Char('/') + component;
}

// The loop leaves a lone "/" as it is, and its name is then empty; "/a/b/" gives "b".
QString localPathName(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    return trimmed.section(QLatin1Char('/'), -1);
}

// "a/b/c" gives "a/b". A top-level folder and an empty path both have the empty parent.
QString parentFolderPath(const QString& path)
{
    QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 2) {
        return QString();
    }
    pieces.removeLast();
    return pieces.join(QLatin1Char('/'));
}

// "\Parts\\Old/" becomes "Parts/Old". Blanks are trimmed from the ends of the joined path, not
// from each component.
QString normalizedExcludedFolderPath(const QString& path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/')).trimmed();
}

// Both sides are normalised, so entries match whichever slashes they were stored with.
bool isExcludedFolderListed(const QStringList& excludedFolders, const QString& path)
{
    const QString wanted = normalizedExcludedFolderPath(path);
    for (const QString& entry : excludedFolders) {
        if (localizedCaseInsensitiveCompare(normalizedExcludedFolderPath(entry), wanted) == 0) {
            return true;
        }
    }
    return false;
}

bool isLibraryDiskFolder(const LibraryFolder& folder)
{
    return folder.kind == LibraryFolder::Kind::folder || folder.kind == LibraryFolder::Kind::unsorted;
}

// "Parts" covers "Parts" and "Parts/Old" but not "Parts2", because the character after the prefix
// must be a slash. The size is compared first, so that at() is not asked for a position past the
// end. An empty folderPath matches models whose folder is empty, not the whole library.
bool isInFolderOrBelow(const QString& modelFolder, const QString& folderPath)
{
    // Neither letter case nor the Unicode form is folded: two folders whose
    // names differ only in them are two folders on disk, each with its own
    // models, as the sidebar counts them and the helper scopes, moves and
    // deletes them.
    return modelFolder.startsWith(folderPath)
        && (modelFolder.size() == folderPath.size() || modelFolder.at(folderPath.size()) == QLatin1Char('/'));
}

qsizetype countModelsInFolder(const QList<ModelItem>& models, const QString& folderPath)
{
    return std::count_if(models.cbegin(), models.cend(),
                         [&](const ModelItem& model) { return isInFolderOrBelow(model.folder, folderPath); });
}

QString deleteFolderConfirmationText(const QString& wholeFolderPath, qsizetype modelCount, qsizetype fileCount)
{
    const QString folderPath = cutToQuotedLine(wholeFolderPath);
    QString text = modelCount == 1
        ? QStringLiteral("Delete %1 and remove 1 model from Brimwell?").arg(folderPath)
        : QStringLiteral("Delete %1 and remove %2 models from Brimwell?").arg(folderPath, QString::number(modelCount));
    // Everything below the folder goes, also what the library does not list.
    if (fileCount > modelCount) {
        // Three models and five files add this note; equal counts do not. As the files must
        // outnumber the models, the wording for one file belongs to a folder with no models.
        text += fileCount == 1
            ? QStringLiteral("\n\nThe folder holds 1 file on disk, which goes to the trash with it.")
            : QStringLiteral("\n\nThe folder holds %1 files on disk, which go to the trash with it.")
                  .arg(QString::number(fileCount));
    }
    return text;
}

// Shows the path as given, so the caller passes it already normalised.
QString hideFolderConfirmationText(const QString& normalizedPath)
{
    return QStringLiteral("Hide %1 from library scans? Existing models in this folder will be removed from the "
                          "library view after the next refresh, but the files stay on disk.")
        .arg(cutToQuotedLine(normalizedPath));
}

} // namespace brimwell
