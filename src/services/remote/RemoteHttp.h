#pragma once

#include "services/remote/RemoteHttpTransport.h"

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>

class QIODevice;

namespace brimwell {

// One HTTP answer: its status and its whole body.
struct RemoteHttpResponse {
    int status = 0;
    QByteArray body;
    QString base64Text; // the body of a 2xx answer, when the request asked for text
};

// The description of an answer that passed the request's body limit.
QString remoteBodyTooLargeText(qint64 limit);

// Sends one request (its method and body as it carries them) and gives the
// answer, whatever its status. The exchange limit starts when the request is
// sent and bounds the whole exchange, redirects included. A redirect is
// followed only to the same scheme, host and port, so the token never reaches
// another machine. A request that gets no answer throws RemoteTransportError;
// one whose body passes its limit throws RemoteServerError.
QCoro::Task<RemoteHttpResponse> sendRemoteRequest(RemoteHttpTransport& transport, RemoteHttpRequest request,
                                                  std::chrono::milliseconds exchangeLimit);

// The time bounds of one download (its size and its least progress travel
// in the request) and what is said when each is passed; an empty text: the
// usual one of any request.
struct RemoteDownloadTerms {
    // The whole transfer from the moment it is sent, redirects included
    // (zero: no bound).
    std::chrono::milliseconds deadline{0};
    // The longest pause between two received bytes (zero: no bound).
    std::chrono::milliseconds inactivityLimit{0};
    QString tooLargeText;
    QString deadlineText;
    QString tooSlowText; // less than the request's least progress in one window
    QString idleText;
};

// Streams the answer's body into `sink` as it arrives and gives the status.
// The exchange fails when the deadline passes, when the body makes less than
// the request's least progress or pauses past the inactivity limit, or when it
// passes the request's limit: a failure of time throws RemoteTransportError
// (timedOut), one of size RemoteServerError, each with its text of `terms`.
QCoro::Task<int> downloadRemoteBody(RemoteHttpTransport& transport, RemoteHttpRequest request, QIODevice& sink,
                                    RemoteDownloadTerms terms);

} // namespace brimwell
