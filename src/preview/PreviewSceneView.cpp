/*
 * Draws a preview scene with OpenGL and lets the pointer steer its camera. Input changes m_orbit
 * first; updateCameraPosition then carries it over to m_pointOfView, the camera paintGL draws
 * from, and reports the change. Setting a scene only marks it as not uploaded, because the GL work
 * has to wait until paintGL runs with the context current. SceneRenderer holds the uploaded
 * geometry, addressed by m_modelMesh and m_gridLines.
 */
#include "preview/PreviewSceneView.h"

#include "preview/SceneRenderer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWheelEvent>

namespace brimwell {

PreviewSceneView::PreviewSceneView(const MeshBounds& meshBounds, QWidget* parent)
    : QOpenGLWidget(parent)
    , m_meshBounds(meshBounds)
    , m_orbit(previewStartView(meshBounds))
    , m_renderer(std::make_unique<SceneRenderer>())
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(4);
    format.setDepthBufferSize(24);
    // The format has to be set before the widget is first shown, as the context is created from
    // it.
    setFormat(format);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QOpenGLWidget::frameSwapped, this, &PreviewSceneView::frameSwapped);
}

PreviewSceneView::~PreviewSceneView()
{
    // GL objects go with the context that made them.
    if (context()) {
        // Left to the member destructors, the renderer would go after this body, with no context
        // made current for it.
        makeCurrent();
        m_renderer.reset();
        doneCurrent();
    }
}

void PreviewSceneView::setScene(std::shared_ptr<const MeshPreviewScene> scene)
{
    m_scene = std::move(scene);
    m_pointOfView.reset();
    // The camera is copied, so moving it leaves the shared, constant scene untouched. A scene
    // whose camera has another name leaves the view without a point of view: only the background
    // is painted, and drags and scrolls no longer move a camera.
    if (m_scene && m_scene->camera.name == QLatin1String("previewCamera")) {
        m_pointOfView = m_scene->camera;
    }
    // A null scene keeps the previous background colour.
    if (m_scene) {
        m_background = m_scene->background;
    }
    m_uploaded = false;
    update();
}

void PreviewSceneView::setBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

void PreviewSceneView::updateCameraPosition()
{
    // Without a camera node nothing is placed, repainted or reported, though m_orbit keeps its new
    // values.
    if (!m_pointOfView) {
        return;
    }
    m_pointOfView->position = previewCameraPosition(m_orbit);
    m_pointOfView->lookAt = m_orbit.target;
    update();
    if (onCameraChanged) {
        onCameraChanged(capturePreviewCamera());
    }
}

void PreviewSceneView::resetToStartView()
{
    m_orbit = previewStartView(m_meshBounds);
    updateCameraPosition();
}

PreviewCameraSnapshot PreviewSceneView::capturePreviewCamera() const
{
    if (!m_pointOfView) {
        return {};
    }
    // Position and axes come from the placed camera, but yaw, pitch, distance and target from
    // m_orbit. After setOrbit or panCamera the two differ until updateCameraPosition has run.
    const CameraBasis basis = lookAtBasis(m_pointOfView->position, m_pointOfView->lookAt);
    PreviewCameraSnapshot snapshot;
    snapshot.yawRadians = m_orbit.yaw;
    snapshot.pitchRadians = m_orbit.pitch;
    snapshot.distance = m_orbit.distance;
    snapshot.target = m_orbit.target;
    snapshot.camera = m_pointOfView->position;
    snapshot.right = basis.right;
    snapshot.up = basis.up;
    snapshot.forward = basis.forward;
    return snapshot;
}

void PreviewSceneView::panCamera(double dx, double dy)
{
    if (!m_pointOfView) {
        return;
    }
    // The pan follows the axes of the camera as last placed, which is what the user sees on
    // screen.
    const CameraBasis basis = lookAtBasis(m_pointOfView->position, m_pointOfView->lookAt);
    m_orbit = panPreviewCamera(m_orbit, dx, dy, basis, width(), height());
}

QImage PreviewSceneView::snapshotImage()
{
    return grabFramebuffer();
}

void PreviewSceneView::initializeGL()
{
    if (!m_renderer->initialize()) {
        m_renderError = m_renderer->errorText();
    }
    // Qt calls this again when the widget gets a new context, for example after moving to another
    // window; the scene must then be uploaded afresh.
    m_uploaded = false;
}

void PreviewSceneView::uploadScene()
{
    m_renderer->clear();
    m_modelMesh = -1;
    m_gridLines = -1;
    if (m_scene) {
        const PreviewMeshGeometry& model = m_scene->model;
        // All elements share one vertex upload; their indices are uploaded
        // one after the other and drawn as ranges.
        std::vector<std::uint32_t> indices;
        // With no indices in any element the list stays empty, and paintGL passes a count of -1
        // instead of a range.
        bool indexed = false;
        for (const PreviewMeshElement& element : model.elements) {
            indexed = indexed || !element.indices.empty();
        }
        if (indexed) {
            for (const PreviewMeshElement& element : model.elements) {
                indices.insert(indices.end(), element.indices.begin(), element.indices.end());
            }
        }
        m_modelMesh = m_renderer->addMesh(model.positions, model.normals, indices);
        m_gridLines = m_renderer->addLines(m_scene->grid.ends);
    }
    m_uploaded = true;
}

void PreviewSceneView::paintGL()
{
    if (!m_uploaded) {
        uploadScene();
    }
    const QColor background = m_background.isValid() ? m_background : QColor(Qt::black);
    // This also covers a renderer that failed to initialize, so no GL drawing is tried with it.
    if (!m_scene || !m_pointOfView || !m_renderError.isEmpty()) {
        QPainter painter(this);
        painter.fillRect(rect(), background);
        return;
    }
    const PreviewCameraNode& camera = *m_pointOfView;
    QMatrix4x4 view;
    // The up direction matches the one in lookAtBasis, so the drawn picture agrees with the axes
    // used for panning and snapshots.
    view.lookAt(QVector3D(float(camera.position.x), float(camera.position.y), float(camera.position.z)),
        QVector3D(float(camera.lookAt.x), float(camera.lookAt.y), float(camera.lookAt.z)), QVector3D(0, 1, 0));
    QMatrix4x4 projection;
    // A height of zero is raised to 1 to keep the aspect ratio finite.
    projection.perspective(float(camera.fieldOfView), float(width()) / float(std::max(height(), 1)),
        float(camera.zNear), float(camera.zFar));

    SceneRenderer::Lights lights;
    for (const PreviewLight& light : m_scene->lights) {
        // An intensity of 1000 leaves the light's colour as it is; 500 halves each channel.
        const float strength = float(light.intensity / 1000);
        const QColor scaled = QColor::fromRgbF(light.color.redF() * strength, light.color.greenF() * strength,
            light.color.blueF() * strength);
        if (light.kind == PreviewLight::Kind::ambient) {
            lights.ambient = scaled;
        } else {
            // The direction runs from the light towards the point it looks at. Directions and
            // colours are appended in pairs, so equal positions in the two lists belong to the
            // same light.
            lights.directions.push_back({float(light.lookAt.x - light.position.x),
                float(light.lookAt.y - light.position.y), float(light.lookAt.z - light.position.z)});
            lights.colors.push_back(scaled);
        }
    }
    m_renderer->beginFrame(background, view, projection, lights);
    // The running start must follow the order in which uploadScene joined the indices: elements of
    // 300 and 120 indices are drawn as 0 with count 300, then 300 with count 120.
    qint64 first = 0;
    for (const PreviewMeshElement& element : m_scene->model.elements) {
        const qint64 count = element.indices.empty() ? -1 : qint64(element.indices.size());
        m_renderer->drawMesh(m_modelMesh, element.color, {}, first, count);
        first += element.indices.size();
    }
    m_renderer->drawLines(m_gridLines, m_scene->grid.color);
    m_renderer->endFrame();
}

QPointF PreviewSceneView::cameraLocation(const QPointF& p) const
{
    // In a view 600 high, a widget y of 100 becomes 500.
    return {p.x(), double(height()) - p.y()};
}

void PreviewSceneView::mousePressEvent(QMouseEvent* event)
{
    m_lastMouseLocation = cameraLocation(event->position());
    if (event->button() == Qt::LeftButton) {
        m_dragMode = event->modifiers().testFlag(Qt::ShiftModifier) ? DragMode::pan : DragMode::orbit;
    } else {
        m_dragMode = DragMode::pan;
    }
    event->accept();
}

void PreviewSceneView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons == Qt::NoButton) {
        return;
    }
    const QPointF location = cameraLocation(event->position());
    // A release clears the last location. If another button is still held, the next move only sets
    // a new starting point, so the camera doesn't jump.
    if (!m_lastMouseLocation) {
        m_lastMouseLocation = location;
        return;
    }
    const double dx = location.x() - m_lastMouseLocation->x();
    const double dy = location.y() - m_lastMouseLocation->y();
    m_lastMouseLocation = location;
    // Right and middle drags always pan; a left drag keeps the mode of its press.
    const std::optional<DragMode> mode = buttons.testFlag(Qt::LeftButton) ? m_dragMode : DragMode::pan;
    // Releasing any button clears the mode, so a left button still held afterwards does nothing
    // until the next press.
    if (!mode) {
        return;
    }
    if (*mode == DragMode::pan) {
        panCamera(dx, dy);
    } else {
        m_orbit = orbitPreviewCamera(m_orbit, dx, dy);
    }
    updateCameraPosition();
}

void PreviewSceneView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragMode.reset();
    m_lastMouseLocation.reset();
    event->accept();
}

void PreviewSceneView::wheelEvent(QWheelEvent* event)
{
    // Precise (trackpad) deltas are in points; a wheel notch counts as 10.
    double delta = event->pixelDelta().y();
    if (delta == 0) {
        // A usual notch reports 120, giving 10 and so a distance a tenth shorter.
        delta = event->angleDelta().y() / 12.0;
    }
    m_orbit = zoomPreviewCamera(m_orbit, delta, m_meshBounds.radius);
    updateCameraPosition();
    event->accept();
}

} // namespace brimwell
