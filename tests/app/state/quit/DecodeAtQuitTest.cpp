// A quit while a picture the quick preview panel asked for still decodes. The
// decode runs in a picture reader of its own, which the end of the program's
// work ends at once: the quit waits for nothing, and the program returns from
// main with its status, no detached work left running under exit's teardown.

#include "app/state/AppState.h"
#include "app/state/ProgramWorkEnd.h"
#include "app/state/SessionFixtures.h"
#include "platform/DetachedTask.h"
#include "preview/QuickLookPreviewer.h"
#include "preview/QuickPreviewPanel.h"
#include "support/PictureBytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace brimwell;
using namespace brimwell::test;

// Two copies of a small SVG that takes tens of seconds to draw even at the
// panel's size, named as models: the panel previews the first, then the
// second, and the program quits while the second still decodes. Its end runs
// as main runs it, with the program's own bound, in a process of its own
// (this test program's, started again for the one test).
TEST(DecodeAtQuit, APictureStillDecodingAtTheQuitIsEndedAndTheProgramEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString downloads = makeDirectory("Downloads");
    const QStringList pictures{downloads + "/circles.amf", downloads + "/circles copy.amf"};
    for (const QString& path : pictures) {
        writeFile(path, slowSvgPicture(3000, 20000));
    }
    // Diagnostic mode: what the log says reaches the console too.
    writeSessionSettings({});

    EXPECT_EXIT(
        {
            // Exit's teardown would destroy what detached work still running
            // uses: the program reaches it only with none.
            std::atexit([] {
                if (!waitForDetachedWork(QDeadlineTimer(0))) {
                    std::fputs("exit began with detached work still running\n", stderr);
                    std::_Exit(4);
                }
                std::fputs("exit began with no detached work running\n", stderr);
            });
            AppState state;
            QuickLookPreviewer& previewer = QuickLookPreviewer::shared();
            previewer.show(pictures);
            QTest::qWait(100);
            previewer.panel()->showItem(1);
            // The second picture is well under way.
            QTest::qWait(500);
            if (QuickPreviewPanel::readsRunning() == 0 || !previewer.panel()->isLoading()) {
                std::fputs("the picture was not being read at the quit\n", stderr);
                std::exit(3);
            }
            QElapsedTimer clock;
            clock.start();
            const bool ended = endProgramWork(state);
            const qint64 took = clock.elapsed();
            if (!ended || took > 1000 || QuickPreviewPanel::readsRunning() != 0) {
                std::fprintf(stderr, "the quit took %lld ms, its work %s\n", static_cast<long long>(took),
                             ended ? "ended" : "did not end");
                std::exit(5);
            }
            // The test's folders go now: a process that ends without exit
            // would leave them behind.
            QDir(testHome() + "/..").removeRecursively();
            endProcessIfDetachedWorkRuns(0);
            // What returning from main does next.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "exit began with no detached work running");
}

// Work that cannot be stopped and outlives the quit's bound is let go: the
// log says so, and the process ends with its status without exit's teardown
// destroying what that work still uses.
TEST(DecodeAtQuit, WorkStillRunningPastTheBoundIsLeftAndTheProcessEndsWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    writeSessionSettings({});

    EXPECT_EXIT(
        {
            std::atexit([] {
                std::fputs("exit began with detached work still running\n", stderr);
                std::_Exit(4);
            });
            AppState state;
            // Stands for a decode that nothing can interrupt.
            runDetached(TaskPriority::userInitiated, [] { QThread::sleep(30); });
            QTest::qWait(50);
            const bool ended = endProgramWork(state, std::chrono::milliseconds(200));
            if (ended) {
                std::fputs("the work was said to have ended\n", stderr);
                std::exit(3);
            }
            QDir(testHome() + "/..").removeRecursively();
            endProcessIfDetachedWorkRuns(0);
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), "background work still running 0.2 s after the quit; ending without it");
}
