/*
 * Runs one command line from its words to its outcome: finds the entry, parses the options against
 * it, calls the handler, and shapes the result or whatever was thrown. Parsing and the handler
 * share one try block, so a mistyped option and a failed command give the same form of answer.
 */
#include "Dispatcher.h"

#include "CommandLine.h"
#include "CommandRegistry.h"
#include "HelperError.h"

#include "platform/Sqlite.h"

#include <QException>

#include <exception>
#include <new>

namespace brimwell::helper {

namespace {

// The command is empty when the line had fewer than two words, and its member is then left out. No
// written members are passed on.
CommandOutcome failure(const QString& command, const QString& message)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), false);
    if (!command.isEmpty()) {
        answer.insert(QStringLiteral("command"), command);
    }
    answer.insert(QStringLiteral("error"), message);
    return {1, answer};
}

} // namespace

CommandOutcome runCommandLine(const QStringList& arguments)
{
    if (arguments.size() < 2) {
        return failure({}, QStringLiteral("Usage: BrimwellCoreHelper <group> <command> [--option value ...]"));
    }
    const QString commandName = arguments.at(0) + QLatin1Char(' ') + arguments.at(1);
    const CommandSpec* spec = findCommand(arguments.at(0), arguments.at(1));
    if (!spec) {
        return failure(commandName, QStringLiteral("Unknown command \"%1\".").arg(commandName));
    }
    try {
        const ParsedArguments parsed = parseArguments(*spec, arguments.mid(2));
        // The writing handler goes first when set; otherwise the plain one is called, so an entry
        // needs one of the two.
        CommandAnswer answer = spec->writingHandler ? spec->writingHandler(parsed) : CommandAnswer{spec->handler(parsed), {}};
        for (const auto& [key, value] : {std::pair{QStringLiteral("ok"), QJsonValue(true)},
                                         std::pair{QStringLiteral("command"), QJsonValue(commandName)}}) {
            // A command may have put the key in either part, so both are checked before the
            // default goes in.
            if (!answer.object.contains(key) && answer.written.count(key) == 0) {
                answer.object.insert(key, value);
            }
        }
        return {0, std::move(answer.object), std::move(answer.written)};
    } catch (...) {
        return failure(commandName, commandFailureText(std::current_exception()));
    }
}

QString commandFailureText(const std::exception_ptr& thrown)
{
    try {
        // Rethrowing lets the catches sort the exception by type. std::exception must stay below
        // HelperError and std::bad_alloc, which derive from it and would lose their own texts.
        std::rethrow_exception(thrown);
    } catch (const HelperError& error) {
        return error.message();
    } catch (const SqliteError& error) {
        return QStringLiteral("Library database error: %1").arg(error.message());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory.");
    } catch (const QUnhandledException& wrapped) {
        // Thrown in a worker thread of the pool: answered as if thrown here.
        if (wrapped.exception()) {
            return commandFailureText(wrapped.exception());
        }
        return QStringLiteral("Unexpected failure.");
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unexpected failure.");
    }
}

} // namespace brimwell::helper
