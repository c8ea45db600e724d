// Following a program beyond the process that was launched: which processes
// run the same program, and the follower over real processes.

#include "services/local/ProgramInstanceFollower.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

TEST(ProgramInstanceFollower, IdentityAndWhichProcessesRunTheProgram)
{
    // A program that runs as itself is known by its executable alone.
    const ProgramIdentity slicer = programIdentity("/opt/Slicer/bin/slicer", {"/opt/Slicer/bin/slicer", "/m/a.stl"},
                                                   "/opt/Slicer/bin/slicer");
    EXPECT_EQ(slicer, (ProgramIdentity{"/opt/Slicer/bin/slicer", {}}));
    // A launcher that replaced itself with another program: that program.
    EXPECT_EQ(programIdentity("/usr/bin/bwrap", {"bwrap", "--args", "27"}, "/usr/bin/flatpak"),
              (ProgramIdentity{"/usr/bin/bwrap", {}}));
    EXPECT_FALSE(programIdentity("", {}, "/opt/Slicer/bin/slicer").isKnown());

    const QString script = testTempFolder() + "/slicer.sh";
    writeFile(script, "#!/bin/sh\n");
    const ProgramIdentity scripted = programIdentity("/usr/bin/dash", {"/bin/sh", script, "/m/a.stl"}, script);
    EXPECT_EQ(scripted, (ProgramIdentity{"/usr/bin/dash", script}));

    const struct {
        QString executable;
        QStringList arguments;
        ProgramIdentity identity;
        bool runs;
    } cases[] = {
        {"/opt/Slicer/bin/slicer", {"/opt/Slicer/bin/slicer"}, slicer, true},
        {"/opt/Slicer/bin/slicer", {"slicer", "--single-instance"}, slicer, true},
        {"/opt/Other/bin/slicer", {"/opt/Other/bin/slicer"}, slicer, false},
        {"/opt/Slicer/bin/slicer (deleted)", {"/opt/Slicer/bin/slicer"}, slicer, false},
        // Scripts share their interpreter: the script decides.
        {"/usr/bin/dash", {"/bin/sh", script, "/m/b.stl"}, scripted, true},
        {"/usr/bin/dash", {"/bin/sh", "-e", script}, scripted, true},
        {"/usr/bin/dash", {"/bin/sh", "/usr/bin/xvfb-run", "ctest"}, scripted, false},
        {"/usr/bin/dash", {"sh"}, scripted, false},
        {"/usr/bin/bash", {"/bin/bash", script}, scripted, false},
        {"/opt/Slicer/bin/slicer", {"slicer"}, ProgramIdentity{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runsProgram(c.executable, c.arguments, c.identity), c.runs)
            << c.executable.toStdString() << " " << c.arguments.join(' ').toStdString();
    }
}

TEST(ProgramInstanceFollower, FollowsTheInstanceThatRunsTheSameProgramUntilItQuits)
{
    const QString program = testTempFolder() + "/bin/instance-program";
    QDir().mkpath(testTempFolder() + "/bin");
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    QProcess instance;
    instance.start(program, {"60"});
    ASSERT_TRUE(instance.waitForStarted());
    // Another program that happens to run as well is no instance.
    QProcess unrelated;
    unrelated.start("/bin/sleep", {"60"});
    ASSERT_TRUE(unrelated.waitForStarted());

    // Started by name or path, the launched process quits at once (it cannot
    // read its argument).
    ProgramInstanceFollower follower(LaunchedProgram::start(program, {"not-a-duration"}), program);
    EXPECT_EQ(follower.identity().executable, QFileInfo(program).canonicalFilePath());
    // Running while the launched process runs, then through the instance.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return follower.isRunning() && follower.followedProcessID() == instance.processId(); }, 5000));

    instance.kill();
    instance.waitForFinished();
    EXPECT_FALSE(follower.isRunning()) << "the unrelated program does not keep it going";
    unrelated.kill();
    unrelated.waitForFinished();
}
