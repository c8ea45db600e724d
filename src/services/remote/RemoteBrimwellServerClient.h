#pragma once

#include "platform/Console.h"

#include <chrono>

namespace brimwell {

// Client of a remote library server. Talking to a server is not part of this
// build yet: the client keeps its time-outs and logger and sends nothing.
class RemoteBrimwellServerClient {
public:
    explicit RemoteBrimwellServerClient(std::chrono::milliseconds requestTimeout = std::chrono::seconds(12),
                                        std::chrono::milliseconds resourceTimeout = std::chrono::seconds(12));

    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    std::chrono::milliseconds resourceTimeout() const { return m_resourceTimeout; }

    void setDiagnosticLogger(DiagnosticLogger logger);
    const DiagnosticLogger& diagnosticLogger() const { return m_logger; }

private:
    std::chrono::milliseconds m_requestTimeout;
    std::chrono::milliseconds m_resourceTimeout;
    DiagnosticLogger m_logger;
};

} // namespace brimwell
