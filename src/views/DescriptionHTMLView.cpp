/*
 * Shows a description as a web page and keeps the reader on it. The view builds the document text,
 * compares it with the one loaded last and hands only a changed one to the web engine. Clicked
 * links are refused as navigations and passed to the default browser if they are web links,
 * whether they target the page itself or a new window.
 */
#include "DescriptionHTMLView.h"

#include "platform/Workspace.h"
#include "views/description/DescriptionHtml.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace brimwell {

namespace {

void openExternally(const QUrl& url)
{
    if (isExternallyOpenableLink(url)) {
        Workspace::openWebAddress(url);
    }
}

// A page that never navigates for a clicked link: the link goes to the
// default browser. Links that ask for a new window arrive through a
// throw-away page that only catches their address.
class DescriptionPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // The view's own setHtml also passes through here, but not as a clicked link, so it
        // reaches the base class and loads. A clicked link of another scheme, such as mailto, is
        // neither opened nor followed.
        if (type == NavigationTypeLinkClicked) {
            openExternally(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    QWebEnginePage* createWindow(WebWindowType) override;
};

class NewWindowCatcher : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        openExternally(url);
        // The engine is still inside a call on this page, so deletion waits for the event loop. A
        // catcher that never gets a request is deleted with its parent page.
        QTimer::singleShot(0, this, &QObject::deleteLater);
        return false;
    }
};

QWebEnginePage* DescriptionPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), this);
}

} // namespace

bool isExternallyOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

DescriptionHTMLView::DescriptionHTMLView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = new QWebEngineView(this);
    auto* page = new DescriptionPage(m_webView);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // Until the page paints its own dark background, the window's shows.
    page->setBackgroundColor(Qt::transparent);
    m_webView->setPage(page);
    layout->addWidget(m_webView);
}

void DescriptionHTMLView::update(const QString& title, const QString& description, const QString& baseURL)
{
    const QString document = views::buildDescriptionDocument(title, description, baseURL);
    // The optional is empty until the first load, so the first call loads even an empty document.
    // Later, equal text returns early, since setHtml would start the page again from the top.
    if (m_loadedDocument && *m_loadedDocument == document) {
        return;
    }
    m_loadedDocument = document;
    m_webView->setHtml(document, views::originURL(baseURL).value_or(QUrl()));
}

} // namespace brimwell
