#include "LocalConnectorConnection.h"

#include "LocalConnectorAccessPolicy.h"
#include "LocalConnectorHTTPRequest.h"
#include "LocalConnectorHeadBudget.h"
#include "LocalConnectorMultipartPart.h"
#include "LocalConnectorService.h"
#include "LocalConnectorSpoolFile.h"
#include "platform/Console.h"

#include <QJsonObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace brimwell {

namespace {

// Each read asks for at most this much.
constexpr qint64 readSize = 1048576;
// Bodies up to this size stay in memory; larger ones go to the spool file.
constexpr qint64 memoryBodyLimit = 64 * 1024;
// A head may hold this much without drawing on the shared head budget, so
// that ordinary requests are served however many large heads are arriving.
constexpr qint64 headBytesOutsideBudget = 64 * 1024;
// After the answer, how long the peer may take to close its side before the
// connection is closed anyway. Closing with unread bytes would reset the
// connection and could destroy the answer before the peer has read it.
constexpr std::chrono::milliseconds closingGrace{2000};

// One read buffer for every connection: they all run on one thread.
char* readBuffer()
{
    thread_local std::unique_ptr<char[]> buffer(new char[readSize]);
    return buffer.get();
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LocalConnectorConnection::LocalConnectorConnection(int descriptor, quint64 id, Limits limits,
    RequestHandler onRequest, FinishedHandler onFinished, QObject* parent)
    : QObject(parent)
    , m_fd(descriptor)
    , m_id(id)
    , m_limits(std::move(limits))
    , m_onRequest(std::move(onRequest))
    , m_onFinished(std::move(onFinished))
{
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readReady(); });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeReady(); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Idle while reading, or the peer never closed after the answer.
        close();
    });
    if (m_limits.idleTimeout.count() > 0) {
        m_timer.start(m_limits.idleTimeout);
    }
    // The idle timer restarts with every byte, so a client that trickles its
    // head could hold a connection slot for ever: the head as a whole has a
    // deadline of its own.
    m_headTimer.setSingleShot(true);
    connect(&m_headTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::reading && !m_headEnded) {
            close();
        }
    });
    if (m_limits.headDeadline.count() > 0) {
        m_headTimer.start(m_limits.headDeadline);
    }
    // Nor may a body trickle in: each window must bring its share.
    connect(&m_bodyRateTimer, &QTimer::timeout, this, [this] { checkBodyRate(); });
}

void LocalConnectorConnection::checkBodyRate()
{
    if (m_phase != Phase::reading) {
        m_bodyRateTimer.stop();
        return;
    }
    const qint64 windowShare = m_limits.minimumBodyRate * m_limits.bodyRateWindow.count() / 1000;
    const qint64 expected = std::min(windowShare, m_announced - m_bodyReceivedAtWindowStart);
    if (m_bodyReceived - m_bodyReceivedAtWindowStart < expected) {
        close();
        return;
    }
    m_bodyReceivedAtWindowStart = m_bodyReceived;
}

LocalConnectorConnection::~LocalConnectorConnection()
{
    returnHeadBudget();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void LocalConnectorConnection::readReady()
{
    if (m_phase != Phase::reading && m_phase != Phase::closing) {
        m_readNotifier->setEnabled(false);
        return;
    }
    char* buffer = readBuffer();
    ssize_t count = 0;
    do {
        count = ::recv(m_fd, buffer, readSize, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        }
        if (m_phase == Phase::reading) {
            consoleMessage(QStringLiteral("Brimwell local connector receive failed: ") + errorText(errno));
        }
        close();
        return;
    }
    if (m_phase == Phase::closing) {
        // Draining what the peer still sends until it closes its side.
        if (count == 0) {
            close();
        }
        return;
    }
    if (count == 0) {
        // The peer stopped sending before a whole request arrived.
        m_readNotifier->setEnabled(false);
        answerAndClose(400, QStringLiteral("Bad Request"));
        return;
    }
    if (m_limits.idleTimeout.count() > 0) {
        m_timer.start(m_limits.idleTimeout);
    }
    consume(buffer, count);
}

void LocalConnectorConnection::consume(const char* data, qint64 size)
{
    m_received += size;
    if (!m_headEnded) {
        const qsizetype searchFrom = std::max<qsizetype>(0, m_head.size() - 3);
        m_head.append(data, size);
        const qsizetype end = LocalConnectorHTTPHead::headEnd(QByteArrayView(m_head).sliced(searchFrom));
        // Refused as soon as it is known to be too long: a head whose end
        // never comes must not grow without bound, nor be parsed at all.
        const qsizetype headLength = end >= 0 ? searchFrom + end : m_head.size() - 3;
        if (m_limits.headLimit > 0 && headLength > m_limits.headLimit) {
            answerAndClose(431, QStringLiteral("Request Header Fields Too Large"),
                QStringLiteral("The request head is too large."));
            return;
        }
        if (!drawHeadBudget(headLength)) {
            answerAndClose(503, QStringLiteral("Service Unavailable"),
                QStringLiteral("Brimwell is receiving too many large requests; try again."));
            return;
        }
        if (end >= 0) {
            headArrived(searchFrom + end);
        }
    } else if (m_headUsable) {
        appendBody(data, size);
    }
    if (m_phase != Phase::reading) {
        return;
    }
    // The size test comes first: a whole request past the limit is refused too.
    if (m_received > m_limits.requestLimit) {
        answerAndClose(413, QStringLiteral("Payload Too Large"),
            QStringLiteral("Upload is larger than the Brimwell import limit."));
        return;
    }
    if (m_headUsable && m_bodyReceived >= m_announced) {
        finishReading();
    }
}

void LocalConnectorConnection::headArrived(qsizetype end)
{
    m_headEnded = true;
    m_headTimer.stop();
    // The budget bounds the heads still arriving. One read whole no longer
    // draws on it: its body or its answer may take minutes (an upload waits
    // for its pictures), and other large heads must not be refused all that
    // time. What it holds from now on is bounded by the head limit and the
    // connection cap.
    returnHeadBudget();
    const QByteArray rest = m_head.mid(end + 4);
    m_head.truncate(end);
    // Parsed here, once, off the main thread: a head may be megabytes of
    // pictures in headers. The bytes are let go of; the parsed head is handed on.
    m_parsedHead = LocalConnectorHTTPHead::parse(m_head);
    m_head = QByteArray();
    const std::optional<LocalConnectorHTTPHead>& head = m_parsedHead;
    if (!head) {
        // Such a head never completes: read on until the peer stops (400) or
        // the limit is passed (413).
        return;
    }
    m_headUsable = true;
    const std::optional<qint64> length = head->announcedLength();
    if (!length || !isAllowedLocalConnectorRequest(*head)) {
        // The head alone decides the answer; the body is not waited for.
        m_announced = 0;
        return;
    }
    m_announced = *length;
    // A request that cannot fit under the limit is refused now, not once its
    // bytes have passed the limit (or the peer has given up).
    if (m_announced > m_limits.requestLimit - (end + 4)) {
        answerAndClose(413, QStringLiteral("Payload Too Large"),
            QStringLiteral("Upload is larger than the Brimwell import limit."));
        return;
    }
    if (m_announced > 0 && m_limits.minimumBodyRate > 0 && m_limits.bodyRateWindow.count() > 0) {
        m_bodyRateTimer.start(m_limits.bodyRateWindow);
    }
    if (m_announced > memoryBodyLimit && !m_limits.spoolFolder.isEmpty()) {
        m_spool = LocalConnectorSpoolFile::create(m_limits.spoolFolder);
        // A multipart body is split where its delimiters are; they are looked
        // for now, while each piece is at hand, not later over the whole file.
        const QString contentType = head->headers.value(QStringLiteral("content-type"));
        if (m_spool && contentType.toLower().startsWith(QStringLiteral("multipart/form-data"))) {
            if (const std::optional<QString> boundary = multipartBoundary(contentType)) {
                m_scanner.emplace("--" + boundary->toUtf8());
            }
        }
    }
    appendBody(rest.constData(), rest.size());
}

void LocalConnectorConnection::appendBody(const char* data, qint64 size)
{
    // Bytes beyond the announced length are dropped.
    const qint64 wanted = std::min(size, m_announced - m_bodyReceived);
    if (wanted <= 0) {
        return;
    }
    if (m_spool) {
        if (m_scanner) {
            m_scanner->feed(QByteArrayView(data, wanted));
            // n parts lie between n + 1 delimiters; more are refused as they
            // arrive, before their positions fill memory.
            if (m_limits.maximumMultipartParts > 0
                && m_scanner->positions().size() > static_cast<size_t>(m_limits.maximumMultipartParts) + 1) {
                m_scanner.reset();
                answerAndClose(413, QStringLiteral("Payload Too Large"),
                    tooManyMultipartPartsText(m_limits.maximumMultipartParts));
                return;
            }
        }
        if (!m_spool->append(QByteArrayView(data, wanted))) {
            answerAndClose(400, QStringLiteral("Bad Request"),
                QStringLiteral("Could not store the upload: ") + errorText(errno));
            return;
        }
    } else {
        m_memoryBody.append(data, wanted);
    }
    m_bodyReceived += wanted;
}

void LocalConnectorConnection::finishReading()
{
    m_phase = Phase::routing;
    m_readNotifier->setEnabled(false);
    m_timer.stop(); // the answer may take as long as the import does
    m_bodyRateTimer.stop();
    LocalConnectorUploadData body;
    if (m_spool) {
        if (m_scanner) {
            m_spool->setDelimiterIndex(m_scanner->delimiter(), m_scanner->positions());
            m_scanner.reset();
        }
        if (!m_spool->finish()) {
            answerAndClose(400, QStringLiteral("Bad Request"),
                QStringLiteral("Could not store the upload: ") + errorText(errno));
            return;
        }
        body = LocalConnectorUploadData::fromSpoolFile(LocalConnectorSpoolFile::share(std::move(m_spool)));
    } else {
        body = LocalConnectorUploadData::fromBytes(std::exchange(m_memoryBody, {}));
    }
    m_onRequest(m_id, std::move(*std::exchange(m_parsedHead, std::nullopt)), std::move(body));
}

bool LocalConnectorConnection::drawHeadBudget(qint64 headLength)
{
    if (!m_limits.headBudget) {
        return true;
    }
    // Body bytes read along with the head's end are not kept with it.
    const qint64 wanted = std::max<qint64>(0, headLength - headBytesOutsideBudget);
    if (wanted <= m_headBudgetDrawn) {
        return true;
    }
    if (!m_limits.headBudget->take(wanted - m_headBudgetDrawn)) {
        return false;
    }
    m_headBudgetDrawn = wanted;
    return true;
}

void LocalConnectorConnection::returnHeadBudget()
{
    if (m_limits.headBudget && m_headBudgetDrawn > 0) {
        m_limits.headBudget->give(m_headBudgetDrawn);
    }
    m_headBudgetDrawn = 0;
}

void LocalConnectorConnection::answerAndClose(int status, const QString& reason, const QString& error)
{
    QJsonObject body{{QStringLiteral("ok"), false}};
    if (!error.isEmpty()) {
        body.insert(QStringLiteral("error"), error);
    }
    m_spool.reset();
    m_memoryBody.clear();
    m_head.clear();
    m_parsedHead.reset();
    // Nothing of the head is kept or handed on any more.
    returnHeadBudget();
    send(LocalConnectorService::makeResponse(status, reason, body));
}

void LocalConnectorConnection::send(QByteArray response)
{
    if (m_phase == Phase::sending || m_phase == Phase::closing || m_phase == Phase::closed) {
        return; // at most one answer per connection
    }
    m_phase = Phase::sending;
    m_readNotifier->setEnabled(false);
    m_timer.stop();
    m_headTimer.stop();
    m_bodyRateTimer.stop();
    m_output = std::move(response);
    m_written = 0;
    writeReady();
}

void LocalConnectorConnection::writeReady()
{
    if (m_phase != Phase::sending) {
        m_writeNotifier->setEnabled(false);
        return;
    }
    while (m_written < m_output.size()) {
        const ssize_t count = ::send(m_fd, m_output.constData() + m_written,
            static_cast<size_t>(m_output.size() - m_written), MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            // A failed send ends the connection all the same.
            close();
            return;
        }
        m_written += count;
    }
    m_writeNotifier->setEnabled(false);
    m_output.clear();
    startClosing();
}

void LocalConnectorConnection::startClosing()
{
    m_phase = Phase::closing;
    ::shutdown(m_fd, SHUT_WR);
    m_readNotifier->setEnabled(true);
    m_timer.start(closingGrace);
}

void LocalConnectorConnection::cancel()
{
    close();
}

void LocalConnectorConnection::close()
{
    if (m_phase == Phase::closed) {
        return;
    }
    m_phase = Phase::closed;
    m_timer.stop();
    m_headTimer.stop();
    m_bodyRateTimer.stop();
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_spool.reset();
    returnHeadBudget();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_onFinished) {
        // The handler may delete this object: nothing may follow it.
        m_onFinished(m_id);
    }
}

} // namespace brimwell
