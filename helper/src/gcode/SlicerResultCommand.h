#pragma once

#include <QJsonObject>

namespace brimwell::helper {

class ParsedArguments;

// library slicer-result: --library-root, --model-id, --source-model-path,
// --output-path, [--slicer-name], [--external-settings-folder]. Reads the
// estimates of the slicer's output file and stores them as the model's
// latest slicer result.
QJsonObject runLibrarySlicerResult(const ParsedArguments& arguments);

} // namespace brimwell::helper
