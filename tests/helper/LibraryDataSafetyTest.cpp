// The library keeps the user's data through what a real machine does to it:
// a reader while the helper writes, folders it cannot open, a second writer
// holding the lock, kills in the middle of an import, odd names, links inside
// the library and databases from other versions.

#include "HelperFixtures.h"
#include "LibraryTestFixture.h"

#include "platform/Sqlite.h"
#include "services/library/LocalLibraryReader.h"
#include "support/ArchiveFixture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using brimwell::SqliteDatabase;
using brimwell::SqliteStatement;
using namespace brimwell::test;

namespace {

// Files of the library as the user sees them (no hidden entries).
QStringList userFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        // Two tests are needed because the path is relative: the first catches a dot entry at the
        // top, as in ".brimwell/x", the second one further down, as in "Toys/.cache/x".
        if (!path.startsWith('.') && !path.contains("/.")) {
            files.append(path);
        }
    }
    // QDirIterator gives no fixed order, and the tests compare a list taken before a command with
    // one taken after it, so an unsorted list could differ with no file changed.
    files.sort();
    return files;
}

// `count` small distinct STL files in a fresh folder.
QString manyModels(const QString& name, int count)
{
    const QString folder = testTempFolder() + "/" + name;
    for (int i = 0; i < count; ++i) {
        // The folder name goes into each file's text, so two calls with different names make no
        // equal contents. The number is padded to five digits, so file 0 is "part-00000.stl", the
        // name the interrupted import test gives to the fault hook.
        writeFile(folder + QString("/part-%1.stl").arg(i, 5, 10, QChar('0')), stlText(name + QString::number(i)));
    }
    return folder;
}

// Runs the helper without the power to read past file permissions, so a
// folder without permissions is unreadable to it even when tests run as root.
HelperRun runHelperWithoutOverride(const QStringList& arguments)
{
    // An ordinary user is already held by the permission bits, so the plain run is enough and
    // setpriv is not needed.
    if (::geteuid() != 0) {
        return runHelper(arguments);
    }
    HelperRun run;
    QProcess process;
    process.setProgram("setpriv");
    // When root starts a program, Linux builds its capabilities from the inheritable and the
    // bounding set. Both must lose the two overrides; one dropped from a single set could come
    // back through the other. The "--" ends setpriv's own options, so the helper's arguments are
    // not read as more of them.
    process.setArguments(QStringList{"--inh-caps=-dac_override,-dac_read_search",
                                     "--bounding-set=-dac_override,-dac_read_search", "--", helperProgramPath()}
                         + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    process.waitForFinished(120000);
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    // Output that is not JSON gives an empty object and no error here. The callers therefore print
    // the raw output beside their checks, since every lookup in the answer would just give its
    // default.
    run.answer = QJsonDocument::fromJson(run.standardOutput).object();
    return run;
}

// Sets an environment variable for the helpers this test starts.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name)
    {
        qputenv(name, value);
    }
    // Removes the variable and does not put back an earlier value, so two of these for the same
    // name must not be nested: the inner one would end the outer one's setting too.
    ~ScopedEnvironment() { qunsetenv(m_name); }

private:
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
    // object. The callers pass string literals.
    const char* m_name;
};

} // namespace

// The reader lives in the test process and the writer in a helper process, so they meet only
// through the database file. The two halves expect different things: the scan must appear all at
// once, while the import may grow but never shrink.
TEST(LibraryDataSafety, ReaderSeesOneCommittedStateWhileTheHelperScansAndImports)
{
    const TestLibrary library;
    const QString scanned = library.root() + "/Scanned";
    // The folder is moved in from outside and not imported, so none of its files has a row until
    // the scan runs.
    QDir().rename(manyModels("scanned", 3000), scanned);

    brimwell::LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library.root());
    // Reads snapshot after snapshot until the helper ends, hands each row count to the caller's
    // check and returns how many reads were tried. A read that throws is recorded as a failure but
    // does not leave the loop, so the helper is still waited for and its exit code still checked.
    const auto readWhileRunning = [&](QProcess& helper, const std::function<void(qsizetype)>& check) {
        int reads = 0;
        while (helper.state() != QProcess::NotRunning) {
            try {
                const brimwell::LibrarySnapshot snapshot = reader.readSnapshot();
                check(snapshot.models.size());
                for (const brimwell::ModelItem& model : snapshot.models) {
                    if (model.contentHash.value_or(QString()).isEmpty()) {
                        ADD_FAILURE() << "a row without its content hash: " << model.relativePath.toStdString();
                        // One bad row is enough for a snapshot; without the break a broken read
                        // could report thousands of failures.
                        break;
                    }
                }
            } catch (const std::exception& error) {
                ADD_FAILURE() << "read failed while the helper wrote: " << error.what();
            }
            ++reads;
            // This is more than a pause of up to 5 ms between reads. No event loop runs here, so
            // QProcess learns of the helper's end only inside a wait call; without it the state
            // would stay at running and the loop would not finish.
            helper.waitForFinished(5);
        }
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardOutput().toStdString();
        return reads;
    };

    // The scan writes its 3,000 rows in one transaction, then thumbnails in batches.
    auto scan = startHelper({"library", "scan", "--library-root", library.root()});
    const int scanReads = readWhileRunning(*scan, [](qsizetype count) {
        // With all rows in one transaction a reader can see the library before it or after it, so
        // 0 and 3,000 are the only honest counts. A count of 1,700, say, would mean that half a
        // transaction was visible.
        EXPECT_TRUE(count == 0 || count == 3000) << "a torn read: " << count << " rows";
    });
    // A scan that ended before the reader got going would pass the check above without testing it.
    // More than three reads show that the two really overlapped.
    EXPECT_GT(scanReads, 3);

    // The import writes its rows in batches as the files land.
    const QString source = manyModels("imported", 1500);
    // The count starts from the scanned rows and is carried from one read to the next by
    // reference. Going from 3,000 to 3,200 passes; a later 3,100 would fail.
    qsizetype last = 3000;
    auto import = startHelper({"library", "import", "--library-root", library.root(), "--destination-folder", "Imported",
                               "--path", source});
    readWhileRunning(*import, [&last](qsizetype count) {
        EXPECT_GE(count, last) << "rows went missing between two reads";
        last = count;
    });
    // The 3,000 scanned and the 1,500 imported models together.
    EXPECT_EQ(reader.readSnapshot().models.size(), 4500);
}

TEST(LibraryDataSafety, AFolderTheScanCannotOpenKeepsItsModels)
{
    const TestLibrary library;
    writeFile(library.path("Locked/boat.stl"), stlText("boat"));
    writeFile(library.path("Open/gear.stl"), stlText("gear"));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const QString id = library.requireModel("Locked/boat.stl").id;
    // The author is stored only with the row, as nothing in the STL file gives it. If the scan
    // dropped the row and a later one added it again, the value would be lost, which the checks
    // below would notice.
    ASSERT_EQ(library.run("metadata", {"--id", id, "--author", "Ada"}).exitCode, 0);

    ASSERT_EQ(::chmod(QFile::encodeName(library.path("Locked")).constData(), 0), 0);
    // An ASSERT leaves the test at once, so the permissions are put back by a guard. Otherwise a
    // folder that nobody can enter would stay behind for the clean-up.
    const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(library.path("Locked")).constData(), 0755); });
    const HelperRun locked =
        runHelperWithoutOverride({"library", "scan", "--library-root", library.root(), "--no-thumbnails"});
    ASSERT_EQ(locked.exitCode, 0) << locked.standardOutput.toStdString() << locked.standardError.toStdString();
    // A folder that cannot be listed looks as empty as one whose files were deleted. The scan has
    // to tell the two apart and count nothing as deleted.
    EXPECT_EQ(locked.answer["deletedCount"].toInt(), 0);
    EXPECT_TRUE(locked.answer["message"].toString().contains("Locked")) << locked.standardOutput.toStdString();
    EXPECT_EQ(library.requireModel("Locked/boat.stl").author, "Ada");

    ::chmod(QFile::encodeName(library.path("Locked")).constData(), 0755);
    const HelperRun back = library.run("scan", {"--no-thumbnails"});
    // Nothing added and the same id below mean that the old row was kept throughout, not removed
    // and made anew.
    EXPECT_EQ(back.answer["addedCount"].toInt(), 0);
    EXPECT_EQ(library.requireModel("Locked/boat.stl").id, id);
    EXPECT_EQ(library.requireModel("Locked/boat.stl").author, "Ada");
}

// Four commands that move files are each run while another connection holds the write lock. Files
// and rows cannot change in one step, so a command refused by the database must leave the files,
// or put them back, where the rows still say they are.
TEST(LibraryDataSafety, AMoveRefusedByTheDatabaseLeavesTheFilesWhereTheirRowsSay)
{
    struct Case {
        const char* name;
        // A function and not a fixed list, because the model's id is known only after the import
        // inside the loop. The first string is the library command, the rest are its arguments.
        std::function<QStringList(const QString& id)> options;
        QString movedAway; // the file that must still be there
    };
    const QList<Case> cases = {
        {"metadata --folder", [](const QString& id) { return QStringList{"metadata", "--id", id, "--folder", "Elsewhere"}; },
         "Toys/boat.stl"},
        {"batch-metadata --move-folder",
         [](const QString& id) { return QStringList{"batch-metadata", "--id", id, "--move-folder", "Elsewhere"}; }, "Toys/boat.stl"},
        {"folder-move-models", [](const QString& id) { return QStringList{"folder-move-models", "--id", id, "--folder", "Elsewhere"}; },
         "Toys/boat.stl"},
        {"folder-rename", [](const QString&) { return QStringList{"folder-rename", "--folder", "Toys", "--target-folder", "Games"}; },
         "Toys/boat.stl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestLibrary library;
        writeFile(testTempFolder() + "/src/boat.stl", stlText("boat"));
        ASSERT_EQ(library.importFiles({testTempFolder() + "/src/boat.stl"}, "Toys").exitCode, 0);
        const QString id = library.requireModel("Toys/boat.stl").id;
        const QStringList before = userFiles(library.root());

        // Another writer holds the library while the command runs.
        SqliteDatabase other = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. A plain
        // BEGIN would take no lock until its first statement, and the command under test would get
        // through.
        other.exec("BEGIN IMMEDIATE;");
        // Makes the helper give up after 200 ms of waiting for the lock. The setting lasts to the
        // end of this round, but the scan below does not meet the lock, as the rollback has
        // released it by then.
        const ScopedEnvironment shortWait("BRIMWELL_HELPER_BUSY_TIMEOUT_MS", "200");
        const QStringList arguments = c.options(id);
        const HelperRun run = library.run(arguments.first(), arguments.mid(1));
        other.exec("ROLLBACK;");

        // A refusal may show as a failing exit code or as "ok": false. The default of true makes
        // an answer without "ok" count as success, so a helper that ends with 0 and says nothing
        // of the refusal fails here.
        EXPECT_FALSE(run.exitCode == 0 && run.answer.value("ok").toBool(true)) << run.standardOutput.toStdString();
        EXPECT_EQ(userFiles(library.root()), before);
        // The next scan finds every file where its row says: nothing is lost.
        const HelperRun scan = library.run("scan", {"--no-thumbnails"});
        EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0);
        // The same id shows that the row still belongs to this file; a file taken for new would
        // have come back under another one.
        EXPECT_EQ(library.requireModel(c.movedAway).id, id);
        QDir(library.root()).removeRecursively();
    }
}

TEST(LibraryDataSafety, AnImportRefusedByTheDatabaseLeavesNoFileWithoutItsRow)
{
    const TestLibrary library;
    writeFile(testTempFolder() + "/src/seed.stl", stlText("seed"));
    // The seed creates the database and the Toys folder beforehand. The refused import then meets
    // an existing library, and the list taken next holds a file that must survive.
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/seed.stl"}, "Toys").exitCode, 0);
    writeFile(testTempFolder() + "/src/boat.stl", stlText("boat"));
    const QStringList before = userFiles(library.root());
    {
        // Another writer holds the library for longer than the import waits.
        SqliteDatabase other = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
        other.exec("BEGIN IMMEDIATE;");
        const ScopedEnvironment shortWait("BRIMWELL_HELPER_BUSY_TIMEOUT_MS", "200");
        const HelperRun run = library.importFiles({testTempFolder() + "/src/boat.stl"}, "Toys");
        other.exec("ROLLBACK;");
        EXPECT_FALSE(run.exitCode == 0 && run.answer.value("ok").toBool(true)) << run.standardOutput.toStdString();
    }
    EXPECT_EQ(userFiles(library.root()), before) << "the copy went with its row";

    // Once the database is free the same import lands, under its own name.
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/boat.stl"}, "Toys").exitCode, 0);
    // Found as "boat.stl", so the refused attempt left nothing behind that could have forced
    // another name on this copy.
    EXPECT_FALSE(library.requireModel("Toys/boat.stl").id.isEmpty());
}

TEST(LibraryDataSafety, EmptyUploadValuesKeepWhatTheFolderDefaultsGave)
{
    const TestLibrary library;
    writeFile(testTempFolder() + "/src/gear.stl", stlText("gear"));
    writeFile(testTempFolder() + "/src/bolt.stl", stlText("bolt"));
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/gear.stl"}, "Parts").exitCode, 0);
    // Sets the author and tags on what Parts holds now and also saves them as the folder's
    // defaults. The bolt imported afterwards gets them from there, with no values of its own.
    ASSERT_EQ(library.run("batch-metadata", {"--folder-scope", "Parts", "--set-author", "Workshop", "--replace-tags", "spare",
                                             "--save-folder-defaults"})
                  .exitCode,
              0);
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/bolt.stl"}, "Parts").exitCode, 0);
    ASSERT_EQ(library.requireModel("Parts/bolt.stl").author, "Workshop");

    // The uploader sends every field; only the filled ones say something.
    const HelperRun run = library.run("imported-metadata",
                                      {"--relative-path", "Parts/bolt.stl", "--title", "", "--author", "", "--author-url", "",
                                       "--source-url", "https://shop.example/bolt", "--summary", "", "--description", "",
                                       "--tags", "", "--print-settings", "", "--package-info", ""});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    const StoredModel bolt = library.requireModel("Parts/bolt.stl");
    EXPECT_EQ(bolt.author, "Workshop");
    EXPECT_EQ(bolt.tags, "spare");
    // The title is the file's name without its extension, so the empty title sent by the uploader
    // did not replace it.
    EXPECT_EQ(bolt.title, "bolt");
    EXPECT_EQ(bolt.sourceUrl, "https://shop.example/bolt");

    // The editor's own empty value still clears a field.
    ASSERT_EQ(library.run("metadata", {"--id", bolt.id, "--author", ""}).exitCode, 0);
    EXPECT_EQ(library.requireModel("Parts/bolt.stl").author, "");
}

TEST(LibraryDataSafety, AKilledImportLeavesNoPartOfAFileUnderItsNameAndIsResumedWithoutCopies)
{
    const TestLibrary library;
    // One large file: whenever the kill lands, its name holds all of it or nothing.
    const QString big = testTempFolder() + "/big/large.stl";
    QByteArray block = stlText("large");
    // The whole-number division repeats the block as often as it fits into 64 MiB, so the file is
    // at most that size and ends on a complete block. The checks compare with block.size(), not
    // with 64 MiB.
    block = block.repeated((64 << 20) / block.size());
    writeFile(big, block);
    // Three moments, so that the kill can land at different stages of the copy. Each round uses
    // the same library, so it also meets whatever the one before left there.
    for (int delayMs : {20, 60, 150}) {
        auto import = startHelper({"library", "import", "--library-root", library.root(), "--path", big});
        // The kill that follows is SIGKILL, which no program can catch. The helper gets no chance
        // to tidy up, so only the order in which it writes can keep a partial file from the
        // visible name.
        QThread::msleep(delayMs);
        import->kill();
        import->waitForFinished();
        for (const QString& file : userFiles(library.root())) {
            // userFiles leaves out hidden entries, so an unfinished copy may lie in the index
            // folder; what counts here is that a visible name holds the full length.
            EXPECT_EQ(QFileInfo(library.path(file)).size(), block.size()) << "a partial file under " << file.toStdString();
        }
    }

    // Many files: killed half-way, then imported again.
    const QString source = manyModels("many", 1500);
    auto import = startHelper({"library", "import", "--library-root", library.root(), "--destination-folder", "Many",
                               "--path", source});
    QElapsedTimer waited;
    waited.start();
    // Waits for 400 of the 1,500 files to be in place, and at most a minute, so that a stuck
    // import cannot hang the test. Counting files and not time puts the kill mid-way on slow and
    // fast machines alike.
    while (QDir(library.path("Many/many")).entryList(QDir::Files).size() < 400 && waited.elapsed() < 60000) {
        QThread::msleep(5);
    }
    import->kill();
    import->waitForFinished();
    // With all 1,500 files already there the second import would have nothing to resume and the
    // test would prove nothing.
    ASSERT_LT(QDir(library.path("Many/many")).entryList(QDir::Files).size(), 1500) << "the import ended before the kill";

    const HelperRun again = library.importFiles({source}, "Many");
    ASSERT_EQ(again.exitCode, 0) << again.standardOutput.left(2000).toStdString();
    const QStringList files = QDir(library.path("Many/many")).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 1500);
    // A second run that did not recognise the files of the first would have to store them beside
    // those under a changed name such as "part-00000 (2).stl".
    EXPECT_TRUE(files.filter(" (2)").isEmpty()) << files.filter(" (2)").join(", ").toStdString();
    int rows = 0;
    for (const QString& path : library.models().keys()) {
        // Only this destination is counted: large.stl from the rounds above may have a row in the
        // same library.
        rows += path.startsWith("Many/") ? 1 : 0;
    }
    EXPECT_EQ(rows, 1500);
    // Nothing of the killed runs is left in the index folder.
    EXPECT_TRUE(QDir(library.path(".brimwell")).entryList({"import-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

TEST(LibraryDataSafety, AnImportStoppedWhileDrawingLeavesEveryModelWithItsFolderDefaultsAndReviewMark)
{
    // The user quits while the import draws its first group of pictures (the
    // fault hook raises SIGTERM as the named file is read for its picture):
    // every model in the library by then has what its folder gives and the
    // mark its archive takes; no later scan would add them.
    const TestLibrary library;
    const QString source = testTempFolder() + "/src";
    writeFile(source + "/gear.stl", stlText("gear"));
    // A first model gives the Parts folder something for the command below to act on when it saves
    // the folder's defaults.
    ASSERT_EQ(library.importFiles({source + "/gear.stl"}, "Parts").exitCode, 0);
    ASSERT_EQ(library.run("batch-metadata", {"--folder-scope", "Parts", "--set-author", "Workshop", "--save-folder-defaults"})
                  .exitCode,
              0);
    const QString folder = manyModels("Download", 70);
    writeFile(folder + "/a-upload.zip", zipArchive({{"upload.stl", stlText("upload")}}));
    writeFile(folder + "/b-single.zip", zipArchive({{"single.stl", stlText("single")}}));

    qputenv("BRIMWELL_HELPER_FAULT_ON_READ", "term:part-00000.stl");
    // A mode is given as "path=mode" and only for b-single.zip. The other archive comes in without
    // a choice, which is why the two end with different marks below.
    const HelperRun stopped = library.run("import", {"--destination-folder", "Parts", "--path", folder, "--archive-mode",
                                                     folder + "/b-single.zip=ImportArchiveAsSingleModel"});
    qunsetenv("BRIMWELL_HELPER_FAULT_ON_READ");
    // Makes sure that the run really was cut short. An import that ended normally with 0 would
    // pass the checks below without having been interrupted.
    ASSERT_EQ(stopped.exitCode, -1) << stopped.standardOutput.toStdString();

    const QMap<QString, StoredModel> models = library.models();
    QStringList withoutAuthor;
    QStringList archives;
    for (const StoredModel& model : models) {
        if (model.author != "Workshop") {
            withoutAuthor.append(model.relativePath);
        }
        if (model.fileName.endsWith(".zip")) {
            archives.append(model.fileName + ": " + model.archiveReviewStatus);
        }
    }
    // The whole import would give 73 models: the gear, 70 parts and two archives. More than 60
    // means that enough rows were written before the stop for the empty list below to mean
    // something.
    EXPECT_GT(models.size(), 60);
    EXPECT_TRUE(withoutAuthor.isEmpty()) << withoutAuthor.size() << " of " << models.size() << " without the author: "
                                         << withoutAuthor.join(", ").left(300).toStdString();
    archives.sort();
    EXPECT_EQ(archives.join(" | ").toStdString(), "a-upload.zip: NeedsReview | b-single.zip: Reviewed");
}

// Both folders look the same on disk, each with a file and a .lock. The only difference is that
// the test holds a lock on one of them, so the helper has to judge by the lock and not by the
// .lock file being there.
TEST(LibraryDataSafety, StagingFoldersOfDeadImportsAreRemovedAndLiveOnesKept)
{
    const TestLibrary library;
    writeFile(library.path(".brimwell/import-dead/leftover"), "half a file");
    writeFile(library.path(".brimwell/import-dead/.lock"), "");
    writeFile(library.path(".brimwell/import-live/partial"), "being written");
    writeFile(library.path(".brimwell/import-live/.lock"), "");
    const int live = ::open(QFile::encodeName(library.path(".brimwell/import-live/.lock")).constData(), O_RDWR);
    ASSERT_GE(live, 0);
    // The lock belongs to the open descriptor and ends when it is closed, also when a process
    // dies. The descriptor must therefore stay open until the import has run.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    writeFile(testTempFolder() + "/src/a.stl", stlText("a"));
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/a.stl"}).exitCode, 0);
    ::close(live);
    EXPECT_FALSE(QFileInfo::exists(library.path(".brimwell/import-dead")));
    EXPECT_TRUE(QFileInfo::exists(library.path(".brimwell/import-live/partial")));
}

TEST(LibraryDataSafety, NamesWithLeadingOrTrailingBlanksAreKeptAsTheyAre)
{
    const TestLibrary library;
    const QString source = testTempFolder() + "/src";
    writeFile(source + "/ lead.stl", stlText("lead"));
    writeFile(source + "/trail .stl", stlText("trail"));
    writeFixtureArchive(source + "/ spaced.zip", FixtureFormat::zip, {{"inner.stl", stlText("inner")}});

    const HelperRun files = library.importFiles({source + "/ lead.stl", source + "/trail .stl"});
    ASSERT_EQ(files.exitCode, 0) << files.standardOutput.toStdString();
    EXPECT_EQ(files.answer["failedCount"].toInt(), 0) << files.standardOutput.toStdString();
    // The path with its blank is repeated inside the "path=mode" value, so trimming either part
    // would keep the mode from matching its archive.
    const HelperRun kept = library.run("import", {"--path", source + "/ spaced.zip", "--archive-mode",
                                                  source + "/ spaced.zip=KeepArchiveAndIndexModels"});
    ASSERT_EQ(kept.exitCode, 0) << kept.standardOutput.toStdString();
    // A model inside a kept archive is addressed as the archive's path, "::" and the entry's path,
    // and the leading blank belongs to that key too.
    const QString entryId = library.requireModel(" spaced.zip::inner.stl").id;
    ASSERT_EQ(library.run("metadata", {"--id", entryId, "--author", "Ada"}).exitCode, 0);

    // The scan compares the names on disk with those in the rows. Had the import stored "lead.stl"
    // for " lead.stl", one model would count as deleted and one as added.
    const HelperRun scan = library.run("scan", {"--no-thumbnails"});
    EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0);
    EXPECT_EQ(scan.answer["addedCount"].toInt(), 0);
    library.requireModel(" lead.stl");
    library.requireModel("trail .stl");
    library.requireModel(" spaced.zip");
    EXPECT_EQ(library.requireModel(" spaced.zip::inner.stl").author, "Ada");
}

TEST(LibraryDataSafety, ALinkToAnotherFolderOfTheLibraryIsNoDestination)
{
    const TestLibrary library;
    QDir().mkpath(library.path("Real"));
    ASSERT_TRUE(QFile::link(library.path("Real"), library.path("Alias")));
    writeFile(testTempFolder() + "/src/a.stl", stlText("a"));

    const HelperRun import = library.importFiles({testTempFolder() + "/src/a.stl"}, "Alias");
    EXPECT_FALSE(import.answer["ok"].toBool(true)) << import.standardOutput.toStdString();
    // The refusal names the folder that the link leads to, so the user learns which destination to
    // choose.
    EXPECT_TRUE(import.answer["error"].toString().contains("Real")) << import.standardOutput.toStdString();
    EXPECT_TRUE(QDir(library.path("Real")).isEmpty());

    // Through the real folder it works, and a scan keeps one row for the one file.
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/a.stl"}, "Real").exitCode, 0);
    library.run("scan", {"--no-thumbnails"});
    // The file can be reached by two paths, Real/a.stl and Alias/a.stl. Comparing the whole list
    // of keys shows that the scan did not give the second one a row of its own.
    EXPECT_EQ(library.models().keys(), QStringList{"Real/a.stl"});
    // Here the link is only a parent of the destination, and Sub does not exist yet. A check of
    // the last folder alone would let this through.
    const HelperRun move = library.run("folder-move-models", {"--id", library.requireModel("Real/a.stl").id, "--folder", "Alias/Sub"});
    EXPECT_FALSE(move.answer["ok"].toBool(true));
    EXPECT_TRUE(QFileInfo::exists(library.path("Real/a.stl")));
}

TEST(LibraryDataSafety, ADatabaseOfANewerVersionIsRefusedAndAWalDatabaseKeepsItsMode)
{
    const TestLibrary library;
    writeFile(library.path("a.stl"), stlText("a"));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const QString database = libraryDatabasePath(library.root());
    const auto pragma = [&](const char* sql) {
        SqliteDatabase db = SqliteDatabase::openReadOnly(database);
        SqliteStatement statement = db.prepare(sql);
        return statement.step() ? statement.columnText(0) : QString();
    };
    // The record of named files that follows its files came with version 3:
    // an earlier helper, which would move models without keeping it, finds
    // the library newer than it knows and leaves it as it is, as this one
    // does with the next version.
    EXPECT_EQ(pragma("PRAGMA user_version;"), "3");
    // Version 4 is the very next one and 99 a distant one, so a check for one particular number
    // would not pass both.
    for (const int version : {4, 99}) {
        SCOPED_TRACE(version);
        {
            // The inner block closes this connection before the file's bytes are read and the
            // helper starts.
            SqliteDatabase db = SqliteDatabase::openReadWrite(database, false);
            db.exec(QStringLiteral("PRAGMA user_version = %1;").arg(version).toStdString());
        }
        const QByteArray before = readFile(database);
        const HelperRun newer = library.run("scan", {"--no-thumbnails"});
        EXPECT_NE(newer.exitCode, 0);
        EXPECT_TRUE(newer.answer["error"].toString().contains("newer version")) << newer.standardOutput.toStdString();
        // The whole file is compared byte by byte, so a refused run may not change so much as the
        // version number before it gives up.
        EXPECT_EQ(readFile(database), before);
    }

    {
        SqliteDatabase db = SqliteDatabase::openReadWrite(database, false);
        // WAL is the journal mode that SQLite records in the file itself, so the helper meets it
        // on opening. The tables are still those of version 3, so the upgrade from 1 runs over a
        // database that already has its changes.
        db.exec("PRAGMA user_version = 1; PRAGMA journal_mode = WAL;");
    }
    writeFile(library.path("b.stl"), stlText("b"));
    const HelperRun wal = library.run("scan", {"--no-thumbnails"});
    ASSERT_EQ(wal.exitCode, 0) << wal.standardOutput.toStdString();
    EXPECT_EQ(wal.answer["addedCount"].toInt(), 1);
    EXPECT_EQ(pragma("PRAGMA journal_mode;").toLower(), "wal");
    // The version went from 1 to 3 in the same run that added b.stl, so the upgrade worked without
    // leaving WAL mode.
    EXPECT_EQ(pragma("PRAGMA user_version;"), "3");
}

TEST(LibraryDataSafety, AnArchiveThatUnpacksFarBeyondItsSizeIsStoppedInEveryImportMode)
{
    // The floor is lowered so that 8 MB of zeros (a few KB packed) is a bomb.
    const ScopedEnvironment lowFloor("BRIMWELL_HELPER_MIN_INFLATED_BYTES", QByteArray::number(1 << 20));
    const QString source = testTempFolder() + "/src";
    const QString archive = source + "/bomb.zip";
    // The entry of 8 MiB is eight times the lowered floor of 1 MiB. An ordinary small model stands
    // before it, so the limit is reached part-way through the archive and not at its first entry.
    writeFixtureArchive(archive, FixtureFormat::zip,
                        {{"first.stl", stlText("first")}, {"zeros.stl", QByteArray(8 << 20, '\0')}});
    // Checks the fixture itself: below 102,400 bytes for 8,388,608 bytes of zeros is a ratio of
    // more than 80 to 1. If the zeros were stored unpacked, the import would have no reason to
    // refuse.
    ASSERT_LT(QFileInfo(archive).size(), 100 * 1024);

    for (const QString mode : {"ExtractModelsFlat", "ExtractModelsPreservingFolders", "KeepArchiveAndIndexModels"}) {
        SCOPED_TRACE(mode.toStdString());
        const TestLibrary library;
        const HelperRun run = library.run("import", {"--path", archive, "--archive-mode", archive + "=" + mode,
                                                     "--archive-folder-handling", archive + "=CurrentFolder"});
        const QString failures = strings(run.answer["failedImports"]).join("\n");
        EXPECT_TRUE(failures.contains("bomb.zip: it unpacks to more than")) << run.standardOutput.toStdString();
        EXPECT_TRUE(failures.contains("refused as a likely decompression bomb")) << failures.toStdString();
        // Nothing of the bomb is left: no model row, no file, no scratch copy.
        for (const auto& model : library.models()) {
            EXPECT_NE(model.fileName, "zeros.stl");
        }
        const QStringList tree = treeBelow(library.root());
        EXPECT_TRUE(tree.filter("zeros").isEmpty()) << tree.join(", ").toStdString();
        // Unlike userFiles this also walks hidden entries, so a scratch copy in the index folder
        // is found. The size check finds it under any name, where the search for "zeros" would
        // miss a renamed one.
        QDirIterator files(library.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            EXPECT_LT(file.size(), 1 << 20) << file.filePath().toStdString();
        }
    }
}

TEST(LibraryDataSafety, SmallerFaults)
{
    const TestLibrary library;
    const QString source = testTempFolder() + "/src";

    // Only the archives the application opens as archives are indexed: an
    // xz or zstd tar would become a package that opens as a plain file.
    writeFile(library.path("kit.tar.xz"), "xz");
    writeFile(library.path("kit.tar.zst"), "zst");
    writeFile(library.path("kit.tar.bz2"), "bz2");
    const HelperRun scan = library.run("scan", {"--no-thumbnails"});
    EXPECT_EQ(scan.answer["addedCount"].toInt(), 1);
    EXPECT_TRUE(library.requireModel("kit.tar.bz2").isPackage);
    EXPECT_EQ(library.requireModel("kit.tar.bz2").fileType, "TAR.BZ2");

    // An unknown quality is refused, not quietly taken for another.
    const HelperRun quality = library.run("scan", {"--thumbnail-quality", "Ultra"});
    EXPECT_NE(quality.exitCode, 0);
    EXPECT_TRUE(quality.answer["error"].toString().contains("Ultra")) << quality.standardOutput.toStdString();

    // A name that is not UTF-8 is named in the answer, not skipped silently.
    const QByteArray latin1Name = QFile::encodeName(library.root()) + "/caf\xe9.stl";
    {
        const int fd = ::open(latin1Name.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const HelperRun undecodable = library.run("scan", {"--no-thumbnails"});
    EXPECT_TRUE(undecodable.answer["message"].toString().contains("UTF-8")) << undecodable.standardOutput.toStdString();
    ::unlink(latin1Name.constData());

    // An entry whose path is too long leaves no empty folders behind.
    QString deep;
    for (int i = 0; i < 40; ++i) {
        // Each round adds 108 characters in two nested folders, 40 rounds make 4,320, more than
        // the 4,096 Linux allows for a path. Each single name stays well under 255, so the path
        // fails as a whole and not because of one name, after many folders could already have been
        // made.
        deep += QString("folder-with-a-long-name-%1/").arg(i, 2, 10, QChar('0')) + QString(80, 'x') + "/";
    }
    writeFixtureArchive(source + "/deep.zip", FixtureFormat::zip, {{deep + "a.stl", stlText("deep")}, {"b.stl", stlText("b")}});
    // The index folder is left out, because the import may change its own files there; only what
    // appears among the user's folders counts.
    const QStringList treeBefore = treeBelow(library.root()).filter(QRegularExpression("^(?!\\.brimwell)"));
    const HelperRun extracted = library.run("import", {"--path", source + "/deep.zip", "--archive-mode",
                                                       source + "/deep.zip=ExtractModelsPreservingFolders",
                                                       "--archive-folder-handling", source + "/deep.zip=CurrentFolder"});
    // The entry that cannot be written does not take the rest with it: b.stl from the same archive
    // still arrives.
    EXPECT_EQ(extracted.answer["importedCount"].toInt(), 1) << extracted.standardOutput.toStdString();
    QStringList added = treeBelow(library.root()).filter(QRegularExpression("^(?!\\.brimwell)"));
    for (const QString& entry : treeBefore) {
        // Taking away what was there before leaves just what the import added, so any leftover
        // folder of the long path would show beside b.stl.
        added.removeOne(entry);
    }
    EXPECT_EQ(added, QStringList{"b.stl"});

    // A review whose every model is already in the library says so.
    writeFile(source + "/c.stl", stlText("c"));
    ASSERT_EQ(library.importFiles({source + "/c.stl"}).exitCode, 0);
    writeFixtureArchive(source + "/again.zip", FixtureFormat::zip, {{"c.stl", stlText("c")}});
    ASSERT_EQ(library.importFiles({source + "/again.zip"}).exitCode, 0);
    const HelperRun review = library.run("archive-review", {"--id", library.requireModel("again.zip").id, "--archive-mode",
                                                             "ExtractModelsFlat", "--archive-folder-handling", "CurrentFolder"});
    // Finding nothing new is no error: the review ends with 0 and the message gives the reason.
    ASSERT_EQ(review.exitCode, 0) << review.standardOutput.toStdString();
    EXPECT_TRUE(review.answer["message"].toString().contains("already in the library")) << review.standardOutput.toStdString();
}

TEST(LibraryDataSafety, FolderDefaultsFollowAFolderRenamedOutsideTheProgram)
{
    const TestLibrary library;
    writeFile(testTempFolder() + "/src/gear.stl", stlText("gear"));
    writeFile(testTempFolder() + "/src/cog.stl", stlText("cog"));
    writeFile(testTempFolder() + "/src/bolt.stl", stlText("bolt"));
    writeFile(testTempFolder() + "/src/nut.stl", stlText("nut"));
    writeFile(testTempFolder() + "/src/keep.stl", stlText("keep"));
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/gear.stl"}, "Parts").exitCode, 0);
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/cog.stl"}, "Parts/Gears").exitCode, 0);
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/keep.stl"}, "Other").exitCode, 0);
    ASSERT_EQ(library.run("batch-metadata", {"--folder-scope", "Parts", "--set-author", "Workshop", "--save-folder-defaults"}).exitCode, 0);
    // The inner folder saves only tags and leaves the author to Parts. A model in Parts/Gears thus
    // needs both records, which shows later whether each of them followed the rename.
    ASSERT_EQ(library.run("batch-metadata", {"--folder-scope", "Parts/Gears", "--replace-tags", "gears", "--save-folder-defaults"}).exitCode,
              0);
    ASSERT_EQ(library.run("batch-metadata", {"--folder-scope", "Other", "--set-author", "Else", "--save-folder-defaults"}).exitCode, 0);

    // As `mv Parts Spares`, or a rename the helper was killed in before it wrote its rows.
    ASSERT_TRUE(QDir().rename(library.path("Parts"), library.path("Spares")));
    const HelperRun scan = library.run("scan", {"--no-thumbnails"});
    ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString();
    EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0);
    // The author came along with the existing row, which alone does not prove that the defaults
    // moved. The new imports below test that.
    EXPECT_EQ(library.requireModel("Spares/gear.stl").author, "Workshop");

    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/bolt.stl"}, "Spares").exitCode, 0);
    ASSERT_EQ(library.importFiles({testTempFolder() + "/src/nut.stl"}, "Spares/Gears").exitCode, 0);
    EXPECT_EQ(library.requireModel("Spares/bolt.stl").author, "Workshop");
    // The author comes from the record of the parent Spares and the tags from that of
    // Spares/Gears, so both were moved and still work together.
    EXPECT_EQ(library.requireModel("Spares/Gears/nut.stl").author, "Workshop");
    EXPECT_EQ(library.requireModel("Spares/Gears/nut.stl").tags, "gears");

    // A folder that was not moved keeps its own.
    SqliteDatabase db = SqliteDatabase::openReadWrite(libraryDatabasePath(library.root()), false);
    // Reads the table directly, because a record left under the old name Parts would not show in
    // any model. The ordering makes the exact comparison below possible.
    SqliteStatement folders = db.prepare("SELECT Folder FROM FolderDefaults ORDER BY Folder;");
    QStringList names;
    while (folders.step()) {
        names.append(folders.columnText(0));
    }
    EXPECT_EQ(names, (QStringList{"Other", "Spares", "Spares/Gears"}));
}
