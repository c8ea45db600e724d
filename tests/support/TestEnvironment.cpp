/*
 * Gives each test its own home by creating a temporary folder and pointing HOME and the XDG
 * variables at it. A GoogleTest listener replaces the folder when a test starts and deletes it
 * when the test ends. The path helpers read the environment again on each call, so they follow the
 * current test without sharing a variable with the listener. The remaining helpers read and write
 * whole files and locate the build and source trees.
 */
#include "support/TestEnvironment.h"

#include "platform/DetachedTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace brimwell::test {

namespace {

struct State {
    // Owns the current home: resetting or replacing the pointer deletes the old folder with all
    // its contents.
    std::unique_ptr<QTemporaryDir> root;
};

State& state()
{
    // Made on first use, so it does not depend on the order in which statics of different source
    // files are initialised.
    static State s;
    return s;
}

void setEnv(const char* name, const QString& value)
{
    qputenv(name, value.toUtf8());
}

} // namespace

// Makes fresh folders for each test; installed by TestMain.
class TestHomeListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { makeFreshHome(); }
    // The variables keep naming the deleted folder until the next test starts, so nothing may rely
    // on the home between tests.
    void OnTestEnd(const ::testing::TestInfo&) override { state().root.reset(); }
    // Background work a test started and did not wait for (the controller's
    // program detection, picture reads) ends before the program's statics
    // are destroyed under it, as in the application.
    void OnTestProgramEnd(const ::testing::UnitTest&) override { endDetachedWork(std::chrono::seconds(60)); }

    static void makeFreshHome()
    {
        // The new folder is created before the assignment deletes the old one, so the two never
        // share a path.
        state().root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/brimwell-test-XXXXXX"));
        if (!state().root->isValid()) {
            throw std::runtime_error("cannot create a temporary test home");
        }
        const QString home = state().root->path() + QStringLiteral("/home");
        QDir().mkpath(home + QStringLiteral("/.local/share"));
        QDir().mkpath(home + QStringLiteral("/.config"));
        QDir().mkpath(home + QStringLiteral("/.cache"));
        QDir().mkpath(home + QStringLiteral("/Documents"));
        QDir().mkpath(home + QStringLiteral("/tmp"));
        setEnv("HOME", home);
        setEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
        setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
        setEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
        setEnv("XDG_DOCUMENTS_DIR", home + QStringLiteral("/Documents"));
        const QString runtime = state().root->path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        // The XDG base directory specification requires the runtime folder to be accessible to its
        // owner alone, and Qt checks this.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setEnv("XDG_RUNTIME_DIR", runtime);
        // Keep the user's user-dirs.dirs out of the picture.
        qunsetenv("XDG_CONFIG_DIRS");
    }
};

void installTestHomeListener()
{
    // Makes a home right away, because the application object is constructed after this call and
    // before the first test starts. GoogleTest takes ownership of the appended listener.
    TestHomeListener::makeFreshHome();
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestHomeListener());
}

QString testHome()
{
    return qEnvironmentVariable("HOME");
}

QString testDataHome()
{
    return qEnvironmentVariable("XDG_DATA_HOME");
}

QString testTempFolder()
{
    return testHome() + QStringLiteral("/tmp");
}

void writeFile(const QString& path, const QByteArray& contents)
{
    // An absolute path is taken first, so a bare file name resolves to the current folder as its
    // parent.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    file.write(contents);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened gives the same empty result as an empty file.
        return {};
    }
    return file.readAll();
}

QString binaryDir()
{
    return QStringLiteral(BRIMWELL_BINARY_DIR);
}

QString sourceDir()
{
    QDir dir(QStringLiteral(BRIMWELL_BINARY_DIR));
    // The source tree is recorded in the cache; fall back to the parent of build/.
    QFile cache(dir.filePath(QStringLiteral("CMakeCache.txt")));
    if (cache.open(QIODevice::ReadOnly)) {
        while (!cache.atEnd()) {
            const QByteArray line = cache.readLine().trimmed();
            // For CMAKE_HOME_DIRECTORY:INTERNAL=/work/app this gives /work/app; cutting at the
            // first equals sign keeps any later one in the path.
            if (line.startsWith("CMAKE_HOME_DIRECTORY:INTERNAL=")) {
                return QString::fromUtf8(line.mid(line.indexOf('=') + 1));
            }
        }
    }
    dir.cdUp();
    return dir.absolutePath();
}

} // namespace brimwell::test
