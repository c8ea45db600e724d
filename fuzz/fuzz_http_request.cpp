// The connector's request parser over arbitrary bytes: it must never crash,
// and its answers must agree with each other.

#include "services/local/LocalConnectorAccessPolicy.h"
#include "services/local/LocalConnectorHTTPRequest.h"

#include <cstdlib>

using namespace brimwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView buffer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool complete = LocalConnectorHTTPRequest::isComplete(buffer);
    const auto incomplete = LocalConnectorHTTPRequest::parse(buffer, true);
    const auto whole = LocalConnectorHTTPRequest::parse(buffer, false);

    // A request that parses whole is complete, and a complete one parses
    // (allowing an incomplete body) at least.
    if (whole && !complete) {
        std::abort();
    }
    if (complete && !incomplete) {
        std::abort();
    }
    if (whole) {
        LocalConnectorHTTPHead head;
        head.headers = whole->headers;
        const std::optional<qint64> length = head.announcedLength();
        if (!length || whole->body.size() != *length || whole->requestLine.isEmpty()) {
            std::abort();
        }
        if (whole->body.view() != incomplete->body.view().first(whole->body.size())) {
            std::abort();
        }
        (void)isAllowedLocalConnectorRequest(head);
    }
    return 0;
}
