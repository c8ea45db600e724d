/*
 * Turns the preview settings and a model's file type into what a scene is built with: up axis,
 * millimetres per unit and colours. The functions keep no state; only the unit rule leans on
 * others here, one helper for named units and one for FBX factors. Type and colour names must
 * match exactly, case included, while unit text is trimmed first.
 */
#include "modelpreview/SceneOptions.h"

#include "services/library/LibraryRecords.h"

#include <cmath>

namespace brimwell::helper {

QStringList SceneOptions::keyParts() const
{
    // A new option that changes the scene has to be added here too, or a scene cached under its
    // old value would be answered for the new one.
    return {normalizedPreviewUpAxis(upAxis), modelColorName, randomBodyColors ? QStringLiteral("random") : QStringLiteral("one"),
            stepQuality};
}

std::optional<QString> declaredUpAxis(const QString& fileType)
{
    if (fileType == QLatin1String("GLTF") || fileType == QLatin1String("GLB") || fileType == QLatin1String("DAE")
        || fileType == QLatin1String("FBX")) {
        return QStringLiteral("Y");
    }
    if (fileType == QLatin1String("3MF")) {
        return QStringLiteral("Z");
    }
    return std::nullopt;
}

namespace {

// The units a 3MF or AMF file may declare; 3MF says "foot", AMF "feet".
std::optional<double> declaredUnitInMillimetres(QStringView unit)
{
    static constexpr struct {
        QLatin1StringView name;
        double millimetres;
    } kUnits[] = {{QLatin1StringView("micron"), 0.001},    {QLatin1StringView("millimeter"), 1.0},
                  {QLatin1StringView("centimeter"), 10.0}, {QLatin1StringView("inch"), 25.4},
                  {QLatin1StringView("foot"), 304.8},      {QLatin1StringView("feet"), 304.8},
                  {QLatin1StringView("meter"), 1000.0}};
    // Blanks and case do not matter: " Inch " gives 25.4.
    const QStringView trimmed = unit.trimmed();
    for (const auto& known : kUnits) {
        if (trimmed.compare(known.name, Qt::CaseInsensitive) == 0) {
            return known.millimetres;
        }
    }
    return std::nullopt;
}

// An FBX file's centimetres per unit: 1 when it says none, or nothing usable.
double fbxCentimetresPerUnit(QStringView declared)
{
    bool ok = false;
    const double factor = declared.trimmed().toDouble(&ok);
    // Zero would flatten the model to a point and a negative factor would mirror it, so both count
    // as unusable.
    return ok && std::isfinite(factor) && factor > 0 ? factor : 1.0;
}

} // namespace

double readerUnitInMillimetres(const QString& fileType, QStringView declaredUnit)
{
    if (fileType == QLatin1String("3MF") || fileType == QLatin1String("AMF")) {
        // Millimetres is what both formats mean when a file says nothing, or
        // names a unit they do not have.
        return declaredUnitInMillimetres(declaredUnit).value_or(1.0);
    }
    // The declared unit is ignored here; applying it to coordinates already in metres would scale
    // them twice.
    if (fileType == QLatin1String("GLTF") || fileType == QLatin1String("GLB") || fileType == QLatin1String("DAE")) {
        return 1000.0;
    }
    if (fileType == QLatin1String("FBX")) {
        // Centimetres to millimetres: "2.54" gives 25.4, an empty text 10.
        return 10.0 * fbxCentimetresPerUnit(declaredUnit);
    }
    return 1.0;
}

PreviewSceneColor modelColorForName(const QString& name)
{
    if (name == QLatin1String("Steel")) {
        return {0.44f, 0.54f, 0.64f};
    }
    if (name == QLatin1String("Silver")) {
        return {0.74f, 0.78f, 0.82f};
    }
    if (name == QLatin1String("Orange")) {
        return {0.94f, 0.48f, 0.18f};
    }
    if (name == QLatin1String("Green")) {
        return {0.22f, 0.65f, 0.42f};
    }
    if (name == QLatin1String("White")) {
        return {0.86f, 0.88f, 0.90f};
    }
    // "Blue" has no branch of its own and lands here like an unknown name.
    return {0.22f, 0.52f, 0.95f};
}

PreviewSceneColor bodyColor(std::size_t rank, const PreviewSceneColor& modelColor)
{
    // Entry 0 only holds the model colour's place and is not returned. Entries 1 to 4 and 7 repeat
    // colours of modelColorForName, so a change there does not reach them.
    static constexpr PreviewSceneColor palette[8] = {
        {0, 0, 0},          {0.22f, 0.65f, 0.42f}, {0.94f, 0.48f, 0.18f}, {0.44f, 0.54f, 0.64f},
        {0.74f, 0.78f, 0.82f}, {0.58f, 0.43f, 0.95f}, {0.18f, 0.68f, 0.78f}, {0.86f, 0.88f, 0.90f},
    };
    // Ranks past the palette start over: 8 gets the model colour again, 9 gets entry 1.
    const std::size_t entry = rank % 8;
    return entry == 0 ? modelColor : palette[entry];
}

} // namespace brimwell::helper
