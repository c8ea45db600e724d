/*
 * Holds the decisions behind editing metadata, for one model and for a batch. After a batch update
 * metadataUpdateReportText tells whether there were issues, and batchMetadataRefusal builds on it
 * to tell a partly saved update from one that saved nothing. Numbers the helper leaves out are
 * read as 0.
 */
#include "app/rules/MetadataEditing.h"

#include "app/rules/BulkReports.h"
#include "app/rules/FolderPaths.h"
#include "app/rules/SidebarSections.h"

#include <algorithm>

namespace brimwell {

QString displayDescription(const ModelItem& model)
{
    const QString rich = model.richDescription.trimmed();
    if (!rich.isEmpty()) {
        return rich;
    }
    // Trimmed only after the choice: a summary of spaces still wins over the description and gives
    // an empty text.
    return (model.summary.isEmpty() ? model.description : model.summary).trimmed();
}

qint64 folderModelCount(const QList<ModelItem>& models, const QString& path)
{
    return countModelsInFolder(models, path);
}

bool hasBatchMetadataChange(const BatchMetadataEditorValues& values)
{
    // A form with none of these set counts as unchanged, so a new field of the form must be added
    // here to be applied by itself.
    return values.moveToFolder || values.setAuthor || values.setAuthorUrl || values.setSourceUrl || values.replaceTags
           || values.setProjectType || values.replaceSummary || values.replaceDescription || values.replacePrintSettings
           || values.setPreviewUpAxis;
}

MetadataImageSplit splitMetadataImages(const QStringList& images, bool savesFirstImageAsStoredThumbnail)
{
    if (!savesFirstImageAsStoredThumbnail) {
        return {std::nullopt, images};
    }
    if (images.isEmpty()) {
        // Without images there is no thumbnail and an empty gallery; first() must not be called on
        // an empty list.
        return {};
    }
    // Images a, b, c give thumbnail a and gallery b, c, so the first is not stored twice.
    return {images.first(), images.mid(1)};
}

std::optional<QString> metadataUpdateReportText(const CoreHelperBatchMetadataResult& result)
{
    const qint64 failed = result.failedCount.value_or(0);
    const qint64 missing = result.missingRecordCount.value_or(0);
    if (failed <= 0 && missing <= 0) {
        return std::nullopt;
    }
    const QStringList counts{QStringLiteral("%1 updated").arg(result.updatedCount.value_or(0)),
                             QStringLiteral("%1 missing records").arg(missing), QStringLiteral("%1 failed").arg(failed)};
    return issueReportText(counts, result.failedUpdates.value_or(QStringList()));
}

std::optional<QString> batchMetadataRefusal(const CoreHelperBatchMetadataResult& result)
{
    const std::optional<QString> report = metadataUpdateReportText(result);
    // The number of ids stands in only when the count is absent; a count of 0 that is present is
    // taken as it is.
    const qint64 updated = result.updatedCount.value_or(result.updatedIds ? result.updatedIds->size() : 0);
    // One updated model or saved folder defaults is enough to make this no refusal, even when
    // other models failed.
    if (!report || updated > 0 || result.savedFolderDefaults.value_or(false)) {
        return std::nullopt;
    }
    // An error of only white space would tell the user nothing, so the report is shown in its
    // place.
    if (result.error && !result.error->trimmed().isEmpty()) {
        return *result.error;
    }
    return report;
}

} // namespace brimwell
