#pragma once

#include <QJsonObject>

namespace brimwell::helper {

// A glTF description in the form whose collections are arrays and whose
// references are indices into them. Older files keep their collections
// (buffers, views, accessors, nodes, ...) as objects keyed by name and refer
// to their members by those names: they come back with each collection an
// array (members in the order of their names), each known reference the
// index of its member, a name that names no member -1, and each accessor's
// own byte stride carried by a view of its own. A description already in the
// indexed form comes back unchanged. Whatever looks at a glTF file looks at
// this form, so the older one passes the same checks.
QJsonObject gltfInIndexedForm(const QJsonObject& root);

} // namespace brimwell::helper
