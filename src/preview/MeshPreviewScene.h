#pragma once

#include "common/mesh/MeshBounds.h"
#include "common/mesh/TriangleMesh.h"
#include "preview/MeshPreviewTheme.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace brimwell {

// The small scene layer of the native preview: what is drawn, in scene axes
// (millimetres, Y up), independent of how it is drawn (SceneRenderer).

// One drawn part of a mesh in one colour: the triangles of `indices`, or every
// vertex in order when `indices` is empty.
struct PreviewMeshElement {
    std::vector<std::uint32_t> indices;
    QColor color;
};

// Positions and normals shared by every element; one element per body when
// bodies are coloured apart.
struct PreviewMeshGeometry {
    Vec3fList positions;
    Vec3fList normals;
    std::vector<PreviewMeshElement> elements;
    float roughness = 0.68f;
    float metalness = 0.02f;

    std::size_t vertexCount() const { return positions.size(); }
};

// Line segments (pairs of ends) drawn unlit in one colour.
struct PreviewLineGeometry {
    std::vector<Vec3f> ends;
    QColor color;
};

struct PreviewLight {
    enum class Kind { directional, ambient };
    Kind kind = Kind::directional;
    double intensity = 0; // 1000 is full strength
    QColor color;
    Vec3d position; // directional lights shine from here towards lookAt
    Vec3d lookAt;
};

struct PreviewCameraNode {
    QString name;
    double fieldOfView = 42; // vertical, degrees
    double zNear = 0.1;
    double zFar = 5000;
    Vec3d position;
    Vec3d lookAt;
};

struct MeshPreviewScene {
    QColor background;
    QString modelName; // "model"
    PreviewMeshGeometry model;
    PreviewLineGeometry grid;
    std::vector<PreviewLight> lights; // key, fill, back, ambient
    PreviewCameraNode camera;
};

// The geometry of a scene-axes triangle list (moved in), one element in the
// model colour, or one per body when the theme colours bodies apart (every
// body is drawn; bodies past the palette reuse its colours).
PreviewMeshGeometry makeMeshGeometry(TriangleMesh mesh, const MeshPreviewTheme& theme);

// The unit the floor grid is measured in: 1 for models of radius 10 and up;
// for smaller ones the power of ten at or below radius / 10, so a tiny model
// stands on a grid of its own size instead of between two lines 10 apart.
double previewGridUnit(double radius);

// The floor grid under the model, in grid units: twice the larger footprint
// side rounded up to a multiple of 64 (at least 128), lines every 1/16 of
// that (at least 10), 0.05 below the model.
PreviewLineGeometry makeGridNode(const MeshBounds& bounds, const MeshPreviewTheme& theme);

// Key, fill and back lights around the bounds, each looking at the center.
std::vector<PreviewLight> makeDirectionalLights(const MeshBounds& bounds);
PreviewLight makeAmbientLight();

// The camera "previewCamera", placed up and to the side of the model.
PreviewCameraNode makePreviewCamera(const MeshBounds& bounds);

std::shared_ptr<const MeshPreviewScene> makePreviewScene(TriangleMesh mesh, const MeshBounds& bounds,
    const MeshPreviewTheme& theme);

} // namespace brimwell
