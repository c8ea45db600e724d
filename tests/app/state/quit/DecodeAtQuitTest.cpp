// A quit while pictures the quick preview panel asked for still decode. A
// decode cannot be stopped: one still running when the quit's bound passes is
// let go, and the process ends with the program's status without tearing
// down what the decode uses (the image plugins, the application, statics).

#include "app/state/AppState.h"
#include "app/state/ProgramWorkEnd.h"
#include "app/state/SessionFixtures.h"
#include "platform/DetachedTask.h"
#include "preview/QuickLookPreviewer.h"
#include "preview/QuickPreviewPanel.h"
#include "support/PictureBytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace brimwell;
using namespace brimwell::test;

// Two copies of a small SVG that is slow to draw, named as models: the panel
// previews the first, then the second, and the program quits while both
// still decode. Its end runs as main runs it, in a process of its own (this
// test program's, started again for the one test): the work is ended within
// a bound the decodes outlast, the log says so, and what returning from main
// then does (exit, which destroys the statics) follows.
TEST(DecodeAtQuit, APictureStillDecodingPastTheBoundEndsTheProcessWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString downloads = makeDirectory("Downloads");
    const QStringList pictures{downloads + "/circles.amf", downloads + "/circles copy.amf"};
    for (const QString& path : pictures) {
        writeFile(path, slowSvgPicture(3000, 4000));
    }
    // Diagnostic mode: what the log says reaches the console too.
    writeSessionSettings({});

    EXPECT_EXIT(
        {
            // Exit's teardown destroys what a decode uses, and crashes it or
            // the process, though not in every run: from its first step on,
            // detached work still running is work torn down under.
            std::atexit([] {
                if (!waitForDetachedWork(QDeadlineTimer(0))) {
                    std::fputs("exit began with detached work still running\n", stderr);
                    std::_Exit(4);
                }
            });
            AppState state;
            QuickLookPreviewer& previewer = QuickLookPreviewer::shared();
            previewer.show(pictures);
            QTest::qWait(100);
            previewer.panel()->showItem(1);
            if (!QTest::qWaitFor([] { return QuickPreviewPanel::readsRunning() == 2; }, 5000)) {
                std::fputs("the two pictures were never read at once\n", stderr);
                std::exit(3);
            }
            endProgramWork(state, std::chrono::milliseconds(200));
            // The test's folders go now: a process that ends without exit
            // leaves them behind.
            QDir(testHome() + "/..").removeRecursively();
            endProcessIfDetachedWorkRuns(0);
            // What returning from main does next.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "background work still running 0.2 s after the quit; ending without it");
}
