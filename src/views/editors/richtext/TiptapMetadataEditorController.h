#pragma once

// The application's side of the rich-text editor page: knows whether the page
// is ready, keeps the latest HTML known here, and drives the page through
// short scripts on its global object `brimwellEditor`. Main thread only.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>

class QWebEngineView;

namespace brimwell::views {

// Reading the description back from a ready editor failed: saving must not
// go on with an older text as if it were the user's.
class TiptapEditorReadError : public std::runtime_error {
public:
    TiptapEditorReadError();
    QString userMessage() const;
};

// What the editor says once its page has stopped (its renderer process ended):
// the description is no longer read from it, and Save keeps the one it had.
QString editorPageStoppedMessage();

// What the editor says while the description it opened with holds `count`
// embedded things it cannot hold (editorUnheldEmbedCount): they are lost
// only by an edit of the description. Empty for none.
QString editorUnheldEmbedsMessage(int count);

class TiptapMetadataEditorController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)

public:
    // (category, message) appended to the diagnostic log file.
    using LogFileWriter = std::function<void(const QString& category, const QString& message)>;

    explicit TiptapMetadataEditorController(const QString& initialHTML, QObject* parent = nullptr);

    bool isReady() const { return m_isReady; }
    // The page's renderer process ended: the page is blank and answers nothing.
    bool hasPageStopped() const { return m_hasPageStopped; }
    QString pendingHTML() const { return m_pendingHTML; }
    bool isDiagnosticMode() const { return m_isDiagnosticMode; }
    void setDiagnosticMode(bool on) { m_isDiagnosticMode = on; }
    void setLogFileWriter(LogFileWriter writer) { m_logFileWriter = std::move(writer); }

    // The description's HTML. While the user has not changed the text in the
    // page (the page's own judgement: an edit undone is no change), the text
    // the page was given stands for it, byte for byte as handed in (at
    // construction or by setHTML), not as prepared for the page or written
    // back by it: the page writes everything in a form of its own. Once
    // changed, the page's content (throws TiptapEditorReadError when a ready
    // page does not answer). While the page is not ready or does not hold the
    // text (a fresh page that has not been given it yet starts empty) and once
    // it has stopped, the held text: what a read answered last.
    QCoro::Task<QString> getHTML();
    // How many embedded things of the text handed in the page cannot hold.
    int unheldEmbedCount() const { return m_unheldEmbedCount; }
    QCoro::Task<void> runCommand(const QString& name, const QString& value);
    QCoro::Task<void> setHTML(const QString& html);
    QCoro::Task<void> focus();

    void attach(QWebEngineView* webView);
    void markEditorReady();
    // Waits for the page loaded last to answer; the first page to answer makes
    // the controller ready, a later one (a fresh page) gets the held text back.
    QCoro::Task<void> waitUntilReady();

    // The script's result, or none when there is no page, the page has
    // stopped (never waited for), the script threw, or it produced no value.
    QCoro::Task<std::optional<QVariant>> evaluate(const QString& script);

    // A message that the page posted to a script message handler.
    void handleEditorMessage(const QString& handlerName, const QVariant& body);

    void log(const QString& message) const;

signals:
    void isReadyChanged();
    // Once, when the page's renderer process ends.
    void pageStopped();

private:
    // The page's ready message or a passed probe.
    void pageAnswered();
    // Puts the pending HTML into the page, once it is ready.
    QCoro::Task<void> sendPendingHTML();
    void restoreHeldText();
    // What a read answers when the page cannot be read (see getHTML).
    QString heldHTML() const;
    void watchRenderer();
    void rendererEnded(const QString& status, int exitCode);

    bool m_isReady = false;
    int m_pageAnswers = 0;
    bool m_hasPageStopped = false;
    QPointer<QWebEngineView> m_webView;
    // The page whose renderer is watched (a view's page is watched once).
    QPointer<QObject> m_watchedPage;
    // The text the page starts from, as prepared for the page.
    QString m_pendingHTML;
    // The text the page starts from, byte for byte as it was handed in.
    QString m_startHTML;
    // The page's content as last read while the user had changed it.
    std::optional<QString> m_editedHTML;
    int m_unheldEmbedCount = 0;
    bool m_isDiagnosticMode = false;
    LogFileWriter m_logFileWriter;
};

} // namespace brimwell::views
