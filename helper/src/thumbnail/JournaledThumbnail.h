#pragma once

#include "thumbnail/ThumbnailOptions.h"

#include <QString>

#include <optional>

namespace brimwell::helper {

class ReadingJournal;

// The picture of a model file (base64 PNG), when one can be made and
// `options` asks for pictures. The read is noted in `journal` under
// `relativePath` (where the model is in the library); content that once
// stopped the helper is not read. `readRoot`: the folder out of which
// nothing the model names is read.
std::optional<QString> journaledThumbnail(ReadingJournal& journal, const ThumbnailOptions& options, const QString& absolutePath,
                                          const QString& relativePath, const QString& contentHash, const QString& readRoot);

} // namespace brimwell::helper
