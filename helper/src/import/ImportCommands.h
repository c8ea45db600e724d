#pragma once

#include <QJsonObject>

namespace brimwell::helper {

class ParsedArguments;

// library import: files, folders and archives into the library.
QJsonObject runLibraryImport(const ParsedArguments& arguments);
// library archive-review: applies an import choice to an archive waiting for review.
QJsonObject runLibraryArchiveReview(const ParsedArguments& arguments);
// library finish-imports: finishes the imports that were stopped part-way and
// answers as an import does, with what they never brought in as its failures.
QJsonObject runLibraryFinishImports(const ParsedArguments& arguments);

} // namespace brimwell::helper
