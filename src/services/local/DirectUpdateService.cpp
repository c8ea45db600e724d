#include "services/local/DirectUpdateService.h"

namespace brimwell {

void DirectUpdateService::attachDiagnosticLogger(DiagnosticLogger logger)
{
    m_logger = std::move(logger);
    if (m_logger) {
        m_logger(QStringLiteral("updater"), QStringLiteral("update service inactive reason=not-built"));
    }
}

} // namespace brimwell
