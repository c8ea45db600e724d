#include "views/editors/DescriptionHTMLView.h"

#include "platform/DetachedTask.h"
#include "views/editors/description/DescriptionHtml.h"
#include "views/editors/webpage/ContainedWebPage.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

// The page is served under a scheme of its own rather than handed over as a
// data address (which stops at about 2 MB and shows nothing past it). It is
// neither local (no reach into files) nor secure (pictures over http still
// show); the engine must learn of it before it starts, hence at start-up.
const char* const kPageScheme = "brimwell-description";

void registerDescriptionPageScheme()
{
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerDescriptionPageScheme)

namespace brimwell {

namespace {

// Serves the one page its view built, at the address the view gave it.
class DescriptionPageScheme : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void serve(const QUrl& url, QByteArray document)
    {
        m_url = url;
        m_document = std::move(document);
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (job->requestUrl() != m_url || job->requestMethod() != QByteArrayLiteral("GET")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(m_document);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), body);
    }

private:
    QUrl m_url;
    QByteArray m_document;
};

} // namespace

DescriptionHTMLView::DescriptionHTMLView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A profile of its own, kept in memory only: the page shares no cookies
    // or storage with anything else, and its scheme serves only this view.
    m_profile = new QWebEngineProfile(this);
    m_scheme = new DescriptionPageScheme(m_profile);
    m_profile->installUrlSchemeHandler(kPageScheme, m_scheme);
    m_webView = new QWebEngineView(this);
    // Shows only the pages this view builds: a clicked link goes to the
    // desktop, and nothing (a refresh, a form, a script, the history) replaces it.
    m_page = new ContainedWebPage(m_profile, m_webView);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // Until the page paints, its own dark background (the body's colour in
    // its stylesheet). Not a transparent one: a transparent page is drawn
    // over the window instead of into it, and in a top-level window of its
    // own (X11, software OpenGL) that left only the window's backing on screen.
    m_page->setBackgroundColor(QColor(0x15, 0x13, 0x1a));
    m_webView->setPage(m_page);
    layout->addWidget(m_webView);
}

DescriptionHTMLView::~DescriptionHTMLView()
{
    // The page must go before its profile.
    delete m_webView;
}

void DescriptionHTMLView::update(const QString& title, const QString& description, const QString& baseURL)
{
    // Building the page reads all of the description (escaping it, or
    // sanitising its markup): megabytes of it take seconds, never on this
    // thread. Only the page of the latest update is loaded.
    const quint64 generation = ++m_generation;
    QPointer<DescriptionHTMLView> self(this);
    runDetached(TaskPriority::userInitiated,
                [title, description, baseURL] { return views::buildDescriptionDocument(title, description, baseURL); })
        .then(this, [self, generation](const QString& document) {
            if (self && self->m_generation == generation) {
                self->load(document);
            }
        });
}

void DescriptionHTMLView::load(const QString& document)
{
    if (m_loadedDocument && *m_loadedDocument == document) {
        return;
    }
    m_loadedDocument = document;
    // A new address for each page, so that the engine never shows an old one from its cache.
    const QUrl address(QStringLiteral("%1:page-%2").arg(QLatin1String(kPageScheme)).arg(++m_pageNumber));
    static_cast<DescriptionPageScheme*>(m_scheme)->serve(address, document.toUtf8());
    m_page->loadExpected(address);
}

} // namespace brimwell
