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
// hands each to `found`, escapes decoded, in the order written, in the
// shorter form of UriPathText that names the same path. Nothing of the
// document is held but a few keys and those URIs (one too long to name a
// file that can be opened, an inline data: URI, is passed over), and strings
// are taken in parts, so a description of any size and content is read in
// time linear in its size and in bounded memory. `found` answers false to
// stop the read there. Answers false when the text ends before its top-level
// object does, is not JSON as far as it was read, or nests deeper than a
// JSON parser follows: such a description reaches no reader.
bool scanGltfReferences(QIODevice& device, qint64 bytes,
                        const std::function<bool(GltfNamingCollection, const QString&)>& found);

} // namespace brimwell::helper
