/*
 * Answers the two archive commands, one listing an archive's files and one unpacking a single
 * entry into the helper's cache. Both return a small JSON object plus one member already written
 * as text, and both write entries through the same function, so an extracted entry has the same
 * shape as a listed one. Failures leave as exceptions from the functions called here.
 */
#include "archive/ArchiveCommands.h"

#include "CommandLine.h"
#include "JsonTextWriter.h"
#include "archive/ArchiveEntryFiles.h"
#include "archive/HelperCacheFolders.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace brimwell::helper {

CommandAnswer runArchiveInspect(const ParsedArguments& arguments)
{
    const QString path = arguments.value(QStringLiteral("path"));
    const QString modelId = arguments.value(QStringLiteral("model-id"));
    // Checked here because the listing below opens the path without testing that it is a regular
    // file.
    requireArchiveFile(path);
    // A listing may run to many thousands of entries: they are written as
    // they are read.
    JsonTextWriter json;
    json.beginArray();
    UnlistedArchiveFiles unlisted;
    forEachArchiveFile(path, [&](const ArchiveEntryFacts& entry) { writeArchiveEntryJson(json, entry, modelId); }, &unlisted);
    json.endArray();
    QJsonObject answer{{QStringLiteral("path"), path}};
    // The member is present only when something was left out; junk files are skipped without being
    // counted.
    if (!unlisted.isEmpty()) {
        // What the listing leaves out is said, with why.
        QJsonArray counts;
        for (auto it = unlisted.cbegin(); it != unlisted.cend(); ++it) {
            counts.append(QJsonObject{{QStringLiteral("count"), it.value()}, {QStringLiteral("reason"), it.key()}});
        }
        answer.insert(QStringLiteral("unlistedFiles"), counts);
    }
    return {answer, {{QStringLiteral("entries"), json.take()}}};
}

CommandAnswer runArchiveExtract(const ParsedArguments& arguments)
{
    const QString path = arguments.value(QStringLiteral("path"));
    const QString modelId = arguments.value(QStringLiteral("model-id"));
    const QString entryPath = arguments.value(QStringLiteral("entry"));
    // "--default-app" is still accepted: every extraction keeps the entry's
    // own name now, whoever gets the file.
    const QString extracted = extractArchiveEntry(path, entryPath, helperCacheFolder(QStringLiteral("ArchiveEntries")));
    // Trimming follows the extraction and names the new file to keep, so the folder holding it
    // survives even when the cache is over its bound.
    trimHelperCacheFolder(QStringLiteral("ArchiveEntries"), {extracted});

    ArchiveEntryFacts facts;
    facts.entryPath = entryPath;
    facts.fileType = entryFileType(entryPath.section(QLatin1Char('/'), -1));
    // Measured on the unpacked file, so a size is given even where the listing had none.
    facts.size = QFileInfo(extracted).size();
    facts.canPreview = canPreviewFileType(facts.fileType);
    facts.canSendToSlicer = canSendFileTypeToSlicer(facts.fileType);
    JsonTextWriter json;
    writeArchiveEntryJson(json, facts, modelId);
    return {{{QStringLiteral("path"), path}, {QStringLiteral("extractedPath"), extracted}}, {{QStringLiteral("entry"), json.take()}}};
}

} // namespace brimwell::helper
