#pragma once

#include "common/scene/PreviewSceneFile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

// How a model becomes a scene: the choices of the preview settings.
struct SceneOptions {
    QString upAxis = QStringLiteral("Z");        // "Y" turns a Y-up model upright, where its type says nothing
    QString modelColorName = QStringLiteral("Blue");
    bool randomBodyColors = false;
    QString stepQuality = QStringLiteral("High"); // "Balanced", "High" or "Ultra"

    // Every option as text, for cache keys.
    QStringList keyParts() const;
};

// The up axis that files of a type (upper case, "GLTF", "3MF", ...) say they
// have, as their reader gives them: "Y" for glTF and GLB by their definition,
// and for COLLADA and FBX, whose readers turn a file's own up axis to Y; "Z"
// for 3MF. None for the types that say nothing (STL, OBJ, PLY, AMF, STEP,
// ...): for those the up-axis setting decides.
std::optional<QString> declaredUpAxis(const QString& fileType);

// How many millimetres one unit measures in the coordinates that the reader
// of files of a type (upper case) hands over, for a file that declares
// `declaredUnit` (as the file writes it; empty when it declares none). This
// is the one unit rule of every scene and its measurements:
// - 3MF and AMF say their unit (micron, millimeter, centimeter, inch,
//   foot or feet, meter; millimetres when they say none or another), and
//   their readers leave the coordinates in it;
// - glTF and GLB are in metres by their definition, and COLLADA's reader
//   scales the unit a file declares (metres when it declares none) to
//   metres: 1000;
// - FBX says its unit as centimetres per unit (its UnitScaleFactor, 1 when
//   it says none), and its reader keeps the file's coordinates: 10 times that;
// - the rest come as the file writes them and are taken as millimetres:
//   STL, OBJ, PLY, and STEP and IGES (read in millimetres).
double readerUnitInMillimetres(const QString& fileType, QStringView declaredUnit);

// The model colour of a colour name ("Steel", "Silver", "Orange", "Green",
// "White"; anything else is blue), sRGB 0 to 1.
PreviewSceneColor modelColorForName(const QString& name);

// The colour of body `rank` (0 for the largest) when each body gets its own.
PreviewSceneColor bodyColor(std::size_t rank, const PreviewSceneColor& modelColor);

} // namespace brimwell::helper
