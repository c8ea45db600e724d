#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace brimwell::helper {

// The top-level collections of a glTF description whose members name files.
enum class GltfNamingCollection { buffers, images, shaders };

// Reads `bytes` bytes of a glTF description from `device`, a block at a
// time, for the "uri" of each member of its top-level "buffers", "images"
// and "shaders" (arrays, or objects keyed by name in the older form), and
// hands each to `found`, escapes decoded, in the order written. Nothing of
// the document is kept but the keys and those URIs, each up to a few
// kilobytes (a longer one, an inline data: URI, names no file and is passed
// over), so a description of any size is read in bounded memory. `found`
// answers false to stop the read there. Answers false when the text ends
// before its top-level object does, or nests deeper than a JSON parser
// follows: such a description reaches no reader.
bool scanGltfReferences(QIODevice& device, qint64 bytes,
                        const std::function<bool(GltfNamingCollection, const QString&)>& found);

} // namespace brimwell::helper
