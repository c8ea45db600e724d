#pragma once

#include "views/browser/BrowserActions.h"
#include "views/window/LayerTransition.h"
#include "views/window/MainWindowLayout.h"
#include "views/window/MainWindowViewMakers.h"

#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QPainter;
class QToolButton;
class QVariantAnimation;

namespace brimwell {

class AppState;
class BrowserControlsView;
class DropOverlayView;
class ModelBrowserView;
class ScrimView;
class SheetPresenter;
class SidebarView;

// The root content of the main window, a stack of layers over the window's
// background gradient, from the bottom up: the browser column (browser
// controls over the model browser and the details column), the file-drop
// overlay, the sidebar, the metadata editor, the batch editor, the options
// scrim and panel, the expand-sidebar button, and the onboarding scrim and
// pages. Each conditional layer exists exactly while the controller's state
// asks for it. The three sheets (archive contents, related files, detected
// programs) are presented as dialogs over the window. The layers come and
// go with their transitions: the drop overlay and the editors fade, the
// options panel moves in from the leading edge as it fades, the onboarding
// pages fade and grow from a little smaller. No key closes the options panel
// or the editors: a stray Escape must not throw away what was typed.
class MainWindowView : public QWidget {
    Q_OBJECT

public:
    static constexpr int browserControlsHeight = MainWindowLayout::browserControlsHeight;
    static constexpr int modelBrowserMinimumWidth = MainWindowLayout::modelBrowserMinimumWidth;
    static constexpr int sidebarAnimationMs = 240;
    static constexpr int panelAnimationMs = 220;

    explicit MainWindowView(AppState& appState, QWidget* parent = nullptr);
    MainWindowView(AppState& appState, BrowserActions actions, QWidget* parent = nullptr);
    MainWindowView(AppState& appState, BrowserActions actions, MainWindowViewMakers views, QWidget* parent = nullptr);
    ~MainWindowView() override;

    AppState& appState() const { return m_appState; }
    BrowserControlsView* browserControls() const { return m_controls; }
    ModelBrowserView* modelBrowser() const { return m_browser; }
    SidebarView* sidebar() const { return m_sidebar; }
    QWidget* browserColumn() const { return m_browserColumn; }
    QWidget* detailsColumn() const { return m_detailsColumn; }
    QToolButton* expandSidebarButton() const { return m_expandButton; }
    DropOverlayView* dropOverlay() const { return m_dropOverlay; }
    QWidget* metadataEditor() const { return m_metadataEditor; }
    QWidget* batchMetadataEditor() const { return m_batchEditor; }
    ScrimView* optionsScrim() const { return m_optionsScrim; }
    QWidget* optionsPanel() const { return m_optionsPanel; }
    ScrimView* onboardingScrim() const { return m_onboardingScrim; }
    QWidget* onboarding() const { return m_onboarding; }
    SheetPresenter* archiveContentsSheet() const { return m_archiveSheet; }
    SheetPresenter* relatedFilesSheet() const { return m_relatedSheet; }
    SheetPresenter* detectedProgramsSheet() const { return m_programsSheet; }

    // The sidebar's width as drawn now (it runs between the two widths while
    // the sidebar opens or closes).
    int currentSidebarWidth() const;
    // Ends running animations and transitions at their end state.
    void finishAnimations();
    // The transitions under way, of the layers that are coming or going.
    QList<LayerTransition*> layerTransitions() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildBrowserColumn();
    void sidebarCollapsedChanged();
    void updateDropOverlay();
    void updateMetadataEditor();
    void updateBatchEditor();
    void updateOptions();
    void updateOnboarding();
    // Plays the layer's entrance from its picture; `layer` is shown when the
    // picture has arrived.
    LayerTransition* playEntrance(QWidget* layer, LayerTransition::Look from, int durationMs);
    // Plays the layer's exit from its picture; the caller deletes the layer.
    LayerTransition* playExit(QWidget* layer, LayerTransition::Look to, int durationMs);
    // Fades the picture of `area` as it was out over what is there now.
    LayerTransition* fadeFrom(const QPixmap& before, const QRect& area);
    bool transitionsPlay() const;
    void relayout();
    void restack();
    bool isFileDrag(const QMimeData* data) const;
    // Draws the window's backdrop of `area` (window coordinates) with its
    // top-left at `at`.
    void paintBackdrop(QPainter& painter, const QRect& area, const QPoint& at);

    AppState& m_appState;
    BrowserActions m_actions;
    MainWindowViewMakers m_views;
    double m_sidebarWidth = 0;
    QVariantAnimation* m_sidebarAnimation = nullptr;
    QImage m_backdrop; // the window's gradient at its current size

    QWidget* m_browserColumn = nullptr;
    BrowserControlsView* m_controls = nullptr;
    ModelBrowserView* m_browser = nullptr;
    QWidget* m_detailsColumn = nullptr;
    DropOverlayView* m_dropOverlay = nullptr;
    SidebarView* m_sidebar = nullptr;
    QPointer<QWidget> m_metadataEditor;
    QUuid m_metadataEditorID;
    QPointer<QWidget> m_batchEditor;
    QUuid m_batchEditorID;
    ScrimView* m_optionsScrim = nullptr;
    QPointer<QWidget> m_optionsPanel;
    QPointer<QWidget> m_focusBeforeOptions; // where the keys go back to when the card closes
    QToolButton* m_expandButton = nullptr;
    ScrimView* m_onboardingScrim = nullptr;
    QPointer<QWidget> m_onboarding;
    SheetPresenter* m_archiveSheet = nullptr;
    SheetPresenter* m_relatedSheet = nullptr;
    SheetPresenter* m_programsSheet = nullptr;
    QPointer<LayerTransition> m_metadataTransition;
    QPointer<LayerTransition> m_batchTransition;
    QPointer<LayerTransition> m_optionsTransition;
    QPointer<LayerTransition> m_onboardingTransition;
};

} // namespace brimwell
