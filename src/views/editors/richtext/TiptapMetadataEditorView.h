#pragma once

// Hosts the rich-text editor page in a web view: loads it once from the
// resources with its script and stylesheet inlined, into a page that never
// reloads or leaves it, and relays the page's messages and navigation events
// to the controller.

#include <QPointer>
#include <QWidget>

class QWebEngineView;

namespace brimwell::views {

class TiptapMetadataEditorController;

class TiptapMetadataEditorView : public QWidget {
    Q_OBJECT

public:
    TiptapMetadataEditorView(TiptapMetadataEditorController* controller, const QString& baseURL,
                             QWidget* parent = nullptr);

    QWebEngineView* webView() const { return m_webView; }

private:
    QPointer<TiptapMetadataEditorController> m_controller;
    QWebEngineView* m_webView = nullptr;
};

// The log line of a failed navigation of the editor page. A navigation that
// failed before any answer arrived (no connection, no address for the name, a
// refused certificate) failed provisionally; one that an answer ended (an
// HTTP error) failed after it began. `error` is the failure's description.
QString editorNavigationFailureLine(bool answerArrived, const QString& error);

} // namespace brimwell::views
