#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace brimwell::test {

// A deliberately plain HTTP client for servers under test: it sends exactly
// the bytes it is given over a TCP connection to 127.0.0.1, so tests can send
// malformed, split or half-finished requests, and reads whatever comes back
// until the server closes.
struct RawHttpClientOptions {
    // Pause between the pieces, to make the server read them one by one.
    std::chrono::milliseconds pauseBetweenPieces{0};
    // After the last piece: close the sending side (the server sees the end
    // of the stream) or keep it open.
    bool finishSending = false;
    // Give up reading after this long.
    std::chrono::milliseconds timeout{10000};
};

struct RawHttpExchange {
    bool connected = false;
    QByteArray response;       // every byte received
    bool closedByServer = false; // the server ended the connection
    bool timedOut = false;
};

// Blocking; do not call it on a thread whose event loop the server needs.
RawHttpExchange rawHttpExchange(quint16 port, const QList<QByteArray>& pieces, RawHttpClientOptions options = {});

// Runs rawHttpExchange off the calling thread and keeps this thread's event
// loop turning until it is done, for servers that answer on the main thread.
RawHttpExchange rawHttpExchangeServing(quint16 port, const QList<QByteArray>& pieces, RawHttpClientOptions options = {});

// A response split into its parts.
struct ParsedHttpResponse {
    QString statusLine;
    QList<QString> headerLines; // in order, without CR LF
    QByteArray body;
    bool valid = false;
};
ParsedHttpResponse parseHttpResponse(const QByteArray& response);

} // namespace brimwell::test
