#include "thumbnail/ThumbnailRenderer.h"

namespace brimwell::helper {

int thumbnailSizeForQuality(const QString& quality)
{
    if (quality == QLatin1String("Fast")) {
        return 160;
    }
    if (quality == QLatin1String("Detailed")) {
        return 384;
    }
    if (quality == QLatin1String("Full")) {
        return 512;
    }
    return 256;
}

QByteArray renderThumbnailPng(const QString&, const ModelFileType&, int)
{
    return {};
}

} // namespace brimwell::helper
