// A helper run that dies while reading one file (a reader crash, here made by
// the fault hook) must not make every later run die on the same file.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "platform/Sqlite.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace brimwell::test;

namespace {

// Sets the fault hook for one scope.
struct FaultOnRead {
    explicit FaultOnRead(const QByteArray& value) { qputenv("BRIMWELL_HELPER_FAULT_ON_READ", value); }
    ~FaultOnRead() { qunsetenv("BRIMWELL_HELPER_FAULT_ON_READ"); }
};

QStringList stagingFolders(const TestLibrary& library)
{
    return QDir(library.path(".brimwell")).entryList({"import-*"}, QDir::Dirs | QDir::Hidden);
}

} // namespace

TEST(ReadingJournal, AFileThatStoppedAScanIsNamedAndNotReadAgain)
{
    for (const QByteArray& fault : {QByteArray("segv"), QByteArray("abort")}) {
        SCOPED_TRACE(fault.constData());
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        writeFile(library.path("Parts/good.stl"), asciiStlTetrahedron("good"));
        writeFile(library.path("Parts/chain.3mf"), threeMfCube());
        writeFile(library.path("cube.obj"), objCube());
        const FaultOnRead hook(fault + ":chain.3mf");

        const HelperRun crashed = library.run("scan");
        ASSERT_EQ(crashed.exitCode, -1) << crashed.standardOutput.toStdString();
        EXPECT_TRUE(crashed.standardError.contains("Core helper stopped while reading Parts/chain.3mf\n"))
            << crashed.standardError.toStdString();
        ASSERT_TRUE(library.model("Parts/chain.3mf").has_value());

        // The hook stays: reading the file again would end this run too.
        const HelperRun next = library.run("scan");
        ASSERT_EQ(next.exitCode, 0) << next.standardError.toStdString();
        EXPECT_TRUE(next.answer["ok"].toBool());
        EXPECT_EQ(next.answer["message"].toString().toStdString(),
                  "Library refreshed; did not read Parts/chain.3mf again: the Core helper stopped while reading it");
        EXPECT_EQ(library.models().keys(), (QStringList{"Parts/chain.3mf", "Parts/good.stl", "cube.obj"}));
        EXPECT_FALSE(library.requireModel("Parts/chain.3mf").hasThumbnail);
        EXPECT_TRUE(library.requireModel("Parts/good.stl").hasThumbnail);
        EXPECT_TRUE(library.requireModel("cube.obj").hasThumbnail);

        // Settled: quiet from now on, also for a copy of the same content.
        QFile::copy(library.path("Parts/chain.3mf"), library.path("again.3mf"));
        const FaultOnRead copyHook(fault + ":again.3mf");
        const HelperRun later = library.run("scan");
        ASSERT_EQ(later.exitCode, 0) << later.standardError.toStdString();
        EXPECT_EQ(later.answer["message"].toString().toStdString(),
                  "Library refreshed; did not read again.3mf again: the Core helper stopped while reading it");
        const HelperRun quiet = library.run("scan");
        ASSERT_EQ(quiet.exitCode, 0);
        EXPECT_FALSE(quiet.answer.contains("message")) << quiet.answer["message"].toString().toStdString();
        EXPECT_TRUE(QDir(library.path(".brimwell")).entryList({"reading-*"}, QDir::Files).isEmpty());
    }
}

namespace {

QStringList column(const TestLibrary& library, const char* sql)
{
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
    brimwell::SqliteStatement statement = db.prepare(sql);
    QStringList values;
    while (statement.step()) {
        values.append(statement.columnText(0));
    }
    values.sort();
    return values;
}

} // namespace

TEST(ReadingJournal, AFileThatGetsTheHelperKilledIsSetAsideAfterTheSecondDeath)
{
    const TestLibrary library;
    QDir(library.root()).removeRecursively();
    QDir().mkpath(library.root());
    writeFile(library.path("Parts/chain.3mf"), threeMfCube());
    // Enough others to be read beside it when the kill comes.
    for (int i = 0; i < 40; ++i) {
        writeFile(library.path(QStringLiteral("Parts/part-%1.stl").arg(i, 2, 10, QLatin1Char('0'))),
                  asciiStlTetrahedron(QByteArray::number(i)));
    }
    writeFile(library.path("cube.obj"), objCube());

    // One death may be the user's quit: the file is read again, alone, and
    // when that read ends well nothing is held against it.
    {
        const FaultOnRead hook("kill:chain.3mf");
        const HelperRun killed = library.run("scan");
        ASSERT_EQ(killed.exitCode, -1) << killed.standardOutput.toStdString();
    }
    const HelperRun read = library.run("scan");
    ASSERT_EQ(read.exitCode, 0) << read.standardError.toStdString();
    EXPECT_FALSE(read.answer.contains("message")) << read.answer["message"].toString().toStdString();
    EXPECT_TRUE(library.requireModel("Parts/chain.3mf").hasThumbnail);
    EXPECT_TRUE(column(library, "SELECT RelativePath FROM SuspectContent;").isEmpty());
    EXPECT_TRUE(column(library, "SELECT RelativePath FROM UnreadableContent;").isEmpty());

    // A file that gets every run killed (the out-of-memory killer, a time
    // limit): the second death sets it aside, and only it.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    writeFile(library.path("Parts/chain.3mf"), threeMfCube(picture));
    const FaultOnRead hook("kill:chain.3mf");
    for (int death = 1; death <= 2; ++death) {
        SCOPED_TRACE(death);
        const HelperRun killed = library.run("scan");
        ASSERT_EQ(killed.exitCode, -1) << killed.standardOutput.toStdString();
    }
    const HelperRun after = library.run("scan");
    ASSERT_EQ(after.exitCode, 0) << after.standardError.toStdString();
    EXPECT_EQ(after.answer["message"].toString().toStdString(),
              "Library refreshed; did not read Parts/chain.3mf again: the Core helper stopped while reading it");
    EXPECT_EQ(column(library, "SELECT RelativePath FROM UnreadableContent;"), QStringList{"Parts/chain.3mf"});
    EXPECT_TRUE(column(library, "SELECT RelativePath FROM SuspectContent;").isEmpty());
    for (const StoredModel& model : library.models()) {
        EXPECT_EQ(model.hasThumbnail, model.relativePath != "Parts/chain.3mf") << model.relativePath.toStdString();
    }
    const HelperRun quiet = library.run("scan");
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_FALSE(quiet.answer.contains("message")) << quiet.answer["message"].toString().toStdString();
}

TEST(ReadingJournal, ARunAskedToStopWhileReadingSetsNothingAside)
{
    // The user quits (or the application stops the helper at its time
    // limit) while a legitimate file is read, twice: it is no death.
    const TestLibrary library;
    QDir(library.root()).removeRecursively();
    QDir().mkpath(library.root());
    writeFile(library.path("Parts/assembly.3mf"), threeMfCube());
    for (int i = 0; i < 10; ++i) {
        writeFile(library.path(QStringLiteral("Parts/part-%1.stl").arg(i)), asciiStlTetrahedron(QByteArray::number(i)));
    }
    {
        const FaultOnRead hook("term:assembly.3mf");
        for (int quit = 1; quit <= 2; ++quit) {
            SCOPED_TRACE(quit);
            const HelperRun stopped = library.run("scan");
            ASSERT_EQ(stopped.exitCode, -1) << stopped.standardOutput.toStdString();
        }
    }
    const HelperRun after = library.run("scan");
    ASSERT_EQ(after.exitCode, 0) << after.standardError.toStdString();
    EXPECT_FALSE(after.answer.contains("message")) << after.answer["message"].toString().toStdString();
    EXPECT_TRUE(library.requireModel("Parts/assembly.3mf").hasThumbnail);
    EXPECT_TRUE(column(library, "SELECT RelativePath FROM SuspectContent;").isEmpty());
    EXPECT_TRUE(column(library, "SELECT RelativePath FROM UnreadableContent;").isEmpty());
    EXPECT_TRUE(QDir(library.path(".brimwell")).entryList({"reading-*"}, QDir::Files).isEmpty());
}

namespace {

// The running processes whose command line names `text` (a zombie has none).
QStringList processesNaming(const QString& text)
{
    QStringList found;
    for (const QString& id : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isProcess = false;
        id.toInt(&isProcess);
        QFile commandLine("/proc/" + id + "/cmdline");
        if (!isProcess || !commandLine.open(QIODevice::ReadOnly)) {
            continue;
        }
        QByteArray words = commandLine.readAll();
        if (words.contains(text.toUtf8())) {
            found.append(id + ": " + QString::fromUtf8(words.replace('\0', ' ')));
        }
    }
    return found;
}

QStringList journalsIn(const TestLibrary& library)
{
    return QDir(library.path(".brimwell")).entryList({"reading-*"}, QDir::Files);
}

// What the reading journals in the library hold, but for those named in
// `leftOut` (of runs that ended before).
QByteArray readsNoted(const TestLibrary& library, const QStringList& leftOut)
{
    QByteArray text;
    for (const QString& name : journalsIn(library)) {
        QFile journal(library.path(".brimwell/" + name));
        if (!leftOut.contains(name) && journal.open(QIODevice::ReadOnly)) {
            text += journal.readAll();
        }
    }
    return text;
}

} // namespace

TEST(ReadingJournal, AScanWhoseProgramIsGoneStopsAndHoldsNothingAgainstItsFiles)
{
    // The application ends (a quit, a crash) while its scan reads files: the
    // pipes the helper writes its progress and answer to lose their reader.
    struct Case {
        const char* name;
        int stlFiles;
        bool sceneFile;          // a file drawn by the contained reader
        const char* readerFault; // how the contained reader behaves meanwhile
        const char* reading;     // the file being read when the program goes (any when empty)
        int quits;               // over the same files
    };
    const QList<Case> cases = {
        // Progress lines follow each other while many files are drawn.
        {"many files being drawn", 400, false, "", "", 1},
        // The helper writes nothing while its reader child is busy; two such
        // quits would be two deaths on the file being read.
        {"a contained reader at work", 10, true, "spin", "box.ply", 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        for (int i = 0; i < test.stlFiles; ++i) {
            writeFile(library.path(QStringLiteral("Parts/part-%1.stl").arg(i, 3, 10, QLatin1Char('0'))),
                      asciiStlTetrahedron(QByteArray::number(i)));
        }
        if (test.sceneFile) {
            writeFile(library.path("Parts/box.ply"), plyBox(10, 20, 30));
        }
        for (int quit = 1; quit <= test.quits; ++quit) {
            SCOPED_TRACE(quit);
            // The helper writes to pipes of this test's own, whose reading
            // ends go away as an application's do when it ends.
            int answer[2];
            int progress[2];
            ASSERT_EQ(::pipe2(answer, O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
            QProcess helper;
            helper.setProgram(helperProgramPath());
            helper.setArguments({"library", "scan", "--library-root", library.root()});
            helper.setStandardInputFile(QProcess::nullDevice());
            helper.setStandardOutputFile(QProcess::nullDevice());
            helper.setStandardErrorFile(QProcess::nullDevice());
            helper.setChildProcessModifier([answer, progress] {
                ::dup2(answer[1], STDOUT_FILENO);
                ::dup2(progress[1], STDERR_FILENO);
            });
            const QStringList earlierJournals = journalsIn(library);
            qputenv("BRIMWELL_SCENE_READER_FAULT", test.readerFault);
            helper.start();
            const bool started = helper.waitForStarted();
            qunsetenv("BRIMWELL_SCENE_READER_FAULT");
            ::close(answer[1]);
            ::close(progress[1]);
            ASSERT_TRUE(started);
            // Once it reads files, its program goes away.
            QDeadlineTimer reading(60000);
            for (QByteArray reads; reads.isEmpty() || !reads.contains(test.reading); reads = readsNoted(library, earlierJournals)) {
                ASSERT_EQ(helper.state(), QProcess::Running) << "it ended before reading";
                ASSERT_FALSE(reading.hasExpired());
                helper.waitForFinished(5);
            }
            ::close(answer[0]);
            ::close(progress[0]);

            const bool ended = helper.waitForFinished(30000);
            EXPECT_TRUE(ended) << "still running 30 s after its program was gone";
            if (!ended) {
                helper.kill();
                helper.waitForFinished();
            }
            // It stopped on its own, not killed by the broken pipe, and did
            // not claim an answer it could not give.
            EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << "ended by signal " << helper.exitCode();
            EXPECT_NE(helper.exitCode(), 0);
            // Its reader children ended with it.
            QDeadlineTimer readersGone(5000);
            while (!processesNaming(library.root()).isEmpty() && !readersGone.hasExpired()) {
                QThread::msleep(20);
            }
            EXPECT_TRUE(processesNaming(library.root()).isEmpty()) << processesNaming(library.root()).join('\n').toStdString();
        }

        const HelperRun after = library.run("scan");
        ASSERT_EQ(after.exitCode, 0) << after.standardError.toStdString();
        EXPECT_FALSE(after.answer.contains("message")) << after.answer["message"].toString().toStdString();
        EXPECT_TRUE(column(library, "SELECT RelativePath FROM SuspectContent;").isEmpty());
        const QStringList setAside = column(library, "SELECT RelativePath FROM UnreadableContent;");
        EXPECT_TRUE(setAside.isEmpty()) << setAside.join(", ").toStdString();
        for (const StoredModel& model : library.models()) {
            EXPECT_TRUE(model.hasThumbnail) << model.relativePath.toStdString();
        }
        EXPECT_EQ(library.models().size(), test.stlFiles + (test.sceneFile ? 1 : 0));
        EXPECT_TRUE(journalsIn(library).isEmpty());
    }
}

TEST(ReadingJournal, ASetAsideFileIsReadOnceMoreByAnotherVersionAWeekLaterOrTheUsersRefresh)
{
    struct Case {
        const char* name;
        const char* change;      // done to the database before the scan
        QStringList scanOptions; // of the scan that may read it once more
        bool readAgain;
    };
    const QString sixDaysAgo = QDateTime::currentDateTimeUtc().addDays(-6).toString("yyyy-MM-dd'T'HH:mm:ss'Z'");
    const QString eightDaysAgo = QDateTime::currentDateTimeUtc().addDays(-8).toString("yyyy-MM-dd'T'HH:mm:ss'Z'");
    const QByteArray sixDays = ("UPDATE UnreadableContent SET NotedUtc = '" + sixDaysAgo + "';").toUtf8();
    const QByteArray eightDays = ("UPDATE UnreadableContent SET NotedUtc = '" + eightDaysAgo + "';").toUtf8();
    const QList<Case> cases = {
        {"a scan six days later", sixDays.constData(), {}, false},
        {"a start-up scan", "", {}, false},
        {"a scan eight days later", eightDays.constData(), {}, true},
        {"a scan by another helper version", "UPDATE UnreadableContent SET HelperVersion = '0.0.1';", {}, true},
        {"the user's Refresh", "", {"--retry-set-aside"}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        writeFile(library.path("Parts/chain.3mf"), threeMfCube());
        writeFile(library.path("cube.obj"), objCube());
        {
            const FaultOnRead hook("segv:chain.3mf");
            ASSERT_EQ(library.run("scan").exitCode, -1);
        }
        // Set aside, and quiet once reported; a copy is refused as well.
        ASSERT_TRUE(library.run("scan").answer["message"].toString().contains("did not read Parts/chain.3mf again"));
        QFile::copy(library.path("Parts/chain.3mf"), library.path("copy.3mf"));
        ASSERT_TRUE(library.run("scan").answer["message"].toString().contains("did not read copy.3mf again"));
        ASSERT_FALSE(library.run("scan").answer.contains("message"));
        ASSERT_EQ(column(library, "SELECT RelativePath FROM UnreadableContent;"), QStringList{"Parts/chain.3mf"});

        if (*test.change != '\0') {
            brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
            db.exec(test.change);
        }
        const QString command = QString(test.name) == "a start-up scan" ? "scan-startup" : "scan";
        const HelperRun scan = library.run(command, test.scanOptions);
        ASSERT_EQ(scan.exitCode, 0) << scan.standardError.toStdString();
        EXPECT_FALSE(scan.answer.contains("message")) << scan.answer["message"].toString().toStdString();
        EXPECT_EQ(library.requireModel("Parts/chain.3mf").hasThumbnail, test.readAgain);
        EXPECT_EQ(library.requireModel("copy.3mf").hasThumbnail, test.readAgain);
        EXPECT_TRUE(library.requireModel("cube.obj").hasThumbnail);
        EXPECT_EQ(column(library, "SELECT RelativePath FROM UnreadableContent;").isEmpty(), test.readAgain);
        EXPECT_TRUE(column(library, "SELECT RelativePath FROM SuspectContent;").isEmpty());
    }
}

TEST(ReadingJournal, AFileReadOnceMoreIsReadAloneAndOneMoreDeathSetsItAsideAgain)
{
    const TestLibrary library;
    QDir(library.root()).removeRecursively();
    QDir().mkpath(library.root());
    writeFile(library.path("Parts/chain.3mf"), threeMfCube());
    for (int i = 0; i < 20; ++i) {
        writeFile(library.path(QStringLiteral("Parts/part-%1.stl").arg(i, 2, 10, QLatin1Char('0'))),
                  asciiStlTetrahedron(QByteArray::number(i)));
    }
    const FaultOnRead hook("kill:chain.3mf");
    for (int death = 1; death <= 2; ++death) {
        ASSERT_EQ(library.run("scan").exitCode, -1);
    }
    ASSERT_TRUE(library.run("scan").answer["message"].toString().contains("did not read Parts/chain.3mf again"));

    // Still fatal: the user's Refresh reads it once more, alone, and this
    // one death is enough.
    const HelperRun refresh = library.run("scan", {"--retry-set-aside"});
    ASSERT_EQ(refresh.exitCode, -1) << refresh.standardOutput.toStdString();
    const HelperRun after = library.run("scan");
    ASSERT_EQ(after.exitCode, 0) << after.standardError.toStdString();
    EXPECT_EQ(after.answer["message"].toString().toStdString(),
              "Library refreshed; did not read Parts/chain.3mf again: the Core helper stopped while reading it");
    EXPECT_EQ(column(library, "SELECT RelativePath FROM UnreadableContent;"), QStringList{"Parts/chain.3mf"});
    for (const StoredModel& model : library.models()) {
        EXPECT_EQ(model.hasThumbnail, model.relativePath != "Parts/chain.3mf") << model.relativePath.toStdString();
    }
}

TEST(ReadingJournal, FilesThatDieAgainOnTheUsersRefreshCostOneDeathEachAndStayAside)
{
    // Files set aside that still end every run that reads them (a reader
    // fault, the out-of-memory killer), and a user pressing Refresh again
    // and again.
    struct Case {
        const char* name;
        QStringList poisonous;
    };
    const QList<Case> cases = {
        {"one file", {"a.3mf"}},
        {"two files", {"a.3mf", "b.3mf"}},
    };
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        writeFile(library.path("Parts/a.3mf"), threeMfCube());
        writeFile(library.path("Parts/b.3mf"), threeMfCube(picture));
        for (int i = 0; i < 20; ++i) {
            writeFile(library.path(QStringLiteral("Parts/part-%1.stl").arg(i, 2, 10, QLatin1Char('0'))),
                      asciiStlTetrahedron(QByteArray::number(i)));
        }
        for (const QString& name : test.poisonous) {
            const FaultOnRead hook("segv:" + name.toUtf8());
            ASSERT_EQ(library.run("scan").exitCode, -1);
        }
        ASSERT_EQ(library.run("scan").exitCode, 0);
        ASSERT_EQ(column(library, "SELECT RelativePath FROM UnreadableContent;").size(), test.poisonous.size());

        // Work of the first Refresh besides the read once more: a new file
        // and a changed one.
        const QString oldHash = library.requireModel("Parts/part-00.stl").contentHash;
        writeFile(library.path("New/added.stl"), asciiStlTetrahedron("added"));
        writeFile(library.path("Parts/part-00.stl"), asciiStlTetrahedron("changed"));
        const FaultOnRead hook("kill:" + test.poisonous.join(',').toUtf8());
        QList<int> exitCodes;
        for (int refresh = 1; refresh <= 5; ++refresh) {
            exitCodes.append(library.run("scan", {"--retry-set-aside"}).exitCode);
            if (refresh == 1) {
                // It died on its read once more, after the rest was stored.
                EXPECT_EQ(exitCodes.last(), -1);
                EXPECT_TRUE(library.requireModel("New/added.stl").hasThumbnail);
                EXPECT_NE(library.requireModel("Parts/part-00.stl").contentHash, oldHash);
                EXPECT_EQ(column(library, "SELECT RelativePath FROM Models WHERE ThumbnailCheckedNs = FileModifiedNs "
                                          "AND RelativePath IN ('New/added.stl', 'Parts/part-00.stl');"),
                          (QStringList{"New/added.stl", "Parts/part-00.stl"}));
            }
        }
        EXPECT_LE(exitCodes.count(-1), test.poisonous.size()) << QString::number(exitCodes.count(-1)).toStdString();
        EXPECT_EQ(exitCodes.mid(exitCodes.size() - 3), (QList<int>{0, 0, 0}));
        EXPECT_EQ(column(library, "SELECT RelativePath FROM UnreadableContent;").size(), test.poisonous.size());
        for (const StoredModel& model : library.models()) {
            EXPECT_EQ(model.hasThumbnail, !test.poisonous.contains(QFileInfo(model.relativePath).fileName()))
                << model.relativePath.toStdString();
        }

        // Not aside for good: another helper version reads it once more.
        {
            brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
            db.exec("UPDATE UnreadableContent SET HelperVersion = '0.0.1';");
        }
        EXPECT_EQ(library.run("scan").exitCode, -1);
    }
}

TEST(ReadingJournal, AnImportStoppedByAFileLeavesNothingInTheWayOfLaterRuns)
{
    const TestLibrary library;
    const QString source = testTempFolder() + "/Download";
    // More files than one indexing batch: the first batch is indexed (and
    // drawn) while the rest still wait to be copied.
    writeFile(source + "/a-chain.3mf", threeMfCube());
    for (int i = 0; i < 80; ++i) {
        writeFile(source + QStringLiteral("/part-%1.stl").arg(i, 2, 10, QLatin1Char('0')), asciiStlTetrahedron(QByteArray::number(i)));
    }
    const FaultOnRead hook("segv:a-chain.3mf");
    const HelperRun crashed = library.run("import", {"--destination-folder", "In", "--path", source});
    ASSERT_EQ(crashed.exitCode, -1) << crashed.standardOutput.toStdString();
    EXPECT_TRUE(crashed.standardError.contains("Core helper stopped while reading In/Download/a-chain.3mf\n"))
        << crashed.standardError.toStdString();
    const qsizetype placed = library.models().size();
    EXPECT_LT(placed, 81);

    // A scan gets through, says which file it was, and clears the import's leftovers.
    const HelperRun scan = library.run("scan");
    ASSERT_EQ(scan.exitCode, 0) << scan.standardError.toStdString();
    EXPECT_TRUE(scan.answer["message"].toString().contains("did not read In/Download/a-chain.3mf again"))
        << scan.answer["message"].toString().toStdString();
    EXPECT_TRUE(stagingFolders(library).isEmpty());

    // The import run again completes the folder, without copies.
    const HelperRun again = library.run("import", {"--destination-folder", "In", "--path", source});
    ASSERT_EQ(again.exitCode, 0) << again.standardError.toStdString();
    EXPECT_EQ(library.models().size(), 81);
    EXPECT_EQ(QDir(library.path("In/Download")).entryList(QDir::Files).size(), 81);
    EXPECT_TRUE(stagingFolders(library).isEmpty());
}

TEST(ReadingJournal, AnArchiveEntryThatStoppedAnImportIsNotReadAgain)
{
    const TestLibrary library;
    const QString archive = testTempFolder() + "/Kit.zip";
    writeFile(archive, zipArchive({{"bad.obj", objCube(3)}, {"good.stl", asciiStlTetrahedron("good")}}));
    const QStringList options = {"--destination-folder", "Kits", "--path", archive, "--archive-mode",
                                 archive + "=KeepArchiveAndIndexModels"};
    const FaultOnRead hook("abort:bad.obj");
    const HelperRun crashed = library.run("import", options);
    ASSERT_EQ(crashed.exitCode, -1) << crashed.standardOutput.toStdString();
    EXPECT_TRUE(crashed.standardError.contains("Core helper stopped while reading Kits/Kit.zip::bad.obj\n"))
        << crashed.standardError.toStdString();

    const HelperRun again = library.run("import", options);
    ASSERT_EQ(again.exitCode, 0) << again.standardError.toStdString();
    EXPECT_TRUE(again.answer["ok"].toBool());
    bool entryIndexed = false;
    for (const StoredModel& model : library.models()) {
        if (model.archiveEntryPath == "bad.obj") {
            entryIndexed = true;
            EXPECT_FALSE(model.hasThumbnail);
        }
        if (model.archiveEntryPath == "good.stl") {
            EXPECT_TRUE(model.hasThumbnail);
        }
    }
    EXPECT_TRUE(entryIndexed);
}
