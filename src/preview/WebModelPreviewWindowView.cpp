#include "preview/WebModelPreviewWindowView.h"

#include <QChildEvent>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace brimwell {

// Refuses file requests outside the folder that holds the page (symbolic
// links resolved), so a page reads only what was prepared beside it.
class PreviewPageFileGuard : public QWebEngineUrlRequestInterceptor {
public:
    PreviewPageFileGuard(const QString& folder, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
    {
        // A folder that does not exist lets nothing through (an empty path
        // would otherwise name the working folder).
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty()) {
            m_folder = QDir(canonical).absolutePath();
        }
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (!url.isLocalFile()) {
            return;
        }
        const QFileInfo file(url.toLocalFile());
        const QString path = file.exists() ? file.canonicalFilePath() : QDir::cleanPath(file.absoluteFilePath());
        if (m_folder.isEmpty() || !(path == m_folder || path.startsWith(m_folder + QLatin1Char('/')))) {
            info.block(true);
        }
    }

private:
    QString m_folder;
};

WebModelPreviewWindowView::WebModelPreviewWindowView(const QString& htmlPath, const MeshPreviewTheme& theme,
    QWidget* parent)
    : QWidget(parent)
    , m_htmlPath(QFileInfo(htmlPath).absoluteFilePath())
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.background);
    setPalette(palette);
    setAutoFillBackground(true);

    m_webView = new QWebEngineView(this);
    QWebEngineSettings* settings = m_webView->page()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    // A page that cannot load leaves the window's background, not the
    // engine's own error page.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Transparent parts of the page show the window's background.
    m_webView->page()->setBackgroundColor(Qt::transparent);
    m_guard = new PreviewPageFileGuard(QFileInfo(m_htmlPath).absolutePath(), this);
    m_webView->page()->setUrlRequestInterceptor(m_guard);
    m_webView->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    load();
}

WebModelPreviewWindowView::~WebModelPreviewWindowView()
{
    m_webView->page()->setUrlRequestInterceptor(nullptr);
}

void WebModelPreviewWindowView::load()
{
    m_webView->load(QUrl::fromLocalFile(m_htmlPath));
}

void WebModelPreviewWindowView::reloadIfNavigatedAway()
{
    if (m_webView->url() != QUrl::fromLocalFile(m_htmlPath)) {
        load();
    }
}

void WebModelPreviewWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reloadIfNavigatedAway();
}

bool WebModelPreviewWindowView::event(QEvent* event)
{
    // The window passes its activation on to the widgets in it.
    if (event->type() == QEvent::WindowActivate) {
        reloadIfNavigatedAway();
    }
    return QWidget::event(event);
}

bool WebModelPreviewWindowView::eventFilter(QObject* watched, QEvent* event)
{
    // The page's widget arrives as a child of the view; pinch gestures on it
    // do not magnify the page.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            child->installEventFilter(this);
        }
    }
    if (event->type() == QEvent::NativeGesture) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace brimwell
