#include "Dispatcher.h"

#include "CommandLine.h"
#include "CommandRegistry.h"
#include "HelperError.h"

#include "platform/Sqlite.h"

#include <exception>
#include <new>

namespace brimwell::helper {

namespace {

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
        if (unavailableCommands().contains(commandName)) {
            return failure(commandName,
                           QStringLiteral("The command \"%1\" is not available in this version of the Core helper.").arg(commandName));
        }
        return failure(commandName, QStringLiteral("Unknown command \"%1\".").arg(commandName));
    }
    try {
        const ParsedArguments parsed = parseArguments(*spec, arguments.mid(2));
        QJsonObject answer = spec->handler(parsed);
        if (!answer.contains(QStringLiteral("ok"))) {
            answer.insert(QStringLiteral("ok"), true);
        }
        if (!answer.contains(QStringLiteral("command"))) {
            answer.insert(QStringLiteral("command"), commandName);
        }
        return {0, answer};
    } catch (const HelperError& error) {
        return failure(commandName, error.message());
    } catch (const SqliteError& error) {
        return failure(commandName, QStringLiteral("Library database error: %1").arg(error.message()));
    } catch (const std::bad_alloc&) {
        return failure(commandName, QStringLiteral("Out of memory."));
    } catch (const std::exception& error) {
        return failure(commandName, QString::fromUtf8(error.what()));
    } catch (...) {
        return failure(commandName, QStringLiteral("Unexpected failure."));
    }
}

} // namespace brimwell::helper
