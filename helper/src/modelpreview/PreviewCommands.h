#pragma once

#include <QJsonObject>

namespace brimwell::helper {

class ParsedArguments;

// preview scene: --path, --cache-root, --step-quality, --model-color,
// --up-axis, [--random-body-colors]. Writes the scene file (or finds it in
// the cache) and answers its path, size and parts.
QJsonObject runPreviewScene(const ParsedArguments& arguments);

// preview html: --path, --title, --step-quality, --background,
// --model-color, --measurement-units, [--random-body-colors]. Writes a page
// that shows the model without any network and answers its path.
QJsonObject runPreviewHtml(const ParsedArguments& arguments);

} // namespace brimwell::helper
