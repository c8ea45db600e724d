#pragma once

#include "preview/MeshPreviewTheme.h"

#include <QWidget>

class QWebEngineView;

namespace brimwell {

class PreviewPageFileGuard;

// The content of a web preview window: a prepared HTML page (and the scripts,
// models and textures beside or below it) in a web view on the theme's
// background. Pages may not open windows by script, nor read files outside
// their own folder.
class WebModelPreviewWindowView : public QWidget {
    Q_OBJECT

public:
    WebModelPreviewWindowView(const QString& htmlPath, const MeshPreviewTheme& theme, QWidget* parent = nullptr);
    ~WebModelPreviewWindowView() override;

    QString htmlPath() const { return m_htmlPath; }
    QWebEngineView* webView() const { return m_webView; }

    // Loads the page again when the view shows another address (after a
    // navigation inside the page); does nothing while it shows the page.
    // Done each time the window is shown or becomes the active window.
    void reloadIfNavigatedAway();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void load();

    QString m_htmlPath;
    QWebEngineView* m_webView = nullptr;
    PreviewPageFileGuard* m_guard = nullptr;
};

} // namespace brimwell
