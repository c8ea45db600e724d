// The application ends cleanly, with status 0, however it is asked to quit,
// also while its background work still runs: here program detection walking a
// Downloads folder that takes it a second or more.

#include "BuildInfo.h"
#include "support/TestEnvironment.h"
#include "tools/ProgramWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Folders of AppImage names, none of a known program, below `downloads`:
// every name is matched against every known program, which is what makes
// the walk long.
void fillDownloads(const QString& downloads, int folders, int namesPerFolder)
{
    for (int f = 0; f < folders; ++f) {
        const QString folder = downloads + QStringLiteral("/set %1/inner").arg(f);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int n = 0; n < namesPerFolder; ++n) {
            const QByteArray path = (folder + QStringLiteral("/Some Tool %1.AppImage").arg(n)).toUtf8();
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << path.constData();
            ::close(fd);
        }
    }
}

enum class QuitWay { shortcut, closeButton, signal };

struct Quit {
    const char* name;
    QuitWay way;
    int signal;
};

// Asked to quit in each way a moment after its window shows, while program
// detection still walks a large Downloads folder, the program always ends
// with status 0: it stops and waits for its background work before anything
// that work reads is destroyed.
TEST(ProgramQuit, EveryWayOfQuittingEndsCleanlyWhileDetectionRuns)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "the program's window needs a display (the tests run under xvfb-run)";
    }
    brimwell::test::ProgramWindow window;
    ASSERT_TRUE(window.isOpen()) << "cannot open the display " << qgetenv("DISPLAY").constData();
    fillDownloads(brimwell::test::testHome() + QStringLiteral("/Downloads"), 500, 200);

    const Quit quits[] = {
        {"Ctrl+Q", QuitWay::shortcut, 0},
        {"the window's close button", QuitWay::closeButton, 0},
        {"SIGTERM", QuitWay::signal, SIGTERM},
        {"SIGINT", QuitWay::signal, SIGINT},
        {"SIGHUP", QuitWay::signal, SIGHUP},
    };
    // Early and later moments of the walk.
    const int delaysMs[] = {200, 700, 1200};

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test program itself draws offscreen; the program under test shows its window.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const int delayMs : delaysMs) {
        for (const Quit& quit : quits) {
            SCOPED_TRACE(std::string(quit.name) + " " + std::to_string(delayMs) + " ms after the window showed");
            QProcess program;
            program.setProcessEnvironment(environment);
            program.setProcessChannelMode(QProcess::MergedChannels);
            program.start(QStringLiteral(BRIMWELL_BINARY_DIR "/" BRIMWELL_INSTALL_BINDIR "/brimwell"), {});
            ASSERT_TRUE(program.waitForStarted(10000));

            QElapsedTimer waited;
            waited.start();
            bool shown = false;
            while (!(shown = window.findShownWindowOf(program.processId())) && waited.elapsed() < 30000
                   && program.state() == QProcess::Running) {
                QThread::msleep(20);
            }
            if (!shown) {
                program.kill();
                program.waitForFinished(10000);
                FAIL() << "the window never showed: " << program.readAll().toStdString();
            }
            QThread::msleep(static_cast<unsigned long>(delayMs));

            switch (quit.way) {
            case QuitWay::shortcut:
                window.typeQuitShortcut();
                break;
            case QuitWay::closeButton:
                window.pressCloseButton();
                break;
            case QuitWay::signal:
                ::kill(static_cast<pid_t>(program.processId()), quit.signal);
                break;
            }
            if (!program.waitForFinished(20000)) {
                program.kill();
                program.waitForFinished(10000);
                ADD_FAILURE() << "the program did not end: " << program.readAll().toStdString();
                continue;
            }
            const QByteArray output = program.readAll();
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.right(4000).toStdString();
            EXPECT_EQ(program.exitCode(), 0) << output.right(4000).toStdString();
        }
    }
}

} // namespace
