// A quit while metadata runs are still going: every run the program accepted
// (the save's text, its pictures, the runs queued behind it) finishes before
// the program's work ends, even when another writer holds the library's
// database for a while.

#include "app/state/AppState.h"
#include "app/state/ProgramWorkEnd.h"
#include "app/state/SessionFixtures.h"
#include "platform/DetachedTask.h"
#include "platform/UserDialogs.h"
#include "platform/Sqlite.h"
#include "services/library/LocalLibraryReader.h"
#include "support/ConsoleCapture.h"
#include "support/PictureBytes.h"
#include "support/QtPrinters.h"
#include "support/TaskWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <memory>

using namespace brimwell;
using namespace brimwell::test;

namespace {

QString pngBase64(QRgb colour)
{
    return QString::fromLatin1(pngPicture(4, 4, colour).toBase64());
}

// The names of the process's threads, as the system shows them (cut to 15
// characters).
QStringList threadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        names << QString::fromUtf8(readFile(QStringLiteral("/proc/self/task/%1/comm").arg(task))).trimmed();
    }
    return names;
}

const ModelItem* modelTitled(const QList<ModelItem>& models, const QString& title)
{
    for (const ModelItem& item : models) {
        if (item.title == title) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

// The library's database is held by another writer when the user saves a
// summary with a picture and then applies a batch author behind it, and the
// program quits at once. The end of the program's work lets all of it finish
// (the writer lets go well within the bound); what is on disk afterwards is
// read without turning the event loop again, as nothing turns it after main.
TEST(MetadataAtQuit, ASaveItsPictureAndTheRunQueuedBehindItFinishAtTheEnd)
{
    const QString library = makeDirectory("Library");
    writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
    writeFile(library + "/Parts/Cube.stl", stlModel("cube"));
    writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}});
    auto state = std::make_unique<AppState>();
    state->localConnectorOptions.port = 0;
    waitForTask(state->startLibrarySession());
    const ModelItem* listedGear = modelTitled(state->models(), "Gear");
    const ModelItem* listedCube = modelTitled(state->models(), "Cube");
    ASSERT_TRUE(listedGear && listedCube);
    const ModelItem gear = *listedGear, cube = *listedCube;
    state->editMetadata(gear);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->metadataEditor() && state->metadataEditor()->images; }, 10000));

    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library);
    // Another writer holds the database: the helper's write waits for it.
    auto writer = std::make_shared<SqliteDatabase>(SqliteDatabase::openReadWrite(reader.databaseFilePath(), false));
    // It waits its own turn first: the controller may still be reading.
    writer->setBusyTimeout(10000);
    writer->exec("BEGIN EXCLUSIVE");

    const QString picture = pngBase64(qRgb(255, 0, 0));
    MetadataEditorValues save;
    save.id = gear.id;
    save.title = gear.title;
    save.author = gear.author;
    save.folder = gear.folder;
    save.summary = "Meshes with the small pinion";
    save.imageBase64s = QStringList{picture};
    save.savesFirstImageAsStoredThumbnail = false;
    state->saveMetadata(save);
    BatchMetadataEditorValues batch;
    batch.modelIDs = {cube.id};
    batch.setAuthor = true;
    batch.author = "Ada";
    state->applyBatchMetadata(batch);
    ASSERT_TRUE(state->isSavingMetadata());

    // The writer lets go a moment after the quit began.
    std::atomic_bool released = false;
    QFuture<void> letGo = runDetached(TaskPriority::utility, [writer, &released] {
        QThread::msleep(800);
        writer->exec("COMMIT");
        released = true;
    });

    // Where the program goes once its event loop has returned.
    const bool finished = endProgramWork(*state, std::chrono::seconds(20));
    letGo.waitForFinished();
    ASSERT_TRUE(released);

    EXPECT_TRUE(finished);
    EXPECT_FALSE(state->isSavingMetadata());
    const LibrarySnapshot stored = reader.readSnapshot();
    const ModelItem* savedGear = modelTitled(stored.models, "Gear");
    const ModelItem* savedCube = modelTitled(stored.models, "Cube");
    ASSERT_TRUE(savedGear && savedCube);
    EXPECT_EQ(savedGear->summary, "Meshes with the small pinion");
    QStringList gallery;
    for (const ModelImageItem& image : reader.readImages(gear.id)) {
        gallery << image.imageBase64;
    }
    EXPECT_EQ(gallery, QStringList{picture}) << "the picture saved with the summary is lost";
    EXPECT_EQ(savedCube->author, "Ada") << "the batch run queued behind the save is lost";
}

// A save still held up when the bound passes is let go, and the log says
// which one it was; the end does not wait past its bound for it.
TEST(MetadataAtQuit, WhatCannotFinishWithinTheBoundIsNamedInTheLog)
{
    const QString library = makeDirectory("Library");
    writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
    writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}});
    auto state = std::make_unique<AppState>();
    state->localConnectorOptions.port = 0;
    waitForTask(state->startLibrarySession());
    const ModelItem* gear = modelTitled(state->models(), "Gear");
    ASSERT_TRUE(gear);
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library);
    SqliteDatabase writer = SqliteDatabase::openReadWrite(reader.databaseFilePath(), false);
    writer.setBusyTimeout(10000);
    writer.exec("BEGIN EXCLUSIVE");
    ConsoleCapture console;

    MetadataEditorValues save;
    save.id = gear->id;
    save.title = gear->title;
    save.summary = "Never written";
    state->saveMetadata(save);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(endProgramWork(*state, std::chrono::milliseconds(300)));
    EXPECT_LT(clock.elapsed(), 3000);
    // The save, and the helper command it still waits for.
    EXPECT_EQ(console.linesContaining("after the quit").join("\n").toStdString(),
              ("Brimwell app: not finished 0.3 s after the quit: metadata save model=" + gear->id +
               "\nBrimwell app: background work still running 0.3 s after the quit; ending without it")
                  .toStdString());

    // The helper goes on once the writer lets go; the test waits for it.
    writer.exec("COMMIT");
    detachedTaskPool().waitForDone();
}

// A batch update that ends with issues once the quit has begun says so in
// the log: an alert then would wait for an answer nobody can give (the
// user's input is held back) and hold the end up past its bound.
TEST(MetadataAtQuit, ABatchReportAtTheEndGoesToTheLogNotToAnAlert)
{
    struct AlertRecorder : UserDialogs {
        AlertRecorder() { UserDialogs::setCurrent(this); }
        ~AlertRecorder() override { UserDialogs::setCurrent(nullptr); }
        QStringList runOpenPanel(const OpenPanelRequest&) override { return {}; }
        int runAlert(const AlertRequest& request) override
        {
            alerts << request.message;
            return 0;
        }
        QStringList alerts;
    } dialogs;
    const QString library = makeDirectory("Library");
    writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
    writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}});
    auto state = std::make_unique<AppState>();
    state->localConnectorOptions.port = 0;
    waitForTask(state->startLibrarySession());
    const ModelItem* gear = modelTitled(state->models(), "Gear");
    ASSERT_TRUE(gear);

    // A helper that takes a moment and reports a model it could not update
    // beside the one it did.
    const QString helper = testTempFolder() + "/slow-helper";
    writeFile(helper, "#!/bin/sh\nsleep 0.3\necho '{\"ok\": true, \"updatedIds\": [\"" + gear->id.toUtf8()
                          + "\"], \"updatedCount\": 1, \"failedCount\": 1, \"failedUpdates\": [\"Cube.stl\"], "
                            "\"message\": \"Updated 1 model\"}'\n");
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    const QByteArray cliPath = qgetenv("BRIMWELL_CLI_PATH");
    qunsetenv("BRIMWELL_CLI_PATH");
    state->coreHelper().setBundleHelperPath(helper);
    ConsoleCapture console;

    BatchMetadataEditorValues batch;
    batch.modelIDs = {gear->id};
    batch.setAuthor = true;
    batch.author = "Ada";
    state->applyBatchMetadata(batch);
    const bool finished = endProgramWork(*state, std::chrono::seconds(20));
    if (!cliPath.isEmpty()) {
        qputenv("BRIMWELL_CLI_PATH", cliPath);
    }

    EXPECT_TRUE(finished);
    EXPECT_EQ(dialogs.alerts, QStringList{});
    const QStringList reported = console.linesContaining("finished with issues at the end");
    ASSERT_EQ(reported.size(), 1) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(reported.first().contains("Cube.stl")) << reported.first().toStdString();
}

// The services' own threads (the connector's listener, the library watcher,
// the remote client's HTTP loop, the diagnostic log's queue) are stopped and
// joined by the end of the program's work: none runs on while exit destroys
// the statics. The controller itself lives on, as the application's does.
TEST(MetadataAtQuit, TheServicesOwnThreadsEndWithTheProgramsWork)
{
    const QString library = makeDirectory("Library");
    writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
    writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}, {"watchLibraryFolder", true}});
    auto state = std::make_unique<AppState>();
    state->localConnectorOptions.port = 0;
    waitForTask(state->startLibrarySession());
    ASSERT_TRUE(state->localConnectorService().isListening());
    ASSERT_TRUE(state->libraryWatcher && state->libraryWatcher->isRunning());
    state->log(QStringLiteral("app"), QStringLiteral("about to quit"));

    const auto serviceThreads = [] {
        QStringList found;
        for (const QString& name : threadNames()) {
            if (name.startsWith(QLatin1String("com.brimwell")) || name == QLatin1String("remote-http")) {
                found << name;
            }
        }
        return found;
    };
    const QStringList before = serviceThreads();
    EXPECT_TRUE(before.contains("remote-http")) << before.join(", ").toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral("com.brimwell.mac.local-connector").left(15)))
        << before.join(", ").toStdString();

    EXPECT_TRUE(endProgramWork(*state, std::chrono::seconds(20)));
    // A joined thread leaves the system's list a moment after its join
    // returns; the event loop stays still meanwhile, as after main.
    QDeadlineTimer gone(2000);
    QStringList after = serviceThreads();
    while (!after.isEmpty() && !gone.hasExpired()) {
        QThread::msleep(10);
        after = serviceThreads();
    }
    EXPECT_EQ(after.join(", ").toStdString(), "") << "before the end: " << before.join(", ").toStdString();
    EXPECT_FALSE(state->localConnectorService().isListening());
}
