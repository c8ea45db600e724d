#pragma once

#include <QJsonObject>

namespace brimwell::helper {

class ParsedArguments;

// preview scene: --path, --cache-root, --step-quality, --model-color,
// --up-axis, [--library-root], [--random-body-colors]. Writes the scene file
// (or finds it in the cache) and answers its path, size and parts. The model
// is read against --library-root, the library or watched folder the
// application lists it in (modelReadRoot), and refused when it is a link
// leading out of it.
QJsonObject runPreviewScene(const ParsedArguments& arguments);

// preview html: --path, --title, --step-quality, --background,
// --model-color, --measurement-units, [--library-root],
// [--random-body-colors]. Writes a page that shows the model without any
// network and answers its path; the model is read as for preview scene.
QJsonObject runPreviewHtml(const ParsedArguments& arguments);

} // namespace brimwell::helper
