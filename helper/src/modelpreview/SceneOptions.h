#pragma once

#include "common/scene/PreviewSceneFile.h"

#include <QString>
#include <QStringList>

namespace brimwell::helper {

// How a model becomes a scene: the choices of the preview settings.
struct SceneOptions {
    QString upAxis = QStringLiteral("Z");        // "Y" turns a Y-up model upright
    QString modelColorName = QStringLiteral("Blue");
    bool randomBodyColors = false;
    QString stepQuality = QStringLiteral("High"); // "Balanced", "High" or "Ultra"

    // Every option as text, for cache keys.
    QStringList keyParts() const;
};

// The model colour of a colour name ("Steel", "Silver", "Orange", "Green",
// "White"; anything else is blue), sRGB 0 to 1.
PreviewSceneColor modelColorForName(const QString& name);

// The colour of body `rank` (0 for the largest) when each body gets its own.
PreviewSceneColor bodyColor(std::size_t rank, const PreviewSceneColor& modelColor);

} // namespace brimwell::helper
