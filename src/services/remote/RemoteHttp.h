#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>

#include <chrono>

class QIODevice;
class QNetworkAccessManager;

namespace brimwell {

// One HTTP answer: its status and its whole body.
struct RemoteHttpResponse {
    int status = 0;
    QByteArray body;
};

// Sends one request and gives the answer, whatever its status. The exchange
// limit starts when the request is handed to the network layer and bounds the
// whole exchange. A request that gets no answer throws RemoteTransportError.
// `method` is "GET" or "POST" (with `body`).
QCoro::Task<RemoteHttpResponse> sendRemoteRequest(QNetworkAccessManager& network, QNetworkRequest request,
                                                  std::chrono::milliseconds exchangeLimit,
                                                  QByteArray method = QByteArrayLiteral("GET"), QByteArray body = {});

// Streams the answer's body into `sink` as it arrives and gives the status.
// A large body may take as long as it needs: the exchange fails only when no
// byte has arrived for `inactivityLimit`.
QCoro::Task<int> downloadRemoteBody(QNetworkAccessManager& network, QNetworkRequest request, QIODevice& sink,
                                    std::chrono::milliseconds inactivityLimit);

} // namespace brimwell
