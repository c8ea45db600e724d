#pragma once

#include "preview/MeshPreviewTheme.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace brimwell {

class AppSettings;
class PreviewWindowDelegate;
struct FilamentPreviewDocument;

// The outcome of a native STL preview.
struct NativePreviewResult {
    enum class Kind { opened, unsupported, failed };
    Kind kind = Kind::unsupported;
    QString message;            // failed: the user-facing text
    QPointer<QWidget> window;   // opened: the window shown

    static NativePreviewResult opened(QWidget* window) { return {Kind::opened, {}, window}; }
    static NativePreviewResult unsupported() { return {Kind::unsupported, {}, nullptr}; }
    static NativePreviewResult failed(const QString& message) { return {Kind::failed, message, nullptr}; }
};

// Owner of the open preview windows; one per process. Every preview window
// is made by makePreviewWindow, registered here by showWindow and kept until
// it closes; all share one remembered frame in the settings.
class ModelPreviewer : public QObject {
    Q_OBJECT

public:
    static ModelPreviewer& shared();

    // Reads an STL file, builds its scene and shows it in a window of its own.
    // Not an STL file: unsupported, nothing read. Unreadable or without
    // triangles: failed with the reader's text, no window.
    NativePreviewResult openNativePreview(const QString& path, const QString& title, const MeshPreviewTheme& theme,
        AppSettings* settings);

    // A scene file prepared by the Core helper, drawn by the preview runtime
    // library in a window of its own; gives the window shown. An up-axis
    // change closes the window and then calls `onUpAxisChange`, which
    // reopens the preview. Throws FilamentPreviewRuntimeError when the
    // library cannot show the scene; nothing is shown then.
    QWidget* openRuntimePreview(const QString& scenePath, FilamentPreviewDocument document, const MeshPreviewTheme& theme,
        bool imperialUnits, AppSettings* settings, std::function<void(const QString& axis)> onUpAxisChange = {});

    // The same for a document that already holds the library's view.
    QWidget* openRuntimePreview(FilamentPreviewDocument document, const MeshPreviewTheme& theme, AppSettings* settings);

    // A prepared HTML preview page in a web view; gives the window shown.
    QWidget* openWebPreview(const QString& htmlPath, const QString& title, const MeshPreviewTheme& theme,
        AppSettings* settings);

    // Registers a window (its content set by the caller) and shows it in front.
    void showWindow(QWidget* window, AppSettings* settings);

    // The preview windows shown and not yet closed, in the order shown.
    QList<QWidget*> windows() const;
    PreviewWindowDelegate* delegateOf(QWidget* window) const;

private:
    ModelPreviewer() = default;
    void forgetPreviewWindow(QWidget* window);

    QList<QPointer<QWidget>> m_windows;
    QHash<QWidget*, PreviewWindowDelegate*> m_delegates;
};

// A new top-level preview window, not yet shown: titled "<title> Preview",
// at least 780 by 520, in the remembered frame when the settings hold one
// that fits the screens, else 1100 by 760 centred. Ctrl+W and Escape close it.
QWidget* makePreviewWindow(const QString& title, AppSettings* settings);

// Writes a window's frame (rounded) into the settings with one save.
void savePreviewWindowFrame(QWidget* window, AppSettings* settings);

// The up-axis callback of a preview-runtime window: closes the window (which
// saves its frame), then on the next turn of the event loop calls the handler
// with the axis, so the reopened preview takes the frame just saved.
std::function<void(const QString& axis)> previewUpAxisHook(QWidget* window,
    std::function<void(const QString& axis)> handler);

} // namespace brimwell
