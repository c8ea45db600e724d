/*
 * Runs the helper program for tests, either to its end with the output collected and parsed, or
 * started and handed to the caller still running. Both ways resolve the same program path and give
 * the child the null device as standard input, so a read there ends at once instead of hanging the
 * test.
 */
#include "HelperProcess.h"

#include "platform/ApplicationBundle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>

#include <gtest/gtest.h>

namespace brimwell::test {

QString helperProgramPath()
{
    return ApplicationBundle::helperPath(QStringLiteral("BrimwellCoreHelper"));
}

HelperRun runHelper(const QStringList& arguments)
{
    HelperRun run;
    QProcess process;
    process.setProgram(helperProgramPath());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Five minutes. A helper that cannot be started also ends up here, and the caller then sees
    // the defaults: exit code -1 and no output.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so -1 stands in for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(run.standardOutput, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        run.answer = document.object();
        run.answerIsOneObject = true;
    }
    return run;
}

QStringList strings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

std::unique_ptr<QProcess> startHelper(const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(helperProgramPath());
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    EXPECT_TRUE(process->waitForStarted());
    return process;
}

QString libraryDatabasePath(const QString& root)
{
    return root + QStringLiteral("/.brimwell/brimwell.db");
}

} // namespace brimwell::test
