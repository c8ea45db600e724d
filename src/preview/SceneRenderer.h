#pragma once

#include "common/mesh/TriangleMesh.h"

#include <QColor>
#include <QMatrix4x4>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brimwell {

// Draws triangle meshes (lit, one colour per draw) and line sets (unlit) with
// OpenGL. Meshes and lines are uploaded once and drawn by handle, whole or a
// range of them, under any model transform, so one upload serves every
// instance, plate or layer that shows it. Every call needs the widget's GL
// context current (initializeGL, paintGL).
class SceneRenderer {
public:
    struct Lights {
        QColor ambient;                  // colour times intensity / 1000
        std::vector<Vec3f> directions;   // towards which each light shines, world space
        std::vector<QColor> colors;      // colour times intensity / 1000
    };

    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Compiles the shaders; false (with errorText) when the context cannot.
    bool initialize();
    QString errorText() const;

    // Uploads a triangle list (positions and normals of equal length) with an
    // optional index list; gives the handle.
    int addMesh(std::span<const Vec3f> positions, std::span<const Vec3f> normals,
        std::span<const std::uint32_t> indices = {});
    // Uploads line segments (pairs of ends), with an optional colour per end.
    int addLines(std::span<const Vec3f> ends, std::span<const QColor> colors = {});
    void clear();

    void beginFrame(const QColor& background, const QMatrix4x4& view, const QMatrix4x4& projection,
        const Lights& lights);
    // Draws `count` indices (or vertices) from `first`; count -1 for all.
    void drawMesh(int mesh, const QColor& color, const QMatrix4x4& model = {}, qint64 first = 0, qint64 count = -1);
    // Lines in one colour, or in their own colours when `color` is invalid.
    void drawLines(int lines, const QColor& color, const QMatrix4x4& model = {}, qint64 first = 0,
        qint64 count = -1, float width = 1);
    // Points (end markers) of a line set, drawn over everything.
    void drawPoints(int lines, const QColor& color, float size, const QMatrix4x4& model = {});
    // Leaves the GL state as a QPainter over the frame expects it.
    void endFrame();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace brimwell
