#pragma once

// The rules behind the metadata actions: what the description window shows,
// how many models a folder edit reaches, when a batch form may be applied, how a saved image list splits into thumbnail and gallery, and the
// text of the issues alert of a batch update.

#include "services/corehelper/BatchMetadataEditorValues.h"
#include "services/corehelper/CoreHelperLibraryResults.h"
#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The rich description when it has text, else the summary when it is not
// empty (white space counts as text here), else the description; trimmed.
QString displayDescription(const ModelItem& model);

// The models in a folder or below it, as countModelsInFolder counts them.
qint64 folderModelCount(const QList<ModelItem>& models, const QString& path);

// Whether the form asks to apply any field (saving folder defaults alone does not).
bool hasBatchMetadataChange(const BatchMetadataEditorValues& values);

// How the editor's images are stored: the first as the stored thumbnail when
// the form asks for it, the rest (or all) as the gallery.
struct MetadataImageSplit {
    std::optional<QString> thumbnail;
    QStringList gallery;

    bool operator==(const MetadataImageSplit&) const = default;
};
MetadataImageSplit splitMetadataImages(const QStringList& images, bool savesFirstImageAsStoredThumbnail);

// The informative text of "Metadata Update Finished With Issues", or none
// when nothing failed and no record was missing.
std::optional<QString> metadataUpdateReportText(const CoreHelperBatchMetadataResult& result);

// Why a batch update saved nothing, or none when it saved something (a model
// or the folder's defaults) or nothing failed and no record was missing: the
// helper's error, else the issues report. Such an update is a refusal: the
// editor keeps the user's form and shows why.
std::optional<QString> batchMetadataRefusal(const CoreHelperBatchMetadataResult& result);

} // namespace brimwell
