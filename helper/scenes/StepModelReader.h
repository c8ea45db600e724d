#pragma once

#include "modelpreview/ImportedModel.h"

#include <QString>

namespace brimwell::helper {

// STEP and IGES through OpenCASCADE, tessellated at a quality ("Balanced",
// "High" or "Ultra"; anything else counts as "High"). Millimetres. Throws
// HelperError.
ImportedModel readModelWithOpenCascade(const QString& path, const QString& format, const QString& quality);

// The chordal and angular deflection of a quality for a model whose bounding
// box diagonal is `diagonal` millimetres.
struct TessellationTolerance {
    double linear;
    double angular;
};
TessellationTolerance tessellationTolerance(const QString& quality, double diagonal);

} // namespace brimwell::helper
