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

// Streams the answer's body into `sink` as it arrives and gives the status.
// A large body may take as long as it needs: the exchange fails only when no
// byte has arrived for `inactivityLimit`, or when the body passes the
// request's limit (then with `tooLargeText` when it is given).
QCoro::Task<int> downloadRemoteBody(RemoteHttpTransport& transport, RemoteHttpRequest request, QIODevice& sink,
                                    std::chrono::milliseconds inactivityLimit, QString tooLargeText = {});

} // namespace brimwell
