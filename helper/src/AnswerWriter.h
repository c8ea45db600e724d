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
// standard error instead of corrupting the answer.
void reserveStandardOutput();

// The answer as compact JSON and a newline: the object's members and the
// written ones together in key order, as QJsonDocument writes one object.
QByteArray answerText(const QJsonObject& answer, const WrittenMembers& written = {});

// Writes the answer text to the reserved standard output.
void writeAnswer(const QJsonObject& answer, const WrittenMembers& written = {});

} // namespace brimwell::helper
