#pragma once

#include <QString>

#include <functional>

namespace brimwell {

// The diagnostic logger handed to services: (category, message). A message is
// an event phrase followed by key=value pairs. The controller decides whether
// it is written (diagnostic mode) and where.
using DiagnosticLogger = std::function<void(const QString& category, const QString& message)>;

// Writes one line to the system console (standard error). Used for the few
// messages that are always shown, whatever the diagnostic mode.
void consoleMessage(const QString& line);

// Lets tests capture console lines; pass nullptr to restore standard error.
using ConsoleSink = std::function<void(const QString& line)>;
void setConsoleSink(ConsoleSink sink);

} // namespace brimwell
