/*
 * Finds the files that belong with one model and describes each as a record that can be turned
 * into JSON. A model inside an archive gets the archive's other entries. A model that is a file of
 * its own gets the non-model entries of its package, then the files beside it that share its stem,
 * then, if its folder appears to hold no other model, the pictures and documents below that
 * folder. Ids are built from paths, so a repeated search gives an unchanged file the same id.
 */
#include "related/RelatedFiles.h"

#include "archive/ArchiveEntryFiles.h"
#include "edit/ModelFiles.h"
#include "common/ModelTypes.h"
#include "import/ImportFiles.h"
#include "import/ModelRows.h"
#include "safety/LibraryPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace brimwell::helper {

namespace {

// A folder of related files is small; a model in a huge folder gets the first ones.
constexpr int kMaxFolderFiles = 2000;

// The stem must end at a separator or at the end of the name, so that a longer word does not
// match. With the stem "gear", "Gear.png" and "gear-v2.pdf" match but "gearbox.png" does not. An
// empty stem matches nothing, since every name would start with it.
bool sharesStem(const QString& name, const QString& stem)
{
    if (stem.isEmpty() || !name.startsWith(stem, Qt::CaseInsensitive)) {
        return false;
    }
    if (name.size() == stem.size()) {
        return true;
    }
    const QChar next = name.at(stem.size());
    return next == QLatin1Char('.') || next == QLatin1Char('_') || next == QLatin1Char('-') || next == QLatin1Char(' ');
}

// Cuts the type and the dot before it: "part.stl" with a type of three letters keeps 8 - 3 - 1 = 4
// characters, "part". A name without a type is its own stem.
QString stemOf(const QString& fileName)
{
    const QString type = fileTypeOfName(fileName);
    return type.isEmpty() ? fileName : fileName.left(fileName.size() - type.size() - 1);
}

RelatedFile fileEntry(const LibraryRoot& root, const QFileInfo& info)
{
    RelatedFile file;
    file.relativePath = root.relativePath(info.absoluteFilePath());
    // The prefix keeps files on disk apart from archive entries, which can stand in the same list
    // for a package. Moving or renaming the file changes its id.
    file.id = QStringLiteral("file:") + file.relativePath;
    file.displayName = info.fileName();
    file.fileType = fileTypeOfName(info.fileName());
    file.kind = relatedFileKind(file.fileType);
    file.size = info.size();
    file.containerPath = info.absolutePath();
    file.absolutePath = info.absoluteFilePath();
    return file;
}

// Plain files inside the root, not links, not hidden.
bool usableRelatedFile(const LibraryRoot& root, const QFileInfo& info)
{
    return info.isFile() && !info.isSymLink() && !info.fileName().startsWith(QLatin1Char('.'))
           && root.contains(info.absoluteFilePath());
}

void addArchiveEntries(const QString& archivePath, const QString& ownEntry, bool onlyNonModels, QList<RelatedFile>& files)
{
    for (const ArchiveEntryFacts& entry : listArchiveFiles(archivePath)) {
        if (entry.entryPath == ownEntry || (onlyNonModels && modelFileTypeForName(entry.entryPath))) {
            continue;
        }
        RelatedFile file;
        // The id holds the path inside the archive but not the archive itself, so it means
        // something only together with the model it was listed for.
        file.id = QStringLiteral("entry:") + entry.entryPath;
        // The last part of the path that is not empty: "docs/readme.txt" shows as "readme.txt".
        file.displayName = entry.entryPath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        file.relativePath = entry.entryPath;
        file.fileType = entry.fileType;
        file.kind = relatedFileKind(entry.fileType);
        file.size = entry.size;
        file.containerPath = archivePath;
        file.archiveEntryPath = entry.entryPath;
        file.isArchiveEntry = true;
        files.append(file);
    }
}

} // namespace

QString relatedFileKind(const QString& fileType)
{
    static const QStringList images = {QStringLiteral("PNG"), QStringLiteral("JPG"),  QStringLiteral("JPEG"),
                                       QStringLiteral("GIF"), QStringLiteral("BMP"),  QStringLiteral("WEBP"),
                                       QStringLiteral("TIF"), QStringLiteral("TIFF"), QStringLiteral("HEIC"),
                                       QStringLiteral("SVG")};
    static const QStringList documents = {QStringLiteral("PDF"), QStringLiteral("TXT"),  QStringLiteral("MD"),
                                          QStringLiteral("RTF"), QStringLiteral("DOC"),  QStringLiteral("DOCX"),
                                          QStringLiteral("ODT"), QStringLiteral("HTML"), QStringLiteral("HTM")};
    // The comparison is case-sensitive, so types must come in upper case; "png" would end up as
    // "other".
    if (images.contains(fileType)) {
        return QStringLiteral("image");
    }
    if (documents.contains(fileType)) {
        return QStringLiteral("document");
    }
    return QStringLiteral("other");
}

QList<RelatedFile> findRelatedFiles(const LibraryRoot& root, const ModelRow& model)
{
    QList<RelatedFile> files;
    const QString modelPath = modelFilePath(root, model);
    // Here the model's path is that of the archive. Its other entries are listed whatever their
    // type, other models included, and the folder around the archive is not searched.
    if (model.isArchiveEntry()) {
        addArchiveEntries(modelPath, model.archiveEntryPath, false, files);
        return files;
    }
    // A package that is a folder has no entries to list and goes straight on to the search beside
    // it.
    if (model.isPackage && QFileInfo(modelPath).isFile()) {
        addArchiveEntries(modelPath, QString(), true, files);
    }

    const QFileInfo modelFile(modelPath);
    const QDir folder = modelFile.absoluteDir();
    const QString stem = stemOf(modelFile.fileName());
    // Starts with the model's own file, because the walk further down meets that file again and
    // must not list it.
    QStringList seen{modelFile.absoluteFilePath()};
    const QFileInfoList beside = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    int otherModels = 0;
    for (const QFileInfo& info : beside) {
        if (info.absoluteFilePath() == modelFile.absoluteFilePath()) {
            continue;
        }
        // Counted before the stem is compared, so a model with an unrelated name also shows that
        // the folder is shared.
        if (modelFileTypeForName(info.fileName())) {
            ++otherModels;
        }
        // No kind is ruled out here: a shared stem is enough, even for another model file.
        if (sharesStem(info.fileName(), stem) && usableRelatedFile(root, info)) {
            files.append(fileEntry(root, info));
            seen.append(info.absoluteFilePath());
        }
    }

    // A folder made for this one model: its pictures and documents belong with it.
    const bool ownFolder = folder.absolutePath() != root.path() && root.contains(folder.absolutePath());
    // The library root itself never counts as a model's own folder, since files lying there may
    // belong to anything.
    if (ownFolder && otherModels == 0) {
        QList<QFileInfo> candidates;
        QDirIterator walk(folder.absolutePath(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext() && candidates.size() < kMaxFolderFiles) {
            walk.next();
            const QFileInfo info = walk.fileInfo();
            // Matched anywhere in the path, so files at any depth below a folder whose name starts
            // with ".brimwell" are passed over and do not count towards the limit.
            if (info.absoluteFilePath().contains(QStringLiteral("/.brimwell"))) {
                continue;
            }
            if (modelFileTypeForName(info.fileName()) && info.absoluteFilePath() != modelFile.absoluteFilePath()) {
                // The candidates gathered so far are dropped, while the package entries and stem
                // matches already in the list stay.
                return files; // another model below: the folder is not this model's own
            }
            candidates.append(info);
        }
        // The walk gives files in no promised order; sorting makes the answer the same from run to
        // run.
        std::sort(candidates.begin(), candidates.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return a.absoluteFilePath().compare(b.absoluteFilePath(), Qt::CaseInsensitive) < 0;
        });
        for (const QFileInfo& info : candidates) {
            if (seen.contains(info.absoluteFilePath()) || !usableRelatedFile(root, info)) {
                continue;
            }
            const QString kind = relatedFileKind(fileTypeOfName(info.fileName()));
            // Belonging by folder alone is weaker evidence than a shared stem, so files of other
            // kinds are left out here.
            if (kind == QLatin1String("other")) {
                continue;
            }
            files.append(fileEntry(root, info));
            seen.append(info.absoluteFilePath());
        }
    }
    return files;
}

QJsonObject relatedFileJson(const RelatedFile& file, const QString& modelId)
{
    QJsonObject object{{QStringLiteral("id"), file.id},
                       {QStringLiteral("modelId"), modelId},
                       {QStringLiteral("displayName"), file.displayName},
                       {QStringLiteral("relativePath"), file.relativePath},
                       {QStringLiteral("fileType"), file.fileType},
                       {QStringLiteral("kind"), file.kind},
                       {QStringLiteral("containerPath"), file.containerPath},
                       {QStringLiteral("isArchiveEntry"), file.isArchiveEntry}};
    // A negative size leaves the field out, while an empty file is still reported with size 0.
    if (file.size >= 0) {
        object.insert(QStringLiteral("fileSizeBytes"), file.size);
    }
    if (file.isArchiveEntry) {
        object.insert(QStringLiteral("archiveEntryPath"), file.archiveEntryPath);
    }
    return object;
}

} // namespace brimwell::helper
