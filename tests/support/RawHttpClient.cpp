/*
 * Talks to a local server over a bare POSIX socket, so no HTTP library alters the bytes in either
 * direction. The blocking exchange connects, sends the pieces in order, then reads until the
 * connection ends or the deadline passes. The serving variant runs that same exchange on a
 * detached task while the caller's event loop turns. Parsing is a separate step over the collected
 * bytes.
 */
#include "support/RawHttpClient.h"

#include "platform/DetachedTask.h"

#include <QDeadlineTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace brimwell::test {

RawHttpExchange rawHttpExchange(quint16 port, const QList<QByteArray>& pieces, RawHttpClientOptions options)
{
    RawHttpExchange exchange;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return exchange;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return exchange;
    }
    exchange.connected = true;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0 && options.pauseBetweenPieces.count() > 0) {
            std::this_thread::sleep_for(options.pauseBetweenPieces);
        }
        const QByteArray& piece = pieces.at(i);
        qsizetype sent = 0;
        // One send may take only part of a piece, so the rest is offered again from where it
        // stopped. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that
        // would end the test program.
        while (sent < piece.size()) {
            const ssize_t count = ::send(fd, piece.constData() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                break; // the server may answer and close before reading all
            }
            sent += count;
        }
        if (sent < piece.size()) {
            break;
        }
    }
    if (options.finishSending) {
        ::shutdown(fd, SHUT_WR);
    }
    // Starts after sending and covers the whole read, so a server that trickles bytes does not
    // extend it.
    QDeadlineTimer deadline(options.timeout);
    char buffer[65536];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (ready <= 0) {
            exchange.timedOut = true;
            break;
        }
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly end of stream; a negative count, such as after a reset, is reported
        // the same way.
        if (count <= 0) {
            exchange.closedByServer = true;
            break;
        }
        exchange.response.append(buffer, count);
    }
    ::close(fd);
    return exchange;
}

RawHttpExchange rawHttpExchangeServing(quint16 port, const QList<QByteArray>& pieces, RawHttpClientOptions options)
{
    // The lambda holds its own copies of the arguments. With 3 pieces, a 100 ms pause and a 10000
    // ms timeout, the event loop turns for at most 10000 + 300 + 5000 = 15300 ms; after that,
    // waitForFinished blocks.
    QFuture<RawHttpExchange> future
        = runDetached(TaskPriority::userInitiated, [=] { return rawHttpExchange(port, pieces, options); });
    (void)QTest::qWaitFor([&] { return future.isFinished(); },
        static_cast<int>(options.timeout.count() + pieces.size() * options.pauseBetweenPieces.count() + 5000));
    future.waitForFinished();
    return future.result();
}

ParsedHttpResponse parseHttpResponse(const QByteArray& response)
{
    ParsedHttpResponse parsed;
    const qsizetype end = response.indexOf("\r\n\r\n");
    if (end < 0) {
        return parsed;
    }
    const QList<QByteArray> lines = response.left(end).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (i == 0) {
            parsed.statusLine = QString::fromUtf8(line);
        } else {
            parsed.headerLines.push_back(QString::fromUtf8(line));
        }
    }
    // Skips the four bytes of CR LF CR LF. The body stays as received; chunked framing is not
    // decoded.
    parsed.body = response.mid(end + 4);
    parsed.valid = true;
    return parsed;
}

} // namespace brimwell::test
