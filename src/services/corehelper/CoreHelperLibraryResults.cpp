/*
 * Turns the JSON answers of the Core helper's library commands into typed records, and each
 * outcome into one text to show. A record's decode pulls its members out of a JsonObjectReader by
 * key name. Its statusText then passes ok, message and error, with two fixed texts, to
 * coreHelperStatusText, so the precedence between them is set in one place. In the records that
 * have a statusText, ok is the one required member; counts, paths and lists may be missing and
 * then hold no value. No state is shared between records, so decoding is the sole step needed
 * before asking for the text.
 */
#include "CoreHelperLibraryResults.h"

#include "CoreHelperResultDecoding.h"

namespace brimwell {

using corehelper::key;

// The message wins whatever ok says: ok false, message "Disk full" and error "E1" give "Disk
// full". With ok true, an empty message and error "E1" the result is successText, because the
// error is looked at only once ok has turned out false.
QString coreHelperStatusText(bool ok, const std::optional<QString>& message, const std::optional<QString>& error,
                             const QString& successText, const QString& failureText)
{
    // An empty message counts as none, so a blank string from the helper cannot hide the texts
    // chosen below.
    if (message && !message->isEmpty()) {
        return *message;
    }
    if (ok) {
        return successText;
    }
    // Unlike the message, the error is tested for presence alone: an error of "" is returned as it
    // is, and failureText is reached only when the error holds no value.
    if (error) {
        return *error;
    }
    return failureText;
}

// Fills a local record and returns it last, so when a member fails to decode the exception leaves
// the caller without a half-filled one. The key strings are the contract with the helper: since
// unknown keys are ignored, a changed optional key raises no failure and simply leaves its member
// without a value.
CoreHelperScanResult CoreHelperScanResult::decode(const JsonObjectReader& r)
{
    CoreHelperScanResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.libraryRoot = r.optionalString(key("libraryRoot"));
    x.databasePath = r.optionalString(key("databasePath"));
    // Counts keep missing apart from zero: an answer without indexedCount leaves no value, while a
    // 0 in the JSON gives an optional that holds 0.
    x.indexedCount = r.optionalInt(key("indexedCount"));
    x.addedCount = r.optionalInt(key("addedCount"));
    x.deletedCount = r.optionalInt(key("deletedCount"));
    x.duplicateCount = r.optionalInt(key("duplicateCount"));
    x.generatedThumbnailCount = r.optionalInt(key("generatedThumbnailCount"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

QString CoreHelperScanResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Library refreshed"), QStringLiteral("Core helper failed"));
}

// Both names are required, in contrast to the optional members of the import answer around it, so
// an entry lacking either one does not decode.
CoreHelperImportDuplicate CoreHelperImportDuplicate::decode(const JsonObjectReader& r)
{
    CoreHelperImportDuplicate x;
    x.fileName = r.requiredString(key("fileName"));
    x.firstCopyRelativePath = r.requiredString(key("firstCopyRelativePath"));
    return x;
}

// The counts and the lists are read independently and none is derived from another, so failedCount
// is what the helper reported and not the length of failedImports.
CoreHelperImportResult CoreHelperImportResult::decode(const JsonObjectReader& r)
{
    CoreHelperImportResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.importedCount = r.optionalInt(key("importedCount"));
    x.skippedUnsupportedCount = r.optionalInt(key("skippedUnsupportedCount"));
    x.skippedAlreadyInLibraryCount = r.optionalInt(key("skippedAlreadyInLibraryCount"));
    x.failedCount = r.optionalInt(key("failedCount"));
    x.duplicateCount = r.optionalInt(key("duplicateCount"));
    x.scannedCount = r.optionalInt(key("scannedCount"));
    x.addedCount = r.optionalInt(key("addedCount"));
    x.generatedThumbnailCount = r.optionalInt(key("generatedThumbnailCount"));
    x.copiedCompanionFileCount = r.optionalInt(key("copiedCompanionFileCount"));
    x.importedRelativePaths = r.optionalStringList(key("importedRelativePaths"));
    x.failedImports = r.optionalStringList(key("failedImports"));
    // The reader runs the given decode on the list's objects. A missing list gives no value, but a
    // listed object without a fileName makes the decoding of the whole import answer fail.
    x.skippedDuplicates = r.optionalObjectList(key("skippedDuplicates"), &CoreHelperImportDuplicate::decode);
    x.unfinishedImports = r.optionalStringList(key("unfinishedImports"));
    x.unfinishedImportFolders = r.optionalStringList(key("unfinishedImportFolders"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

// The counts take no part in the text: ok true with failedCount 3 and no message still yields
// "Import complete". Partial failures show up here only through the helper's own message.
QString CoreHelperImportResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Import complete"), QStringLiteral("Import failed"));
}

// The option values are not compared with a list of known ones, so a mode this program has never
// heard of still decodes and is passed on as text.
CoreHelperArchiveReviewResult CoreHelperArchiveReviewResult::decode(const JsonObjectReader& r)
{
    CoreHelperArchiveReviewResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.id = r.optionalString(key("id"));
    x.mode = r.optionalString(key("mode"));
    x.folderHandling = r.optionalString(key("folderHandling"));
    // Three outcomes are kept: true, false, and no value when the answer does not mention the
    // option.
    x.ignoreFirstFolderWhenPreservingFolders = r.optionalBool(key("ignoreFirstFolderWhenPreservingFolders"));
    x.importedRelativePaths = r.optionalStringList(key("importedRelativePaths"));
    x.generatedThumbnailCount = r.optionalInt(key("generatedThumbnailCount"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

QString CoreHelperArchiveReviewResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Archive reviewed"), QStringLiteral("Archive review failed"));
}

// The id, relativePath and folder come from the answer and are not filled in from the request, so
// a caller must be ready for each of them to be missing.
CoreHelperMetadataUpdateResult CoreHelperMetadataUpdateResult::decode(const JsonObjectReader& r)
{
    CoreHelperMetadataUpdateResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.id = r.optionalString(key("id"));
    x.relativePath = r.optionalString(key("relativePath"));
    x.folder = r.optionalString(key("folder"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

QString CoreHelperMetadataUpdateResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Metadata updated"), QStringLiteral("Metadata update failed"));
}

// The requested, updated, missing and failed counts are taken as sent; no step checks that they
// add up.
CoreHelperBatchMetadataResult CoreHelperBatchMetadataResult::decode(const JsonObjectReader& r)
{
    CoreHelperBatchMetadataResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.requestedCount = r.optionalInt(key("requestedCount"));
    x.updatedCount = r.optionalInt(key("updatedCount"));
    x.missingRecordCount = r.optionalInt(key("missingRecordCount"));
    x.failedCount = r.optionalInt(key("failedCount"));
    x.failedUpdates = r.optionalStringList(key("failedUpdates"));
    x.updatedIds = r.optionalStringList(key("updatedIds"));
    x.savedFolderDefaults = r.optionalBool(key("savedFolderDefaults"));
    x.folderScope = r.optionalString(key("folderScope"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

// Shares its success text with the single-model update; the failure text is what tells the two
// apart.
QString CoreHelperBatchMetadataResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Metadata updated"),
                                QStringLiteral("Batch metadata update failed"));
}

// Both folders and both model counts are optional on their own, so the presence of one says
// nothing about the others.
CoreHelperFolderResult CoreHelperFolderResult::decode(const JsonObjectReader& r)
{
    CoreHelperFolderResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.folder = r.optionalString(key("folder"));
    x.targetFolder = r.optionalString(key("targetFolder"));
    x.updatedModelCount = r.optionalInt(key("updatedModelCount"));
    x.deletedModelCount = r.optionalInt(key("deletedModelCount"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

QString CoreHelperFolderResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Folder updated"), QStringLiteral("Folder action failed"));
}

CoreHelperFolderMoveResult CoreHelperFolderMoveResult::decode(const JsonObjectReader& r)
{
    CoreHelperFolderMoveResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.requestedCount = r.optionalInt(key("requestedCount"));
    x.movedCount = r.optionalInt(key("movedCount"));
    x.missingRecordCount = r.optionalInt(key("missingRecordCount"));
    x.failedCount = r.optionalInt(key("failedCount"));
    x.failedMoves = r.optionalStringList(key("failedMoves"));
    x.movedIds = r.optionalStringList(key("movedIds"));
    x.targetFolder = r.optionalString(key("targetFolder"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

// As with the import, ok alone decides between the fixed texts, so a movedCount of 0 does not
// change "Models moved".
QString CoreHelperFolderMoveResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Models moved"), QStringLiteral("Move failed"));
}

// Missing records and missing files are separate counts and must not be merged: each has its own
// key and can be present without the other.
CoreHelperDeleteResult CoreHelperDeleteResult::decode(const JsonObjectReader& r)
{
    CoreHelperDeleteResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.requestedCount = r.optionalInt(key("requestedCount"));
    x.deletedCount = r.optionalInt(key("deletedCount"));
    x.missingRecordCount = r.optionalInt(key("missingRecordCount"));
    x.missingFileCount = r.optionalInt(key("missingFileCount"));
    x.failedCount = r.optionalInt(key("failedCount"));
    x.failedDeletes = r.optionalStringList(key("failedDeletes"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

QString CoreHelperDeleteResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Delete complete"), QStringLiteral("Delete failed"));
}

CoreHelperPrintedStatusResult CoreHelperPrintedStatusResult::decode(const JsonObjectReader& r)
{
    CoreHelperPrintedStatusResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.modelId = r.optionalString(key("modelId"));
    // Taken as a plain integer with no range check, so code that maps it to a fixed set of states
    // has to deal with other numbers itself.
    x.printedStatus = r.optionalInt(key("printedStatus"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

QString CoreHelperPrintedStatusResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Printed status updated"),
                                QStringLiteral("Printed status update failed"));
}

// The print figures are all optional, so a result that lacks some of them still decodes and the
// missing ones stay apart from a real zero.
CoreHelperSlicerResult CoreHelperSlicerResult::decode(const JsonObjectReader& r)
{
    CoreHelperSlicerResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.modelId = r.optionalString(key("modelId"));
    x.outputPath = r.optionalString(key("outputPath"));
    x.slicerName = r.optionalString(key("slicerName"));
    x.estimatedPrintTimeSeconds = r.optionalInt(key("estimatedPrintTimeSeconds"));
    // The measured amounts and the cost are read as doubles, while the seconds, changes and layers
    // are read as integers; the reader called here must match the member's type in the struct.
    x.filamentUsedMm = r.optionalDouble(key("filamentUsedMm"));
    x.filamentUsedGrams = r.optionalDouble(key("filamentUsedGrams"));
    x.filamentVolumeCm3 = r.optionalDouble(key("filamentVolumeCm3"));
    x.filamentCost = r.optionalDouble(key("filamentCost"));
    x.filamentChangeCount = r.optionalInt(key("filamentChangeCount"));
    x.filamentCount = r.optionalInt(key("filamentCount"));
    x.layerCount = r.optionalInt(key("layerCount"));
    x.maxZHeightMm = r.optionalDouble(key("maxZHeightMm"));
    x.objectNames = r.optionalStringList(key("objectNames"));
    x.message = r.optionalString(key("message"));
    x.error = r.optionalString(key("error"));
    return x;
}

QString CoreHelperSlicerResult::statusText() const
{
    return coreHelperStatusText(ok, message, error, QStringLiteral("Slicer result saved"),
                                QStringLiteral("Slicer result was not saved"));
}

// The most lenient decode of this group: no member is required, so even an empty JSON object gives
// a record, with both members unset.
CoreHelperErrorResponse CoreHelperErrorResponse::decode(const JsonObjectReader& r)
{
    CoreHelperErrorResponse x;
    x.ok = r.optionalBool(key("ok"));
    x.error = r.optionalString(key("error"));
    return x;
}

} // namespace brimwell
