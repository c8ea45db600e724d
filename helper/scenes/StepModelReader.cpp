/*
 * Turns a STEP or IGES file into an ImportedModel holding one mesh and one instance of it. The
 * file is transferred into a single shape, whose bounding box diagonal and the requested quality
 * set the tessellation tolerance. The mesher stores its triangles on the shape's faces, and a walk
 * over those faces joins them into one vertex and index list. OpenCASCADE failures leave as
 * HelperError or, when memory runs out, as std::bad_alloc.
 */
#include "StepModelReader.h"


#include "HelperError.h"

#include <QFileInfo>

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IGESControl_Reader.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <cmath>
#include <new>

namespace brimwell::helper {

namespace {

constexpr qint64 kMaxStepFileBytes = 1LL << 30;
// A finer tessellation than this is not worth its memory in a preview.
constexpr std::size_t kMaxStepTriangles = 20'000'000;

// Reading only parses the file; TransferRoots builds the shapes and OneShape joins several into a
// compound. With nothing transferred the result is a null shape, which the caller must check.
TopoDS_Shape readShape(const QString& path, const QString& format)
{
    const QByteArray file = path.toUtf8();
    if (format == QLatin1String("IGES") || format == QLatin1String("IGS")) {
        IGESControl_Reader reader;
        if (reader.ReadFile(file.constData()) != IFSelect_RetDone) {
            throw HelperError(QStringLiteral("The IGES file could not be read."));
        }
        reader.TransferRoots();
        return reader.OneShape();
    }
    STEPControl_Reader reader;
    if (reader.ReadFile(file.constData()) != IFSelect_RetDone) {
        throw HelperError(QStringLiteral("The STEP file could not be read."));
    }
    reader.TransferRoots();
    return reader.OneShape();
}

} // namespace

TessellationTolerance tessellationTolerance(const QString& quality, double diagonal)
{
    // A zero, negative, infinite or NaN diagonal counts as 100, so the linear tolerance stays
    // positive. A diagonal of 200 gives 0.4 for Balanced, 0.1 by default and 0.02 for Ultra.
    const double size = std::isfinite(diagonal) && diagonal > 0 ? diagonal : 100.0;
    if (quality == QLatin1String("Balanced")) {
        return {size * 0.002, 0.5};
    }
    if (quality == QLatin1String("Ultra")) {
        return {size * 0.0001, 0.1};
    }
    return {size * 0.0005, 0.25};
}

ImportedModel readModelWithOpenCascade(const QString& path, const QString& format, const QString& quality)
{
    // A missing file has size 0 and passes here; the reader's status reports it.
    if (QFileInfo(path).size() > kMaxStepFileBytes) {
        throw HelperError(QStringLiteral("The %1 file is too large to preview.").arg(format));
    }
    ImportedModel model;
    model.sourceFormat = format;
    ImportedMesh mesh;
    mesh.name = QFileInfo(path).completeBaseName();
    try {
        // A fault inside the library (with its signal handler set) comes
        // back here as a Standard_Failure.
        OCC_CATCH_SIGNALS
        const TopoDS_Shape shape = readShape(path, format);
        if (shape.IsNull()) {
            throw HelperError(QStringLiteral("The %1 file holds no shape.").arg(format));
        }
        Bnd_Box box;
        BRepBndLib::Add(shape, box);
        double diagonal = 0;
        if (!box.IsVoid()) {
            diagonal = std::sqrt(box.SquareExtent());
        }
        const TessellationTolerance tolerance = tessellationTolerance(quality, diagonal);
        // The first false makes the linear tolerance an absolute length instead of one relative to
        // edge size; the angle is in radians.
        BRepMesh_IncrementalMesh mesher(shape, tolerance.linear, false, tolerance.angular, false);

        std::size_t triangles = 0;
        for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next()) {
            const TopoDS_Face face = TopoDS::Face(explorer.Current());
            TopLoc_Location location;
            const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
            if (triangulation.IsNull()) {
                continue;
            }
            // Counted before the face is copied, so a model over the limit stops before its
            // vertices are added.
            triangles += std::size_t(triangulation->NbTriangles());
            if (triangles > kMaxStepTriangles) {
                throw HelperError(QStringLiteral("The %1 model is too detailed to preview at this quality.").arg(format));
            }
            // Nodes are stored in the face's own frame; the location places them in the whole
            // shape.
            const gp_Trsf transform = location.Transformation();
            // Faces share no vertices, so each face's indices start after the vertices already
            // added.
            const std::uint32_t base = std::uint32_t(mesh.positions.size());
            for (int n = 1; n <= triangulation->NbNodes(); ++n) {
                const gp_Pnt point = triangulation->Node(n).Transformed(transform);
                mesh.positions.push_back({float(point.X()), float(point.Y()), float(point.Z())});
            }
            const bool reversed = face.Orientation() == TopAbs_REVERSED;
            const int nodeCount = triangulation->NbNodes();
            for (int t = 1; t <= triangulation->NbTriangles(); ++t) {
                int a = 0, b = 0, c = 0;
                triangulation->Triangle(t).Get(a, b, c);
                // Nodes count from 1. An index of 0 would otherwise point at the vertex before
                // this face's first.
                if (a < 1 || b < 1 || c < 1 || a > nodeCount || b > nodeCount || c > nodeCount) {
                    continue;
                }
                // Swapping two corners keeps a reversed face's winding outward: with base 10,
                // nodes 1, 2, 3 become 10, 12, 11.
                if (reversed) {
                    std::swap(b, c);
                }
                mesh.indices.insert(mesh.indices.end(),
                                    {base + std::uint32_t(a - 1), base + std::uint32_t(b - 1), base + std::uint32_t(c - 1)});
            }
        }
    } catch (const Standard_OutOfMemory&) {
        // Standard_OutOfMemory is itself a Standard_Failure, so its handler must stand before the
        // general one.
        throw std::bad_alloc(); // refused in the words every such file gets
    } catch (const Standard_Failure& failure) {
        throw HelperError(QStringLiteral("The %1 file could not be read: %2").arg(format, QString::fromUtf8(failure.GetMessageString())));
    }
    if (mesh.indices.empty()) {
        throw HelperError(QStringLiteral("The %1 file holds no surfaces to show.").arg(format));
    }
    model.meshes.push_back(std::move(mesh));
    // The name comes from the stored mesh because the local one has been moved from.
    model.instances.push_back(ImportedInstance{0, model.meshes.front().name});
    return model;
}

} // namespace brimwell::helper
