/*
 * Answers a preview request with a scene file on disk, taking the cheapest of three routes that
 * works. A cache entry made for the same model, read root and options is answered as it stands.
 * Failing that, writeBinaryStlScene may write the scene straight to its cache path, and whatever
 * it declines is built in memory and then encoded. Both writing routes put the scene file down
 * before they store its record.
 */
#include "modelpreview/PreviewCommands.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "archive/HelperCacheFolders.h"
#include "modelpreview/BinaryStlScene.h"
#include "modelpreview/PreparedScene.h"
#include "modelpreview/SceneCache.h"

#include "services/library/LibraryRecords.h"

#include <QFileInfo>

namespace brimwell::helper {

// An option left off the command line takes its default here: Blue for the model colour, High for
// STEP quality.
SceneOptions sceneOptions(const ParsedArguments& arguments)
{
    SceneOptions options;
    options.upAxis = normalizedPreviewUpAxis(arguments.optionalValue(QStringLiteral("up-axis")));
    options.modelColorName = arguments.optionalValue(QStringLiteral("model-color")).value_or(QStringLiteral("Blue"));
    options.randomBodyColors = arguments.hasFlag(QStringLiteral("random-body-colors"));
    options.stepQuality = arguments.optionalValue(QStringLiteral("step-quality")).value_or(QStringLiteral("High"));
    return options;
}

QJsonObject runPreviewScene(const ParsedArguments& arguments)
{
    const QString path = QFileInfo(arguments.value(QStringLiteral("path"))).absoluteFilePath();
    const QString cacheRoot = arguments.value(QStringLiteral("cache-root"));
    if (cacheRoot.isEmpty()) {
        throw HelperError(QStringLiteral("No preview scene cache folder was given."));
    }
    requireModelFile(path);
    const QString readRoot = modelReadRoot(path, arguments.optionalValue(QStringLiteral("library-root")).value_or(QString()));
    const SceneOptions options = sceneOptions(arguments);
    // The options' key parts belong to the cache identity, so the same model in another colour
    // does not find this scene.
    const SceneCache cache(cacheRoot, path, readRoot, options.keyParts());
    QJsonObject answer;
    if (const auto cached = cache.lookup()) {
        answer = *cached;
    } else if (const auto streamed = writeBinaryStlScene(path, options, cache.scenePath())) {
        answer = *streamed;
        answer.insert(QStringLiteral("scenePath"), cache.scenePath());
        cache.store(answer);
    } else {
        // Reached when the streamed writer gave no answer. Reading is held to the files the cache
        // lists as readable.
        const PreparedScene prepared =
            prepareScene(path, options, GcodeToolpathReader::defaultMaxSegments, cache.readableFiles(), readRoot);
        try {
            writePreviewSceneFile(cache.scenePath(), prepared.scene.layout, prepared.scene.arrays());
        } catch (const PreviewSceneFileError& error) {
            throw HelperError(error.message());
        }
        answer = prepared.facts;
        answer.insert(QStringLiteral("scenePath"), cache.scenePath());
        cache.store(answer);
    }
    // Added after the store, so the stored record goes without it and all three routes gain it
    // here.
    answer.insert(QStringLiteral("path"), path);
    return answer;
}

} // namespace brimwell::helper
