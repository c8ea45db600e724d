/*
 * Starts each listed program as a child process, waits for it to end, and compares its exit and
 * its whole standard output with text put together from build macros. A program that prints one
 * extra line fails just as one with the wrong number does.
 */
#include "BuildInfo.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace {

struct Program {
    const char* name;
    const char* folder;
};

// Every program answers --version with its name, the one version of the
// project and the build number made from it, and does nothing else.
TEST(ProgramVersion, EveryProgramAnswersTheSameVersion)
{
    const Program programs[] = {
        {"brimwell", BRIMWELL_INSTALL_BINDIR},
        {"BrimwellCoreHelper", BRIMWELL_INSTALL_LIBEXECDIR},
        {"BrimwellHelperSceneReader", BRIMWELL_INSTALL_LIBEXECDIR},
        {"brimwell-extension-host", BRIMWELL_INSTALL_LIBEXECDIR},
        {"brimwell-picture-reader", BRIMWELL_INSTALL_LIBEXECDIR},
    };
    // Adjacent literals are joined while compiling, so both macros have to be string literals.
    // With version 1.2.0 and build 34 the tail is " 1.2.0 (build 34)" and a newline.
    const QString expectedTail = QStringLiteral(" " BRIMWELL_VERSION " (build " BRIMWELL_BUILD_NUMBER ")\n");
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        QProcess process;
        process.setProgram(QStringLiteral(BRIMWELL_BINARY_DIR "/") + QLatin1String(program.folder) + QLatin1Char('/')
                           + QLatin1String(program.name));
        process.setArguments({QStringLiteral("--version")});
        process.start();
        // A program that cannot start also gives false here, and the assertion ends the whole
        // test, so the programs after it are not tried.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QLatin1String(program.name) + expectedTail);
    }
}

} // namespace
