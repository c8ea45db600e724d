#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

namespace brimwell::test {

// The child processes of this process that run `program` (the file name of
// the program they were started as), ended ones not yet waited for too.
QList<pid_t> childProcessesOf(const QString& program);

// Processor time, user and system, that the children running `program`
// have spent so far, together with what every child that has ended and
// been waited for spent.
qint64 childrenProcessorMilliseconds(const QString& program);

} // namespace brimwell::test
