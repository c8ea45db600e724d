#include "LocalConnectorService.h"

#include "LocalConnectorHTTPRequest.h"
#include "LocalConnectorListener.h"
#include "LocalConnectorSpoolFile.h"
#include "platform/Console.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace brimwell {

// The worker thread and the listener living on it.
struct LocalConnectorService::Listener {
    QThread thread;
    QPointer<LocalConnectorListener> listener;
    QObject mainContext; // lives on the service's thread; receives finished requests
};

namespace {

void serveRequest(LocalConnectorService* service, QPointer<LocalConnectorListener> listener, quint64 id,
    LocalConnectorHTTPHead head, LocalConnectorUploadData body)
{
    [](LocalConnectorService* service, QPointer<LocalConnectorListener> listener, quint64 id, LocalConnectorHTTPHead head,
        LocalConnectorUploadData body) -> QCoro::Task<void> {
        auto handling = service->handleRequest(std::move(head), std::move(body));
        const QByteArray response = co_await std::move(handling);
        // The service (and with it the listener) may be gone by now.
        if (LocalConnectorListener* target = listener.data()) {
            QMetaObject::invokeMethod(target, [target, id, response] { target->send(id, response); },
                Qt::QueuedConnection);
        }
    }(service, std::move(listener), id, std::move(head), std::move(body));
}

} // namespace

LocalConnectorService::LocalConnectorService(StateProvider stateProvider, UploadHandler uploadHandler,
    LocalConnectorOptions options)
    : m_stateProvider(std::move(stateProvider))
    , m_uploadHandler(std::move(uploadHandler))
    , m_options(std::move(options))
    , m_listener(std::make_shared<Listener>())
    , m_alive(std::make_shared<bool>(true))
    , m_threadStop(QStringLiteral("local connector"), [this] { endThread(); })
{
    m_listener->thread.setObjectName(QStringLiteral("com.brimwell.mac.local-connector"));
}

LocalConnectorService::~LocalConnectorService()
{
    *m_alive = false;
    endThread();
}

void LocalConnectorService::endThread()
{
    stop();
    m_listener->thread.quit();
    m_listener->thread.wait();
}

const LocalConnectorOptions& LocalConnectorService::options() const
{
    return m_options;
}

bool LocalConnectorService::isListening() const
{
    LocalConnectorListener* listener = m_listener->listener.data();
    if (!listener) {
        return false;
    }
    bool listening = false;
    QMetaObject::invokeMethod(listener, [&] { listening = listener->isListening(); }, Qt::BlockingQueuedConnection);
    return listening;
}

quint16 LocalConnectorService::serverPort() const
{
    // Kept here rather than asked of the worker thread: that thread may be
    // busy for a long while with the bodies it receives, and the status
    // answer must not wait for it.
    return m_port;
}

void LocalConnectorService::start()
{
    if (m_listener->listener) {
        return;
    }
    QString spoolFolder = m_options.spoolFolder.isEmpty() ? LocalConnectorSpoolFile::defaultFolder() : m_options.spoolFolder;
    if (const QString problem = LocalConnectorSpoolFile::preparePrivateFolder(spoolFolder); !problem.isEmpty()) {
        // Uploads still work, held in memory instead of spooled to disk.
        consoleMessage(QStringLiteral("Brimwell local connector cannot spool uploads: ") + problem);
        spoolFolder.clear();
    }
    if (!m_listener->thread.isRunning()) {
        m_listener->thread.start();
    }

    QPointer<QObject> context = &m_listener->mainContext;
    std::shared_ptr<bool> alive = m_alive;
    auto listenerSlot = std::make_shared<QPointer<LocalConnectorListener>>();
    // Runs on the worker thread: hands a whole request to this thread.
    auto sink = [this, context, alive, listenerSlot](quint64 id, LocalConnectorHTTPHead head, LocalConnectorUploadData body) {
        if (!context) {
            return;
        }
        QMetaObject::invokeMethod(
            context.data(),
            [this, alive, listenerSlot, id, head = std::move(head), body = std::move(body)]() mutable {
                if (*alive) {
                    serveRequest(this, *listenerSlot, id, std::move(head), std::move(body));
                }
            },
            Qt::QueuedConnection);
    };

    auto* listener = new LocalConnectorListener(m_options, spoolFolder, std::move(sink));
    listener->moveToThread(&m_listener->thread);
    *listenerSlot = listener;
    QString error;
    QMetaObject::invokeMethod(listener, [&] { error = listener->listen(); }, Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) {
        consoleMessage(QStringLiteral("Brimwell local connector start failed: ") + error);
        QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
        return;
    }
    QStringList unavailable;
    quint16 port = 0;
    QMetaObject::invokeMethod(listener, [&] {
        unavailable = listener->unavailableAddresses();
        port = listener->port();
    }, Qt::BlockingQueuedConnection);
    m_listener->listener = listener;
    m_port = port;
    consoleMessage(QStringLiteral("Brimwell local connector starting on localhost:%1").arg(port));
    consoleMessage(QStringLiteral("Brimwell local connector ready on localhost:%1").arg(port));
    // Browsers pick either loopback address for localhost: one that another
    // program holds sends some of them there instead of here.
    m_listeningProblem.clear();
    if (!unavailable.isEmpty()) {
        m_listeningProblem = QStringLiteral("Brimwell local connector is not listening on %1; browsers that reach "
                                            "localhost through that address do not reach Brimwell")
                                 .arg(unavailable.join(QStringLiteral("; ")));
        consoleMessage(m_listeningProblem);
    }
}

QString LocalConnectorService::listeningProblem() const
{
    return m_listeningProblem;
}

void LocalConnectorService::stop()
{
    LocalConnectorListener* listener = m_listener->listener.data();
    if (!listener) {
        return;
    }
    m_listener->listener = nullptr;
    m_port = 0;
    m_listeningProblem.clear();
    // Closing and deleting on the worker thread, where the sockets live.
    QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
}

} // namespace brimwell
