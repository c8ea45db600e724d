#pragma once

#include "services/local/LocalConnectorDelimiterScanner.h"
#include "services/local/LocalConnectorHTTPRequest.h"
#include "services/local/LocalConnectorUploadData.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace brimwell {

class LocalConnectorHeadBudget;
class LocalConnectorSpoolFile;

// One accepted connection of the local connector and its receive loop. Lives
// on the connector's worker thread and works on the socket descriptor itself,
// so that it can answer a client that has finished sending (half-closed) and
// can write a body straight from the socket into the spool file.
//
// It reads one request: the head in memory, the body (up to the announced
// length; later bytes are dropped) into a spool file, or into memory when it
// is small. When the head has ended and the body has arrived, or when the head
// already decides the answer (forbidden, invalid length), `onRequest` gets the
// parsed head and the body and the connection waits for send(). A peer that stops
// sending early gets 400, a head past its limit 431, a request past the limit
// (or one whose announced length already passes it) 413, as does a multipart
// body with too many parts, a large head that finds the shared head budget
// spent 503; an idle one, one whose head has not ended by its deadline, or one
// whose body arrives slower than the minimum rate is closed.
class LocalConnectorConnection : public QObject {

public:
    struct Limits {
        qint64 requestLimit = 0;
        std::chrono::milliseconds idleTimeout{0};
        std::chrono::milliseconds headDeadline{0}; // 0: none
        qsizetype headLimit = 0;                   // 0: none
        QString spoolFolder; // empty: bodies stay in memory
        qint64 minimumBodyRate = 0;                   // bytes per second; 0: none
        std::chrono::milliseconds bodyRateWindow{0};  // 0: none
        int maximumMultipartParts = 0;                // 0: none
        LocalConnectorHeadBudget* headBudget = nullptr; // shared by all connections; none: no bound
    };
    using RequestHandler = std::function<void(quint64 id, LocalConnectorHTTPHead head, LocalConnectorUploadData body)>;
    using FinishedHandler = std::function<void(quint64 id)>;

    // Takes ownership of the connected descriptor.
    LocalConnectorConnection(int descriptor, quint64 id, Limits limits, RequestHandler onRequest,
        FinishedHandler onFinished, QObject* parent = nullptr);
    ~LocalConnectorConnection() override;

    quint64 id() const { return m_id; }
    // Sends the answer, then closes: the write side at once, the connection
    // after the peer has closed its side or a short grace period.
    void send(QByteArray response);
    // Closes at once without an answer.
    void cancel();

private:
    enum class Phase { reading, routing, sending, closing, closed };

    void readReady();
    void consume(const char* data, qint64 size);
    void headArrived(qsizetype end);
    void appendBody(const char* data, qint64 size);
    void finishReading();
    void checkBodyRate();
    void writeReady();
    void startClosing();
    void close();
    void answerAndClose(int status, const QString& reason, const QString& error = {});
    // Draws on the shared head budget for a head of this length so far;
    // false when the budget has not that much left.
    bool drawHeadBudget(qint64 headLength);
    void returnHeadBudget();

    int m_fd = -1;
    quint64 m_id = 0;
    Limits m_limits;
    RequestHandler m_onRequest;
    FinishedHandler m_onFinished;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer m_timer;
    QTimer m_headTimer;
    QTimer m_bodyRateTimer;
    qint64 m_bodyReceivedAtWindowStart = 0;
    Phase m_phase = Phase::reading;

    qint64 m_received = 0;    // every byte read so far
    QByteArray m_head;        // bytes up to the end of the head
    std::optional<LocalConnectorHTTPHead> m_parsedHead; // once the head has ended and parses
    bool m_headEnded = false;
    bool m_headUsable = false; // a head that parses; only then can a request complete
    qint64 m_headBudgetDrawn = 0; // held from the shared head budget until the head has ended
    qint64 m_announced = 0;
    qint64 m_bodyReceived = 0;
    QByteArray m_memoryBody;
    std::unique_ptr<LocalConnectorSpoolFile> m_spool;
    std::optional<LocalConnectorDelimiterScanner> m_scanner; // multipart bodies in a spool file

    QByteArray m_output;
    qint64 m_written = 0;
};

} // namespace brimwell
