#pragma once

#include "scan/LibraryIndexer.h"

namespace brimwell::helper {

class ParsedArguments;

// Whether and how large to draw thumbnails for one command. The command line
// decides when it names either ("--no-thumbnails", "--thumbnail-quality");
// otherwise the user's choices in the application's settings file count
// ("generateThumbnailOnImport", "thumbnailRenderQuality"), with the defaults
// when the file is absent or unreadable. Throws HelperError for an unknown
// quality on the command line.
ThumbnailOptions thumbnailOptionsFor(const ParsedArguments& arguments);

} // namespace brimwell::helper
