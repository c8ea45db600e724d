// The thumbnail module: loaded by BrimwellCoreHelper only when it has
// thumbnails to render, so the commands that render none (a rescan, a
// metadata edit) start without loading the image libraries.

#include "render/ThumbnailModule.h"
#include "render/ThumbnailPainter.h"

extern "C" __attribute__((visibility("default"))) int brimwellPaintThumbnailPng(const char* pathUtf8, const char* fileType,
                                                                                int size, QByteArray* png)
{
    if (!pathUtf8 || !fileType || !png) {
        return 0;
    }
    *png = brimwell::helper::paintThumbnailPng(QString::fromUtf8(pathUtf8), QString::fromUtf8(fileType), size);
    return png->isEmpty() ? 0 : 1;
}
