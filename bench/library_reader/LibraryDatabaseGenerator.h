#pragma once

#include <QString>

namespace brimwell::bench {

// Writes a library database of `modelCount` models at `path` (made from the
// Core helper's schema): titles, authors, folders up to three deep, source
// links, tags, a summary and an HTML description on every model, a 6 KiB
// base64 thumbnail on one model in three, two gallery images on one model in
// ten, slicer results and preview settings on some. The same seed gives the
// same file. With `pictureThumbnails`, every model has a thumbnail instead, a
// real JPEG picture (one of a few dozen) as the Core helper stores them.
void generateLibraryDatabase(const QString& path, int modelCount, quint32 seed = 20261214, bool pictureThumbnails = false);

} // namespace brimwell::bench
