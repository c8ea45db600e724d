#pragma once

#include "preview/MeshPreviewDocument.h"
#include "preview/MeshPreviewTheme.h"
#include "preview/PreviewCamera.h"

#include <QPointer>
#include <QWidget>

namespace brimwell {

class PreviewSceneView;
class PreviewToolbarButton;
class PreviewNote;

// The content of a native STL preview window: the scene filling the window,
// a toolbar over it (title and file name, size, Fit, Copy View, Save Shot,
// Open, Reveal) and a help line at the bottom.
class ModelPreviewWindowView : public QWidget {
    Q_OBJECT

public:
    ModelPreviewWindowView(MeshPreviewDocument document, const MeshPreviewTheme& theme, QWidget* parent = nullptr);

    const MeshPreviewDocument& document() const { return m_document; }
    PreviewSceneView* sceneView() const { return m_sceneView; }
    PreviewCameraSnapshot cameraSnapshot() const { return m_cameraSnapshot; }

    // The toolbar actions.
    void fit();
    void copyPreviewOrientation();
    // Writes "Brimwell Preview <file name> <yyyyMMdd-HHmmss>.png" into the
    // Documents folder (made when missing; the home folder when it cannot
    // be) and gives its path (empty when nothing was written). A note in the
    // window says where the shot went, or why it was not saved.
    QString savePreviewScreenshot();
    // The note shown after the last Save Shot or a Reveal that no file
    // manager took; empty once it has gone.
    QString noteText() const;

    bool copiedViewBadgeShown() const { return m_copiedViewState; }
    bool savedShotBadgeShown() const { return m_savedShotState; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCopiedViewState(bool shown);
    void setSavedShotState(bool shown);

    MeshPreviewDocument m_document;
    MeshPreviewTheme m_theme;
    PreviewSceneView* m_sceneView = nullptr;
    PreviewToolbarButton* m_copyButton = nullptr;
    PreviewToolbarButton* m_shotButton = nullptr;
    PreviewNote* m_note = nullptr;
    PreviewCameraSnapshot m_cameraSnapshot;
    bool m_copiedViewState = false;
    bool m_savedShotState = false;
};

// Where Save Shot writes: the user's Documents folder, else Documents in the
// home folder.
QString previewScreenshotFolder();
// That folder, made when missing; the home folder when it cannot be made or
// written.
QString writablePreviewScreenshotFolder();

} // namespace brimwell
