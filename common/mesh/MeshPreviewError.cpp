/*
 * Gives the previewer's failures their text, which travels as UTF-8 inside std::runtime_error and
 * is turned back into a QString on request.
 */
#include "common/mesh/MeshPreviewError.h"

namespace brimwell {

QString MeshPreviewError::descriptionOf(Kind kind)
{
    switch (kind) {
    case Kind::unsupportedFormat:
        return QStringLiteral("This file type is not supported by the native previewer yet.");
    case Kind::noTriangles:
        return QStringLiteral("No STL triangles were found.");
    case Kind::invalidSTL:
        return QStringLiteral("The STL file could not be read.");
    }
    // Reached only by a value outside the enumerators; with no default in the switch, compilers
    // can still warn about an unhandled Kind.
    return QStringLiteral("The STL file could not be read.");
}

MeshPreviewError::MeshPreviewError(Kind kind)
    : std::runtime_error(descriptionOf(kind).toStdString())
    , m_kind(kind)
{
}

QString MeshPreviewError::description() const
{
    return descriptionOf(m_kind);
}

MeshFileError::MeshFileError(const QString& description)
    : std::runtime_error(description.toStdString())
{
}

QString MeshFileError::description() const
{
    return QString::fromUtf8(what());
}

} // namespace brimwell
