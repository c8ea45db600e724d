/*
 * Builds the argument list for each helper command without running anything, touching the disk or
 * checking a value. A function starts from a fixed head (group, command and the path or root it
 * works on) and appends option and value pairs, then stand-alone flags where the command has them.
 * The group and command must stay the first two arguments, because the client names a command by
 * joining them. An optional part is left out as a whole pair, so an option that takes a value is
 * never left without one; an empty string that is passed still takes its own place in the list.
 */
#include "CoreHelperCommandLines.h"

namespace brimwell::commandline {

namespace {

// Makes the head shared by the library commands: "scan" with root /lib gives library, scan,
// --library-root, /lib. It returns by value, so callers can append to the temporary with << and
// return the result in one statement.
QStringList libraryCommand(const char* command, const QString& libraryRoot)
{
    return {QStringLiteral("library"), QString::fromLatin1(command), QStringLiteral("--library-root"), libraryRoot};
}

// Repeats the option for each id instead of joining them: ids a and b become --id a --id b. Order
// and duplicates are kept, and an empty list adds nothing.
void addIds(QStringList& arguments, const QStringList& ids)
{
    for (const QString& id : ids) {
        arguments << QStringLiteral("--id") << id;
    }
}

// A command on one model file, read against the folder it is listed in.
QStringList modelFileCommand(const char* group, const char* command, const QString& modelPath,
                             const std::optional<QString>& libraryRoot)
{
    QStringList arguments{QString::fromLatin1(group), QString::fromLatin1(command), QStringLiteral("--path"), modelPath};
    // Only a missing root drops the pair. A root that is present but empty is still passed, as an
    // empty argument.
    if (libraryRoot) {
        arguments << QStringLiteral("--library-root") << *libraryRoot;
    }
    return arguments;
}

} // namespace

QStringList scanLibrary(const QString& libraryRoot, bool startup, const QStringList& excludedFolders, bool retrySetAside)
{
    // The startup flag changes only the command word; the options after it are the same for both.
    // With startup set, folders a and b excluded and a retry asked for, root /lib gives library
    // scan-startup --library-root /lib --exclude-folder a --exclude-folder b --retry-set-aside.
    QStringList arguments = libraryCommand(startup ? "scan-startup" : "scan", libraryRoot);
    for (const QString& folder : excludedFolders) {
        arguments << QStringLiteral("--exclude-folder") << folder;
    }
    if (retrySetAside) {
        arguments << QStringLiteral("--retry-set-aside");
    }
    return arguments;
}

QStringList scanExternalFolder(const QString& watchedFolder, const QString& settingsFolder,
                               const CoreHelperSettings& settings, bool retrySetAside)
{
    // The watched folder takes the place of the library root here, and the folder for settings
    // travels separately in --settings-folder. Swapping the two parameters would still compile,
    // since both are strings.
    QStringList arguments = libraryCommand("scan-external", watchedFolder);
    arguments << QStringLiteral("--settings-folder") << settingsFolder                  //
              << QStringLiteral("--step-quality") << settings.stepPreviewQuality        //
              << QStringLiteral("--thumbnail-quality") << settings.thumbnailRenderQuality //
              << QStringLiteral("--up-axis") << settings.previewDefaultUpAxis;
    // The flag is the inverse of the setting: it is sent only when thumbnails are turned off, and
    // nothing is sent when they are on.
    if (!settings.generateThumbnailOnImport) {
        arguments << QStringLiteral("--no-thumbnails");
    }
    if (retrySetAside) {
        arguments << QStringLiteral("--retry-set-aside");
    }
    return arguments;
}

QStringList setPrintedStatus(const QString& libraryRoot, const QString& modelId, ModelItem::PrintedStatus status)
{
    QStringList arguments = libraryCommand("printed-status", libraryRoot);
    // The status travels as the enum's integer value, so renumbering ModelItem::PrintedStatus
    // changes what the helper is told.
    arguments << QStringLiteral("--id") << modelId << QStringLiteral("--status")
              << QString::number(static_cast<int>(status));
    return arguments;
}

QStringList deleteModels(const QString& libraryRoot, const QStringList& modelIds)
{
    // An empty id list still gives a command, just one without --id, so whether to run it is up to
    // the caller.
    QStringList arguments = libraryCommand("delete", libraryRoot);
    addIds(arguments, modelIds);
    return arguments;
}

QStringList createFolder(const QString& libraryRoot, const QString& folder)
{
    return libraryCommand("folder-create", libraryRoot) << QStringLiteral("--folder") << folder;
}

QStringList renameFolder(const QString& libraryRoot, const QString& folder, const QString& targetFolder)
{
    // Here --folder names the folder as it is now and --target-folder what it becomes.
    return libraryCommand("folder-rename", libraryRoot) << QStringLiteral("--folder") << folder
                                                        << QStringLiteral("--target-folder") << targetFolder;
}

QStringList deleteFolder(const QString& libraryRoot, const QString& folder)
{
    return libraryCommand("folder-delete", libraryRoot) << QStringLiteral("--folder") << folder;
}

QStringList moveModels(const QString& libraryRoot, const QStringList& modelIds, const QString& targetFolder)
{
    QStringList arguments = libraryCommand("folder-move-models", libraryRoot);
    // Unlike in renameFolder, --folder is the destination here; the models to move are named by
    // the ids that follow.
    arguments << QStringLiteral("--folder") << targetFolder;
    addIds(arguments, modelIds);
    return arguments;
}

QStringList finishImports(const QString& libraryRoot)
{
    return libraryCommand("finish-imports", libraryRoot);
}

QStringList importFiles(const QString& libraryRoot, const std::optional<QString>& destinationFolder,
                        const QStringList& filePaths, const QMap<QString, ManualArchiveImportOptions>& archiveOptions)
{
    QStringList arguments = libraryCommand("import", libraryRoot);
    // No destination and an empty destination mean the same: the option is omitted.
    if (destinationFolder && !destinationFolder->isEmpty()) {
        arguments << QStringLiteral("--destination-folder") << *destinationFolder;
    }
    for (const QString& path : filePaths) {
        arguments << QStringLiteral("--path") << path;
    }
    // QMap iterates in key order, so equal options give the same list whatever order they were
    // inserted in. The keys are not compared with filePaths; an entry is written out even if no
    // path matches it.
    for (auto it = archiveOptions.cbegin(); it != archiveOptions.cend(); ++it) {
        const QString& key = it.key();
        const ManualArchiveImportOptions& options = it.value();
        // Several archives can share one command, so each value carries its archive's key: for key
        // /in/a.zip the argument is /in/a.zip= followed by the mode's raw value. The + binds
        // tighter than <<, which makes key, sign and value a single argument.
        arguments << QStringLiteral("--archive-mode") << key + QLatin1Char('=') + rawValue(options.mode);
        arguments << QStringLiteral("--archive-folder-handling")
                  << key + QLatin1Char('=') + rawValue(options.folderHandling);
        // Being a yes or no choice, this one passes the key alone, and only for archives where it
        // is on.
        if (options.ignoreFirstFolderWhenPreservingFolders) {
            arguments << QStringLiteral("--archive-ignore-first-folder") << key;
        }
    }
    return arguments;
}

QStringList updateImportedMetadata(const QString& libraryRoot, const CoreHelperImportedMetadataUpdate& update)
{
    // The record is addressed by its relative path, not by an id. Every field is sent on each
    // call, empty ones included, so the caller must fill in the values it wants kept and not only
    // the changed ones.
    return libraryCommand("imported-metadata", libraryRoot)
        << QStringLiteral("--relative-path") << update.relativePath //
        << QStringLiteral("--title") << update.title                 //
        << QStringLiteral("--author") << update.author               //
        << QStringLiteral("--author-url") << update.authorUrl        //
        << QStringLiteral("--source-url") << update.sourceUrl        //
        << QStringLiteral("--source-site") << update.sourceSite      //
        << QStringLiteral("--summary") << update.summary             //
        << QStringLiteral("--description") << update.description     //
        << QStringLiteral("--tags") << update.tags                   //
        << QStringLiteral("--print-settings") << update.printSettings //
        << QStringLiteral("--package-info") << update.packageInfo;
}

QStringList reviewArchive(const QString& libraryRoot, const QString& modelId, const ManualArchiveImportOptions& options)
{
    QStringList arguments = libraryCommand("archive-review", libraryRoot);
    // The command concerns one model, so the modes are passed bare, without the key and equals
    // sign that importFiles puts in front.
    arguments << QStringLiteral("--id") << modelId                                           //
              << QStringLiteral("--archive-mode") << rawValue(options.mode)                  //
              << QStringLiteral("--archive-folder-handling") << rawValue(options.folderHandling);
    if (options.ignoreFirstFolderWhenPreservingFolders) {
        arguments << QStringLiteral("--archive-ignore-first-folder");
    }
    return arguments;
}

QStringList updateMetadata(const QString& libraryRoot, const CoreHelperMetadataUpdate& update)
{
    QStringList arguments = libraryCommand("metadata", libraryRoot)
                            << QStringLiteral("--id") << update.id               //
                            << QStringLiteral("--title") << update.title         //
                            << QStringLiteral("--author") << update.author       //
                            << QStringLiteral("--author-url") << update.authorUrl //
                            << QStringLiteral("--folder") << update.folder       //
                            << QStringLiteral("--source-url") << update.sourceUrl //
                            << QStringLiteral("--summary") << update.summary;
    // The description is the one field that can be absent. None leaves the option out, while an
    // empty string is sent as an empty description; the two must not be merged.
    if (update.description) {
        arguments << QStringLiteral("--description") << *update.description;
    }
    return arguments << QStringLiteral("--tags") << update.tags                 //
                     << QStringLiteral("--project-type") << update.projectType   //
                     << QStringLiteral("--print-settings") << update.printSettings;
}

QStringList updateBatchMetadata(const QString& libraryRoot, const BatchMetadataEditorValues& values)
{
    QStringList arguments = libraryCommand("batch-metadata", libraryRoot);
    addIds(arguments, values.modelIDs);
    // An empty scope is treated like none, so the option never carries an empty folder.
    if (values.folderScope && !values.folderScope->isEmpty()) {
        arguments << QStringLiteral("--folder-scope") << *values.folderScope;
    }
    // The apply flag decides, not the value. With setAuthor on and an empty author, the list gets
    // --set-author and an empty argument; with it off, the author text is ignored even if filled
    // in. Each value must therefore stay paired with its own flag in the calls below.
    const auto add = [&arguments](bool apply, const char* option, const QString& value) {
        if (apply) {
            arguments << QString::fromLatin1(option) << value;
        }
    };
    add(values.moveToFolder, "--move-folder", values.folder);
    add(values.setAuthor, "--set-author", values.author);
    add(values.setAuthorUrl, "--set-author-url", values.authorUrl);
    add(values.setSourceUrl, "--set-source-url", values.sourceUrl);
    add(values.replaceTags, "--replace-tags", values.tags);
    add(values.setProjectType, "--set-project-type", values.projectType);
    add(values.replaceSummary, "--replace-summary", values.summary);
    add(values.replaceDescription, "--replace-description", values.description);
    add(values.replacePrintSettings, "--replace-print-settings", values.printSettings);
    add(values.setPreviewUpAxis, "--set-preview-up-axis", values.previewUpAxis);
    if (values.saveFolderDefaults) {
        arguments << QStringLiteral("--save-folder-defaults");
    }
    return arguments;
}

QStringList inspectArchive(const QString& archivePath, const QString& modelId)
{
    // Archive commands work on the archive file itself, so they are built without libraryCommand
    // and carry no --library-root.
    return {QStringLiteral("archive"), QStringLiteral("inspect"), QStringLiteral("--path"), archivePath,
            QStringLiteral("--model-id"), modelId};
}

QStringList extractArchiveEntry(const QString& archivePath, const QString& modelId, const QString& entryPath,
                                bool forDefaultApplication)
{
    QStringList arguments{QStringLiteral("archive"), QStringLiteral("extract"), QStringLiteral("--path"), archivePath,
                          QStringLiteral("--model-id"), modelId, QStringLiteral("--entry"), entryPath};
    if (forDefaultApplication) {
        arguments << QStringLiteral("--default-app");
    }
    return arguments;
}

QStringList relatedFiles(const QString& libraryRoot, const QString& modelId,
                         const std::optional<QString>& externalSettingsFolder)
{
    QStringList arguments = libraryCommand("related-files", libraryRoot);
    arguments << QStringLiteral("--id") << modelId;
    if (externalSettingsFolder) {
        arguments << QStringLiteral("--external-settings-folder") << *externalSettingsFolder;
    }
    return arguments;
}

QStringList previewScene(const QString& modelPath, const std::optional<QString>& libraryRoot,
                         const CoreHelperSettings& settings, const std::optional<QString>& upAxis)
{
    QStringList arguments = modelFileCommand("preview", "scene", modelPath, libraryRoot);
    // The axis comes from the upAxis parameter alone; settings.previewDefaultUpAxis is not
    // consulted. The option is sent even when upAxis is none, with whatever
    // normalizedPreviewUpAxis gives for that.
    arguments << QStringLiteral("--cache-root") << settings.previewSceneCacheFolder() //
              << QStringLiteral("--step-quality") << settings.stepPreviewQuality       //
              << QStringLiteral("--model-color") << settings.previewModelColor         //
              << QStringLiteral("--up-axis") << normalizedPreviewUpAxis(upAxis);
    if (settings.previewRandomBodyColors) {
        arguments << QStringLiteral("--random-body-colors");
    }
    return arguments;
}

QStringList previewHtml(const QString& modelPath, const std::optional<QString>& libraryRoot, const QString& title,
                        const CoreHelperSettings& settings)
{
    QStringList arguments = modelFileCommand("preview", "html", modelPath, libraryRoot);
    // Takes a different set of options from previewScene: title, background and measurement units
    // are added, while the cache root and up axis are not passed.
    arguments << QStringLiteral("--title") << title                                       //
              << QStringLiteral("--step-quality") << settings.stepPreviewQuality           //
              << QStringLiteral("--background") << settings.previewBackground              //
              << QStringLiteral("--model-color") << settings.previewModelColor             //
              << QStringLiteral("--measurement-units") << settings.previewMeasurementUnits;
    if (settings.previewRandomBodyColors) {
        arguments << QStringLiteral("--random-body-colors");
    }
    return arguments;
}

QStringList saveModelUpAxis(const QString& libraryRoot, const QString& modelId, const std::optional<QString>& upAxis)
{
    // Saving one model's axis is a batch edit with a single id and a single change, so no other
    // field is mentioned. It shares its command word and option names with updateBatchMetadata,
    // and a rename must be made in both. Unlike there, the axis is normalised first, and none
    // still sends the option.
    return libraryCommand("batch-metadata", libraryRoot) << QStringLiteral("--id") << modelId
                                                         << QStringLiteral("--set-preview-up-axis")
                                                         << normalizedPreviewUpAxis(upAxis);
}

} // namespace brimwell::commandline
