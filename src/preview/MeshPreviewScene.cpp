/*
 * Builds the scene for a triangle mesh: geometry, ground grid, lights and camera. makePreviewScene
 * runs the other builders in turn; the mesh is moved into the geometry, while grid, lights and
 * camera are placed from the given bounds, so these must describe that same mesh. The grid lies
 * below the model along y. Light and camera offsets scale with the radius, so models of different
 * size are lit and viewed from the same angles.
 */
#include "preview/MeshPreviewScene.h"

#include "common/mesh/MeshBodies.h"
#include "preview/PreviewCamera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimwell {

PreviewMeshGeometry makeMeshGeometry(TriangleMesh mesh, const MeshPreviewTheme& theme)
{
    PreviewMeshGeometry geometry;
    // Must run before the moves below empty the mesh. Without random colours the list stays empty,
    // which leads to the single element in the model colour.
    const std::vector<MeshBody> bodies = theme.randomBodyColors ? findAllMeshBodies(mesh) : std::vector<MeshBody> {};
    geometry.positions = std::move(mesh.positions);
    geometry.normals = std::move(mesh.normals);
    if (bodies.size() < 2) {
        geometry.elements.push_back({{}, theme.model});
        return geometry;
    }
    geometry.elements.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        PreviewMeshElement element;
        element.color = meshBodyColor(i, theme.model);
        element.indices.reserve(bodies[i].size() * 3);
        for (const std::uint32_t t : bodies[i]) {
            // A body lists triangle numbers, and each triangle owns three consecutive vertices: t
            // = 4 adds 12, 13 and 14.
            element.indices.insert(element.indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
        }
        geometry.elements.push_back(std::move(element));
    }
    return geometry;
}

double previewGridUnit(double radius)
{
    // Negated so that NaN also gives 1. Below 10 the unit is a power of ten: radius 5 gives
    // floor(log10(0.5)) = -1, so 0.1.
    if (!(radius < 10)) {
        return 1;
    }
    return std::pow(10.0, std::floor(std::log10(radius / 10)));
}

PreviewLineGeometry makeGridNode(const MeshBounds& bounds, const MeshPreviewTheme& theme)
{
    const double unit = previewGridUnit(bounds.radius);
    const double footprint = std::max(bounds.size.x, bounds.size.z);
    const double extent = std::max(std::ceil(footprint * 0.03125 / unit) * 64, 128.0) * unit;
    const double h = extent * 0.5;
    const double spacing = std::max(extent * 0.0625, 10.0 * unit);
    // Slightly under the lowest point, so the grid and a flat underside do not share a plane.
    const double y = bounds.min.y - 0.05 * unit;
    const double cx = bounds.center.x;
    const double cz = bounds.center.z;

    PreviewLineGeometry grid;
    grid.color = theme.grid;
    // A model without finite bounds gets no grid rather than endless lines.
    if (!std::isfinite(extent) || !std::isfinite(y) || !std::isfinite(cx) || !std::isfinite(cz)) {
        return grid;
    }
    auto f = [](double v) { return float(v); };
    // Each pass adds two lines as pairs of ends, one along z and one along x. The 0.001 lets a
    // last step that rounds just past h still count.
    for (double o = -h; o <= h + 0.001; o += spacing) {
        grid.ends.push_back({f(cx + o), f(y), f(cz + h)});
        grid.ends.push_back({f(cx + o), f(y), f(cz - h)});
        grid.ends.push_back({f(cx - h), f(y), f(cz - o)});
        grid.ends.push_back({f(cx + h), f(y), f(cz - o)});
    }
    return grid;
}

std::vector<PreviewLight> makeDirectionalLights(const MeshBounds& bounds)
{
    const Vec3d c = bounds.center;
    const double r = bounds.radius;
    auto light = [&](double intensity, QColor color, Vec3d position) {
        return PreviewLight {PreviewLight::Kind::directional, intensity, color, position, c};
    };
    return {
        light(720, QColor::fromRgbF(1, 1, 1, 1), {c.x - 2.2 * r, c.y + 2.8 * r, c.z - 2 * r}),
        light(430, QColor::fromRgbF(0.78f, 0.86f, 1.0f, 1), {c.x + 2.4 * r, c.y + 1.4 * r, c.z + 1.8 * r}),
        light(280, QColor::fromRgbF(0.82f, 0.90f, 1.0f, 1), {c.x, c.y + 1.7 * r, c.z + 3 * r}),
    };
}

PreviewLight makeAmbientLight()
{
    return {PreviewLight::Kind::ambient, 420, QColor::fromRgbF(0.86f, 0.86f, 0.86f, 1), {0, 0, 0}, {0, 0, 0}};
}

PreviewCameraNode makePreviewCamera(const MeshBounds& bounds)
{
    const Vec3d c = bounds.center;
    const double r = bounds.radius;
    // With radius 10, d is 28 and the camera sits at (24.08, 20.16, -29.4) from the centre, about
    // 43 away.
    const double d = 2.8 * r;
    PreviewCameraNode camera;
    camera.name = QStringLiteral("previewCamera");
    camera.fieldOfView = 42;
    camera.zNear = previewNearClip(r);
    camera.zFar = previewFarClip(r);
    camera.position = {c.x + 0.86 * d, c.y + 0.72 * d, c.z - 1.05 * d};
    camera.lookAt = c;
    return camera;
}

std::shared_ptr<const MeshPreviewScene> makePreviewScene(TriangleMesh mesh, const MeshBounds& bounds,
    const MeshPreviewTheme& theme)
{
    auto scene = std::make_shared<MeshPreviewScene>();
    scene->background = theme.background;
    scene->modelName = QStringLiteral("model");
    scene->model = makeMeshGeometry(std::move(mesh), theme);
    scene->grid = makeGridNode(bounds, theme);
    scene->lights = makeDirectionalLights(bounds);
    scene->lights.push_back(makeAmbientLight());
    scene->camera = makePreviewCamera(bounds);
    return scene;
}

} // namespace brimwell
