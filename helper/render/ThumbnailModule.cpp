// The thumbnail module: loaded by BrimwellCoreHelper only when it has
// thumbnails to render, so the commands that render none (a rescan, a
// metadata edit) start without loading the image libraries.

#include "render/ThumbnailPainter.h"
#include "thumbnail/ThumbnailModuleInterface.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int brimwellPaintThumbnailPngWithin(const char* pathUtf8, const char* fileType,
                                                                                      int size, const char* readRootUtf8,
                                                                                      QByteArray* png)
{
    if (!pathUtf8 || !fileType || !readRootUtf8 || !png) {
        return 0;
    }
    *png = brimwell::helper::paintThumbnailPng(QString::fromUtf8(pathUtf8), QString::fromUtf8(fileType), size,
                                               QString::fromUtf8(readRootUtf8));
    return png->isEmpty() ? 0 : 1;
}

// The loader resolves the entry point by this signature.
static_assert(std::is_same_v<decltype(&brimwellPaintThumbnailPngWithin), brimwell::helper::PaintThumbnailFunction>);
