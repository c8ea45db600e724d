#pragma once

#include <QString>
#include <QStringView>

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
// A line longer than maximumLogLineCharacters is cut (cutForLog) before it is
// escaped: the last guard, so that no line can push the others out of a log
// that keeps its last megabytes.
QString oneLogLine(const QString& text);

// Characters a name from outside (a server's model id or title, a file name)
// keeps where a log line or a message quotes it, and characters a whole log
// line keeps. Lines of our own stay far below the second.
inline constexpr qsizetype maximumLoggedNameCharacters = 256;
inline constexpr qsizetype maximumLogLineCharacters = 8192;

// `text` as it is when it has at most `keptCharacters` characters; a longer
// one keeps its first and last keptCharacters / 2 around
// "…(<n> characters left out)…", a pair of surrogates kept whole on either
// side. Characters are UTF-16 code units, as QString counts them. Looks at no
// more of the text than it keeps, so any length is cheap to cut.
QString cutForLog(QStringView text, qsizetype keptCharacters);

// A name from outside as a log line or a message quotes it: cut to
// maximumLoggedNameCharacters (cutForLog) and made one line (oneLogLine), so
// a name takes a bounded share of its line and leaves the rest of the event
// whole.
QString loggedName(QStringView name);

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
