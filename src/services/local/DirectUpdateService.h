#pragma once

#include "platform/Console.h"

namespace brimwell {

// Application updates. Checking a feed for updates is not part of this build
// yet: the service only reports that it is inactive.
class DirectUpdateService {
public:
    DirectUpdateService() = default;

    // Keeps the update logger and logs the service's start line through it.
    void attachDiagnosticLogger(DiagnosticLogger logger);

private:
    DiagnosticLogger m_logger;
};

} // namespace brimwell
