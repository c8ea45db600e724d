/*
 * Draws a loaded scene in an OpenGL widget and turns mouse input into camera moves and measured
 * points. Slots and mouse handlers store their result and ask for a repaint; uploads wait for
 * paintGL, where the context is current, and flags tell it which data is stale. Scene data and
 * measured points stay Z up and are turned to the camera's Y up while drawing, whereas the grid is
 * built in camera axes. Drawing, picking, framing and counting share one visibility test, so a
 * hidden instance takes part in none of them.
 */
#include "RuntimePreviewView.h"

#include "preview/SceneRenderer.h"

#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimwell {

namespace {

// Scene files are Z up (the print bed is the XY plane); the camera works Y up.
const QMatrix4x4 zUpToYUp(1, 0, 0, 0, //
    0, 0, 1, 0,                       //
    0, -1, 0, 0,                      //
    0, 0, 0, 1);

// The translation, at m[12] to m[14], lands in the last column, where map() adds it to the point.
QMatrix4x4 matrixOf(const PreviewSceneMatrix& m)
{
    // Column-major in the file; QMatrix4x4 takes rows.
    return QMatrix4x4(m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14], m[3], m[7], m[11],
        m[15]);
}

// A channel outside 0 to 1 is clamped, so 1.3 is drawn as 1. Alpha is not passed and stays opaque.
QColor qColorOf(const PreviewSceneColor& c)
{
    return QColor::fromRgbF(std::clamp(c[0], 0.f, 1.f), std::clamp(c[1], 0.f, 1.f), std::clamp(c[2], 0.f, 1.f));
}

QVector3D vertex(const std::vector<float>& positions, std::uint32_t index)
{
    // Widened before multiplying, so a large index does not wrap at 32 bits. Vertex 2 starts at
    // float 6. Nothing is checked here: the index must be below a third of the number of floats.
    const std::size_t i = std::size_t(index) * 3;
    return {positions[i], positions[i + 1], positions[i + 2]};
}

// Möller-Trumbore: the distance along the ray to the triangle, if it is hit.
std::optional<float> hitDistance(const QVector3D& origin, const QVector3D& direction, const QVector3D& a,
    const QVector3D& b, const QVector3D& c)
{
    const QVector3D ab = b - a;
    const QVector3D ac = c - a;
    const QVector3D p = QVector3D::crossProduct(direction, ac);
    const float det = QVector3D::dotProduct(ab, p);
    // Near zero, the ray runs parallel to the triangle or the triangle has no area. The sign is
    // ignored, so triangles are hit from behind as well as from the front.
    if (std::fabs(det) < 1e-12f) {
        return std::nullopt;
    }
    const float inverse = 1.f / det;
    const QVector3D t = origin - a;
    // u and v place the hit at a + u * ab + v * ac. It lies inside the triangle when neither is
    // negative and their sum is at most 1; for example, 0.7 and 0.5 are each in range but together
    // lie beyond the edge from b to c.
    const float u = QVector3D::dotProduct(t, p) * inverse;
    if (u < 0 || u > 1) {
        return std::nullopt;
    }
    const QVector3D q = QVector3D::crossProduct(t, ab);
    const float v = QVector3D::dotProduct(direction, q) * inverse;
    if (v < 0 || u + v > 1) {
        return std::nullopt;
    }
    const float distance = QVector3D::dotProduct(ac, q) * inverse;
    // Counted in lengths of `direction`, so it is a true distance only for a unit vector.
    // Triangles behind the origin give a negative value and are dropped.
    return distance > 0 ? std::optional<float>(distance) : std::nullopt;
}

// The application hands over its theme's background only; a light background
// is the light theme's, whose grid is darker than the floor.
MeshPreviewTheme themeFor(const QColor& background)
{
    MeshPreviewTheme theme(background.lightnessF() > 0.5 ? QStringLiteral("LightBlueGrey") : QString(), QString(), false);
    theme.background = background;
    return theme;
}

} // namespace

QString measurementDistanceText(double millimetres, bool imperialUnits)
{
    // The default locale picks the decimal separator, so the same length can read "12.35 mm" or
    // "12,35 mm".
    const QLocale locale;
    if (imperialUnits) {
        return locale.toString(millimetres / 25.4, 'f', 3) + QStringLiteral(" in");
    }
    return locale.toString(millimetres, 'f', 2) + QStringLiteral(" mm");
}

RuntimePreviewView::RuntimePreviewView(PreviewScene scene, bool imperialUnits, const QColor& background,
    const QColor& model)
    : m_scene(std::move(scene))
    , m_imperialUnits(imperialUnits)
    , m_background(background)
    , m_model(model)
    , m_theme(themeFor(background))
    , m_renderer(std::make_unique<SceneRenderer>())
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(4);
    format.setDepthBufferSize(24);
    // Must come before the widget is first shown, because QOpenGLWidget creates its context from
    // the format set by then.
    setFormat(format);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
    // The distance is a label over the scene, in the measurement's colour.
    m_measurementLabel = new QLabel(this);
    m_measurementLabel->setObjectName(QStringLiteral("measurement"));
    m_measurementLabel->setStyleSheet(QStringLiteral(
        "QLabel { color: #ffd60a; background: rgba(0, 0, 0, 170); border-radius: 6px; padding: 6px 10px; font-weight: bold; }"));
    // Lets clicks and drags that start on the label reach the view beneath it.
    m_measurementLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_measurementLabel->hide();
    // Gives the camera and the grid usable values before the first paint. It needs no OpenGL
    // context, as the upload is left to paintGL.
    fit();
}

RuntimePreviewView::~RuntimePreviewView()
{
    // The renderer's OpenGL objects have to be released with their context current. A view that
    // was never shown has no context, and the renderer then goes with the other members.
    if (context()) {
        makeCurrent();
        m_renderer.reset();
        doneCurrent();
    }
}

int RuntimePreviewView::visibleInstanceCount() const
{
    int count = 0;
    for (std::size_t i = 0; i < m_scene.layout.instances.size(); ++i) {
        count += instanceVisible(i) ? 1 : 0;
    }
    return count;
}

qint64 RuntimePreviewView::visibleLineVertexCount() const
{
    if (!isGcode()) {
        return qint64(m_scene.lineVertexCount());
    }
    const PreviewSceneLayer& layer = m_scene.layout.layers[shownLayer()];
    // Two vertices make a segment, so an odd count is rounded down. A layer of 50 vertices
    // starting at vertex 100 gives 15 at 30 percent, which becomes 14, and the result is 114. The
    // product is taken in 64 bits so that it cannot overflow.
    const qint64 shown = qint64(layer.lineVertexCount) * m_gcodeProgress / 100;
    return qint64(layer.firstLineVertex) + (shown - shown % 2);
}

std::size_t RuntimePreviewView::shownLayer() const
{
    // Needs at least one layer, or the subtraction wraps around; callers test isGcode() first.
    return m_selectedPlate < 0 ? m_scene.layout.layers.size() - 1 : std::size_t(m_selectedPlate);
}

bool RuntimePreviewView::instanceVisible(std::size_t instance) const
{
    // The negative case is tested first, so the cast to unsigned only sees real plate numbers.
    return m_selectedPlate < 0 || isGcode() || m_scene.layout.instances[instance].plate == std::uint32_t(m_selectedPlate);
}

std::pair<QVector3D, QVector3D> RuntimePreviewView::visibleBounds() const
{
    constexpr float big = std::numeric_limits<float>::max();
    QVector3D low(big, big, big);
    QVector3D high(-big, -big, -big);
    auto include = [&](const QVector3D& p) {
        low = QVector3D(std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z()));
        high = QVector3D(std::max(high.x(), p.x()), std::max(high.y(), p.y()), std::max(high.z(), p.z()));
    };
    const auto& layout = m_scene.layout;
    for (std::size_t i = 0; i < layout.instances.size(); ++i) {
        if (!instanceVisible(i)) {
            continue;
        }
        const PreviewSceneInstance& instance = layout.instances[i];
        const PreviewSceneMesh& mesh = layout.meshes[instance.mesh];
        // The mesh's own box, its eight corners moved by the instance.
        QVector3D meshLow(big, big, big);
        QVector3D meshHigh(-big, -big, -big);
        for (std::uint32_t v = mesh.firstVertex; v < mesh.firstVertex + mesh.vertexCount; ++v) {
            const QVector3D p = vertex(m_scene.positions, v);
            meshLow = QVector3D(std::min(meshLow.x(), p.x()), std::min(meshLow.y(), p.y()), std::min(meshLow.z(), p.z()));
            meshHigh = QVector3D(std::max(meshHigh.x(), p.x()), std::max(meshHigh.y(), p.y()), std::max(meshHigh.z(), p.z()));
        }
        // An empty mesh still has its inverted start box, whose huge corners would ruin the
        // bounds.
        if (mesh.vertexCount == 0) {
            continue;
        }
        const QMatrix4x4 transform = matrixOf(instance.transform);
        // Each bit of the number picks the high or low end of one axis: corner 5 is high x, low y,
        // high z. All eight are needed because a rotation can turn any of them into an extreme.
        // The result encloses the instance but may be larger than its exact bounds.
        for (int corner = 0; corner < 8; ++corner) {
            include(transform.map(QVector3D(corner & 1 ? meshHigh.x() : meshLow.x(), corner & 2 ? meshHigh.y() : meshLow.y(),
                corner & 4 ? meshHigh.z() : meshLow.z())));
        }
    }
    // Lines count only when there are no models to frame. All layers are included, whichever is
    // selected, so the framing of a toolpath does not depend on the layer.
    if (isGcode() || layout.instances.empty()) {
        for (std::size_t i = 0; i < m_scene.lineVertexCount(); ++i) {
            include(vertex(m_scene.linePositions, std::uint32_t(i)));
        }
    }
    // Nothing was included, so the box is still inverted; an empty box at the origin takes its
    // place.
    if (low.x() > high.x()) {
        return {QVector3D(), QVector3D()};
    }
    return {low, high};
}

// Puts the camera back to its starting angles around what is visible now. The measurement is left
// alone.
void RuntimePreviewView::fit()
{
    const auto [low, high] = visibleBounds();
    const QVector3D center = zUpToYUp.map((low + high) * 0.5f);
    const QVector3D size = high - low;
    // Kept beyond this call: the clip planes and the zoom go by this radius until the next fit.
    m_radius = previewFramingRadius({size.x(), size.y(), size.z()});
    m_orbit = {{center.x(), center.y(), center.z()}, previewStartYaw, previewStartPitch, m_radius * 2.72};
    // The floor grid under what is shown, in the camera's axes, built as the
    // native preview builds its own.
    const QVector3D a = zUpToYUp.map(low);
    // Turning the axes maps (x, y, z) to (x, z, -y), so these are opposite corners and no longer a
    // minimum and a maximum. A high corner of (10, 20, 5) becomes (10, 5, -20).
    const QVector3D b = zUpToYUp.map(high);
    const Vec3f corners[] = {{a.x(), a.y(), a.z()}, {b.x(), b.y(), b.z()}};
    PreviewLineGeometry grid = makeGridNode(MeshBounds(corners), m_theme);
    // Uploads are kept until the scene is cleared: Fit on the same view
    // uploads nothing new.
    if (grid.ends != m_grid.ends) {
        m_grid = std::move(grid);
        m_gridChanged = true;
    }
    update();
}

void RuntimePreviewView::selectPlate(int index)
{
    const int count = isGcode() ? int(m_scene.layout.layers.size()) : int(m_scene.layout.plates.size());
    // An index out of range leaves the selection as it is. This also refuses -1, so once a plate
    // is chosen the view cannot return to showing every plate.
    if (index < 0 || index >= count) {
        return;
    }
    m_selectedPlate = index;
    // A new plate is framed afresh, which works only after the selection is stored, since the
    // bounds depend on it. Stepping through layers keeps the user's camera.
    if (!isGcode()) {
        fit();
    }
    update();
}

void RuntimePreviewView::setGcodeProgress(int percent)
{
    m_gcodeProgress = std::clamp(percent, 0, 100);
    update();
}

QString RuntimePreviewView::measurementText() const
{
    if (m_measurement.size() < 2) {
        return {};
    }
    // The points are in scene coordinates, so the camera and zoom have no effect on the distance.
    return measurementDistanceText(double(m_measurement[0].distanceToPoint(m_measurement[1])), m_imperialUnits);
}

void RuntimePreviewView::clearMeasurements()
{
    m_measurement.clear();
    m_measurementChanged = true;
    showMeasurementLabel();
    update();
}

void RuntimePreviewView::showMeasurementLabel()
{
    const QString text = measurementText();
    m_measurementLabel->setText(text);
    m_measurementLabel->setVisible(!text.isEmpty());
    // The label must take the size of its new text before it is moved, because centring uses its
    // width. A label 100 wide in a view 800 wide goes to x = 350.
    m_measurementLabel->adjustSize();
    m_measurementLabel->move((width() - m_measurementLabel->width()) / 2, height() - m_measurementLabel->height() - 120);
}

void RuntimePreviewView::resizeEvent(QResizeEvent* event)
{
    QOpenGLWidget::resizeEvent(event);
    showMeasurementLabel();
}

void RuntimePreviewView::addMeasurementPoint(const QVector3D& point)
{
    if (m_measurement.size() >= 2) {
        m_measurement.clear(); // a third point starts a new measurement
    }
    m_measurement.push_back(point);
    m_measurementChanged = true;
    showMeasurementLabel();
    update();
}

bool RuntimePreviewView::measureAt(const QPoint& position)
{
    // A click beside the model leaves the points measured so far as they are.
    const auto point = pick(position);
    if (!point) {
        return false;
    }
    addMeasurementPoint(*point);
    return true;
}

QMatrix4x4 RuntimePreviewView::viewMatrix() const
{
    // Derived from the orbit on each call, so drawing and picking see the same camera.
    const Vec3d eye = previewCameraPosition(m_orbit);
    QMatrix4x4 view;
    view.lookAt(QVector3D(float(eye.x), float(eye.y), float(eye.z)),
        QVector3D(float(m_orbit.target.x), float(m_orbit.target.y), float(m_orbit.target.z)), QVector3D(0, 1, 0));
    return view;
}

QMatrix4x4 RuntimePreviewView::projectionMatrix() const
{
    QMatrix4x4 projection;
    // The angle of 42 degrees is the vertical one; the width follows from the aspect ratio. A
    // height of zero is taken as 1 to avoid dividing by it.
    projection.perspective(42, float(width()) / float(std::max(height(), 1)), float(previewNearClip(m_radius)),
        float(previewFarClip(m_radius)));
    return projection;
}

// Sends a ray from the view position through the scene and returns the nearest hit in scene
// coordinates, the form addMeasurementPoint takes.
std::optional<QVector3D> RuntimePreviewView::pick(const QPoint& position) const
{
    const QMatrix4x4 inverse = (projectionMatrix() * viewMatrix()).inverted();
    // Widget positions become clip coordinates from -1 to 1. In a view 800 wide, x = 0 gives -1
    // and x = 400 gives 0. The vertical axis is flipped, because widgets count downwards from the
    // top.
    const float x = 2.f * float(position.x()) / float(std::max(width(), 1)) - 1.f;
    const float y = 1.f - 2.f * float(position.y()) / float(std::max(height(), 1));
    const QVector3D nearPoint = inverse.map(QVector3D(x, y, -1));
    const QVector3D farPoint = inverse.map(QVector3D(x, y, 1));
    // The ray in scene axes (Z up), where the vertices are.
    const QMatrix4x4 toScene = zUpToYUp.inverted();
    const QVector3D origin = toScene.map(nearPoint);
    // Given unit length so that the distances from hitDistance are in scene units and also scale
    // the final step to the hit point.
    const QVector3D direction = (toScene.map(farPoint) - origin).normalized();

    std::optional<float> nearest;
    const auto& layout = m_scene.layout;
    for (std::size_t i = 0; i < layout.instances.size(); ++i) {
        if (!instanceVisible(i)) {
            continue;
        }
        const PreviewSceneInstance& instance = layout.instances[i];
        const PreviewSceneMesh& mesh = layout.meshes[instance.mesh];
        const QMatrix4x4 transform = matrixOf(instance.transform);
        // Indices refer to the position array shared by all meshes, so no vertex offset is added.
        // An incomplete triangle at the end is left out: with first index 6 and 7 indices, the
        // loop takes 6 and 9 and stops at 12.
        for (std::uint32_t k = mesh.firstIndex; k + 2 < mesh.firstIndex + mesh.indexCount; k += 3) {
            const QVector3D a = transform.map(vertex(m_scene.positions, m_scene.indices[k]));
            const QVector3D b = transform.map(vertex(m_scene.positions, m_scene.indices[k + 1]));
            const QVector3D c = transform.map(vertex(m_scene.positions, m_scene.indices[k + 2]));
            // The smallest distance wins, so the surface facing the user is measured and not one
            // hidden behind it.
            if (const auto d = hitDistance(origin, direction, a, b, c); d && (!nearest || *d < *nearest)) {
                nearest = d;
            }
        }
    }
    if (!nearest) {
        return std::nullopt;
    }
    return origin + direction * *nearest;
}

void RuntimePreviewView::initializeGL()
{
    if (!m_renderer->initialize()) {
        m_renderError = m_renderer->errorText();
    }
    // Qt calls this again when the widget gets a new context, for instance after moving to another
    // window. Handles from the old context are then useless, so the next paint uploads everything
    // anew.
    m_uploaded = false;
}

void RuntimePreviewView::uploadMeasurement()
{
    std::vector<Vec3f> ends;
    for (const QVector3D& p : m_measurement) {
        ends.push_back({p.x(), p.y(), p.z()});
    }
    // Lines are made of pairs of ends, so a single point is doubled into a segment without length.
    if (ends.size() == 1) {
        ends.push_back(ends.front()); // one point: a marker without a line
    }
    m_measureLines = m_renderer->addLines(ends);
    m_measurementChanged = false;
}

void RuntimePreviewView::paintGL()
{
    if (!m_uploaded) {
        m_renderer->clear();
        auto asVectors = [](const std::vector<float>& floats) {
            // Views the floats as vectors without copying, which requires Vec3f to be exactly
            // three packed floats. Leftover floats are dropped: 10 floats give 3 vectors.
            return std::span<const Vec3f>(reinterpret_cast<const Vec3f*>(floats.data()), floats.size() / 3);
        };
        m_mesh = m_renderer->addMesh(asVectors(m_scene.positions), asVectors(m_scene.normals), m_scene.indices);
        m_lines = m_renderer->addLines(asVectors(m_scene.linePositions));
        m_uploaded = true;
        // Clearing the renderer also dropped the measurement and the grid, so both must be
        // uploaded again below, even if unchanged.
        m_measurementChanged = true;
        m_gridChanged = true;
    }
    if (m_gridChanged) {
        m_gridLines = m_renderer->addLines(m_grid.ends);
        m_gridChanged = false;
    }
    if (m_measurementChanged) {
        uploadMeasurement();
    }
    // If the renderer could not be initialised, the view shows just its background.
    if (!m_renderError.isEmpty()) {
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
        return;
    }

    SceneRenderer::Lights lights;
    lights.ambient = QColor::fromRgbF(0.86f * 0.42f, 0.86f * 0.42f, 0.86f * 0.42f);
    lights.directions = {{2.2f, -2.8f, 2.f}, {-2.4f, -1.4f, -1.8f}, {0, -1.7f, -3.f}};
    lights.colors = {QColor::fromRgbF(0.72f, 0.72f, 0.72f), QColor::fromRgbF(0.78f * 0.43f, 0.86f * 0.43f, 0.43f),
        QColor::fromRgbF(0.82f * 0.28f, 0.90f * 0.28f, 0.28f)};
    m_renderer->beginFrame(m_background, viewMatrix(), projectionMatrix(), lights);

    const auto& layout = m_scene.layout;
    for (std::size_t i = 0; i < layout.instances.size(); ++i) {
        if (!instanceVisible(i)) {
            continue;
        }
        const PreviewSceneInstance& instance = layout.instances[i];
        const PreviewSceneMesh& mesh = layout.meshes[instance.mesh];
        // The product applies from right to left: the instance is placed in scene axes first and
        // then turned to the camera's.
        const QMatrix4x4 model = zUpToYUp * matrixOf(instance.transform);
        // Only a mesh without bodies takes the model colour given to the view; bodies bring their
        // own colours.
        if (mesh.bodies.empty()) {
            m_renderer->drawMesh(m_mesh, m_model, model, mesh.firstIndex, mesh.indexCount);
        }
        for (const PreviewSceneBody& body : mesh.bodies) {
            m_renderer->drawMesh(m_mesh, qColorOf(body.color), model, body.firstIndex, body.indexCount);
        }
    }

    // Translucent, so after the opaque models, as in the native preview.
    m_renderer->drawLines(m_gridLines, m_grid.color);

    const QColor lineColor = qColorOf(layout.lineColor);
    if (!isGcode()) {
        m_renderer->drawLines(m_lines, lineColor, zUpToYUp, 0, qint64(m_scene.lineVertexCount()));
    } else {
        // The first vertex of the selected layer also serves as the number of vertices before it,
        // so layers must lie in the line data in drawing order.
        const PreviewSceneLayer& selected = layout.layers[shownLayer()];
        // Earlier layers dimmed, the selected one as far as the progress goes.
        m_renderer->drawLines(m_lines, lineColor.darker(170), zUpToYUp, 0, selected.firstLineVertex);
        // Same rounding as in visibleLineVertexCount; the two must change together, or the
        // reported count no longer matches the picture.
        const qint64 shown = qint64(selected.lineVertexCount) * m_gcodeProgress / 100;
        m_renderer->drawLines(m_lines, lineColor, zUpToYUp, selected.firstLineVertex, shown - shown % 2, 2);
    }

    // One upload serves twice, for the line and for the markers at its ends. With a single point
    // only the marker can be seen.
    if (!m_measurement.empty()) {
        m_renderer->drawLines(m_measureLines, QColor(255, 214, 10), zUpToYUp, 0, -1, 2);
        m_renderer->drawPoints(m_measureLines, QColor(255, 214, 10), 8, zUpToYUp);
    }
    m_renderer->endFrame();
}

void RuntimePreviewView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier)) {
        measureAt(event->position().toPoint());
        // Without a last position mouseMoveEvent does nothing, so dragging on after a
        // Control-click does not move the camera.
        m_lastMouse.reset();
        return;
    }
    m_lastMouse = event->position();
    // Decided at the press and kept for the whole drag; pressing or releasing Shift on the way
    // changes nothing.
    m_panning = event->button() != Qt::LeftButton || event->modifiers().testFlag(Qt::ShiftModifier);
}

void RuntimePreviewView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_lastMouse || event->buttons() == Qt::NoButton) {
        return;
    }
    const double dx = event->position().x() - m_lastMouse->x();
    const double dy = -(event->position().y() - m_lastMouse->y()); // y up, as the camera maths expect
    // Each move is measured from the previous one, so the orbit takes small steps that add up.
    m_lastMouse = event->position();
    if (m_panning) {
        const Vec3d eye = previewCameraPosition(m_orbit);
        // Uses the camera's present axes, so the pan follows the screen whatever the orbit angle.
        m_orbit = panPreviewCamera(m_orbit, dx, dy, lookAtBasis(eye, m_orbit.target), width(), height());
    } else {
        m_orbit = orbitPreviewCamera(m_orbit, dx, dy);
    }
    update();
}

void RuntimePreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Releasing any button ends the drag, even while another is still held; the next press starts
    // a new one.
    m_lastMouse.reset();
}

void RuntimePreviewView::wheelEvent(QWheelEvent* event)
{
    double delta = event->pixelDelta().y();
    // Touchpads report pixels, while plain wheels report only an angle in eighths of a degree. A
    // usual notch of 120 becomes a delta of 10.
    if (delta == 0) {
        delta = event->angleDelta().y() / 12.0;
    }
    m_orbit = zoomPreviewCamera(m_orbit, delta, m_radius);
    update();
    event->accept();
}

} // namespace brimwell
