#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// What the batch and folder metadata editor hands back to the controller: the
// target models and, per field, whether to apply it and the value to apply.
struct BatchMetadataEditorValues {
    QStringList modelIDs;
    std::optional<QString> folderScope;
    bool moveToFolder = false;
    QString folder;
    bool setAuthor = false;
    QString author;
    bool setAuthorUrl = false;
    QString authorUrl;
    bool setSourceUrl = false;
    QString sourceUrl;
    bool replaceTags = false;
    QString tags;
    bool setProjectType = false;
    QString projectType;
    bool replaceSummary = false;
    QString summary;
    bool replaceDescription = false;
    QString description;
    bool replacePrintSettings = false;
    QString printSettings;
    bool setPreviewUpAxis = false;
    QString previewUpAxis;
    // Store the applied values as the folder's defaults (only with a folder scope).
    bool saveFolderDefaults = false;

    bool operator==(const BatchMetadataEditorValues&) const = default;
};

} // namespace brimwell
