/*
 * Answers two library commands about the files that belong with a model: one lists them as JSON,
 * the other turns one listed id into the path of a file on disk. Both open the library anew and
 * run the same search, so an id given out by the first is found by the second while the files stay
 * as they were.
 */
#include "related/RelatedFileCommands.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "archive/ArchiveEntryFiles.h"
#include "archive/HelperCacheFolders.h"
#include "edit/ModelFiles.h"
#include "related/ModelInLibrary.h"
#include "related/RelatedFiles.h"

#include <QJsonArray>

namespace brimwell::helper {

QJsonObject runLibraryRelatedFiles(const ParsedArguments& arguments)
{
    ModelInLibrary library = openModelInLibrary(arguments, QStringLiteral("id"));
    QJsonArray files;
    for (const RelatedFile& file : findRelatedFiles(library.root, library.model)) {
        files.append(relatedFileJson(file, library.model.id));
    }
    return {{QStringLiteral("modelId"), library.model.id}, {QStringLiteral("files"), files}};
}

QJsonObject runLibraryRelatedFileMaterialize(const ParsedArguments& arguments)
{
    ModelInLibrary library = openModelInLibrary(arguments, QStringLiteral("id"));
    const QString relatedId = arguments.value(QStringLiteral("related-id"));
    // The id is looked up among the model's related files, never used as a
    // path: a made-up id cannot reach any other file.
    for (const RelatedFile& file : findRelatedFiles(library.root, library.model)) {
        if (file.id != relatedId) {
            continue;
        }
        // A plain file is answered where it lies, with no copy made; only an archive entry is
        // written out to the cache folder.
        const QString path = file.isArchiveEntry
                                 ? extractArchiveEntry(file.containerPath, file.archiveEntryPath,
                                                       helperCacheFolder(QStringLiteral("RelatedFiles")))
                                 : file.absolutePath;
        if (file.isArchiveEntry) {
            trimHelperCacheFolder(QStringLiteral("RelatedFiles"), {path});
        }
        return {{QStringLiteral("modelId"), library.model.id},
                {QStringLiteral("relatedId"), relatedId},
                {QStringLiteral("materializedPath"), path}};
    }
    // Reached when no id matches, for instance because the file was renamed after it was listed
    // and its path-based id changed with it.
    throw HelperError(QStringLiteral("The related file %1 no longer belongs with this model.").arg(relatedId));
}

} // namespace brimwell::helper
