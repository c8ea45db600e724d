#pragma once

#include "views/browser/BrowserActions.h"
#include "views/window/MainWindowLayout.h"
#include "views/window/MainWindowViewMakers.h"

#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QPainter;
class QShortcut;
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
// programs) are presented as dialogs over the window. Escape closes the
// uppermost of the options panel, the batch editor and the metadata editor.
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
    // Ends running animations at their end state.
    void finishAnimations();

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
    void updateEscapeKey();
    void closeUppermostPanel();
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
    QVariantAnimation* m_optionsAnimation = nullptr;
    double m_optionsSlide = 1;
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
    QToolButton* m_expandButton = nullptr;
    ScrimView* m_onboardingScrim = nullptr;
    QPointer<QWidget> m_onboarding;
    SheetPresenter* m_archiveSheet = nullptr;
    SheetPresenter* m_relatedSheet = nullptr;
    SheetPresenter* m_programsSheet = nullptr;
    QShortcut* m_escape = nullptr;
};

} // namespace brimwell
