#pragma once

#include <QString>

#include <functional>

namespace brimwell {

// The diagnostic logger handed to services: (category, message). A message is
// an event phrase followed by key=value pairs. The controller decides whether
// it is written (diagnostic mode) and where.
using DiagnosticLogger = std::function<void(const QString& category, const QString& message)>;

// A log line as it is written: line breaks and other control characters
// escaped ("\n", "\r", "\t", "\xHH", "\u2028", "\u2029"), so a name from
// outside can neither end an event's line early nor forge the next one; and a
// surrogate that is not half of a pair escaped ("\ud800"), so the line is
// valid UTF-8 and a name from outside cannot take its event out of the log.
QString oneLogLine(const QString& text);

// Writes one line to the system console (standard error), made one line by
// oneLogLine. Used for the few messages that are always shown, whatever the
// diagnostic mode.
void consoleMessage(const QString& line);

// Writes a report the program composed of several lines of its own, its line
// breaks kept; every name from outside in it must already have been made one
// line by oneLogLine, so that it cannot forge a line of the report.
void consoleReport(const QString& text);

// Lets tests capture console lines; pass nullptr to restore standard error.
using ConsoleSink = std::function<void(const QString& line)>;
void setConsoleSink(ConsoleSink sink);

} // namespace brimwell
