#include "services/remote/RemoteBrimwellServerClient.h"

namespace brimwell {

RemoteBrimwellServerClient::RemoteBrimwellServerClient(std::chrono::milliseconds requestTimeout,
                                                       std::chrono::milliseconds resourceTimeout)
    : m_requestTimeout(requestTimeout)
    , m_resourceTimeout(resourceTimeout)
{
}

void RemoteBrimwellServerClient::setDiagnosticLogger(DiagnosticLogger logger)
{
    m_logger = std::move(logger);
}

} // namespace brimwell
