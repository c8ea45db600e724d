/*
 * Starts small shell scripts as separate programs and follows them by process until they exit. The
 * scripts write what they received into a file, which is compared once the process is gone.
 * Programs that cannot be started must throw instead of returning a handle.
 */
#include "platform/LaunchedProgram.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Writes a shell script into the test folder and adds the owner's execute permission, without
// which it could not be started by its path.
QString script(const QString& name, const QByteArray& body)
{
    const QString path = testTempFolder() + "/" + name;
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(LaunchedProgram, StartsDetachedWithExactArgumentsAndFollowsTheProcessUntilItExits)
{
    const QString record = testTempFolder() + "/arguments.txt";
    // Each argument goes on a line of its own, followed by the working folder. The final second of
    // sleep keeps the process alive long enough for the isRunning check below.
    const QString program = script("record.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD\"\n"
                                                "pwd >> \"$RECORD\"\nsleep 1\n");
    // The child gets its copy of the environment when it starts, so the variable must be set
    // before and can be removed right after.
    qputenv("RECORD", record.toUtf8());
    const QString folder = testTempFolder();
    const LaunchedProgram launched =
        LaunchedProgram::start(program, {"/tmp/a b; $(id).stl", "--second"}, folder);
    qunsetenv("RECORD");
    EXPECT_GT(launched.processID(), 0);
    EXPECT_TRUE(launched.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launched.isRunning(); }, 10000));
    EXPECT_EQ(readFile(record), "/tmp/a b; $(id).stl\n--second\n" + folder.toUtf8() + "\n");
}

TEST(LaunchedProgram, AProgramThatCannotStartIsAnErrorNotASuccess)
{
    const QString notExecutable = testTempFolder() + "/plain.txt";
    writeFile(notExecutable, "text");
    for (const QString& program : {testTempFolder() + "/missing-program", notExecutable}) {
        try {
            LaunchedProgram::start(program, {"/tmp/model.stl"});
            ADD_FAILURE() << "started " << program.toStdString();
        } catch (const ProgramLaunchError& error) {
            EXPECT_TRUE(error.description().startsWith("Could not open ")) << error.description().toStdString();
        }
    }
    // A handle without a process, made by default or from ID 0, reports that nothing is running.
    EXPECT_FALSE(LaunchedProgram().isRunning());
    EXPECT_FALSE(LaunchedProgram::follow(0).isRunning());
}
