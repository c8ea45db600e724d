#pragma once

#include <QByteArray>

#include <optional>

namespace brimwell {

// The web engine's sandbox refuses to start for the root user, and the engine
// then ends the whole program the moment a page opens. Run as root, pages run
// without the sandbox, as the project's scripts run them.

// The web engine's flags ("--a --b") with "--no-sandbox" added, for a program
// run as root whose flags lack it; none when nothing is to be added.
std::optional<QByteArray> webEngineFlagsForUser(const QByteArray& flags, bool runsAsRoot);

// Applies that rule to this process's QTWEBENGINE_CHROMIUM_FLAGS; call it
// before the first web page. Says whether it added the flag.
bool letWebPagesRunAsRoot();

} // namespace brimwell
