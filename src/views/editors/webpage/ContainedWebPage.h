#pragma once

// A web page that shows only what its owner loads into it. The one
// navigation of the main frame it lets through is the load its owner
// announced; after that nothing replaces the page: not a reload, a form, a
// script, the history or a link. A clicked link goes to the desktop instead;
// links that ask for a new window arrive through a throw-away page that only
// catches their address. The page's own actions that would leave it or fetch
// something (back, forward, reload, opening or saving a link, saving the
// page, its source, the inspector) are neither offered in its menu nor run.

#include <QUrl>
#include <QWebEnginePage>

#include <optional>

namespace brimwell {

class ContainedWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit ContainedWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);
    // On the default profile.
    explicit ContainedWebPage(QObject* parent = nullptr);

    // Loads the page's address; the only load of the main frame let through.
    void loadExpected(const QUrl& url);
    // Loads the text as the page, with that base address (relative links and
    // pictures resolve against it).
    void setExpectedHtml(const QString& html, const QUrl& baseUrl);

    void triggerAction(WebAction action, bool checked = false) override;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void hideLeavingActions();

    // The announced load: its address, or for a page handed over as text the
    // first load of a data address typed in (the engine builds that address).
    std::optional<QUrl> m_expected;
    bool m_expectsHtml = false;
};

// Only web and mail links leave the page, for the desktop: http, https and mailto.
bool isExternallyOpenableLink(const QUrl& url);

} // namespace brimwell
