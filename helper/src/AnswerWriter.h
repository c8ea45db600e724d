#pragma once

#include <QJsonObject>

namespace brimwell::helper {

// Standard output carries exactly one JSON object. Call reserveStandardOutput()
// first thing in main: it keeps a private handle on standard output and points
// file descriptor 1 at standard error, so anything a library prints lands on
// standard error instead of corrupting the answer.
void reserveStandardOutput();

// Writes the answer (compact JSON and a newline) to the reserved standard output.
void writeAnswer(const QJsonObject& answer);

} // namespace brimwell::helper
