#pragma once

#include <QByteArray>

// The one entry point of the thumbnail module (libBrimwellHelperThumbnails.so,
// beside the program): paints the thumbnail of the model file at `pathUtf8`,
// of stored type `fileType`, `size` pixels across, into `png`, opening no
// file the model names outside the folder `readRootUtf8`. Returns 1 when
// there is one. Safe to call from several threads at once.
namespace brimwell::helper {

inline constexpr const char* kThumbnailModuleFileName = "libBrimwellHelperThumbnails.so";
// Named anew whenever its arguments change: a module left from another
// build is not loaded rather than called wrongly.
inline constexpr const char* kThumbnailModuleEntryPoint = "brimwellPaintThumbnailPngWithin";

using PaintThumbnailFunction = int (*)(const char* pathUtf8, const char* fileType, int size, const char* readRootUtf8,
                                       QByteArray* png);

} // namespace brimwell::helper
