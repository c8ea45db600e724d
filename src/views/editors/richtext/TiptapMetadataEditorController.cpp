/*
 * Keeps the application's copy of the description and exchanges it with the editor page through
 * asynchronous scripts. Reads, commands and new texts become scripts that pass through evaluate to
 * runOnPage and come back as a value or none. A ready message or a passed probe counts as the
 * page's answer: the first one sends the pending text, later ones offer the held text to a
 * document that may be fresh. The controller can be destroyed during any wait, so coroutines that
 * go on using it check a QPointer first.
 */
#include "views/editors/richtext/TiptapMetadataEditorController.h"

#include "platform/Console.h"
#include "views/editors/description/DescriptionHtml.h"
#include "views/editors/richtext/EditorPage.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QPromise>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <memory>

namespace brimwell::views {

namespace {

// Evaluates a script so that a thrown exception is told apart from a script
// that produced no value: the page answers {ok, value} or {ok: false, error}.
QString guardedScript(const QString& script)
{
    // The script is handed to eval as a string, so even a syntax error is thrown inside the try
    // and reported. eval also returns the value of the last statement, which lets scripts built
    // from if/else answer: "1+1" gives {ok: true, value: 2}.
    return QStringLiteral("(function(){try{return {ok:true,value:eval(") + scriptStringLiteral(script) +
           QStringLiteral(")};}catch(e){return {ok:false,error:String((e&&e.message)||e)};}})();");
}

// Turns the callback of runJavaScript into something to await. The script's result, the page's
// destruction and the renderer's end all lead to finish, and whichever comes first decides the
// answer.
QCoro::Task<QVariant> runOnPage(QWebEnginePage* page, const QString& script)
{
    struct Pending {
        QPromise<QVariant> promise;
        bool finished = false;
        QMetaObject::Connection pageGone;
        QMetaObject::Connection rendererGone;
        void finish(const QVariant& value)
        {
            // Later callers are ignored, because the promise may be completed only once.
            if (finished) {
                return;
            }
            finished = true;
            // Both connections hold a shared pointer to this object; dropping them lets it be
            // freed once the callback is done, and not only when the page goes.
            QObject::disconnect(pageGone);
            QObject::disconnect(rendererGone);
            promise.addResult(value);
            promise.finish();
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<QVariant> future = pending->promise.future();
    // A page that goes away, or whose renderer ends, never calls back: answer
    // "no value" then.
    pending->pageGone = QObject::connect(page, &QObject::destroyed, [pending] { pending->finish(QVariant()); });
    pending->rendererGone = QObject::connect(page, &QWebEnginePage::renderProcessTerminated,
                                             [pending] { pending->finish(QVariant()); });
    // Sent after both connections exist, so an end of the page right after this call is still
    // noticed.
    page->runJavaScript(script, [pending](const QVariant& result) { pending->finish(result); });
    co_return co_await future;
}

QString renderMessage(const QVariant& body)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(body.toMap())).toJson(QJsonDocument::Compact));
}

} // namespace

TiptapEditorReadError::TiptapEditorReadError()
    : std::runtime_error("editor read failed")
{
}

QString TiptapEditorReadError::userMessage() const
{
    return QStringLiteral("The description could not be read from the editor. Your changes were not saved.");
}

QString editorPageStoppedMessage()
{
    return QStringLiteral("The description editor stopped working, so the description can no longer be read. "
                          "Save keeps the description as it was and saves the other fields.");
}

QString editorUnheldEmbedsMessage(int count)
{
    if (count <= 0) {
        return QString();
    }
    // Only the plural text has a placeholder, and arg applies to that branch alone: 3 gives "holds
    // 3 embedded items", while 1 uses the fixed sentence.
    return (count == 1 ? QStringLiteral("The description holds an embedded item the editor cannot show. It is kept while "
                                         "the description stays unchanged; an edit here removes it.")
                       : QStringLiteral("The description holds %1 embedded items the editor cannot show. They are kept "
                                        "while the description stays unchanged; an edit here removes them.")
                             .arg(count));
}

// The same text is stored twice: prepared by editorEmbedHTML for the page, and untouched as the
// answer while nothing was edited.
TiptapMetadataEditorController::TiptapMetadataEditorController(const QString& initialHTML, QObject* parent)
    : QObject(parent)
    , m_pendingHTML(editorEmbedHTML(initialHTML))
    , m_startHTML(initialHTML)
    , m_unheldEmbedCount(editorUnheldEmbedCount(initialHTML))
{
}

QString TiptapMetadataEditorController::heldHTML() const
{
    // An edit read earlier outranks the text handed in. The pending text is not used here, since
    // it is in the form prepared for the page.
    return m_editedHTML.value_or(m_startHTML);
}

void TiptapMetadataEditorController::log(const QString& message) const
{
    if (!m_isDiagnosticMode) {
        return;
    }
    consoleMessage(QStringLiteral("Brimwell metadata editor: ") + message);
    if (m_logFileWriter) {
        m_logFileWriter(QStringLiteral("metadata-editor"), message);
    }
}

// The script is a reference that the coroutine does not copy, so it must be used before the first
// co_await, as it is here.
QCoro::Task<std::optional<QVariant>> TiptapMetadataEditorController::evaluate(const QString& script)
{
    QPointer<QWebEngineView> view = m_webView;
    if (!view || !view->page() || m_hasPageStopped) {
        co_return std::nullopt;
    }
    QPointer<TiptapMetadataEditorController> self(this);
    const QString guarded = guardedScript(script);
    auto running = runOnPage(view->page(), guarded);
    const QVariant answer = co_await std::move(running);
    const QVariantMap result = answer.toMap();
    // When the page is gone or its renderer ended, the answer is an invalid QVariant and the map
    // is empty: "ok" reads as false and "error" is missing, which selects the "did not answer"
    // text.
    if (!result.value(QStringLiteral("ok")).toBool()) {
        if (self) {
            const QString error = result.contains(QStringLiteral("error"))
                                      ? result.value(QStringLiteral("error")).toString()
                                      : QStringLiteral("The page did not answer.");
            log(QStringLiteral("script failed: ") + error);
        }
        co_return std::nullopt;
    }
    // Success without a usable value gives the same none as a failure, but logs nothing. Callers
    // that need to know must ask for a script that returns something.
    if (!result.contains(QStringLiteral("value")) || !result.value(QStringLiteral("value")).isValid()) {
        co_return std::nullopt;
    }
    co_return result.value(QStringLiteral("value"));
}

QCoro::Task<QString> TiptapMetadataEditorController::getHTML()
{
    // Answered as a copy: co_return of a member that is not const moves it
    // into the result, and the next read would find it empty.
    if (!m_isReady || m_hasPageStopped) {
        co_return heldHTML();
    }
    QPointer<TiptapMetadataEditorController> self(this);
    const QString script = readHeldTextScript();
    auto evaluating = evaluate(script);
    const std::optional<QVariant> result = co_await std::move(evaluating);
    // Tested before the result: a renderer that ended during the wait also yields none, which
    // would otherwise reach the throw below instead of the held text.
    if (self && m_hasPageStopped) {
        co_return heldHTML(); // it stopped while it was asked
    }
    if (!self) {
        throw TiptapEditorReadError();
    }
    if (result && result->typeId() == QMetaType::Bool && !result->toBool()) {
        // A page that was never given the held text (a fresh one, still
        // empty): its content is not the user's description.
        co_return heldHTML();
    }
    const QVariantMap read = result ? result->toMap() : QVariantMap();
    const QVariant changed = read.value(QStringLiteral("changed"));
    // No result gives an empty map, so "changed" is invalid here and the read fails. Testing the
    // type first matters because toBool() on an invalid value is false and would pass for
    // "unchanged".
    if (changed.typeId() != QMetaType::Bool) {
        throw TiptapEditorReadError();
    }
    if (!changed.toBool()) {
        // The user undid an edit that an earlier read had stored. Without the reset, heldHTML
        // would go on answering that edit.
        m_editedHTML.reset();
        co_return QString(m_startHTML);
    }
    const QVariant html = read.value(QStringLiteral("html"));
    if (html.typeId() != QMetaType::QString) {
        throw TiptapEditorReadError();
    }
    // Remembered so that heldHTML can still answer this text if the page stops or is replaced.
    m_editedHTML = html.toString();
    co_return html.toString();
}

QCoro::Task<void> TiptapMetadataEditorController::runCommand(const QString& name, const QString& value)
{
    // A command sent before the page is ready is dropped, not queued.
    if (!m_isReady) {
        co_return;
    }
    const QString script = commandScript(name, value);
    auto evaluating = evaluate(script);
    co_await std::move(evaluating);
}

QCoro::Task<void> TiptapMetadataEditorController::setHTML(const QString& html)
{
    // All state of the previous text is replaced before the first wait. A leftover edit would make
    // heldHTML answer the old description. If the page is not ready, nothing is sent now;
    // markEditorReady sends the pending text later.
    m_pendingHTML = editorEmbedHTML(html);
    m_startHTML = html;
    m_editedHTML.reset();
    m_unheldEmbedCount = editorUnheldEmbedCount(html);
    auto sending = sendPendingHTML();
    co_await std::move(sending);
}

QCoro::Task<void> TiptapMetadataEditorController::sendPendingHTML()
{
    if (!m_isReady) {
        co_return;
    }
    // Overwrites whatever the document holds, marked or not, unlike the script in restoreHeldText,
    // which leaves a marked document alone.
    const QString script = setHeldHtmlScript(m_pendingHTML);
    auto evaluating = evaluate(script);
    co_await std::move(evaluating);
}

QCoro::Task<void> TiptapMetadataEditorController::focus()
{
    if (!m_isReady) {
        co_return;
    }
    const QString script = focusScript();
    auto evaluating = evaluate(script);
    co_await std::move(evaluating);
}

void TiptapMetadataEditorController::attach(QWebEngineView* webView)
{
    m_webView = webView;
    log(QStringLiteral("attached WKWebView"));
    watchRenderer();
}

void TiptapMetadataEditorController::watchRenderer()
{
    QWebEnginePage* page = m_webView ? m_webView->page() : nullptr;
    // The view calls attach again after each successful load, usually with the same page; without
    // this check each load would add another connection.
    if (!page || page == m_watchedPage) {
        return;
    }
    m_watchedPage = page;
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                // valueToKey returns null for a value the enum does not list, hence the fallback
                // name.
                const char* name = QMetaEnum::fromType<QWebEnginePage::RenderProcessTerminationStatus>().valueToKey(status);
                rendererEnded(QString::fromLatin1(name ? name : "unknown"), exitCode);
            });
}

void TiptapMetadataEditorController::rendererEnded(const QString& status, int exitCode)
{
    if (m_hasPageStopped) {
        return;
    }
    // Set before the signal, so a slot that reads the description gets the held text at once. From
    // here on evaluate no longer asks the page.
    m_hasPageStopped = true;
    const QString message = QStringLiteral("page stopped: its renderer process ended (%1, exit code %2)").arg(status).arg(exitCode);
    // A fault the user meets: said on the console even outside diagnostic mode.
    if (m_isDiagnosticMode) {
        log(message);
    } else {
        consoleMessage(QStringLiteral("Brimwell metadata editor: ") + message);
    }
    emit pageStopped();
}

void TiptapMetadataEditorController::markEditorReady()
{
    if (m_isReady) {
        return;
    }
    // Must precede sendPendingHTML and focus, which both return early while this is false.
    m_isReady = true;
    log(QStringLiteral("editor ready"));
    emit isReadyChanged();
    QPointer<TiptapMetadataEditorController> self(this);
    // The controller is a parameter and not a capture: parameters are copied into the coroutine,
    // while captures would die with the temporary lambda at its first suspension.
    [](QPointer<TiptapMetadataEditorController> controller) -> QCoro::Task<void> {
        if (!controller) {
            co_return;
        }
        // The text handed in stays what a read answers until the page gives one back.
        auto setting = controller->sendPendingHTML();
        co_await std::move(setting);
        if (controller) {
            auto focusing = controller->focus();
            co_await std::move(focusing);
        }
    }(self);
}

void TiptapMetadataEditorController::pageAnswered()
{
    // Counted for both kinds of answer, so a waitUntilReady loop still probing sees that the ready
    // message came and ends.
    ++m_pageAnswers;
    if (!m_isReady) {
        markEditorReady();
        return;
    }
    // Ready before: this is a page loaded since, empty until it is given the text.
    restoreHeldText();
}

void TiptapMetadataEditorController::restoreHeldText()
{
    QPointer<TiptapMetadataEditorController> self(this);
    [](QPointer<TiptapMetadataEditorController> controller) -> QCoro::Task<void> {
        if (!controller) {
            co_return;
        }
        // The page answers whether it took the text: a page that already
        // holds it (both its message and a probe answered) keeps its edits.
        // The fresh page starts from the edited text when one was read (the
        // page's own form of it), and from the text handed in otherwise.
        const std::optional<QString> edited = controller->m_editedHTML;
        const QString text = edited.value_or(controller->m_pendingHTML);
        const QString script = restoreHeldHtmlScript(text);
        auto restoring = controller->evaluate(script);
        const std::optional<QVariant> restored = co_await std::move(restoring);
        // None means the script failed; false means the document already held the text. Neither
        // may move the baseline or take the focus.
        if (!controller || !restored || !restored->toBool()) {
            co_return;
        }
        // The page now measures changes against the edited text, so that text must become the
        // start. With start A and edit B, a fresh page given B reports "unchanged", and getHTML
        // would otherwise answer A and lose the edit. The comparison skips this when a read or
        // setHTML replaced the edit during the wait.
        if (edited && controller->m_editedHTML == edited) {
            controller->m_pendingHTML = *edited;
            controller->m_startHTML = *edited;
            controller->m_editedHTML.reset();
        }
        auto focusing = controller->focus();
        co_await std::move(focusing);
    }(self);
}

QCoro::Task<void> TiptapMetadataEditorController::waitUntilReady()
{
    QPointer<TiptapMetadataEditorController> self(this);
    int attempt = 0;
    // Every finished load is asked, not only the first: a page loaded after
    // the first one must answer too, to be given the held text.
    const int answersBefore = m_pageAnswers;
    for (;;) {
        const QString script = readinessProbeScript();
        auto evaluating = evaluate(script);
        const std::optional<QVariant> probe = co_await std::move(evaluating);
        if (!self) {
            co_return;
        }
        if (probe && probe->typeId() == QMetaType::Bool && probe->toBool()) {
            pageAnswered();
            co_return;
        }
        const std::chrono::milliseconds pause(100);
        auto pausing = QCoro::sleepFor(pause);
        co_await std::move(pausing);
        if (!self) {
            co_return;
        }
        // Attempts run from 0 to 29, so 30 probes with a pause of 100 ms after each: the loop
        // gives up after about 3 seconds plus the time the scripts take.
        if (attempt == 29) {
            consoleMessage(QStringLiteral("Brimwell editor did not become ready."));
            co_return;
        }
        ++attempt;
        if (m_pageAnswers != answersBefore) {
            co_return; // the page's ready message came meanwhile
        }
    }
}

void TiptapMetadataEditorController::handleEditorMessage(const QString& handlerName, const QVariant& body)
{
    // Only a map from this one handler is considered; a message without a string "type", or with
    // an unknown one, is ignored.
    if (handlerName != QLatin1String("brimwellEditor") || body.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap message = body.toMap();
    const QVariant type = message.value(QStringLiteral("type"));
    if (type.typeId() != QMetaType::QString) {
        return;
    }
    if (type.toString() == QLatin1String("ready")) {
        log(QStringLiteral("ready message received"));
        pageAnswered();
    } else if (type.toString() == QLatin1String("error")) {
        // An error reported by the page is logged only; readiness and the held text stay as they
        // are.
        log(QStringLiteral("page error: ") + renderMessage(body));
    }
}

} // namespace brimwell::views
