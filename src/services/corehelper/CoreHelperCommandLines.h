#pragma once

// The argument lists of the Core helper commands, built as pure functions so
// that each one can be checked against its expected list. Every value is one
// argument, passed unchanged: nothing is quoted, escaped or split.

#include "services/corehelper/BatchMetadataEditorValues.h"
#include "services/corehelper/CoreHelperRequests.h"
#include "services/corehelper/ManualArchiveImportOptions.h"
#include "services/library/LibraryRecords.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::commandline {

// `retrySetAside`: the user's own Refresh, which reads once more the files
// the helper set aside after they stopped it.
QStringList scanLibrary(const QString& libraryRoot, bool startup, const QStringList& excludedFolders,
                        bool retrySetAside = false);
QStringList scanExternalFolder(const QString& watchedFolder, const QString& settingsFolder,
                               const CoreHelperSettings& settings, bool retrySetAside = false);
QStringList setPrintedStatus(const QString& libraryRoot, const QString& modelId, ModelItem::PrintedStatus status);
QStringList deleteModels(const QString& libraryRoot, const QStringList& modelIds);
QStringList createFolder(const QString& libraryRoot, const QString& folder);
QStringList renameFolder(const QString& libraryRoot, const QString& folder, const QString& targetFolder);
QStringList deleteFolder(const QString& libraryRoot, const QString& folder);
QStringList moveModels(const QString& libraryRoot, const QStringList& modelIds, const QString& targetFolder);
// Finishes the imports the helper was stopped in (a quit, a shutdown) and
// answers as an import does, naming what they never brought in.
QStringList finishImports(const QString& libraryRoot);
// `archiveOptions` is keyed by the archive's key text (the library actions use
// the archive's file path).
QStringList importFiles(const QString& libraryRoot, const std::optional<QString>& destinationFolder,
                        const QStringList& filePaths, const QMap<QString, ManualArchiveImportOptions>& archiveOptions);
QStringList updateImportedMetadata(const QString& libraryRoot, const CoreHelperImportedMetadataUpdate& update);
QStringList reviewArchive(const QString& libraryRoot, const QString& modelId, const ManualArchiveImportOptions& options);
QStringList updateMetadata(const QString& libraryRoot, const CoreHelperMetadataUpdate& update);
QStringList updateBatchMetadata(const QString& libraryRoot, const BatchMetadataEditorValues& values);

QStringList inspectArchive(const QString& archivePath, const QString& modelId);
// "--default-app" last when the entry goes to the default application.
QStringList extractArchiveEntry(const QString& archivePath, const QString& modelId, const QString& entryPath,
                                bool forDefaultApplication);
QStringList relatedFiles(const QString& libraryRoot, const QString& modelId,
                         const std::optional<QString>& externalSettingsFolder);
// `libraryRoot`: the library or watched folder the application lists the
// model in, which the model is read against; none for a model in no library
// (a downloaded file), read against its own folder.
QStringList previewScene(const QString& modelPath, const std::optional<QString>& libraryRoot,
                         const CoreHelperSettings& settings, const std::optional<QString>& upAxis);
QStringList previewHtml(const QString& modelPath, const std::optional<QString>& libraryRoot, const QString& title,
                        const CoreHelperSettings& settings);
QStringList saveModelUpAxis(const QString& libraryRoot, const QString& modelId, const std::optional<QString>& upAxis);

} // namespace brimwell::commandline
