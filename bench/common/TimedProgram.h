#pragma once

#include <QString>
#include <QStringList>

namespace brimwell::bench {

// Wall seconds of one run of `program` with `arguments`, its input and output
// thrown away. A run that fails, or outlives ten minutes, ends the benchmark:
// a figure of a failed run would mean nothing.
double secondsToRun(const QString& program, const QStringList& arguments);

} // namespace brimwell::bench
