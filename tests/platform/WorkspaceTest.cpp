// Opening files through the desktop's own opener (xdg-open) with file-type
// handlers registered in the test's own XDG folders: the answer says whether
// an application took the file.

#include "platform/Workspace.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Registers `handler` (a shell script body; "$1" is the file) as the default
// application for plain text, in a desktop whose data folders are the test's
// own: nothing of the machine handles any other type. Gives the marker path
// that the handlers write to.
class PlainTextDesktop {
public:
    explicit PlainTextDesktop(const QByteArray& handlerBody, const QByteArray& mimeType = "text/plain")
    {
        const QString handler = testTempFolder() + "/handler.sh";
        writeFile(handler, "#!/bin/sh\n" + handlerBody);
        QFile::setPermissions(handler, QFile::permissions(handler) | QFileDevice::ExeOwner);
        writeFile(testDataHome() + "/applications/brimwell-test-handler.desktop",
                  "[Desktop Entry]\nType=Application\nName=Test Handler\nExec=" + handler.toUtf8()
                      + " %f\nMimeType=" + mimeType + ";\n");
        writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
                  "[Default Applications]\n" + mimeType + "=brimwell-test-handler.desktop\n");
        const QString systemData = testTempFolder() + "/system-data";
        QDir().mkpath(systemData);
        remember("XDG_DATA_DIRS", systemData);
        // The opener's own fallbacks (a desktop's tools, browsers) stay out.
        remember("XDG_CURRENT_DESKTOP", "X-Generic");
        remember("BROWSER", testTempFolder() + "/no-browser");
    }
    ~PlainTextDesktop()
    {
        Workspace::settleTime = m_settleTime;
        for (const auto& [name, value] : m_saved) {
            if (value) {
                qputenv(name.constData(), *value);
            } else {
                qunsetenv(name.constData());
            }
        }
    }

private:
    void remember(const QByteArray& name, const QString& value)
    {
        m_saved.append({name, qEnvironmentVariableIsSet(name.constData())
                                  ? std::optional<QByteArray>(qgetenv(name.constData()))
                                  : std::nullopt});
        qputenv(name.constData(), value.toUtf8());
    }
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
    std::chrono::milliseconds m_settleTime = Workspace::settleTime;
};

QString marker()
{
    return testTempFolder() + "/opened-by-handler";
}

// The handler writes the path it was given, whole (renamed into place).
QByteArray recordingHandler(const QByteArray& before = {})
{
    const QByteArray target = marker().toUtf8();
    return before + "printf '%s' \"$1\" > '" + target + ".part' && mv '" + target + ".part' '" + target + "'\n";
}

} // namespace

TEST(Workspace, AFileTypeWithAnApplicationOpensAndOneWithoutIsAFailure)
{
    PlainTextDesktop desktop(recordingHandler());
    // The opener's own answer decides, however slowly a busy machine runs it.
    Workspace::settleTime = std::chrono::minutes(2);
    const QString text = testTempFolder() + "/notes.txt";
    writeFile(text, "plain text\n");
    EXPECT_TRUE(waitForTask(Workspace::openFile(text)));
    ASSERT_TRUE(QTest::qWaitFor([] { return QFileInfo::exists(marker()); }, 10000)) << "the handler never ran";
    EXPECT_EQ(readFile(marker()), text.toUtf8());

    // Binary data of no known type: no application takes it.
    const QString binary = testTempFolder() + "/part.brimwelltest";
    writeFile(binary, QByteArray("\x00\x01\x02\x03\xfe\xff binary", 14));
    EXPECT_FALSE(waitForTask(Workspace::openFile(binary)));
    // A file that is not there is not opened either.
    EXPECT_FALSE(waitForTask(Workspace::openFile(testTempFolder() + "/missing.txt")));
}

TEST(Workspace, AnOpenerStillRunningAfterTheSettleTimeCountsAsOpenedAndItsApplicationKeepsRunning)
{
    // Without a desktop session the opener runs the application in its own
    // place and ends only when the application does.
    PlainTextDesktop desktop(recordingHandler("sleep 6\n"));
    Workspace::settleTime = std::chrono::seconds(1);
    const QString text = testTempFolder() + "/notes.txt";
    writeFile(text, "plain text\n");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitForTask(Workspace::openFile(text)));
    EXPECT_LT(clock.elapsed(), 5000) << "the answer waited for the application to end";
    EXPECT_FALSE(QFileInfo::exists(marker()));
    ASSERT_TRUE(QTest::qWaitFor([] { return QFileInfo::exists(marker()); }, 40000))
        << "the application was ended with the wait";
    EXPECT_EQ(readFile(marker()), text.toUtf8());
}

TEST(Workspace, ShowingAFileWithoutAFileManagerIsAFailure)
{
    // No file manager answers on the session bus in a test; the folder then
    // goes to the desktop's opener, which here knows only plain text.
    {
        PlainTextDesktop desktop(recordingHandler());
        Workspace::settleTime = std::chrono::minutes(2);
        const QString model = testTempFolder() + "/Parts/gear.stl";
        writeFile(model, "solid gear\nendsolid gear\n");
        EXPECT_FALSE(waitForTask(Workspace::revealFile(model)));
    }
    // With a folder handler, the folder that holds the file opens.
    PlainTextDesktop desktop(recordingHandler(), "inode/directory");
    Workspace::settleTime = std::chrono::minutes(2);
    const QString model = testTempFolder() + "/Shelf/bracket.stl";
    writeFile(model, "solid bracket\nendsolid bracket\n");
    EXPECT_TRUE(waitForTask(Workspace::revealFile(model)));
    ASSERT_TRUE(QTest::qWaitFor([] { return QFileInfo::exists(marker()); }, 10000)) << "the handler never ran";
    EXPECT_EQ(readFile(marker()), (testTempFolder() + "/Shelf").toUtf8());
}
