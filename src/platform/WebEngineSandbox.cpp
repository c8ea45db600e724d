/*
 * Works out the web engine's flags for a root process and writes them back to the environment,
 * which stays untouched when nothing needs adding.
 */
#include "platform/WebEngineSandbox.h"

#include <QByteArrayList>

#include <unistd.h>

namespace brimwell {

namespace {

constexpr char kWebEngineFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr char kNoSandboxFlag[] = "--no-sandbox";

} // namespace

std::optional<QByteArray> webEngineFlagsForUser(const QByteArray& flags, bool runsAsRoot)
{
    if (!runsAsRoot) {
        return std::nullopt;
    }
    const QByteArray simplified = flags.simplified();
    // Compared as a whole word, so a longer flag that only begins the same way does not count as
    // present.
    if (simplified.split(' ').contains(QByteArray(kNoSandboxFlag))) {
        return std::nullopt;
    }
    return simplified.isEmpty() ? QByteArray(kNoSandboxFlag) : simplified + ' ' + kNoSandboxFlag;
}

bool letWebPagesRunAsRoot()
{
    const std::optional<QByteArray> flags = webEngineFlagsForUser(qgetenv(kWebEngineFlagsVariable), ::geteuid() == 0);
    return flags && qputenv(kWebEngineFlagsVariable, *flags);
}

} // namespace brimwell
