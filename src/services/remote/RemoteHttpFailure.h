#pragma once

#include "services/remote/RemoteHttpTransport.h"

namespace brimwell {

// What a finished libcurl exchange came to, from its result code and the
// system's error number of the last connection attempt (CURLINFO_OS_ERRNO).
// A connection that failed is told apart by that number: refused (something
// answers at the address, the server does not) or unreachable (the network or
// the host cannot be reached from here). `sinkRefused` says that a write error
// came from the sink rather than from the exchange being dropped, and
// `bodyTooLarge` that it came from the body limit.
RemoteHttpExchangeResult::Failure remoteHttpFailure(int curlCode, long osErrno, bool sinkRefused = false,
                                                    bool bodyTooLarge = false);

} // namespace brimwell
