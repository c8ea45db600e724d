/*
 * Sorts a libcurl result code, together with the flags the transport's receive callback has set,
 * into one failure kind for the caller.
 */
#include "services/remote/RemoteHttpFailure.h"

#include <curl/curl.h>

#include <cerrno>

namespace brimwell {

RemoteHttpExchangeResult::Failure remoteHttpFailure(int curlCode, long osErrno, bool sinkRefused, bool bodyTooLarge)
{
    using Failure = RemoteHttpExchangeResult::Failure;
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return Failure::none;
    case CURLE_OPERATION_TIMEDOUT:
        return Failure::timedOut;
    case CURLE_COULDNT_CONNECT:
        if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH) {
            return Failure::unreachable;
        }
        return Failure::cannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Failure::hostNotFound;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return Failure::connectionLost;
    case CURLE_WRITE_ERROR:
        // receiveBody stops a transfer by returning 0 in three cases, and libcurl reports each as
        // this same code. With neither flag set, the remaining case is a sink cleared because the
        // caller dropped the exchange.
        if (bodyTooLarge) {
            return Failure::tooLarge;
        }
        return sinkRefused ? Failure::writeFailed : Failure::cancelled;
    case CURLE_ABORTED_BY_CALLBACK:
        return Failure::cancelled;
    default:
        // complete() adds libcurl's own error text for this kind only.
        return Failure::other;
    }
}

} // namespace brimwell
