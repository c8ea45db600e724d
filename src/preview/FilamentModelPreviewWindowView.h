#pragma once

#include "preview/FilamentPreviewDocument.h"
#include "preview/MeshPreviewTheme.h"

#include <QWidget>

class QComboBox;
class QScrollArea;
class QSlider;
class QAbstractButton;

namespace brimwell {

class FilamentPreviewRuntime;
class PreviewLabel;
class PreviewNote;
class PreviewPanel;
class PreviewToolbarButton;

// The content of a preview-runtime window: the library's view filling the
// window with controls floating over it: a top bar (title, size, up axis,
// Clear, Fit, Open, Reveal), a help line, and either a plate navigator
// (models with two or more plates) or a layer column and a layer-progress
// panel (G-code with two or more layers).
class FilamentModelPreviewWindowView : public QWidget {
    Q_OBJECT

public:
    // `runtime` is the library the view came from (the shared one when null).
    FilamentModelPreviewWindowView(FilamentPreviewDocument document, const MeshPreviewTheme& theme,
        FilamentPreviewRuntime* runtime = nullptr, QWidget* parent = nullptr);
    ~FilamentModelPreviewWindowView() override;

    const FilamentPreviewDocument& document() const { return m_document; }
    int selectedPlateIndex() const { return m_selectedPlateIndex; }
    int gcodeProgress() const { return m_gcodeProgress; }
    QString selectedUpAxis() const { return m_selectedUpAxis; }

    bool showsPlateNavigator() const;
    bool showsLayerControls() const;

    // The reactions of the controls.
    void setSelectedPlateIndex(int index);
    void setGcodeProgress(int percent);
    void setSelectedUpAxis(const QString& axis);
    void previousPlate();
    void nextPlate();
    void clearMeasurements();
    void fit();
    // The note over the view (why Reveal did nothing); empty when none shows.
    QString noteText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FilamentPreviewRuntime& runtime() const;
    void buildChrome();
    void layoutChrome();
    void refreshPlateControls();

    FilamentPreviewDocument m_document;
    MeshPreviewTheme m_theme;
    FilamentPreviewRuntime* m_runtime;
    int m_selectedPlateIndex = -1;
    int m_gcodeProgress = 100;
    QString m_selectedUpAxis;
    bool m_shownOnce = false;

    QWidget* m_overlay = nullptr;
    QWidget* m_topBar = nullptr;
    PreviewPanel* m_help = nullptr;
    PreviewNote* m_note = nullptr;
    PreviewPanel* m_plateNavigator = nullptr;
    PreviewToolbarButton* m_previousButton = nullptr;
    PreviewToolbarButton* m_nextButton = nullptr;
    QList<QAbstractButton*> m_plateChips;
    QScrollArea* m_plateStrip = nullptr;
    PreviewPanel* m_layerColumn = nullptr;
    PreviewLabel* m_layerCounter = nullptr;
    PreviewLabel* m_layerDetail = nullptr;
    QSlider* m_layerSlider = nullptr;
    PreviewPanel* m_progressPanel = nullptr;
    PreviewLabel* m_progressValue = nullptr;
    QSlider* m_progressSlider = nullptr;
    QComboBox* m_upAxisPicker = nullptr;
};

} // namespace brimwell
