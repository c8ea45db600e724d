// Started as root without "--no-sandbox" among the web engine's flags, the
// program still opens web pages: the engine's sandbox refuses root, and the
// engine would end the whole process the moment a page opened.

#include "platform/WebEngineSandbox.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr char childMark[] = "BRIMWELL_TEST_WEB_PAGE_AS_ROOT";

} // namespace

TEST(WebPageAsRoot, APageOpensWhenTheFlagsLackNoSandbox)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root meets the sandbox's refusal";
    }
    if (!qEnvironmentVariableIsSet(childMark)) {
        // The engine reads its flags once a process: the page opens in a
        // fresh run of this test, started as the program is, flags cleared.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        environment.insert(QString::fromLatin1(childMark), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
        ASSERT_TRUE(child.waitForFinished(180000)) << "the run with a web page did not end";
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    ASSERT_TRUE(brimwell::letWebPagesRunAsRoot());
    QWebEngineView view;
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml(QStringLiteral("<html><body><p>Shown</p></body></html>"));
    view.resize(320, 200);
    view.show();
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(120000));
    EXPECT_TRUE(loaded.first().first().toBool());
}
