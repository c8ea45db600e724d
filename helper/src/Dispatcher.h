#pragma once

#include "AnswerWriter.h"

#include <QJsonObject>
#include <QStringList>

#include <exception>

namespace brimwell::helper {

struct CommandOutcome {
    int exitCode = 0;
    QJsonObject answer;
    WrittenMembers written; // members of the answer written as JSON text by the command
};

// Runs one command line (without the program name): finds the command, parses
// its options, runs it and shapes the answer. Never throws: a failure gives a
// non-zero exit code and {"ok":false,"command":...,"error":...}.
CommandOutcome runCommandLine(const QStringList& arguments);

// The "error" text of a command that threw: the text of a HelperError, "Out
// of memory." for a failed allocation (the address space of a helper run is
// limited), and the same for what a worker thread threw.
QString commandFailureText(const std::exception_ptr& thrown);

} // namespace brimwell::helper
