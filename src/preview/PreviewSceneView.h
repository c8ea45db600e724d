#pragma once

#include "common/mesh/MeshBounds.h"
#include "preview/MeshPreviewScene.h"
#include "preview/PreviewCamera.h"

#include <QOpenGLWidget>

#include <functional>
#include <memory>
#include <optional>

namespace brimwell {

class SceneRenderer;

// The interactive view of a preview scene: an orbit camera around a target
// that follows left drags (orbit; pan with Shift held at the press), right and
// middle drags (pan) and the scroll wheel (zoom). The camera is the scene's
// named camera node; the view moves it and reports every change.
class PreviewSceneView : public QOpenGLWidget {
    Q_OBJECT

public:
    enum class DragMode { orbit, pan };

    explicit PreviewSceneView(const MeshBounds& meshBounds, QWidget* parent = nullptr);
    ~PreviewSceneView() override;

    // The scene and its point of view (the camera node named "previewCamera").
    void setScene(std::shared_ptr<const MeshPreviewScene> scene);
    bool hasPointOfView() const { return m_pointOfView.has_value(); }
    void setBackgroundColor(const QColor& color);

    const MeshBounds& meshBounds() const { return m_meshBounds; }
    PreviewOrbit orbit() const { return m_orbit; }
    // Sets the camera fields without placing the camera.
    void setOrbit(const PreviewOrbit& orbit) { m_orbit = orbit; }
    // Places and turns the camera from the orbit, repaints and reports.
    void updateCameraPosition();
    // The start view for the bounds, placed at once.
    void resetToStartView();
    PreviewCameraSnapshot capturePreviewCamera() const;
    // Moves the target across the screen plane; does not place the camera.
    void panCamera(double dx, double dy);

    std::function<void(const PreviewCameraSnapshot&)> onCameraChanged;

    // The rendered scene at the view's size, without anything drawn over it.
    QImage snapshotImage();
    // Set when the GL context could not draw (shown in place of the model).
    QString renderError() const { return m_renderError; }

signals:
    void frameSwapped();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Pointer locations with y growing upwards, as the camera maths expect.
    QPointF cameraLocation(const QPointF& widgetPosition) const;
    void uploadScene();

    MeshBounds m_meshBounds;
    PreviewOrbit m_orbit;
    std::optional<QPointF> m_lastMouseLocation;
    std::optional<DragMode> m_dragMode;
    std::shared_ptr<const MeshPreviewScene> m_scene;
    std::optional<PreviewCameraNode> m_pointOfView;
    QColor m_background;
    std::unique_ptr<SceneRenderer> m_renderer;
    bool m_uploaded = false;
    int m_modelMesh = -1;
    int m_gridLines = -1;
    QString m_renderError;
};

} // namespace brimwell
