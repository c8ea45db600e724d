// The main of every test executable: a QApplication and a fresh temporary
// HOME per test. Tests draw offscreen unless their target asks for the real
// display (GUI tests, run under Xvfb).

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

namespace brimwell::test {
void installTestHomeListener();
}

namespace {

bool onlyListsTests(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (onlyListsTests(argc, argv)) {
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
    }
    brimwell::test::installTestHomeListener();
    // Web views and OpenGL widgets share one set of GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimwell"));
    return RUN_ALL_TESTS();
}
