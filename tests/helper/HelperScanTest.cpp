// Runs the real helper's scan commands on fixture libraries and checks the
// database they leave behind.

#include "HelperFixtures.h"
#include "HelperProcess.h"

#include "platform/Sqlite.h"
#include "services/library/LocalLibraryReader.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using brimwell::SqliteDatabase;
using brimwell::SqliteStatement;
using namespace brimwell::test;

namespace {

// The models as the application reads them, by library-relative path.
QMap<QString, brimwell::ModelItem> readModels(const QString& root, const std::optional<QString>& databasePath = std::nullopt)
{
    brimwell::LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(root);
    // Left unset, the reader works out the database from the library root. Indexes made by
    // scan-external lie outside the watched folder, so those tests name the file.
    if (databasePath) {
        reader.databaseURL = QUrl::fromLocalFile(*databasePath);
    }
    // QMap sorts its keys by UTF-16 unit, capitals before small letters. The expected key lists in
    // the tests are written in that order, as in "New/added.3mf" before "keep.stl".
    QMap<QString, brimwell::ModelItem> models;
    for (const brimwell::ModelItem& model : reader.readSnapshot().models) {
        models.insert(model.relativePath, model);
    }
    return models;
}

// A column as stored, for what the application does not read back.
QString storedText(const QString& databasePath, const QString& relativePath, const char* column)
{
    SqliteDatabase db = SqliteDatabase::openReadOnly(databasePath);
    // SQL cannot bind a column name, so it is pasted into the text, while the path is bound. A
    // path without a row gives a null text, which equals "" in a comparison: a check for an empty
    // column needs a separate check that the row exists.
    SqliteStatement statement = db.prepare(QStringLiteral("SELECT %1 FROM Models WHERE RelativePath = ?;").arg(column).toStdString());
    statement.bind(1, relativePath);
    return statement.step() ? statement.columnText(0) : QString();
}

// An OBJ cube with a comment that makes it 1 KiB or more: from that size a
// file's content alone may tie it to the model of a file gone under another
// name (smaller contents are shared by unrelated files).
QByteArray objCubeOfOneKiB(float size)
{
    // A line starting with # is a comment in OBJ, so the padding changes the size and the hash but
    // not the shape.
    return objCube(size) + "# " + QByteArray(1024, 'c') + "\n";
}

void execute(const QString& databasePath, const char* sql)
{
    // The connection object lives for this one call, so the test does not hold it while the next
    // helper process writes. The text may contain several statements.
    SqliteDatabase db = SqliteDatabase::openReadWrite(databasePath, false);
    db.exec(sql);
}

QString sha256(const QByteArray& bytes)
{
    // Lowercase hex, the form in which the tests compare it with contentHash.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString makeLibrary()
{
    // The scan refuses a root that does not exist, so the folder is made here and does not depend
    // on a file being written first.
    const QString root = testTempFolder() + "/Library";
    QDir().mkpath(root);
    return root;
}

HelperRun scan(const QString& root, const QStringList& extra = {})
{
    HelperRun run = runHelper(QStringList{"library", "scan", "--library-root", root} + extra);
    // EXPECT and not ASSERT, because a fatal gtest check needs a function that returns void. After
    // a failed scan the caller's own checks still run on the answer it got.
    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(run.answer.value("ok").toBool()) << run.standardOutput.toStdString();
    return run;
}

qint64 answerInt(const HelperRun& run, const char* key)
{
    // A key that is absent or not a whole number gives -1, so it cannot pass for a count of 0.
    return run.answer.value(key).toInteger(-1);
}

struct timespec modificationTime(const QString& path)
{
    // Zeroed first, so a path that stat cannot read gives time zero. The nanoseconds are kept,
    // since the test of unchanged files has to put back exactly the same stamp.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mtim;
}

void setModificationTime(const QString& path, const struct timespec& time)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    const struct timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

// One scan over a file of each accepted kind, mixed with entries that must be left out. The same
// expected rows are then checked through the application's reader, in the raw columns and in the
// counts of the answer.
TEST(HelperScan, IndexesModelFilesAndArchivesAndSkipsTheRest)
{
    const QString root = makeLibrary();
    const QByteArray benchy = asciiStlTetrahedron("benchy");
    writeFile(root + "/Benchy.stl", benchy);
    writeFile(root + "/Parts/Copy of Benchy.stl", benchy);
    // The capital extension checks that types are recognised whatever their case; room.DAE below
    // does the same for a scene format.
    writeFile(root + "/Parts/Bracket.STL", binaryStlTetrahedron());
    writeFile(root + "/Parts/Deep/cube.obj", objCube());
    writeFile(root + "/Parts/Deep/box.3mf", threeMfCube());
    writeFile(root + "/Parts/print.gcode", "G28\nG1 X10\n");
    writeFile(root + "/Parts/shape.step", "ISO-10303-21;\n");
    // The content is no gzip stream, yet the file is expected in the index: its row needs the name
    // and the hash, not a readable archive.
    writeFile(root + "/Archives/pack.tar.gz", "not really gzip");
    writeFile(root + "/Archives/kit.zip", zipArchive({{"a.stl", benchy}}));
    // The scene formats the application previews.
    writeFile(root + "/Scenes/chair.ply", "ply\nformat ascii 1.0\nend_header\n");
    writeFile(root + "/Scenes/lamp.glb", "glTF");
    writeFile(root + "/Scenes/lamp.gltf", "{}");
    writeFile(root + "/Scenes/room.DAE", "<COLLADA/>");
    writeFile(root + "/Scenes/rig.fbx", "Kaydara FBX Binary");
    // A material library belongs to a model but is none itself, so it must not appear among the
    // keys.
    writeFile(root + "/Scenes/lamp.mtl", "newmtl a\n");
    // Not indexed: other types, hidden entries, the helper's own folder, excluded folders, links.
    writeFile(root + "/notes.txt", "hello");
    // The skipped STL and OBJ files hold proper models, so their place, name or link is the one
    // thing that can keep them out.
    writeFile(root + "/.hidden/secret.stl", benchy);
    writeFile(root + "/Parts/.trash.stl", benchy);
    writeFile(root + "/Old/Older/old.stl", benchy);
    writeFile(root + "/Hidden By Rule/x.obj", objCube());
    writeFile(testTempFolder() + "/outside.stl", benchy);
    ASSERT_TRUE(QFile::link(testTempFolder() + "/outside.stl", root + "/link.stl"));
    // The link points to the folder that contains the library. A scan that followed it would come
    // back to Library and its link again, without an end.
    ASSERT_TRUE(QFile::link(testTempFolder(), root + "/LinkedFolder"));

    // The rules are spelled unlike the folders on disk: small letters, a trailing slash,
    // backslashes on both sides. "old/" must still match Old and take the nested Old/Older with
    // it.
    const HelperRun run = scan(root, {"--exclude-folder", "old/", "--exclude-folder", "\\hidden by rule\\", "--no-thumbnails"});

    const QMap<QString, brimwell::ModelItem> models = readModels(root);
    EXPECT_EQ(models.keys(), (QStringList{"Archives/kit.zip", "Archives/pack.tar.gz", "Benchy.stl", "Parts/Bracket.STL",
                                          "Parts/Copy of Benchy.stl", "Parts/Deep/box.3mf", "Parts/Deep/cube.obj",
                                          "Parts/print.gcode", "Parts/shape.step", "Scenes/chair.ply", "Scenes/lamp.glb",
                                          "Scenes/lamp.gltf", "Scenes/rig.fbx", "Scenes/room.DAE"}));

    struct Expected {
        const char* path;
        const char* title;
        const char* folder;
        const char* fileType;
        bool isPackage;
    };
    // Title and type split the name at the extension, and tar.gz counts as one: "pack.tar.gz"
    // gives the title "pack" and the type "TAR.GZ". A 3MF is a zip inside but is a model here, so
    // its isPackage stays false.
    const Expected expected[] = {
        {"Benchy.stl", "Benchy", "", "STL", false},
        {"Parts/Bracket.STL", "Bracket", "Parts", "STL", false},
        {"Parts/Deep/box.3mf", "box", "Parts/Deep", "3MF", false},
        {"Parts/print.gcode", "print", "Parts", "GCODE", false},
        {"Parts/shape.step", "shape", "Parts", "STEP", false},
        {"Archives/pack.tar.gz", "pack", "Archives", "TAR.GZ", true},
        {"Archives/kit.zip", "kit", "Archives", "ZIP", true},
        {"Scenes/chair.ply", "chair", "Scenes", "PLY", false},
        {"Scenes/lamp.glb", "lamp", "Scenes", "GLB", false},
        {"Scenes/lamp.gltf", "lamp", "Scenes", "GLTF", false},
        {"Scenes/room.DAE", "room", "Scenes", "DAE", false},
        {"Scenes/rig.fbx", "rig", "Scenes", "FBX", false},
    };
    // The reader turns the time into a QDateTime, which hides how it was written. The raw column
    // is therefore matched too: whole seconds and a closing Z.
    const QRegularExpression utcForm("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$");
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const brimwell::ModelItem model = models.value(e.path);
        EXPECT_EQ(model.title, e.title);
        EXPECT_EQ(model.folder, e.folder);
        EXPECT_EQ(model.fileName, QFileInfo(e.path).fileName());
        EXPECT_EQ(model.fileURL, QUrl::fromLocalFile(root + "/" + e.path));
        EXPECT_EQ(model.fileType, e.fileType);
        EXPECT_EQ(model.isPackage, e.isPackage);
        const QByteArray bytes = readFile(root + "/" + e.path);
        EXPECT_EQ(model.fileSizeBytes, bytes.size());
        EXPECT_EQ(model.contentHash, sha256(bytes));
        // secsTo is signed, hence abs; ten minutes of slack leave room for a slow machine.
        EXPECT_LE(std::abs(model.indexedAt.secsTo(QDateTime::currentDateTimeUtc())), 600);
        const QString indexed = storedText(libraryDatabasePath(root), e.path, "IndexedUtc");
        EXPECT_TRUE(utcForm.match(indexed).hasMatch()) << indexed.toStdString();
        EXPECT_FALSE(model.id.isEmpty());
        EXPECT_FALSE(model.hasThumbnail());
        EXPECT_EQ(model.author, "Unknown author");
        EXPECT_EQ(model.archiveReviewStatus, "None");
        EXPECT_EQ(model.storageKind, "File");
    }

    // The 14 keys listed above. The zip counts once, and the a.stl inside it is not counted.
    EXPECT_EQ(answerInt(run, "indexedCount"), 14);
    EXPECT_EQ(answerInt(run, "addedCount"), 14);
    EXPECT_EQ(answerInt(run, "deletedCount"), 0);
    EXPECT_EQ(answerInt(run, "duplicateCount"), 1); // the two Benchy copies
    EXPECT_EQ(answerInt(run, "generatedThumbnailCount"), 0);
    EXPECT_EQ(run.answer.value("command").toString(), "library scan");
    EXPECT_EQ(run.answer.value("databasePath").toString(), libraryDatabasePath(root));
    EXPECT_EQ(run.answer.value("libraryRoot").toString(), root);

    // A rollback journal: the application reads with plain read-only connections.
    SqliteDatabase db = SqliteDatabase::openReadOnly(libraryDatabasePath(root));
    // WAL mode is recorded in the database file, so a new connection reports it. Other modes are
    // not recorded, which is why the check rules out "wal" instead of expecting one particular
    // name.
    SqliteStatement mode = db.prepare("PRAGMA journal_mode;");
    ASSERT_TRUE(mode.step());
    EXPECT_NE(mode.columnText(0).toLower(), "wal");
    EXPECT_FALSE(QFile::exists(libraryDatabasePath(root) + "-wal"));
}

// Between two scans one file is added, one renamed and one deleted, while a fourth stays. Rows
// planted in between show what the second scan does with data that hangs on a model's id.
TEST(HelperScan, RescanFollowsAddedRenamedAndDeletedFiles)
{
    const QString root = makeLibrary();
    writeFile(root + "/keep.stl", asciiStlTetrahedron("keep"));
    // Padded to reach the size from which content alone can identify a renamed file.
    writeFile(root + "/Folder/rename-me.obj", objCubeOfOneKiB(3));
    writeFile(root + "/Folder/delete-me.stl", binaryStlTetrahedron(4));
    scan(root, {"--no-thumbnails"});
    const QMap<QString, brimwell::ModelItem> before = readModels(root);
    ASSERT_EQ(before.size(), 3);

    // Things the application and other commands keep for the model that will vanish.
    const QString doomed = before.value("Folder/delete-me.stl").id;
    const QString keptId = before.value("keep.stl").id;
    {
        // The connection ends with this block, before the second scan opens the same database from
        // another process.
        SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(root), false);
        // Both models get the same rows, so the check at the end can compare those of a file that
        // stayed with those of a file that vanished.
        for (const QString& id : {doomed, keptId}) {
            SqliteStatement image = db.prepare("INSERT INTO ModelImages (Id, ModelId, ImageBase64, SortOrder) VALUES (?, ?, 'aW1n', 0);");
            image.bind(1, id + ":extra:0").bind(2, id).run();
            SqliteStatement axis = db.prepare("INSERT INTO ModelPreviewSettings (ModelId, UpAxis) VALUES (?, 'Y');");
            axis.bind(1, id).run();
            SqliteStatement slicer = db.prepare("INSERT INTO SlicerResults (ModelId, SlicerName, CapturedUtc) VALUES (?, 'S', '2026-01-01T00:00:00Z');");
            slicer.bind(1, id).run();
        }
        // A title that differs from the file name was given by the user, and a scan must leave it.
        // The title of rename-me.obj still equals its file name and so may follow the rename.
        SqliteStatement title = db.prepare("UPDATE Models SET Title = 'My title' WHERE Id = ?;");
        title.bind(1, keptId).run();
    }

    writeFile(root + "/New/added.3mf", threeMfCube());
    ASSERT_TRUE(QFile::rename(root + "/Folder/rename-me.obj", root + "/Folder/renamed.obj"));
    ASSERT_TRUE(QFile::remove(root + "/Folder/delete-me.stl"));
    const HelperRun run = scan(root, {"--no-thumbnails"});

    const QMap<QString, brimwell::ModelItem> after = readModels(root);
    EXPECT_EQ(after.keys(), (QStringList{"Folder/renamed.obj", "New/added.3mf", "keep.stl"}));
    EXPECT_EQ(after.value("keep.stl").id, keptId);
    EXPECT_EQ(after.value("keep.stl").title, "My title"); // untouched
    EXPECT_EQ(after.value("Folder/renamed.obj").contentHash, before.value("Folder/rename-me.obj").contentHash);
    // The renamed file keeps its model; its title followed the name, as it was the name.
    EXPECT_EQ(after.value("Folder/renamed.obj").id, before.value("Folder/rename-me.obj").id);
    EXPECT_EQ(after.value("Folder/renamed.obj").title, "renamed");
    // The rename counts neither as added nor as deleted. That leaves added.3mf as the one addition
    // and delete-me.stl as the one deletion, with three files present.
    EXPECT_EQ(answerInt(run, "addedCount"), 1);
    EXPECT_EQ(answerInt(run, "deletedCount"), 1);
    EXPECT_EQ(answerInt(run, "indexedCount"), 3);

    // The deleted file's model is set aside with what hangs on its id, in
    // case the same content comes back; nothing of it is in the library.
    SqliteDatabase db = SqliteDatabase::openReadOnly(libraryDatabasePath(root));
    SqliteStatement vanished = db.prepare("SELECT Id FROM VanishedModels;");
    QStringList vanishedIds;
    while (vanished.step()) {
        vanishedIds << vanished.columnText(0);
    }
    EXPECT_EQ(vanishedIds, QStringList{doomed});
    for (const char* table : {"ModelImages", "ModelPreviewSettings", "SlicerResults"}) {
        SCOPED_TRACE(table);
        // In SQLite "ModelId = ?" yields 1 or 0, so sorting by it downwards puts the kept model's
        // row first, whatever the ids look like.
        SqliteStatement statement =
            db.prepare(QStringLiteral("SELECT ModelId FROM %1 ORDER BY ModelId = ? DESC;").arg(table).toStdString());
        statement.bind(1, keptId);
        QStringList owners;
        while (statement.step()) {
            owners << statement.columnText(0);
        }
        EXPECT_EQ(owners, (QStringList{keptId, doomed}));
    }
}

// The second scan has to pair rows whose file is gone with files that are new. The cases range
// from a renamed folder, where the file names still help, to two equal files under new names,
// where nothing does.
TEST(HelperScan, FilesMovedOutsideTheProgramKeepTheirModels)
{
    const QString root = makeLibrary();
    // x, y and z have the same bytes, so content cannot tell them apart; after the folder is
    // renamed, their unchanged file names still can.
    const QByteArray same = asciiStlTetrahedron("same");
    writeFile(root + "/Shelf/x.stl", same);
    writeFile(root + "/Shelf/y.stl", same);
    writeFile(root + "/Shelf/z.stl", same);
    writeFile(root + "/Shelf/cube.obj", objCubeOfOneKiB(2));
    writeFile(root + "/Bin/a.stl", asciiStlTetrahedron("pair"));
    writeFile(root + "/Bin/b.stl", asciiStlTetrahedron("pair"));
    writeFile(root + "/Kits/kit.zip", zipArchive({{"part.stl", asciiStlTetrahedron("part")}}));
    scan(root, {"--no-thumbnails"});
    const QMap<QString, brimwell::ModelItem> before = readModels(root);
    {
        // What the user gave the models, and an entry of the kept archive.
        SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(root), false);
        // Set on every row that exists now. Afterwards "Ada" marks a file that got its old row
        // back, and an empty author marks a row made anew.
        db.exec("UPDATE Models SET Author = 'Ada', Tags = 'boat', Description = '<p>d</p>', PrintedStatus = 1;");
        db.exec("UPDATE Models SET Title = 'My Cube' WHERE RelativePath = 'Shelf/cube.obj';");
        // A scan makes no rows for archive entries, so one is put in by hand. Its path is the
        // archive's path, "::" and the path inside, which means that RelativePath,
        // ArchiveRelativePath and Folder all have to change when the archive moves.
        db.exec("INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType, StorageKind, ArchiveRelativePath, "
                "ArchiveEntryPath, ContentHash) VALUES ('entry-1', 'part', 'Kits', 'part.stl', 'Kits/kit.zip::part.stl', 'STL', "
                "'ArchiveEntry', 'Kits/kit.zip', 'part.stl', 'h');");
        SqliteStatement image = db.prepare("INSERT INTO ModelImages (Id, ModelId, ImageBase64, SortOrder) VALUES ('i', ?, 'aW1n', 0);");
        image.bind(1, before.value("Shelf/y.stl").id).run();
    }

    // A folder renamed, files renamed and moved, a copy added: all by hand.
    ASSERT_TRUE(QDir().mkpath(root + "/Cupboard"));
    // Parent and folder name change in one step, so no part of the old folder path is left to
    // match.
    ASSERT_TRUE(QDir(root).rename("Shelf", "Cupboard/Shelf 2"));
    // The cube leaves the folder and gets another name as well, so its content is the one link to
    // the old row.
    ASSERT_TRUE(QFile::rename(root + "/Cupboard/Shelf 2/cube.obj", root + "/cube-renamed.obj"));
    ASSERT_TRUE(QFile::rename(root + "/Bin/a.stl", root + "/Bin/d.stl"));
    ASSERT_TRUE(QFile::rename(root + "/Bin/b.stl", root + "/Bin/c.stl"));
    writeFile(root + "/copy-of-x.stl", same); // a copy of content that is still there is a model of its own
    ASSERT_TRUE(QDir().mkpath(root + "/Moved"));
    ASSERT_TRUE(QFile::rename(root + "/Kits/kit.zip", root + "/Moved/kit.zip"));
    const HelperRun run = scan(root, {"--no-thumbnails"});

    const QMap<QString, brimwell::ModelItem> after = readModels(root);
    struct Kept {
        const char* from;
        const char* to;
        const char* title;
    };
    const Kept kept[] = {
        {"Shelf/x.stl", "Cupboard/Shelf 2/x.stl", "x"},
        {"Shelf/y.stl", "Cupboard/Shelf 2/y.stl", "y"},
        {"Shelf/z.stl", "Cupboard/Shelf 2/z.stl", "z"},
        {"Shelf/cube.obj", "cube-renamed.obj", "My Cube"},
        {"Kits/kit.zip", "Moved/kit.zip", "kit"},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.to);
        ASSERT_TRUE(after.contains(k.to));
        const brimwell::ModelItem& model = after[k.to];
        EXPECT_EQ(model.id, before.value(k.from).id);
        EXPECT_EQ(model.title, k.title);
        // QFileInfo::path() gives "." for a bare file name, whereas a model in the library root
        // has an empty folder.
        EXPECT_EQ(model.folder, QFileInfo(k.to).path() == "." ? "" : QFileInfo(k.to).path());
        EXPECT_EQ(model.author, "Ada");
        EXPECT_EQ(model.tags, QStringList{"boat"});
        EXPECT_EQ(storedText(libraryDatabasePath(root), k.to, "Description"), "<p>d</p>");
        EXPECT_EQ(storedText(libraryDatabasePath(root), k.to, "PrintedStatus"), "1");
    }
    EXPECT_EQ(storedText(libraryDatabasePath(root), "Moved/kit.zip::part.stl", "Id"), "entry-1");
    EXPECT_EQ(storedText(libraryDatabasePath(root), "Moved/kit.zip::part.stl", "ArchiveRelativePath"), "Moved/kit.zip");
    EXPECT_EQ(storedText(libraryDatabasePath(root), "Moved/kit.zip::part.stl", "Folder"), "Moved");
    EXPECT_NE(after.value("copy-of-x.stl").id, before.value("Shelf/x.stl").id);
    // Two files of the same content under new names: nothing tells which
    // model each was, so neither takes one (both are kept aside).
    for (const char* path : {"Bin/c.stl", "Bin/d.stl"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(after.contains(path));
        EXPECT_NE(after[path].id, before.value("Bin/a.stl").id);
        EXPECT_NE(after[path].id, before.value("Bin/b.stl").id);
        EXPECT_EQ(storedText(libraryDatabasePath(root), path, "Author"), "");
    }
    // Seven rows before: x, y, z, the cube, a, b and the zip. Nine after, with copy-of-x.stl and
    // entry-1; c and d stand where a and b stood.
    EXPECT_EQ(after.size(), before.size() + 2); // the copy, and the archive entry added above
    // Added are copy-of-x.stl, Bin/c.stl and Bin/d.stl; deleted are the rows of Bin/a.stl and
    // Bin/b.stl.
    EXPECT_EQ(answerInt(run, "addedCount"), 3);
    EXPECT_EQ(answerInt(run, "deletedCount"), 2);
    SqliteDatabase db = SqliteDatabase::openReadOnly(libraryDatabasePath(root));
    // The gallery image refers to the model by id. Finding y's old id here, after y kept that id
    // above, shows that the picture moved along.
    SqliteStatement owner = db.prepare("SELECT ModelId FROM ModelImages WHERE Id = 'i';");
    ASSERT_TRUE(owner.step());
    EXPECT_EQ(owner.columnText(0), before.value("Shelf/y.stl").id);
}

TEST(HelperScan, UnchangedFilesAreNotReadAgain)
{
    const QString root = makeLibrary();
    const QString path = root + "/model.stl";
    // "aaaa" and the later "bbbb" have the same length, so the two versions of the file have the
    // same size.
    writeFile(path, asciiStlTetrahedron("aaaa"));
    writeFile(root + "/other.obj", objCube());
    scan(root, {"--no-thumbnails"});
    const std::optional<QString> firstHash = readModels(root).value("model.stl").contentHash;
    const QDateTime firstIndexed = readModels(root).value("model.stl").indexedAt;

    // Same size and the same modification time: the scan must trust the
    // database and not read the (secretly different) contents.
    const struct timespec stamp = modificationTime(path);
    writeFile(path, asciiStlTetrahedron("bbbb"));
    // Writing the file gave it a new time, so the old stamp has to be set after the write.
    setModificationTime(path, stamp);
    // Comparing the whole database file byte by byte also catches a row rewritten with the same
    // values, if that changes anything on disk.
    const QByteArray databaseBefore = readFile(libraryDatabasePath(root));
    const HelperRun quiet = scan(root, {"--no-thumbnails"});
    EXPECT_EQ(readFile(libraryDatabasePath(root)), databaseBefore); // nothing was written
    EXPECT_EQ(readModels(root).value("model.stl").contentHash, firstHash);
    EXPECT_EQ(readModels(root).value("model.stl").indexedAt, firstIndexed);
    EXPECT_EQ(answerInt(quiet, "addedCount"), 0);
    EXPECT_EQ(answerInt(quiet, "deletedCount"), 0);

    // A new modification time makes it read the file again.
    struct timespec later = stamp;
    // Whole seconds, so that the change also shows on a file system that stores times coarsely.
    later.tv_sec += 5;
    setModificationTime(path, later);
    scan(root, {"--no-thumbnails"});
    EXPECT_EQ(readModels(root).value("model.stl").contentHash, sha256(asciiStlTetrahedron("bbbb")));
}

TEST(HelperScan, ARescanMatchesEveryKnownPathWhateverItsCharacters)
{
    // Names whose order differs between UTF-8 bytes (the database's) and
    // UTF-16 units (QString's), by case, and around the folder separator.
    const QStringList names = {
        "a.stl", "B.stl", "a b.stl", "a-b.stl", "a/b.stl", "ab.stl", "a!/c.stl", QString::fromUtf8("\u00e9.stl"),
        QString::fromUtf8("\uff21.stl"), QString::fromUtf8("\U0001F600.stl"), QString::fromUtf8("\uFB03.stl"),
        QString::fromUtf8("z/\u6df1.stl"), "z/Z.3mf", "zz.obj"};
    // U+FF21 is EF BC A1 in UTF-8 and sorts before U+1F600, F0 9F 98 80. In UTF-16 the second
    // starts with D83D and sorts before FF21, so the orders disagree. Likewise "a!/c.stl" precedes
    // "a/b.stl" as a whole path, though a folder walk would visit "a" before "a!".
    const QString root = makeLibrary();
    for (const QString& name : names) {
        // The name goes into the content, so no two files are equal and a path that fails to match
        // cannot be rescued by a hash.
        writeFile(root + "/" + name, asciiStlTetrahedron(name.toUtf8()));
    }
    const HelperRun first = scan(root, {"--no-thumbnails"});
    EXPECT_EQ(answerInt(first, "addedCount"), names.size());

    const QByteArray databaseBefore = readFile(libraryDatabasePath(root));
    const HelperRun unchanged = scan(root, {"--no-thumbnails"});
    EXPECT_EQ(answerInt(unchanged, "addedCount"), 0);
    EXPECT_EQ(answerInt(unchanged, "deletedCount"), 0);
    EXPECT_EQ(answerInt(unchanged, "indexedCount"), names.size());
    EXPECT_EQ(readFile(libraryDatabasePath(root)), databaseBefore);
    // A known path taken for a new one would be read again (and then find its
    // row taken), which only the progress report shows.
    EXPECT_FALSE(unchanged.standardError.contains("to read")) << unchanged.standardError.toStdString();

    // Each removed file takes exactly its own model along.
    for (const QString& gone : {QString::fromUtf8("\uff21.stl"), QStringLiteral("a-b.stl"), QString::fromUtf8("\U0001F600.stl")}) {
        ASSERT_TRUE(QFile::remove(root + "/" + gone));
        const HelperRun rescan = scan(root, {"--no-thumbnails"});
        EXPECT_EQ(answerInt(rescan, "deletedCount"), 1) << gone.toStdString();
        EXPECT_EQ(answerInt(rescan, "addedCount"), 0) << gone.toStdString();
        EXPECT_FALSE(readModels(root).contains(gone)) << gone.toStdString();
    }
    EXPECT_EQ(readModels(root).size(), names.size() - 3);
}

TEST(HelperScan, ArchiveEntryModelsStayWhileTheirArchiveDoes)
{
    const QString root = makeLibrary();
    writeFile(root + "/Kits/kit.zip", zipArchive({{"inner/a.stl", asciiStlTetrahedron()}}));
    scan(root, {"--no-thumbnails"});
    // Entry 1 names the archive in its columns and its path, entry 2 in its path alone, entry 4 in
    // its columns alone. Entry 3 points into an archive that does not exist.
    execute(libraryDatabasePath(root),
            "INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType, ArchiveRelativePath, ArchiveEntryPath, StorageKind)"
            " VALUES ('entry-1', 'a', 'Kits', 'a.stl', 'Kits/kit.zip::inner/a.stl', 'STL', 'Kits/kit.zip', 'inner/a.stl', 'ArchiveEntry');"
            "INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType)"
            " VALUES ('entry-2', 'b', 'Kits', 'b.stl', 'Kits/kit.zip::b.stl', 'STL');"
            "INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType)"
            " VALUES ('entry-3', 'c', 'Kits', 'c.stl', 'Kits/gone.zip::c.stl', 'STL');"
            "INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType, ArchiveRelativePath, ArchiveEntryPath)"
            " VALUES ('entry-4', 'd', 'Kits', 'd.stl', 'Kits/d.stl', 'STL', 'Kits/kit.zip', 'd.stl');");

    const HelperRun kept = scan(root, {"--no-thumbnails"});
    // Kits/d.stl stays although no such file is on disk, because its archive columns tie it to
    // kit.zip.
    EXPECT_EQ(readModels(root).keys(),
              (QStringList{"Kits/d.stl", "Kits/kit.zip", "Kits/kit.zip::b.stl", "Kits/kit.zip::inner/a.stl"}));
    EXPECT_EQ(answerInt(kept, "deletedCount"), 1); // the entry of the missing archive

    ASSERT_TRUE(QFile::remove(root + "/Kits/kit.zip"));
    const HelperRun gone = scan(root, {"--no-thumbnails"});
    EXPECT_TRUE(readModels(root).isEmpty());
    // The archive's own row and the entries 1, 2 and 4; entry 3 went in the scan before.
    EXPECT_EQ(answerInt(gone, "deletedCount"), 4);
}

TEST(HelperScan, MissingLibraryFolderFailsClearlyAndCreatesNothing)
{
    const QString root = testTempFolder() + "/NoSuchLibrary";
    // Called directly, as scan() would report the expected failure as an error.
    const HelperRun run = runHelper({"library", "scan", "--library-root", root});
    EXPECT_NE(run.exitCode, 0);
    // The default is true, so an answer without "ok" fails the check instead of passing as a
    // refusal.
    EXPECT_FALSE(run.answer.value("ok").toBool(true));
    EXPECT_TRUE(run.answer.value("error").toString().contains(root));
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST(HelperScanExternal, KeepsTheIndexUnderTheWatchedFolderKey)
{
    const QString watched = testTempFolder() + "/Watched Prints";
    const QString settings = testTempFolder() + "/Settings";
    writeFile(watched + "/a.stl", asciiStlTetrahedron());
    writeFile(watched + "/Sub/b.obj", objCube());

    // The key is the first ten bytes of the SHA-256 of the standardised path.
    const QByteArray digest = QCryptographicHash::hash(watched.toUtf8(), QCryptographicHash::Sha256);
    // Ten bytes make twenty hex digits. The path is hashed without a trailing slash, the form to
    // which the spellings below must come down.
    const QString key = QString::fromLatin1(digest.left(10).toHex());
    ASSERT_EQ(key.size(), 20);
    const QString database = settings + "/WatchFolders/" + key + "/brimwell.db";

    // Path spellings that standardise to the same folder use the same index.
    const QStringList spellings = {watched, watched + "/", testTempFolder() + "/./Watched Prints/Sub/.."};
    for (const QString& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        const HelperRun run = runHelper({"library", "scan-external", "--library-root", spelling, "--settings-folder", settings,
                                         "--step-quality", "High", "--thumbnail-quality", "Balanced", "--up-axis", "Z"});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer.value("databasePath").toString(), database);
        EXPECT_EQ(run.answer.value("command").toString(), "library scan-external");
        EXPECT_EQ(answerInt(run, "indexedCount"), 2);
    }
    EXPECT_EQ(readModels(watched, database).keys(), (QStringList{"Sub/b.obj", "a.stl"}));
    // Three runs must leave one key folder; a spelling hashed as it was typed would have added
    // another.
    EXPECT_EQ(QDir(settings + "/WatchFolders").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{key});
    EXPECT_FALSE(QFileInfo::exists(watched + "/.brimwell")); // the watched folder itself is left alone

    ASSERT_TRUE(QFile::remove(watched + "/a.stl"));
    // Other thumbnail options than before, yet the same index is used: the counts below need the
    // rows of the earlier runs.
    const HelperRun rescan = runHelper({"library", "scan-external", "--library-root", watched, "--settings-folder", settings,
                                        "--step-quality", "High", "--thumbnail-quality", "Fast", "--up-axis", "Y", "--no-thumbnails"});
    EXPECT_EQ(answerInt(rescan, "deletedCount"), 1);
    EXPECT_EQ(answerInt(rescan, "indexedCount"), 1);
    EXPECT_EQ(readModels(watched, database).keys(), QStringList{"Sub/b.obj"});

    // A folder renamed inside the watched folder keeps its models, as in the library.
    const QString id = readModels(watched, database).value("Sub/b.obj").id;
    ASSERT_TRUE(QDir(watched).rename("Sub", "Renamed"));
    const HelperRun renamed = runHelper({"library", "scan-external", "--library-root", watched, "--settings-folder", settings,
                                         "--no-thumbnails"});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
    // No deletion and the same id together show that the row was moved, not dropped and made
    // again.
    EXPECT_EQ(answerInt(renamed, "deletedCount"), 0);
    EXPECT_EQ(readModels(watched, database).value("Renamed/b.obj").id, id);
}
