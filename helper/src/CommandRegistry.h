#pragma once

#include "AnswerWriter.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace brimwell::helper {

class ParsedArguments;

// A command's body: reads its options and gives the answer object. The
// dispatcher fills "ok" (true) and "command" when the body leaves them out.
// A failure is thrown as HelperError (any other exception also counts as one).
using CommandHandler = QJsonObject (*)(const ParsedArguments& arguments);

// The answer of a command that writes part of it as JSON text itself (a
// listing too long to build as QJson values first).
struct CommandAnswer {
    QJsonObject object;
    WrittenMembers written;
};
using WritingCommandHandler = CommandAnswer (*)(const ParsedArguments& arguments);

struct CommandSpec {
    QString group;            // "library"
    QString name;             // "scan"
    CommandHandler handler = nullptr;
    QStringList valueOptions; // options that take one value each, without "--"
    QStringList flags = {};   // bare options, without "--"
    WritingCommandHandler writingHandler = nullptr; // in place of `handler`
};

// Every command the program answers, one entry per command.
const std::vector<CommandSpec>& commandTable();

const CommandSpec* findCommand(const QString& group, const QString& name);

} // namespace brimwell::helper
