/*
 * Uploads triangle meshes and line sets into GPU buffers and draws them with one shader program,
 * which uniforms switch between lit surfaces and unlit lines or points. initialize has to succeed
 * first, because it resolves the GL functions and attribute locations used by the rest. addMesh
 * and addLines return indexes into two separate lists, and the draw methods check them before use.
 * A frame runs from beginFrame, which stores the camera matrix and sets the lights, through the
 * draws to endFrame. Each draw turns off the attribute arrays it enabled, so none carries over
 * into the next.
 */
#include "preview/SceneRenderer.h"

#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>

#include <algorithm>

namespace brimwell {

namespace {

// GLSL 1.20 runs in every desktop context the widgets get (compatibility
// profiles of Mesa and the vendors' drivers).
const char* const vertexShader = R"(#version 120
attribute vec3 position;
attribute vec3 normal;
attribute vec4 color;
uniform mat4 modelMatrix;
uniform mat4 viewProjection;
varying vec3 worldNormal;
varying vec4 vertexColor;
void main()
{
    worldNormal = mat3(modelMatrix) * normal;
    vertexColor = color;
    gl_Position = viewProjection * modelMatrix * vec4(position, 1.0);
}
)";

// Light is the ambient part plus, per light, its colour scaled by the cosine between the normal
// and the reversed light direction; max gives 0 to surfaces facing away. With ambient 0.2 and one
// head-on light of 0.6, a base of 0.5 comes out as 0.5 * 0.8 = 0.4. A normal of almost zero length
// skips the loop, which avoids a division by zero, and gets the ambient part only.
const char* const fragmentShader = R"(#version 120
uniform vec4 baseColor;
uniform bool lit;
uniform bool perVertexColor;
uniform vec3 ambient;
uniform vec3 lightDirection[3];
uniform vec3 lightColor[3];
varying vec3 worldNormal;
varying vec4 vertexColor;
void main()
{
    vec4 base = perVertexColor ? vertexColor : baseColor;
    if (!lit) {
        gl_FragColor = base;
        return;
    }
    vec3 light = ambient;
    float length2 = dot(worldNormal, worldNormal);
    if (length2 > 1e-12) {
        vec3 n = worldNormal * inversesqrt(length2);
        for (int i = 0; i < 3; ++i) {
            light += lightColor[i] * max(dot(n, -lightDirection[i]), 0.0);
        }
    }
    gl_FragColor = vec4(min(base.rgb * light, vec3(1.0)), base.a);
}
)";

struct MeshBuffers {
    QOpenGLBuffer positions {QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer normals {QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer indices {QOpenGLBuffer::IndexBuffer};
    qint64 vertexCount = 0;
    // Zero means there is no index list, and drawMesh then takes the vertices in order.
    qint64 indexCount = 0;
};

struct LineBuffers {
    QOpenGLBuffer ends {QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer colors {QOpenGLBuffer::VertexBuffer};
    qint64 endCount = 0;
    bool hasColors = false;
};

void upload(QOpenGLBuffer& buffer, const void* data, qint64 bytes)
{
    buffer.create();
    buffer.bind();
    buffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    // allocate takes an int and fills the buffer that is bound, so the size is capped before the
    // cast and bind comes first.
    buffer.allocate(data, int(std::min<qint64>(bytes, INT32_MAX)));
    buffer.release();
}

} // namespace

struct SceneRenderer::Impl : QOpenGLExtraFunctions {
    QOpenGLShaderProgram program;
    QString error;
    std::vector<std::unique_ptr<MeshBuffers>> meshes;
    std::vector<std::unique_ptr<LineBuffers>> lines;
    QMatrix4x4 viewProjection;
    int positionLocation = -1;
    int normalLocation = -1;
    int colorLocation = -1;

    // Writes the per-draw uniforms, for which the program must be bound. perVertexColor is reset
    // here, so drawLines can turn it on only after this call. An invalid colour becomes white.
    void setCommon(const QMatrix4x4& model, const QColor& color, bool lit)
    {
        program.setUniformValue("modelMatrix", model);
        program.setUniformValue("viewProjection", viewProjection);
        program.setUniformValue("baseColor", color.isValid() ? color : QColor(Qt::white));
        program.setUniformValue("lit", lit);
        program.setUniformValue("perVertexColor", false);
    }

    // setAttributeBuffer records the buffer bound at that moment, so binding another one for the
    // next attribute leaves this one in place.
    void bindVec3(QOpenGLBuffer& buffer, int location)
    {
        buffer.bind();
        program.enableAttributeArray(location);
        program.setAttributeBuffer(location, GL_FLOAT, 0, 3);
    }
};

SceneRenderer::SceneRenderer()
    : d(std::make_unique<Impl>())
{
}

SceneRenderer::~SceneRenderer() = default;

bool SceneRenderer::initialize()
{
    d->initializeOpenGLFunctions();
    // The chain stops at the first step that fails, so the log kept below is that step's.
    if (!d->program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertexShader)
        || !d->program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentShader)
        || !d->program.link()) {
        d->error = d->program.log();
        return false;
    }
    d->positionLocation = d->program.attributeLocation("position");
    d->normalLocation = d->program.attributeLocation("normal");
    d->colorLocation = d->program.attributeLocation("color");
    return true;
}

QString SceneRenderer::errorText() const
{
    return d->error;
}

int SceneRenderer::addMesh(std::span<const Vec3f> positions, std::span<const Vec3f> normals,
    std::span<const std::uint32_t> indices)
{
    auto mesh = std::make_unique<MeshBuffers>();
    // A buffer holds at most 2 GiB; draws never reach past what was uploaded.
    const qint64 limit = qint64(INT32_MAX) / qint64(sizeof(Vec3f)) / 3 * 3;
    // At 12 bytes per vertex the limit is 178956969, a whole number of triangles. If the spans
    // differ in length the shorter one counts, so neither is read past its end.
    mesh->vertexCount = std::min({qint64(positions.size()), qint64(normals.size()), limit});
    upload(mesh->positions, positions.data(), mesh->vertexCount * qint64(sizeof(Vec3f)));
    upload(mesh->normals, normals.data(), mesh->vertexCount * qint64(sizeof(Vec3f)));
    if (!indices.empty()) {
        // Capped at 536870910 indices, again whole triangles. The values are uploaded as given and
        // must lie below vertexCount.
        mesh->indexCount = std::min(qint64(indices.size()), qint64(INT32_MAX) / qint64(sizeof(std::uint32_t)) / 3 * 3);
        upload(mesh->indices, indices.data(), mesh->indexCount * qint64(sizeof(std::uint32_t)));
    }
    d->meshes.push_back(std::move(mesh));
    return int(d->meshes.size() - 1);
}

int SceneRenderer::addLines(std::span<const Vec3f> ends, std::span<const QColor> colors)
{
    auto set = std::make_unique<LineBuffers>();
    // The cap follows from the 16 bytes of a colour, not the 12 of a position, so one count fits
    // both buffers. It is 134217726 at most, an even number, so the cap never splits a segment.
    set->endCount = std::min(qint64(ends.size()), qint64(INT32_MAX) / qint64(sizeof(float) * 4) / 2 * 2);
    upload(set->ends, ends.data(), set->endCount * qint64(sizeof(Vec3f)));
    // Colours count only when there is one per end; otherwise the set has none, and drawing it
    // with an invalid colour gives white.
    if (!colors.empty() && colors.size() == ends.size()) {
        std::vector<float> rgba;
        rgba.reserve(std::size_t(set->endCount) * 4);
        for (const QColor& c : colors.first(std::size_t(set->endCount))) {
            rgba.insert(rgba.end(), {c.redF(), c.greenF(), c.blueF(), c.alphaF()});
        }
        upload(set->colors, rgba.data(), qint64(rgba.size() * sizeof(float)));
        set->hasColors = true;
    }
    d->lines.push_back(std::move(set));
    return int(d->lines.size() - 1);
}

// Numbering starts again at 0 afterwards, so a handle kept from before would name whatever is
// uploaded next.
void SceneRenderer::clear()
{
    d->meshes.clear();
    d->lines.clear();
}

void SceneRenderer::beginFrame(const QColor& background, const QMatrix4x4& view, const QMatrix4x4& projection,
    const Lights& lights)
{
    d->glClearColor(background.redF(), background.greenF(), background.blueF(), 1);
    d->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    d->glEnable(GL_DEPTH_TEST);
    d->glDepthFunc(GL_LEQUAL);
    d->glEnable(GL_BLEND);
    // Translucent lines blend into the colour only: the frame stays opaque, or
    // the widget's compositing (and a grabbed picture) would let whatever lies
    // behind it show through every grid line.
    d->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    d->viewProjection = projection * view;
    d->program.bind();
    d->program.setUniformValue("ambient", QVector3D(lights.ambient.redF(), lights.ambient.greenF(), lights.ambient.blueF()));
    QVector3D directions[3];
    QVector3D colors[3];
    // Lights beyond the third are ignored. Unused slots stay zero and all three are uploaded, so
    // no light of an earlier frame remains. Directions are normalised because the shader's dot
    // product takes them as unit length.
    for (std::size_t i = 0; i < 3 && i < lights.directions.size() && i < lights.colors.size(); ++i) {
        directions[i] = QVector3D(lights.directions[i].x, lights.directions[i].y, lights.directions[i].z).normalized();
        colors[i] = QVector3D(lights.colors[i].redF(), lights.colors[i].greenF(), lights.colors[i].blueF());
    }
    d->program.setUniformValueArray("lightDirection", directions, 3);
    d->program.setUniformValueArray("lightColor", colors, 3);
}

void SceneRenderer::drawMesh(int handle, const QColor& color, const QMatrix4x4& model, qint64 first, qint64 count)
{
    if (handle < 0 || std::size_t(handle) >= d->meshes.size()) {
        return;
    }
    MeshBuffers& mesh = *d->meshes[std::size_t(handle)];
    const qint64 total = mesh.indexCount > 0 ? mesh.indexCount : mesh.vertexCount;
    first = std::clamp<qint64>(first, 0, total);
    // A negative count means the rest. Of 12 indices, first 6 with count 100 draws 6, while first
    // 10 leaves 2, which the trim to whole triangles turns into 0. first itself is not rounded, so
    // it has to be a multiple of 3 to start on a triangle.
    count = count < 0 ? total - first : std::min(count, total - first);
    count -= count % 3;
    if (count <= 0) {
        return;
    }
    d->program.bind();
    d->setCommon(model, color, true);
    // Surfaces are single-sided, as the model files define them.
    d->glEnable(GL_CULL_FACE);
    d->glCullFace(GL_BACK);
    d->bindVec3(mesh.positions, d->positionLocation);
    d->bindVec3(mesh.normals, d->normalLocation);
    d->program.disableAttributeArray(d->colorLocation);
    if (mesh.indexCount > 0) {
        mesh.indices.bind();
        // With an index buffer bound, the pointer argument is a byte offset into it: first 6
        // becomes 24.
        d->glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(std::uintptr_t(first * qint64(sizeof(std::uint32_t)))));
        mesh.indices.release();
    } else {
        d->glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
    }
    d->program.disableAttributeArray(d->positionLocation);
    d->program.disableAttributeArray(d->normalLocation);
    QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
    d->glDisable(GL_CULL_FACE);
}

void SceneRenderer::drawLines(int handle, const QColor& color, const QMatrix4x4& model, qint64 first, qint64 count,
    float width)
{
    if (handle < 0 || std::size_t(handle) >= d->lines.size()) {
        return;
    }
    LineBuffers& set = *d->lines[std::size_t(handle)];
    first = std::clamp<qint64>(first, 0, set.endCount);
    count = count < 0 ? set.endCount - first : std::min(count, set.endCount - first);
    count -= count % 2;
    if (count <= 0) {
        return;
    }
    d->program.bind();
    d->setCommon(model, color, false);
    d->bindVec3(set.ends, d->positionLocation);
    d->program.disableAttributeArray(d->normalLocation);
    // With its array off, the attribute takes this constant for each vertex; unlit drawing does
    // not use it for the colour.
    d->program.setAttributeValue(d->normalLocation, QVector3D(0, 1, 0));
    if (!color.isValid() && set.hasColors) {
        d->program.setUniformValue("perVertexColor", true);
        set.colors.bind();
        d->program.enableAttributeArray(d->colorLocation);
        d->program.setAttributeBuffer(d->colorLocation, GL_FLOAT, 0, 4);
    }
    d->glLineWidth(width);
    d->glDrawArrays(GL_LINES, GLint(first), GLsizei(count));
    d->program.disableAttributeArray(d->positionLocation);
    d->program.disableAttributeArray(d->colorLocation);
    QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
}

void SceneRenderer::drawPoints(int handle, const QColor& color, float size, const QMatrix4x4& model)
{
    if (handle < 0 || std::size_t(handle) >= d->lines.size()) {
        return;
    }
    LineBuffers& set = *d->lines[std::size_t(handle)];
    if (set.endCount <= 0) {
        return;
    }
    d->program.bind();
    d->setCommon(model, color, false);
    // Reads the same ends as drawLines but not their colours, so an invalid colour gives white
    // points.
    d->bindVec3(set.ends, d->positionLocation);
    d->glDisable(GL_DEPTH_TEST);
    // Not part of the ES-based function set; every desktop context has it.
    using PointSize = void (*)(GLfloat);
    if (auto pointSize = reinterpret_cast<PointSize>(QOpenGLContext::currentContext()->getProcAddress("glPointSize"))) {
        pointSize(size);
    }
    d->glDrawArrays(GL_POINTS, 0, GLsizei(set.endCount));
    // Later draws in the frame rely on the depth test, which beginFrame enables only once.
    d->glEnable(GL_DEPTH_TEST);
    d->program.disableAttributeArray(d->positionLocation);
    QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
}

void SceneRenderer::endFrame()
{
    d->program.release();
    d->glDisable(GL_DEPTH_TEST);
    d->glDisable(GL_CULL_FACE);
    // Replaces the separate alpha factors of beginFrame, which would keep later painting from
    // changing the frame's alpha. Blending itself stays enabled.
    d->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace brimwell
