/*
 * Keeps a web page on the content the application gave it. Each load sets an expectation that
 * acceptNavigationRequest uses up once; other main-frame navigations are refused, and clicked
 * links go to the system if their scheme allows. Actions that would leave the page are both hidden
 * and ignored when triggered, and new windows are reduced to opening their address outside.
 */
#include "views/editors/webpage/ContainedWebPage.h"

#include "platform/Workspace.h"

#include <QAction>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace brimwell {

namespace {

void openExternally(const QUrl& url)
{
    // Links with other schemes, such as file or javascript, are dropped without notice.
    if (isExternallyOpenableLink(url)) {
        Workspace::openWebAddress(url);
    }
}

// A page that exists only to learn the address of a requested window, which createWindow is not
// told. It refuses the navigation and deletes itself from the event loop, because the engine is
// still inside this call.
class NewWindowCatcher : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        openExternally(url);
        QTimer::singleShot(0, this, &QObject::deleteLater);
        return false;
    }
};

constexpr QWebEnginePage::WebAction kLeavingActions[] = {
    QWebEnginePage::Back,
    QWebEnginePage::Forward,
    QWebEnginePage::Stop,
    QWebEnginePage::Reload,
    QWebEnginePage::ReloadAndBypassCache,
    QWebEnginePage::OpenLinkInThisWindow,
    QWebEnginePage::OpenLinkInNewWindow,
    QWebEnginePage::OpenLinkInNewTab,
    QWebEnginePage::OpenLinkInNewBackgroundTab,
    QWebEnginePage::DownloadLinkToDisk,
    QWebEnginePage::DownloadImageToDisk,
    QWebEnginePage::DownloadMediaToDisk,
    QWebEnginePage::SavePage,
    QWebEnginePage::ViewSource,
    QWebEnginePage::InspectElement,
};

// An action that would leave the page, load it again or fetch something.
bool leavesOrFetches(QWebEnginePage::WebAction action)
{
    return std::find(std::begin(kLeavingActions), std::end(kLeavingActions), action) != std::end(kLeavingActions);
}

} // namespace

bool isExternallyOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

ContainedWebPage::ContainedWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    hideLeavingActions();
}

ContainedWebPage::ContainedWebPage(QObject* parent)
    : QWebEnginePage(parent)
{
    hideLeavingActions();
}

void ContainedWebPage::hideLeavingActions()
{
    // The view's menu is built from the page's actions and shows only the
    // visible ones; the engine changes whether they are enabled, never this.
    for (const WebAction leaving : kLeavingActions) {
        action(leaving)->setVisible(false);
    }
}

void ContainedWebPage::loadExpected(const QUrl& url)
{
    // Set before load, so the expectation exists when the request arrives; the HTML expectation is
    // cleared so only the latest load counts.
    m_expected = url;
    m_expectsHtml = false;
    load(url);
}

void ContainedWebPage::setExpectedHtml(const QString& html, const QUrl& baseUrl)
{
    m_expected.reset();
    m_expectsHtml = true;
    setHtml(html, baseUrl);
}

void ContainedWebPage::triggerAction(WebAction action, bool checked)
{
    if (leavesOrFetches(action)) {
        return;
    }
    QWebEnginePage::triggerAction(action, checked);
}

bool ContainedWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Tested first, so a link clicked in an embedded frame also opens outside and not in the
    // frame.
    if (type == NavigationTypeLinkClicked) {
        openExternally(url);
        return false;
    }
    if (!isMainFrame) {
        return true; // embedded frames (video players); the page's own policy names their hosts
    }
    if (m_expected && url == *m_expected) {
        // Used up by the first match: a later reload of the same address is refused.
        m_expected.reset();
        return true;
    }
    // setHtml reaches the engine as a typed navigation to a data: address; one is let through per
    // setExpectedHtml call.
    if (m_expectsHtml && type == NavigationTypeTyped && url.scheme() == QLatin1String("data")) {
        m_expectsHtml = false;
        return true;
    }
    return false;
}

QWebEnginePage* ContainedWebPage::createWindow(WebWindowType)
{
    // Parented to this page, so a catcher that never receives a navigation is still destroyed with
    // it.
    return new NewWindowCatcher(profile(), this);
}

} // namespace brimwell
