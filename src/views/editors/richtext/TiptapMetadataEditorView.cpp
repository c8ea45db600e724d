/*
 * Assembles the web view around the editor page and connects it to the controller in both
 * directions. Messages go from the page's script through an injected shim and a web channel to a
 * relay object, which passes them to the controller; load results arrive through loadingChanged,
 * and a success starts the wait for readiness. The constructor's order matters: page, channel,
 * shim, controller and load handler are all in place before the HTML is set.
 */
#include "views/editors/richtext/TiptapMetadataEditorView.h"

#include "views/editors/description/DescriptionHtml.h"
#include "views/editors/richtext/EditorPage.h"
#include "views/editors/richtext/TiptapMetadataEditorController.h"
#include "views/editors/webpage/ContainedWebPage.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace brimwell::views {

namespace {

// The page posts its messages the way it would in any browser engine with
// named script message handlers; this relay, published on a web channel,
// receives them here.
class EditorMessageRelay : public QObject {
    Q_OBJECT

public:
    explicit EditorMessageRelay(TiptapMetadataEditorController* controller, QObject* parent)
        : QObject(parent)
        , m_controller(controller)
    {
    }

    Q_INVOKABLE void postMessage(const QVariant& body)
    {
        // The controller is not owned here and may be destroyed before the page; messages that
        // arrive later are dropped.
        if (m_controller) {
            m_controller->handleEditorMessage(QStringLiteral("brimwellEditor"), body);
        }
    }

private:
    QPointer<TiptapMetadataEditorController> m_controller;
};

// Defines window.webkit.messageHandlers.brimwellEditor on top of the web
// channel before the page's own script runs; messages posted before the
// channel is up are queued.
QString messageHandlerShim()
{
    // The channel library comes first in the combined script, so QWebChannel is defined when
    // connect() runs. If the resource cannot be opened, connect() keeps retrying every 10 ms and
    // messages stay queued; the controller's probe can still find the page ready.
    QString channelScript;
    QFile channelFile(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channelFile.open(QIODevice::ReadOnly)) {
        channelScript = QString::fromUtf8(channelFile.readAll());
    }
    return channelScript + QStringLiteral(R"js(
(function () {
  var queue = [];
  var host = null;
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.brimwellEditor = {
    postMessage: function (message) { if (host) { host.postMessage(message); } else { queue.push(message); } }
  };
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport && window.QWebChannel)) { setTimeout(connect, 10); return; }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      host = channel.objects.brimwellEditor;
      queue.forEach(function (message) { host.postMessage(message); });
      queue = [];
    });
  }
  connect();
})();
)js");
}

} // namespace

QString editorNavigationFailureLine(bool answerArrived, const QString& error)
{
    return (answerArrived ? QStringLiteral("navigation failed: ") : QStringLiteral("provisional navigation failed: ")) + error;
}

TiptapMetadataEditorView::TiptapMetadataEditorView(TiptapMetadataEditorController* controller, const QString& baseURL,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = new QWebEngineView(this);
    layout->addWidget(m_webView);

    // The page holds the user's text: nothing done inside it (a reload, a
    // link, its menu, the page's own script) may replace it with another.
    auto* page = new ContainedWebPage(m_webView);
    // Must come before attach, which watches the renderer of the page the view has at that moment.
    m_webView->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

    auto* channel = new QWebChannel(page);
    // The registered name must equal the one the shim looks up in channel.objects. The relay
    // belongs to the channel and the channel to the page, so they are destroyed together.
    channel->registerObject(QStringLiteral("brimwellEditor"), new EditorMessageRelay(controller, channel));
    page->setWebChannel(channel);

    QWebEngineScript shim;
    shim.setName(QStringLiteral("brimwell-message-handlers"));
    // Runs in each new document before its own scripts, so a "ready" message posted early finds
    // the handler defined.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Scripts in other worlds have their own global objects; the page's script would not see the
    // handler there.
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(messageHandlerShim());
    page->scripts().insert(shim);

    controller->attach(m_webView);

    QPointer<QWebEngineView> view = m_webView;
    connect(page, &QWebEnginePage::loadingChanged, this, [this, view](const QWebEngineLoadingInfo& info) {
        if (!m_controller) {
            return;
        }
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            // Attaching again covers a view whose page was exchanged; a page already watched is
            // not connected twice.
            m_controller->attach(view);
            m_controller->log(QStringLiteral("navigation finished"));
            // The returned task is not awaited: the wait goes on by itself, and its outcome
            // reaches the controller through pageAnswered.
            m_controller->waitUntilReady();
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            // An answer's status is a positive code; the engine's own errors are negative.
            const bool answerArrived = info.errorDomain() == QWebEngineLoadingInfo::HttpErrorDomain && info.errorCode() > 0;
            m_controller->log(editorNavigationFailureLine(answerArrived, info.errorString()));
        }
    });

    // Without the assets no load starts, so no page answers and getHTML keeps returning the text
    // handed in.
    const std::optional<QString> pageText = loadEditorPage();
    if (!pageText) {
        controller->log(QStringLiteral("editor assets missing from bundle"));
        return;
    }
    const QUrl base = originURL(baseURL).value_or(QUrl(editorFallbackOrigin()));
    controller->log(QStringLiteral("loading bundled editor with origin: ") + base.toString(QUrl::FullyEncoded));
    page->setExpectedHtml(*pageText, base);
}

} // namespace brimwell::views

#include "TiptapMetadataEditorView.moc"
