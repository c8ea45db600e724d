#pragma once

#include <QByteArray>

// The one entry point of the thumbnail module (libBrimwellHelperThumbnails.so,
// beside the program): paints the thumbnail of the model file at `pathUtf8`,
// of stored type `fileType`, `size` pixels across, into `png`. Returns 1 when
// there is one. Safe to call from several threads at once.
namespace brimwell::helper {

inline constexpr const char* kThumbnailModuleFileName = "libBrimwellHelperThumbnails.so";
inline constexpr const char* kThumbnailModuleEntryPoint = "brimwellPaintThumbnailPng";

using PaintThumbnailFunction = int (*)(const char* pathUtf8, const char* fileType, int size, QByteArray* png);

} // namespace brimwell::helper
