#pragma once

#include "common/scene/PreviewSceneFile.h"
#include "preview/MeshPreviewScene.h"
#include "preview/MeshPreviewTheme.h"
#include "preview/PreviewCamera.h"

#include <QColor>
#include <QLabel>
#include <QOpenGLWidget>
#include <QVector3D>

#include <memory>
#include <optional>
#include <vector>

namespace brimwell {

class SceneRenderer;

// The preview runtime's view of one scene file: its instances, plate by plate,
// or a G-code toolpath layer by layer, with an orbit camera (drag to orbit,
// right or Shift drag to pan, scroll to zoom) and point-to-point measuring
// (Control-click two points on the model).
//
// Its controls are reached through the C interface; tests reach the same
// slots and properties through Qt's meta-object system.
class RuntimePreviewView : public QOpenGLWidget {
    Q_OBJECT
    Q_PROPERTY(int selectedPlate READ selectedPlate)
    Q_PROPERTY(int gcodeProgress READ gcodeProgress)
    Q_PROPERTY(QString measurementText READ measurementText)
    Q_PROPERTY(int visibleInstanceCount READ visibleInstanceCount)
    Q_PROPERTY(qint64 visibleLineVertexCount READ visibleLineVertexCount)
    Q_PROPERTY(int gridLineCount READ gridLineCount)

public:
    RuntimePreviewView(PreviewScene scene, bool imperialUnits, const QColor& background, const QColor& model);
    ~RuntimePreviewView() override;

    int selectedPlate() const { return m_selectedPlate; }
    int gcodeProgress() const { return m_gcodeProgress; }
    QString measurementText() const;
    int visibleInstanceCount() const;
    qint64 visibleLineVertexCount() const;
    // The segments of the floor grid under what is shown.
    int gridLineCount() const { return int(m_grid.ends.size() / 2); }

public slots:
    void fit();
    // A plate, or for a G-code toolpath a layer (the layers up to it are shown).
    void selectPlate(int index);
    // The first `percent` of the selected layer's toolpath.
    void setGcodeProgress(int percent);
    void clearMeasurements();
    // Measures from the point of the model under a view position; false when
    // the position shows no model.
    bool measureAt(const QPoint& position);
    // Adds a measured point given in scene coordinates (millimetres, Z up).
    void addMeasurementPoint(const QVector3D& point);

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A toolpath without models; its layers take the place of plates.
    bool isGcode() const { return !m_scene.layout.layers.empty() && m_scene.layout.instances.empty(); }
    // The toolpath layer shown as far as the progress goes: the selected one,
    // or the last before any is selected (the window opens on it).
    std::size_t shownLayer() const;
    bool instanceVisible(std::size_t instance) const;
    // The bounds (scene axes, Z up) of what is shown now.
    std::pair<QVector3D, QVector3D> visibleBounds() const;
    QMatrix4x4 viewMatrix() const;
    QMatrix4x4 projectionMatrix() const;
    std::optional<QVector3D> pick(const QPoint& position) const;
    void uploadMeasurement();
    void showMeasurementLabel();

    PreviewScene m_scene;
    bool m_imperialUnits;
    QColor m_background;
    QColor m_model;
    MeshPreviewTheme m_theme; // for the grid's colour
    std::unique_ptr<SceneRenderer> m_renderer;
    bool m_uploaded = false;
    int m_mesh = -1;
    int m_lines = -1;
    PreviewLineGeometry m_grid; // scene axes of the camera (Y up)
    int m_gridLines = -1;
    bool m_gridChanged = true;
    int m_measureLines = -1;
    int m_selectedPlate = -1; // -1: every plate; on a toolpath, every layer up to the last
    int m_gcodeProgress = 100;
    std::vector<QVector3D> m_measurement; // 0 to 2 points
    bool m_measurementChanged = false;
    PreviewOrbit m_orbit;
    double m_radius = 10;
    std::optional<QPointF> m_lastMouse;
    bool m_panning = false;
    QString m_renderError;
    QLabel* m_measurementLabel = nullptr;
};

// The distance between two points in the user's units: "12.35 mm" or "0.486 in".
QString measurementDistanceText(double millimetres, bool imperialUnits);

} // namespace brimwell
