// The application's own Core helper client driving the real helper: its
// command lines are understood and its decoder accepts every answer.

#include "HelperFixtures.h"

#include "services/corehelper/CoreHelperClient.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Awaits the task inside a coroutine, so a plain test body can hand the result to waitFor. A
// CoreHelperClientError becomes a recorded test failure and an empty optional, which the caller
// must check before reading the value. Exceptions of other types are not caught here.
template <typename T>
QCoro::Task<std::optional<T>> valueOrFailure(QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        co_return value;
    } catch (const CoreHelperClientError& error) {
        ADD_FAILURE() << "the command failed: " << error.description().toStdString();
    }
    co_return std::nullopt;
}

// The mirror of valueOrFailure: here the error's text is the wanted result, and an empty optional
// means that the command succeeded. The task's own value is dropped.
template <typename T>
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const CoreHelperClientError& error) {
        co_return error.description();
    }
    co_return std::nullopt;
}

} // namespace

TEST(HelperClientRoundTrip, ScansDecodeAndLongValuesArriveThroughFiles)
{
    const QString root = testTempFolder() + "/Library";
    writeFile(root + "/a.stl", asciiStlTetrahedron());
    writeFile(root + "/Skip/b.obj", objCube());
    // An excluded folder text longer than the client passes inline: it goes
    // by file, and the helper must still read it.
    const QString longName = "Skip/" + QString(70000, QLatin1Char('x'));
    const CoreHelperClient client;

    // The long text names something under Skip that does not exist, so it is the short "skip" that
    // keeps b.obj out. The folder is spelled Skip, so a count of 1 also shows that case is
    // ignored.
    const std::optional<CoreHelperScanResult> result =
        QCoro::waitFor(valueOrFailure(client.scanLibrary(root, true, {longName, "skip"})));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->command, "library scan-startup");
    EXPECT_EQ(result->indexedCount, 1);
    EXPECT_EQ(result->addedCount, 1);
    EXPECT_EQ(result->deletedCount, 0);
    EXPECT_EQ(result->generatedThumbnailCount, 1);
    EXPECT_EQ(result->statusText(), "Library refreshed");

    CoreHelperSettings settings;
    settings.applicationSupportFolder = testTempFolder() + "/Support";
    settings.generateThumbnailOnImport = false;
    const QString settingsFolder = settings.applicationSupportFolder + "/Settings";
    // The folder goes in with a trailing slash, while the key below is hashed from the path
    // without one. The two agree only if the slash is dropped before hashing.
    const std::optional<CoreHelperScanResult> external =
        QCoro::waitFor(valueOrFailure(client.scanExternalFolder(root + "/Skip/", settingsFolder, settings)));
    ASSERT_TRUE(external.has_value());
    // Ten bytes of the digest, written as hex, give a folder name of 20 characters.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QString(root + "/Skip").toUtf8(), QCryptographicHash::Sha256).left(10).toHex());
    EXPECT_EQ(external->databasePath, settingsFolder + "/WatchFolders/" + key + "/brimwell.db");
    EXPECT_TRUE(QFileInfo::exists(*external->databasePath));
    EXPECT_EQ(external->indexedCount, 1);
    EXPECT_EQ(external->generatedThumbnailCount, 0);
}

TEST(HelperClientRoundTrip, FailuresReachTheApplicationAsTheHelpersText)
{
    const CoreHelperClient client;
    const std::optional<QString> missing =
        QCoro::waitFor(failureOf(client.scanLibrary(testTempFolder() + "/Nowhere", false, {})));
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->contains("Library folder does not exist")) << missing->toStdString();

    // The test writes no a.zip, so the failure must name the file that was asked for.
    const std::optional<QString> noArchive =
        QCoro::waitFor(failureOf(client.inspectArchive(testTempFolder() + "/a.zip", "model-1")));
    ASSERT_TRUE(noArchive.has_value());
    EXPECT_TRUE(noArchive->contains("a.zip does not exist")) << noArchive->toStdString();
}
