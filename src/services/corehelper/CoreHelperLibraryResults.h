/*
 * Holds the answers as plain value types that own their strings and lists, so a record can be kept
 * after the JSON it came from is gone. decodeCoreHelperRecord is the common way in: it parses the
 * bytes, wraps the object in a reader and hands that to the chosen record's static decode. The
 * caller then tests ok and takes the text from statusText, which combines ok, message and error by
 * the rule of coreHelperStatusText. A new record fits in by offering the same static decode.
 */
#pragma once

// The answers of the Core helper's library-index commands. Each record is
// decoded strictly from the helper's one JSON object: exact keys, unknown keys
// ignored, required members present and typed, optional members absent or null
// for no value. The callers test `ok` and show `statusText()`.

#include "platform/JsonDecode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// Members and JSON keys share their spelling by convention only; the link is made by hand in
// decode, so a member added here stays unset until a line there reads it.
struct CoreHelperScanResult {
    // Starts as false, so a record built without decode does not pass for a success.
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> libraryRoot;
    std::optional<QString> databasePath;
    // Testing this optional in a condition asks whether the helper sent the count, not whether it
    // is above zero.
    std::optional<qint64> indexedCount;
    std::optional<qint64> addedCount;
    std::optional<qint64> deletedCount;
    std::optional<qint64> duplicateCount;
    std::optional<qint64> generatedThumbnailCount;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperScanResult decode(const JsonObjectReader& reader);
};

// Has neither ok nor statusText because it is never an answer by itself: it is an element of
// skippedDuplicates in the import result.
struct CoreHelperImportDuplicate {
    QString fileName;
    QString firstCopyRelativePath;

    static CoreHelperImportDuplicate decode(const JsonObjectReader& reader);
};

// Declared after CoreHelperImportDuplicate, whose full type the list member below uses.
struct CoreHelperImportResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<qint64> importedCount;
    std::optional<qint64> skippedUnsupportedCount;
    std::optional<qint64> skippedAlreadyInLibraryCount;
    // Counts failures as the helper reports them; the texts are in failedImports, which can be
    // missing even when this count is present.
    std::optional<qint64> failedCount;
    std::optional<qint64> duplicateCount;
    std::optional<qint64> scannedCount;
    std::optional<qint64> addedCount;
    std::optional<qint64> generatedThumbnailCount;
    std::optional<qint64> copiedCompanionFileCount;
    std::optional<QStringList> importedRelativePaths;
    std::optional<QStringList> failedImports;
    // No value means the key was absent or null, while an empty list means that the helper sent a
    // list with nothing in it.
    std::optional<QList<CoreHelperImportDuplicate>> skippedDuplicates;
    // Of the finishing of stopped imports: "<items>: <why>" per import that
    // could not be finished, and its working folder's name, in the same order.
    std::optional<QStringList> unfinishedImports;
    // Pairs with unfinishedImports by position, yet the two are separate optionals, so test both
    // before walking them together.
    std::optional<QStringList> unfinishedImportFolders;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperImportResult decode(const JsonObjectReader& reader);
};

// Reports the options along with the outcome, so what was applied can be read from the answer
// without keeping the request.
struct CoreHelperArchiveReviewResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> id;
    // Raw values of the applied options, kept as text.
    std::optional<QString> mode;
    std::optional<QString> folderHandling;
    // Has three states; comparing it with false is not the same as finding it without a value.
    std::optional<bool> ignoreFirstFolderWhenPreservingFolders;
    std::optional<QStringList> importedRelativePaths;
    std::optional<qint64> generatedThumbnailCount;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperArchiveReviewResult decode(const JsonObjectReader& reader);
};

// Describes one model. The batch counterpart below carries counts and id lists instead of a single
// id and path.
struct CoreHelperMetadataUpdateResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> id;
    std::optional<QString> relativePath;
    std::optional<QString> folder;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperMetadataUpdateResult decode(const JsonObjectReader& reader);
};

// One ok covers the whole batch, so single failures have to be read from failedCount and
// failedUpdates.
struct CoreHelperBatchMetadataResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<qint64> requestedCount;
    std::optional<qint64> updatedCount;
    std::optional<qint64> missingRecordCount;
    std::optional<qint64> failedCount;
    std::optional<QStringList> failedUpdates;
    // Optional like the counts: updatedCount can be present without this list, so do not take its
    // size for the number of updates.
    std::optional<QStringList> updatedIds;
    std::optional<bool> savedFolderDefaults;
    std::optional<QString> folderScope;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperBatchMetadataResult decode(const JsonObjectReader& reader);
};

// Both folder names are optional, so check targetFolder before using it as a destination.
struct CoreHelperFolderResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> folder;
    std::optional<QString> targetFolder;
    std::optional<qint64> updatedModelCount;
    std::optional<qint64> deletedModelCount;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperFolderResult decode(const JsonObjectReader& reader);
};

// Unlike CoreHelperFolderResult, this one tracks separate models, with their ids in movedIds and
// the failures in failedMoves.
struct CoreHelperFolderMoveResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<qint64> requestedCount;
    std::optional<qint64> movedCount;
    std::optional<qint64> missingRecordCount;
    std::optional<qint64> failedCount;
    std::optional<QStringList> failedMoves;
    std::optional<QStringList> movedIds;
    std::optional<QString> targetFolder;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperFolderMoveResult decode(const JsonObjectReader& reader);
};

// Gives failures as text in failedDeletes but has no list of deleted ids, so a caller that needs
// those must hold on to its own request.
struct CoreHelperDeleteResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<qint64> requestedCount;
    std::optional<qint64> deletedCount;
    std::optional<qint64> missingRecordCount;
    std::optional<qint64> missingFileCount;
    std::optional<qint64> failedCount;
    std::optional<QStringList> failedDeletes;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperDeleteResult decode(const JsonObjectReader& reader);
};

struct CoreHelperPrintedStatusResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> modelId;
    // The raw number from the answer; the type sets no limits on it.
    std::optional<qint64> printedStatus;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperPrintedStatusResult decode(const JsonObjectReader& reader);
};

// Units are part of the member names, for example estimatedPrintTimeSeconds and filamentUsedGrams,
// and decode converts nothing: 3600 in the JSON stays 3600 here.
struct CoreHelperSlicerResult {
    bool ok = false;
    std::optional<QString> command;
    std::optional<QString> modelId;
    std::optional<QString> outputPath;
    std::optional<QString> slicerName;
    std::optional<qint64> estimatedPrintTimeSeconds;
    std::optional<double> filamentUsedMm;
    std::optional<double> filamentUsedGrams;
    std::optional<double> filamentVolumeCm3;
    // A bare amount: the record has no member for a currency.
    std::optional<double> filamentCost;
    std::optional<qint64> filamentChangeCount;
    std::optional<qint64> filamentCount;
    std::optional<qint64> layerCount;
    std::optional<double> maxZHeightMm;
    std::optional<QStringList> objectNames;
    std::optional<QString> message;
    std::optional<QString> error;

    QString statusText() const;
    static CoreHelperSlicerResult decode(const JsonObjectReader& reader);
};

// What a failed run may print on standard output. Only `error` is used.
struct CoreHelperErrorResponse {
    // Optional here, though required in the command answers, so that output of a failed run still
    // decodes when it names no ok.
    std::optional<bool> ok;
    std::optional<QString> error;

    static CoreHelperErrorResponse decode(const JsonObjectReader& reader);
};

// The outcome text of a result: its message when not empty; else the success
// text when ok; else its error when present (even empty); else the failure text.
QString coreHelperStatusText(bool ok, const std::optional<QString>& message, const std::optional<QString>& error,
                             const QString& successText, const QString& failureText);

// Decodes one record from the helper's standard output; throws JsonDecodeError.
template <typename Record>
Record decodeCoreHelperRecord(const QByteArray& utf8)
{
    // The reader is a temporary that lives until this full expression ends, so a decode must copy
    // out what it needs and must not keep a reference to the reader. Record is chosen by the
    // caller, as in decodeCoreHelperRecord<CoreHelperScanResult>(bytes), since it cannot be
    // deduced from the argument.
    return Record::decode(JsonObjectReader(parseJsonObject(utf8)));
}

} // namespace brimwell
