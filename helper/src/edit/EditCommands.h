/*
 * Commands that edit a library, each taking parsed arguments and returning its result as JSON.
 */
#pragma once

#include <QJsonObject>

namespace brimwell::helper {

class ParsedArguments;

// Metadata of models.
QJsonObject runLibraryMetadata(const ParsedArguments& arguments);
QJsonObject runLibraryImportedMetadata(const ParsedArguments& arguments);
QJsonObject runLibraryBatchMetadata(const ParsedArguments& arguments);
QJsonObject runLibraryPrintedStatus(const ParsedArguments& arguments);

// Models and folders on disk.
QJsonObject runLibraryDelete(const ParsedArguments& arguments);
QJsonObject runLibraryFolderCreate(const ParsedArguments& arguments);
QJsonObject runLibraryFolderRename(const ParsedArguments& arguments);
// Also clears the model rows and folder defaults when the folder is already gone from disk.
QJsonObject runLibraryFolderDelete(const ParsedArguments& arguments);
// A model that fails is listed and the rest still move; "ok" is set false only when none moved and
// at least one failed.
QJsonObject runLibraryFolderMoveModels(const ParsedArguments& arguments);

} // namespace brimwell::helper
