// The main of every test executable: a QApplication and a fresh temporary
// HOME per test. Tests draw offscreen unless their target asks for the real
// display (GUI tests, run under Xvfb).

#include "platform/DetachedTask.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace brimwell::test {
void installTestHomeListener();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest takes its own flags out of argv: ask it, not argv.
    // A listing starts nothing else: no application, no window system.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
#ifdef BRIMWELL_TEST_USES_DISPLAY
    const bool usesDisplay = true;
#else
    const bool usesDisplay = false;
#endif
    if (!usesDisplay
        || (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef __SANITIZE_ADDRESS__
        // Offscreen Qt still opens the X display for OpenGL when one is
        // set, and the GL drivers it loads and unloads again leave reports
        // that differ from machine to machine. A sanitized program draws
        // nothing with OpenGL.
        qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
#endif
    }
    brimwell::test::installTestHomeListener();
    // Web views and OpenGL widgets share one set of GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimwell"));
    const int status = RUN_ALL_TESTS();
    // As the application ends: the listener has ended the tests' work by
    // now; what still runs is not torn down under it.
    brimwell::endProcessIfDetachedWorkRuns(status);
    return status;
}
