// A model whose file is gone for a while (a disk unplugged, a share offline, a
// move done as copy and delete, a sync tool recreating files) keeps its
// metadata until the same content is back, for a bounded time and count.

#include "HelperFixtures.h"
#include "LibraryTestFixture.h"

#include "platform/Sqlite.h"
#include "support/ArchiveFixture.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using brimwell::SqliteDatabase;
using brimwell::SqliteStatement;
using namespace brimwell::test;

namespace {

// What the app keeps by model id beside the row itself.
struct LinkedRows {
    // The counts start at 0, and linkedRows sets them to -1 if a count query gives no row, so a
    // failed read cannot pass for "nothing left".
    qint64 images = 0;
    qint64 slicerResults = 0;
    QString upAxis;
};

// Looks rows up by model id alone, without a join to Models. So it can also be asked about an id
// whose model has been forgotten, which is how the tests see whether rows were left behind.
LinkedRows linkedRows(const TestLibrary& library, const QString& id)
{
    SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
    LinkedRows rows;
    SqliteStatement images = db.prepare("SELECT COUNT(*) FROM ModelImages WHERE ModelId = ?;");
    images.bind(1, id);
    // COUNT(*) gives one row even when nothing matches, so a model without pictures yields 0 and
    // not -1.
    rows.images = images.step() ? images.columnInt64(0) : -1;
    SqliteStatement results = db.prepare("SELECT COUNT(*) FROM SlicerResults WHERE ModelId = ?;");
    results.bind(1, id);
    rows.slicerResults = results.step() ? results.columnInt64(0) : -1;
    SqliteStatement axis = db.prepare("SELECT UpAxis FROM ModelPreviewSettings WHERE ModelId = ?;");
    axis.bind(1, id);
    // No settings row gives an empty string, which the tests read as "no up axis kept".
    rows.upAxis = axis.step() ? axis.columnText(0) : QString();
    return rows;
}

// Gives a model what a user gives it in the app: metadata, a picture, a
// slicer result, an up axis and a printed status.
void describe(const TestLibrary& library, const QString& id, const QString& author)
{
    // The tags, description and status are the fixed values expectDescribed compares with; only
    // the author varies, to tell models apart. An ASSERT that fails here leaves describe but not
    // the test that called it.
    ASSERT_EQ(library.run("metadata", {"--id", id, "--author", author, "--tags", "boats", "--description", "<p>Hull</p>"}).exitCode, 0);
    ASSERT_EQ(library.run("printed-status", {"--id", id, "--status", "1"}).exitCode, 0);
    SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
    // Pictures, slicer results and the up axis are written straight into the tables. Call this
    // once per model: expectDescribed wants exactly one picture and one slicer result for the id.
    SqliteStatement image = db.prepare("INSERT INTO ModelImages (Id, ModelId, ImageBase64, SortOrder) VALUES (?, ?, 'iVBOR', 0);");
    image.bind(1, id + "-image").bind(2, id).run();
    SqliteStatement result = db.prepare("INSERT INTO SlicerResults (ModelId, SlicerName, LayerCount) VALUES (?, 'Slicer', 42);");
    result.bind(1, id).run();
    SqliteStatement axis = db.prepare("INSERT INTO ModelPreviewSettings (ModelId, UpAxis) VALUES (?, 'Y');");
    axis.bind(1, id).run();
}

// Finds the model by its path, then compares the id before anything else. The linked rows hang on
// that id, so a new model with copied metadata would not pass. The title is left to the callers,
// because describe does not set one.
void expectDescribed(const TestLibrary& library, const QString& relativePath, const QString& id, const QString& author)
{
    SCOPED_TRACE(relativePath.toStdString());
    const std::optional<StoredModel> model = library.model(relativePath);
    // Stops here when there is no model at the path, since the lines below read through the
    // optional.
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->id, id);
    EXPECT_EQ(model->author, author);
    EXPECT_EQ(model->tags, "boats");
    EXPECT_EQ(model->description, "<p>Hull</p>");
    EXPECT_EQ(model->printedStatus, 1);
    const LinkedRows linked = linkedRows(library, id);
    EXPECT_EQ(linked.images, 1);
    EXPECT_EQ(linked.slicerResults, 1);
    EXPECT_EQ(linked.upAxis, "Y");
}

// An ASCII STL of several facets: large enough that its content alone may
// tie a file to a model (tiny contents are shared by unrelated files).
QByteArray meshText(const QString& name, int facets = 12)
{
    // The name goes into the first and last line, so different names give different bytes, while
    // the same name and facet count give identical files. The tests make their byte-identical
    // copies that way.
    QByteArray text = "solid " + name.toUtf8() + "\n";
    for (int i = 0; i < facets; ++i) {
        // Facet i has the corners (i,0,0), (i+1,0,0) and (i,1,0), about 116 bytes of text. The
        // default 12 facets come to some 1,400 bytes, well above the 100-byte file that the last
        // test expects not to be matched by content.
        text += "  facet normal 0 0 1\n    outer loop\n      vertex " + QByteArray::number(i) + " 0 0\n      vertex " +
            QByteArray::number(i + 1) + " 0 0\n      vertex " + QByteArray::number(i) + " 1 0\n    endloop\n  endfacet\n";
    }
    return text + "endsolid " + name.toUtf8() + "\n";
}

// Counts the whole table, not one model's rows, so a test must know about everything that has
// vanished from its library so far.
qint64 vanishedCount(const TestLibrary& library)
{
    SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
    SqliteStatement count = db.prepare("SELECT COUNT(*) FROM VanishedModels;");
    return count.step() ? count.columnInt64(0) : -1;
}

} // namespace

// Three described models vanish together and return by three routes: at the old path, under a new
// name and folder, and through an import. Each must come back with its old id.
TEST(VanishedModels, AFileBackInALaterScanOrImportGetsItsModelBack)
{
    const TestLibrary library;
    // The boat returns under another name and in another folder, so only its content can identify
    // it; that is why it is made with meshText. The raft keeps its path and the canoe its file
    // name.
    writeFile(library.path("Disk/boat.stl"), meshText("boat"));
    writeFile(library.path("Disk/Sub/raft.stl"), stlText("raft"));
    writeFile(library.path("Disk/canoe.stl"), stlText("canoe"));
    // Lies outside Disk and stays in place, so the scan that misses the folder still finds one
    // file.
    writeFile(library.path("Home/keep.stl"), stlText("keep"));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    // The ids have to be read now: once the folder is gone, the models can no longer be looked up
    // by path.
    const QString boat = library.requireModel("Disk/boat.stl").id;
    const QString raft = library.requireModel("Disk/Sub/raft.stl").id;
    const QString canoe = library.requireModel("Disk/canoe.stl").id;
    describe(library, boat, "Ada");
    describe(library, raft, "Bea");
    describe(library, canoe, "Cy");

    // The disk goes offline.
    const QString offline = testTempFolder() + "/offline";
    ASSERT_TRUE(QDir().rename(library.path("Disk"), offline));
    const HelperRun gone = library.run("scan", {"--no-thumbnails"});
    ASSERT_EQ(gone.exitCode, 0) << gone.standardOutput.toStdString();
    // Models whose metadata is kept still count as deleted in the scan's answer: boat, raft and
    // canoe make 3.
    EXPECT_EQ(gone.answer["deletedCount"].toInt(), 3);
    EXPECT_EQ(gone.answer["indexedCount"].toInt(), 1);
    EXPECT_EQ(library.models().keys(), QStringList{"Home/keep.stl"});
    EXPECT_EQ(vanishedCount(library), 3);

    // A scan in between with the disk still away changes nothing.
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);

    // Back: one where it was, one under another name and folder; the third
    // comes back through an import.
    ASSERT_TRUE(QDir().mkpath(library.path("Disk/Sub")));
    // QFile::rename does not create folders, so each target folder is made first.
    ASSERT_TRUE(QFile::rename(offline + "/Sub/raft.stl", library.path("Disk/Sub/raft.stl")));
    ASSERT_TRUE(QDir().mkpath(library.path("Moved")));
    ASSERT_TRUE(QFile::rename(offline + "/boat.stl", library.path("Moved/big boat.stl")));
    const HelperRun back = library.run("scan", {"--no-thumbnails"});
    ASSERT_EQ(back.exitCode, 0) << back.standardOutput.toStdString();
    EXPECT_EQ(back.answer["deletedCount"].toInt(), 0);
    expectDescribed(library, "Disk/Sub/raft.stl", raft, "Bea");
    expectDescribed(library, "Moved/big boat.stl", boat, "Ada");
    // The boat was given no title of its own, so the title follows the new file name.
    EXPECT_EQ(library.requireModel("Moved/big boat.stl").title, "big boat");

    // The canoe was left in the offline folder, so its model is still waiting. The import puts it
    // in a folder it was never in, so the old path cannot be what matches.
    const HelperRun imported = library.importFiles({offline + "/canoe.stl"}, "Imported");
    ASSERT_EQ(imported.exitCode, 0) << imported.standardOutput.toStdString();
    expectDescribed(library, "Imported/canoe.stl", canoe, "Cy");
    // A model that returns leaves the table, so 3 goes down to 0. The library then holds keep.stl
    // and the three returned models, with no second row for any of them.
    EXPECT_EQ(vanishedCount(library), 0);
    EXPECT_EQ(library.models().size(), 4);
}

// The two limits are tested one after the other in the same library. The second half counts on the
// first having left VanishedModels empty.
TEST(VanishedModels, KeptForABoundedTimeAndCount)
{
    const TestLibrary library;
    writeFile(library.path("old.stl"), stlText("old"));
    writeFile(library.path("recent.stl"), stlText("recent"));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const QString old = library.requireModel("old.stl").id;
    describe(library, old, "Ada");
    const QString away = testTempFolder() + "/away";
    ASSERT_TRUE(QDir().mkpath(away));
    ASSERT_TRUE(QFile::rename(library.path("old.stl"), away + "/old.stl"));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    // Must be exactly one row, because the UPDATE below has no WHERE and ages the whole table.
    ASSERT_EQ(vanishedCount(library), 1);

    // Gone for longer than a season: forgotten, with what hung on its id.
    {
        // The inner block destroys this connection before the helper works on the same database in
        // the next scan.
        SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
        SqliteStatement age = db.prepare("UPDATE VanishedModels SET VanishedUtc = ?;");
        // Written in the same form as the strftime call further down, with T and Z quoted so that
        // Qt takes them as plain letters. At 91 days the row is past the limit, while the
        // one-day-old rows below are within it.
        age.bind(1, QDateTime::currentDateTimeUtc().addDays(-91).toString("yyyy-MM-dd'T'HH:mm:ss'Z'")).run();
    }
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    EXPECT_EQ(vanishedCount(library), 0);
    // Asks by the old id: without a model to lead to them, rows left behind would stay in the
    // database unnoticed.
    const LinkedRows forgotten = linkedRows(library, old);
    EXPECT_EQ(forgotten.images, 0);
    EXPECT_EQ(forgotten.slicerResults, 0);
    EXPECT_EQ(forgotten.upAxis, "");
    ASSERT_TRUE(QFile::rename(away + "/old.stl", library.path("old.stl")));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    // Same path, same name and same bytes, yet a new model: once the kept row is gone there is
    // nothing left to match.
    EXPECT_NE(library.requireModel("old.stl").id, old);
    EXPECT_EQ(library.requireModel("old.stl").author, "");

    // A hundred thousand at most: the oldest go first.
    {
        SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
        // Fills the table exactly to its limit. printf pads i with zeros to 64 digits, so each row
        // has a hash of its own. The rows are a day old: too young to be dropped for age, but
        // older than recent.stl, which vanishes next.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                "INSERT INTO VanishedModels (Id, RelativePath, ContentHash, FileSizeBytes, VanishedUtc) "
                "SELECT 'filler-' || i, 'gone/' || i || '.stl', printf('%064d', i), i, "
                "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 day') FROM n;");
    }
    ASSERT_TRUE(QFile::rename(library.path("recent.stl"), away + "/recent.stl"));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    // 100,000 filler rows and recent.stl make 100,001, so one row has to go.
    EXPECT_EQ(vanishedCount(library), 100000);
    {
        SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
        // The total alone does not tell which row was dropped. The newest one must still be there,
        // so it was a filler that went.
        SqliteStatement newest = db.prepare("SELECT COUNT(*) FROM VanishedModels WHERE RelativePath = 'recent.stl';");
        EXPECT_TRUE(newest.step() && newest.columnInt64(0) == 1);
    }
    ASSERT_TRUE(QFile::rename(away + "/recent.stl", library.path("recent.stl")));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    // recent.stl takes its own row back out, 100,000 - 1, and no filler is touched.
    EXPECT_EQ(vanishedCount(library), 99999);
}

// Guards against a column added to Models and forgotten in VanishedModels, whose value would be
// lost while a file is away. The check goes one way only, since VanishedModels has columns of its
// own, such as VanishedUtc.
TEST(VanishedModels, TheTableKeepsEveryColumnOfAModel)
{
    const TestLibrary library;
    writeFile(library.path("a.stl"), stlText("a"));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
    const QSet<QString> vanished = db.columnNames("VanishedModels");
    for (const QString& column : db.columnNames("Models")) {
        EXPECT_TRUE(vanished.contains(column)) << column.toStdString();
    }
}

// The entries of a kept archive are models with their own ids and metadata. They have to return
// with the archive, even when it comes back under another name and in another folder.
TEST(VanishedModels, AnArchiveBackBringsTheModelsOfItsEntries)
{
    const TestLibrary library;
    const QString archive = testTempFolder() + "/Kit.zip";
    writeFile(archive, zipArchive({{"arm.stl", meshText("arm", 100)}, {"leg.stl", meshText("leg", 100)}}));
    ASSERT_EQ(library.run("import", {"--destination-folder", "Kits", "--path", archive, "--archive-mode",
                                     archive + "=KeepArchiveAndIndexModels"})
                  .exitCode,
              0);
    // Keyed by the path inside the archive, which stays the same when the archive itself is moved
    // or renamed.
    QMap<QString, QString> idsByEntry;
    for (const StoredModel& model : library.models()) {
        // The archive has a row too, with an empty entry path; it is passed over here.
        if (!model.archiveEntryPath.isEmpty()) {
            idsByEntry.insert(model.archiveEntryPath, model.id);
            // The entry's name is part of the author, so models swapped between the two entries
            // would show.
            ASSERT_EQ(library.run("metadata", {"--id", model.id, "--author", "Ada " + model.archiveEntryPath}).exitCode, 0);
        }
    }
    // QMap gives its keys sorted, hence arm before leg. The extra parentheses keep the macro from
    // splitting its arguments at the comma inside the braces.
    ASSERT_EQ(idsByEntry.keys(), (QStringList{"arm.stl", "leg.stl"}));

    const QString away = testTempFolder() + "/away.zip";
    ASSERT_TRUE(QFile::rename(library.path("Kits/Kit.zip"), away));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    ASSERT_TRUE(library.models().isEmpty());

    ASSERT_TRUE(QDir().mkpath(library.path("Other")));
    ASSERT_TRUE(QFile::rename(away, library.path("Other/Kit 2.zip")));
    const HelperRun back = library.run("scan", {"--no-thumbnails"});
    ASSERT_EQ(back.exitCode, 0) << back.standardOutput.toStdString();
    QMap<QString, QString> returned;
    for (const StoredModel& model : library.models()) {
        if (!model.archiveEntryPath.isEmpty()) {
            returned.insert(model.archiveEntryPath, model.id);
            EXPECT_EQ(model.author, "Ada " + model.archiveEntryPath);
            // Folder and path must follow the archive's new place and not be restored as they were
            // kept.
            EXPECT_EQ(model.folder, "Other");
            EXPECT_TRUE(model.relativePath.startsWith("Other/Kit 2.zip::")) << model.relativePath.toStdString();
        }
    }
    // Comparing whole maps covers both a missing entry and one that came back with another id.
    EXPECT_EQ(returned, idsByEntry);
    EXPECT_EQ(vanishedCount(library), 0);

    // A second scan finds them all where their rows say.
    const HelperRun again = library.run("scan", {"--no-thumbnails"});
    // A row restored with the old path would be found missing by this scan and counted as deleted.
    // The 3 models are the archive and its two entries.
    EXPECT_EQ(again.answer["deletedCount"].toInt(), 0);
    EXPECT_EQ(library.models().size(), 3);
}

// The copies are indexed while the originals are still there, so they are models in their own
// right. When the originals vanish, equal content must not move metadata or ids over to them.
TEST(VanishedModels, ACopyInTheLibraryNeverTakesTheModelOfItsVanishedOriginal)
{
    const TestLibrary library;
    writeFile(library.path("Disk/bracket.stl"), meshText("bracket"));
    writeFile(library.path("Disk/twin.stl"), meshText("twin"));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const QString bracket = library.requireModel("Disk/bracket.stl").id;
    describe(library, bracket, "Ada");
    // Title and summary are outside what expectDescribed compares, so they are set here and
    // checked separately once the disk is back.
    ASSERT_EQ(library.run("metadata", {"--id", bracket, "--title", "My bracket v3", "--summary", "PETG, 0.2mm"}).exitCode, 0);
    const QString twin = library.requireModel("Disk/twin.stl").id;
    describe(library, twin, "Bea");

    // Byte-identical copies indexed later: one bare, one with a tag of its own.
    writeFile(library.path("Downloads/thing-12345.stl"), meshText("bracket"));
    writeFile(library.path("Other/twin.stl"), meshText("twin"));
    const HelperRun copied = library.run("scan", {"--no-thumbnails"});
    ASSERT_EQ(copied.answer["addedCount"].toInt(), 2);
    const QString bareCopy = library.requireModel("Downloads/thing-12345.stl").id;
    const QString ownTwin = library.requireModel("Other/twin.stl").id;
    ASSERT_EQ(library.run("metadata", {"--id", ownTwin, "--tags", "spare"}).exitCode, 0);

    // The disk goes offline: the copies stay what they were.
    const QString offline = testTempFolder() + "/offline";
    ASSERT_TRUE(QDir().rename(library.path("Disk"), offline));
    const HelperRun gone = library.run("scan", {"--no-thumbnails"});
    ASSERT_EQ(gone.exitCode, 0) << gone.standardOutput.toStdString();
    EXPECT_EQ(library.models().keys(), (QStringList{"Downloads/thing-12345.stl", "Other/twin.stl"}));
    const StoredModel copy = library.requireModel("Downloads/thing-12345.stl");
    EXPECT_EQ(copy.id, bareCopy);
    // Still the title from its own file name, not "My bracket v3" from the original.
    EXPECT_EQ(copy.title, "thing-12345");
    EXPECT_EQ(copy.author, "");
    EXPECT_EQ(copy.tags, "");
    EXPECT_EQ(copy.summary, "");
    EXPECT_EQ(linkedRows(library, bareCopy).images, 0);
    EXPECT_EQ(library.requireModel("Other/twin.stl").id, ownTwin);
    EXPECT_EQ(library.requireModel("Other/twin.stl").tags, "spare");
    // Both originals are kept as vanished, although files with the same bytes are still in the
    // library.
    EXPECT_EQ(vanishedCount(library), 2);

    // The disk is back: each original has its own model again.
    ASSERT_TRUE(QDir().rename(offline, library.path("Disk")));
    // Each content now exists twice, so the content cannot say whose model it is; the originals
    // are back at their old paths.
    const HelperRun back = library.run("scan", {"--no-thumbnails"});
    ASSERT_EQ(back.exitCode, 0) << back.standardOutput.toStdString();
    expectDescribed(library, "Disk/bracket.stl", bracket, "Ada");
    EXPECT_EQ(library.requireModel("Disk/bracket.stl").title, "My bracket v3");
    EXPECT_EQ(library.requireModel("Disk/bracket.stl").summary, "PETG, 0.2mm");
    expectDescribed(library, "Disk/twin.stl", twin, "Bea");
    EXPECT_EQ(library.requireModel("Downloads/thing-12345.stl").id, bareCopy);
    EXPECT_EQ(library.requireModel("Downloads/thing-12345.stl").author, "");
    EXPECT_EQ(vanishedCount(library), 0);
    EXPECT_EQ(library.models().size(), 4);
}

// Each case runs twice in a library of its own, once with the file exchanged before a single scan
// and once with a scan in between. The outcome must be the same.
TEST(VanishedModels, ContentAloneGivesAVanishedModelOnlyToTheOneFileItCanBe)
{
    // A new file of another path and name, with the content of models whose
    // file is gone, when that content cannot tell which model (if any) it
    // was: the same rule whether the file comes in the scan that sees the
    // models go or in a later one.
    struct Case {
        const char* name;
        QList<std::pair<QString, QByteArray>> described; // indexed and given metadata
        // Paths out of `described`. The counts below rest on that: models left = described -
        // removed + 1, so two vanished models and one new file leave 1.
        QStringList removed;                             // then gone
        std::pair<QString, QByteArray> added;            // and a new file
        // When true, the new file must get the id of the first described model, so a case has to
        // list the removed model first.
        bool takesOver;                                  // ... which is the first removed model
    };
    // 84 bytes: the 80-byte header of a binary STL and a triangle count of 0. The zeros are built
    // by length, because a string literal would end at the first of them.
    const QByteArray emptyBinaryStl = QByteArray(80, ' ') + QByteArray(4, '\0');
    // 11 bytes of text padded with 89 spaces to 100.
    const QByteArray hundredBytes = QByteArray("solid note\n").leftJustified(100, ' ');
    // The first three contents are too small to identify a model, and the next two fit more than
    // one model. The last case is the counterpart: enough content, and a single model it can
    // belong to.
    const QList<Case> cases = {
        {"an empty file", {{"A/empty_placeholder.stl", QByteArray()}}, {"A/empty_placeholder.stl"}, {"C/dragon.stl", QByteArray()}, false},
        {"a header without triangles", {{"A/placeholder.stl", emptyBinaryStl}}, {"A/placeholder.stl"}, {"C/dragon.stl", emptyBinaryStl}, false},
        {"a 100-byte file", {{"A/note.stl", hundredBytes}}, {"A/note.stl"}, {"C/other.stl", hundredBytes}, false},
        {"a copy still in the library",
         {{"A/part.stl", meshText("part")}, {"B/part-spare.stl", meshText("part")}},
         {"B/part-spare.stl"},
         {"C/part-new.stl", meshText("part")},
         false},
        {"two vanished models",
         {{"A/one.stl", meshText("part", 45)}, {"B/two.stl", meshText("part", 45)}},
         {"A/one.stl", "B/two.stl"},
         {"C/three.stl", meshText("part", 45)},
         false},
        {"one model moved and renamed", {{"A/hull.stl", meshText("hull")}}, {"A/hull.stl"}, {"C/boat.stl", meshText("hull")}, true},
    };
    for (const bool oneScan : {true, false}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (oneScan ? ", in one scan" : ", in a later scan"));
            const TestLibrary library;
            // Starts from an empty root, since files or models from the round before would upset
            // the counts and could match by content. The folder itself is removed too and has to
            // be made again.
            QDir(library.root()).removeRecursively();
            QDir().mkpath(library.root());
            for (const auto& [path, bytes] : test.described) {
                writeFile(library.path(path), bytes);
            }
            ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
            QStringList ids;
            for (const auto& [path, bytes] : test.described) {
                ids.append(library.requireModel(path).id);
                // The path in the author tells which model's metadata a new file was given.
                describe(library, ids.last(), "Ada " + path);
            }
            for (const QString& path : test.removed) {
                ASSERT_TRUE(QFile::remove(library.path(path)));
            }
            if (!oneScan) {
                ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
                // Makes sure the models are already in VanishedModels, so that the next scan has
                // to find them there and not among the files it misses itself.
                ASSERT_EQ(vanishedCount(library), test.removed.size());
            }

            // Written only after the removal, so no scan sees the new file beside the one that
            // went.
            writeFile(library.path(test.added.first), test.added.second);
            const HelperRun added = library.run("scan", {"--no-thumbnails"});
            ASSERT_EQ(added.exitCode, 0) << added.standardOutput.toStdString();
            EXPECT_EQ(library.models().size(), test.described.size() - test.removed.size() + 1);
            if (test.takesOver) {
                // A file that takes over a model does not count as added.
                EXPECT_EQ(added.answer["addedCount"].toInt(), 0);
                expectDescribed(library, test.added.first, ids.first(), "Ada " + test.described.first().first);
                EXPECT_EQ(vanishedCount(library), test.removed.size() - 1);
                continue;
            }
            EXPECT_EQ(added.answer["addedCount"].toInt(), 1);
            const StoredModel model = library.requireModel(test.added.first);
            // Checks against all described ids, including that of a copy still in the library.
            EXPECT_FALSE(ids.contains(model.id));
            EXPECT_EQ(model.author, "");
            EXPECT_EQ(model.tags, "");
            EXPECT_EQ(model.printedStatus, 0);
            EXPECT_EQ(linkedRows(library, model.id).images, 0);
            // A refused match uses up nothing: the removed models all stay in the table, 2 of them
            // in the case of two vanished models.
            EXPECT_EQ(vanishedCount(library), test.removed.size());
        }
    }
}
