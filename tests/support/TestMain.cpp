// The main of every test executable: a QApplication (real widgets under Xvfb,
// offscreen when there is no display) and a fresh temporary HOME per test.

#include <QApplication>

#include <gtest/gtest.h>

namespace brimwell::test {
void installTestHomeListener();
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    brimwell::test::installTestHomeListener();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimwell"));
    return RUN_ALL_TESTS();
}
