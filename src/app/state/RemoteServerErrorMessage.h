#pragma once

#include <QString>

#include <exception>

namespace brimwell {

// The status-line text of a remote library load that failed: the transport's
// failures in words that say what to check, the server's own explanation as
// it is, anything else after a general sentence. `serverAddress` is the
// configured address; a blank one is named "the Brimwell Server".
QString remoteServerErrorMessage(const std::exception& error, const QString& serverAddress);

} // namespace brimwell
