#include "archive/ArchiveCommands.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "archive/ArchiveEntryFiles.h"
#include "archive/HelperCacheFolders.h"

#include <QFileInfo>
#include <QJsonArray>

namespace brimwell::helper {

QJsonObject runArchiveInspect(const ParsedArguments& arguments)
{
    const QString path = arguments.value(QStringLiteral("path"));
    const QString modelId = arguments.value(QStringLiteral("model-id"));
    if (!QFileInfo(path).isFile()) {
        throw HelperError(QStringLiteral("The archive %1 does not exist.").arg(path));
    }
    QJsonArray entries;
    for (const ArchiveEntryFacts& entry : listArchiveFiles(path)) {
        entries.append(archiveEntryJson(entry, modelId));
    }
    return {{QStringLiteral("path"), path}, {QStringLiteral("entries"), entries}};
}

QJsonObject runArchiveExtract(const ParsedArguments& arguments)
{
    const QString path = arguments.value(QStringLiteral("path"));
    const QString modelId = arguments.value(QStringLiteral("model-id"));
    const QString entryPath = arguments.value(QStringLiteral("entry"));
    const bool keepName = arguments.hasFlag(QStringLiteral("default-app"));
    const QString extracted =
        extractArchiveEntry(path, entryPath, helperCacheFolder(QStringLiteral("ArchiveEntries")), keepName);

    ArchiveEntryFacts facts;
    facts.entryPath = entryPath;
    facts.fileType = entryFileType(entryPath.section(QLatin1Char('/'), -1));
    facts.size = QFileInfo(extracted).size();
    facts.canPreview = canPreviewFileType(facts.fileType);
    facts.canSendToSlicer = canSendFileTypeToSlicer(facts.fileType);
    return {{QStringLiteral("path"), path},
            {QStringLiteral("entry"), archiveEntryJson(facts, modelId)},
            {QStringLiteral("extractedPath"), extracted}};
}

} // namespace brimwell::helper
