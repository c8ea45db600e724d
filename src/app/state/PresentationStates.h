#pragma once

// The values by which the controller opens sheets, windows and editor
// overlays: a view shows its presentation while the controller's property
// holds a value. Each state gets a fresh id when it is created (copies keep
// it), so a new state is a new presentation even for the same model.

#include "services/corehelper/ArchiveEntryItem.h"
#include "services/corehelper/BatchMetadataEditorValues.h"
#include "services/corehelper/RelatedFileItem.h"
#include "services/library/LibraryRecords.h"
#include "services/local/MacManufacturingProgramDetectionService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace brimwell {

// The single-model metadata editor, filled from the model as loaded.
struct MetadataEditorState {
    QUuid id = QUuid::createUuid();
    ModelItem model;
    // The model's images (thumbnail first, then the gallery) once they are
    // loaded; none while they load or when they could not be read. Until
    // then the editor's image list is not saved, so a save never stores a
    // half-loaded list over the model's images.
    std::optional<QList<ModelImageItem>> images;
    // A save is running: a second Save does nothing.
    bool isSaving = false;
    // Why the last save failed; the editor keeps the user's edits and shows it.
    QString errorText;

    bool operator==(const MetadataEditorState&) const = default;
};

// The batch editor for selected models, or the folder editor for one folder.
struct BatchMetadataEditorState {
    QUuid id = QUuid::createUuid();
    QString title;
    QString subtitle;
    QStringList modelIDs;
    std::optional<QString> folderScope;
    qint64 targetCount = 0;
    bool allowsFolderDefaults = false;
    QString initialFolder;
    // An update is running: a second Apply does nothing.
    bool isSaving = false;
    // Why the last update failed; the editor keeps the user's form and shows it.
    QString errorText;

    bool operator==(const BatchMetadataEditorState&) const = default;
};

struct ModelDescriptionSheet {
    QUuid id = QUuid::createUuid();
    ModelItem model;
    QString description;

    bool operator==(const ModelDescriptionSheet&) const = default;
};

struct RelatedFilesSheet {
    QUuid id = QUuid::createUuid();
    ModelItem model;
    QList<RelatedFileItem> files;

    bool operator==(const RelatedFilesSheet&) const = default;
};

struct ArchiveContentsSheet {
    QUuid id = QUuid::createUuid();
    ModelItem model;
    QList<ArchiveEntryItem> entries;
    // Files of the archive that could not be listed, and why.
    QList<UnlistedArchiveFiles> unlistedFiles;

    bool operator==(const ArchiveContentsSheet&) const = default;
};

// The slicers and CNC programs found on the machine, offered for the program slots.
struct DetectedMacProgramsSheet {
    QUuid id = QUuid::createUuid();
    QList<DetectedMacManufacturingProgram> programs;

    bool operator==(const DetectedMacProgramsSheet&) const = default;
};

// What the single-model editor hands to the save action.
struct MetadataEditorValues {
    QString id;
    QString title;
    QString author;
    QString authorUrl;
    QString folder;
    QString sourceUrl;
    QString summary;
    QString description;
    QString tags;
    QString projectType;
    QString printSettings;
    // The form's images as base64 texts in display order; none when the form
    // hands over no image list.
    std::optional<QStringList> imageBase64s;
    bool savesFirstImageAsStoredThumbnail = false;

    bool operator==(const MetadataEditorValues&) const = default;
};

// BatchMetadataEditorValues (the batch editor's values) lives with the Core
// helper client, whose batch command line is built from it.

} // namespace brimwell
