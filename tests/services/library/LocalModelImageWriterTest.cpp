/*
 * Checks how LocalModelImageWriter replaces a model's thumbnail and gallery in the SQLite library,
 * and that a failed write changes nothing. The tests fill a LibraryFixture, call the writer, then
 * read the tables back through imageRows and modelRow, which open a connection of their own and so
 * see only what was committed. Lock behaviour is tested with a second connection that keeps a
 * write transaction open until release() commits it. The last test covers the asynchronous entry
 * point, whose errors must reach the waiting caller.
 */
#include "support/LibraryFixture.h"

#include "services/library/LocalLibraryReader.h"
#include "services/library/LocalModelImageWriter.h"
#include "support/TestEnvironment.h"
#include "support/TaskWait.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <thread>

using namespace brimwell;
using namespace std::chrono_literals;
using brimwell::test::LibraryFixture;

namespace {

struct ImageRow {
    QString id;
    QString modelId;
    QString image;
    qint64 sortOrder;
    std::optional<QString> caption;
    bool operator==(const ImageRow&) const = default;
};

// An unknown model gives an empty list. The order by SortOrder is what lets tests compare whole
// lists.
QList<ImageRow> imageRows(const LibraryFixture& library, const QString& modelId)
{
    auto db = library.open();
    auto statement = db.prepare("SELECT Id, ModelId, ImageBase64, SortOrder, Caption FROM ModelImages WHERE ModelId = ?1 ORDER BY SortOrder;");
    statement.bind(1, modelId);
    QList<ImageRow> rows;
    while (statement.step()) {
        rows.push_back({statement.columnText(0), statement.columnText(1), statement.columnText(2), statement.columnInt64(3),
                        statement.columnOptionalText(4)});
    }
    return rows;
}

// Optional fields keep a NULL column apart from an empty text, so a cleared thumbnail can be told
// from a blank one.
struct ModelRow {
    std::optional<QString> thumbnail;
    std::optional<QString> modified;
    std::optional<QString> indexed;
};

ModelRow modelRow(const LibraryFixture& library, const QString& id)
{
    auto db = library.open();
    auto statement = db.prepare("SELECT ThumbnailImageBase64, ModifiedUtc, IndexedUtc FROM Models WHERE Id = ?1;");
    statement.bind(1, id);
    // Without the throw, a missing model would look like one whose three columns are NULL, and a
    // check for a cleared thumbnail would pass.
    if (!statement.step()) {
        throw std::runtime_error("no row");
    }
    return {statement.columnOptionalText(0), statement.columnOptionalText(1), statement.columnOptionalText(2)};
}

// Takes the library's root folder; the writer itself finds .brimwell/brimwell.db below it.
LocalModelImageWriter writerFor(const LibraryFixture& library)
{
    return LocalModelImageWriter{QUrl::fromLocalFile(library.root())};
}

} // namespace

TEST(LocalModelImageWriter, ReplacesTheThumbnailAndGalleryAndStampsTheTimes)
{
    LibraryFixture library;
    library.addModel("m", {{"ThumbnailImageBase64", "'old'"}, {"IndexedUtc", "'2020-01-01T00:00:00Z'"}});
    // The id "m:old" differs from every id the writer hands out here, so its row goes away only if
    // old images are deleted by model and not just overwritten by id.
    library.addImage("m:old", "m", "old-image", 0, QString("Old"));
    library.addImage("n:0", "n", "neighbour", 0);

    // One second back, because stamps are stored in whole seconds: a write at 5.7 s is stored as 5
    // s, which would lie before an unadjusted start time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // Blank images are dropped before numbering, so "second" becomes m:extra:1 and not m:extra:2.
    // The thumbnail is trimmed, while a gallery image keeps its spaces.
    writerFor(library).writeImages("m", QString("  thumb \n"), {" first ", "  \n ", "second"});

    EXPECT_EQ(imageRows(library, "m"), (QList<ImageRow>{
                                           {"m:extra:0", "m", " first ", 0, std::nullopt},
                                           {"m:extra:1", "m", "second", 1, std::nullopt},
                                       }));
    EXPECT_EQ(imageRows(library, "n").size(), 1) << "other models keep their images";
    const ModelRow row = modelRow(library, "m");
    EXPECT_EQ(row.thumbnail, QString("thumb"));
    ASSERT_TRUE(row.modified.has_value());
    // Both columns must carry the same stamp, which also shows that the seeded IndexedUtc was
    // replaced.
    EXPECT_EQ(row.modified, row.indexed);
    EXPECT_TRUE(row.modified->endsWith('Z'));
    EXPECT_FALSE(row.modified->contains('.')) << "whole seconds";

    // Reading through LocalLibraryReader shows that the stored text is a time the library's own
    // reader can parse.
    const LibrarySnapshot snapshot = LocalLibraryReader{QUrl::fromLocalFile(library.root())}.readSnapshot();
    ASSERT_EQ(snapshot.models.size(), 1);
    EXPECT_GE(snapshot.models.first().indexedAt, before);
    EXPECT_LE(snapshot.models.first().indexedAt, QDateTime::currentDateTimeUtc());
}

TEST(LocalModelImageWriter, ClearsABlankThumbnailAndAnEmptyGallery)
{
    // A thumbnail of white space and no thumbnail at all must both end as NULL. The library is
    // rebuilt for each, so the second round starts from 'old' again.
    for (const std::optional<QString>& thumbnail : {std::optional<QString>(" \n\t "), std::optional<QString>()}) {
        LibraryFixture library;
        library.addModel("m", {{"ThumbnailImageBase64", "'old'"}});
        library.addImage("m:0", "m", "a", 0);
        library.addImage("m:1", "m", "b", 1);
        writerFor(library).writeImages("m", thumbnail, {});
        EXPECT_FALSE(modelRow(library, "m").thumbnail.has_value());
        EXPECT_TRUE(imageRows(library, "m").isEmpty());
    }
}

TEST(LocalModelImageWriter, StoresImagesOfAnUnknownModelWithoutError)
{
    LibraryFixture library;
    // No Models row exists for "ghost", so there is no thumbnail to update, yet the image is still
    // stored. modelRow would throw here, so only the images are read.
    writerFor(library).writeImages("ghost", QString("t"), {"x"});
    EXPECT_EQ(imageRows(library, "ghost").size(), 1);
}

TEST(LocalModelImageWriter, AFailingInsertLeavesTheModelAsItWas)
{
    LibraryFixture library;
    library.addModel("m", {{"ThumbnailImageBase64", "'old'"}, {"ModifiedUtc", "'2020-01-01T00:00:00Z'"}});
    library.addImage("m:0", "m", "kept", 0);
    // Another model owns the id the second new image would get.
    library.addImage("m:extra:1", "other", "taken", 0);

    try {
        // "one" can take m:extra:0, but "two" collides on m:extra:1. The error thus comes in the
        // middle of the replacement, and the checks below hold only if all steps share one
        // transaction that is rolled back.
        writerFor(library).writeImages("m", QString("new"), {"one", "two"});
        ADD_FAILURE() << "no error";
    } catch (const LocalModelImageWriterError& error) {
        EXPECT_EQ(error.kind(), LocalModelImageWriterError::Kind::queryFailed);
        // Only the start is compared, since SQLite appends the table and column to this message.
        EXPECT_TRUE(error.description().startsWith("Could not update Brimwell images: UNIQUE constraint failed"))
            << error.description().toStdString();
    }
    const ModelRow row = modelRow(library, "m");
    EXPECT_EQ(row.thumbnail, QString("old"));
    EXPECT_EQ(row.modified, QString("2020-01-01T00:00:00Z"));
    EXPECT_EQ(imageRows(library, "m").size(), 1);
    EXPECT_EQ(imageRows(library, "m").first().image, "kept");
}

TEST(LocalModelImageWriter, ReportsAMissingDatabaseWithItsPath)
{
    const QString root = test::testTempFolder() + "/NoDatabase";
    // The root folder exists, so the database file is the only thing missing.
    QDir().mkpath(root);
    try {
        LocalModelImageWriter{QUrl::fromLocalFile(root)}.writeImages("m", std::nullopt, {});
        ADD_FAILURE() << "no error";
    } catch (const LocalModelImageWriterError& error) {
        EXPECT_EQ(error.kind(), LocalModelImageWriterError::Kind::databaseNotFound);
        EXPECT_EQ(error.description(), "Could not find Brimwell database at " + root + "/.brimwell/brimwell.db");
    }
    // SQLite creates a missing file on a plain open, which would leave an empty database behind in
    // a wrong folder.
    EXPECT_FALSE(QFileInfo::exists(root + "/.brimwell/brimwell.db")) << "never created";
}

// Another connection (the Core helper) holds the write lock for a while.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const LibraryFixture& library)
        : m_db(library.open())
    {
        // IMMEDIATE takes the write lock at once, instead of at the first statement that writes.
        m_db.exec("BEGIN IMMEDIATE;");
        m_db.exec("UPDATE Models SET Title = 'helper' WHERE Id = 'm';");
    }
    void release() { m_db.exec("COMMIT;"); }

private:
    SqliteDatabase m_db;
};

TEST(LocalModelImageWriter, WaitsForAWriterThatFinishesWithinTheBusyTimeout)
{
    LibraryFixture library;
    library.addModel("m");
    WriteLockHolder helper(library);
    LocalModelImageWriter writer = writerFor(library);
    writer.busyTimeout = 5s;

    QElapsedTimer clock;
    clock.start();
    // The write runs on a pool thread because this thread must stay free to release the lock.
    // Called directly, it would wait out the whole timeout and fail.
    auto write = QtConcurrent::run([writer] { writer.writeImages("m", QString("t"), {"a"}); });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(write.isFinished()) << "the save waits for the lock";
    helper.release();
    write.waitForFinished(); // rethrows a failure
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(modelRow(library, "m").thumbnail, QString("t"));
}

TEST(LocalModelImageWriter, FailsWhenTheLockIsHeldPastTheBusyTimeout)
{
    LibraryFixture library;
    library.addModel("m", {{"ThumbnailImageBase64", "'old'"}});
    WriteLockHolder helper(library);
    LocalModelImageWriter writer = writerFor(library);
    writer.busyTimeout = 200ms;

    QElapsedTimer clock;
    clock.start();
    try {
        writer.writeImages("m", QString("t"), {"a"});
        ADD_FAILURE() << "no error";
    } catch (const LocalModelImageWriterError& error) {
        EXPECT_EQ(error.description(), "Could not update Brimwell images: database is locked");
    }
    // Set a little under the 200 ms timeout to allow for timer slack; a writer that gave up at
    // once would stay far below it.
    EXPECT_GE(clock.elapsed(), 150);
    // The helper changes only the title, so its commit cannot disturb the thumbnail and gallery
    // checks that follow.
    helper.release();
    EXPECT_EQ(modelRow(library, "m").thumbnail, QString("old"));
    EXPECT_TRUE(imageRows(library, "m").isEmpty());
}

TEST(LocalModelImageWriter, ReplacesImagesOffTheCallingThreadAndPassesErrorsThrough)
{
    LibraryFixture library;
    library.addModel("m");
    const LocalModelImageWriter writer = writerFor(library);
    test::waitForTask(writer.replaceImages("m", QString("t"), {"a", "b"}));
    EXPECT_EQ(imageRows(library, "m").size(), 2);

    // This folder is not created, so the write fails, and the exception has to travel through the
    // task to the waiting thread.
    const LocalModelImageWriter nowhere{QUrl::fromLocalFile(test::testTempFolder() + "/nowhere")};
    EXPECT_THROW(test::waitForTask(nowhere.replaceImages("m", std::nullopt, {})), LocalModelImageWriterError);
}
