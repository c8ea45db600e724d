#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>

namespace brimwell::helper {

// Members of an answer that a command wrote as JSON text itself (a long list
// written while it is read rather than built as QJson values first), by key.
using WrittenMembers = std::map<QString, QByteArray>;

// Standard output carries exactly one JSON object. Call reserveStandardOutput()
// first thing in main: it keeps a private handle on standard output and points
// file descriptor 1 at standard error, so anything a library prints lands on
// standard error instead of corrupting the answer. It also makes a pipe that
// lost its reader an error on write rather than SIGPIPE: a run whose program
// is gone ends as a stop (see stopIfProgramGone), not as a crash.
void reserveStandardOutput();

// Writes one progress line (a newline is added) on standard error. When the
// line cannot go out because its reader is gone, the run stops there.
void writeProgressLine(const QString& line);

// A run whose program is gone (the pipe of its answer or of its standard error
// lost its reader: the program ended, however it ended) has no one to work
// for: it stops as it does when asked to by SIGTERM (its reading journal notes
// the stop, so nothing is held against the files it had open) and ends at
// once, with a non-zero status; its reader processes end with it. Returns
// while the program is there.
void stopIfProgramGone();

// The answer as compact JSON and a newline: the object's members and the
// written ones together in key order, as QJsonDocument writes one object.
QByteArray answerText(const QJsonObject& answer, const WrittenMembers& written = {});

// Writes the answer text to the reserved standard output. False when it could
// not be written whole (its reader is gone).
bool writeAnswer(const QJsonObject& answer, const WrittenMembers& written = {});

} // namespace brimwell::helper
