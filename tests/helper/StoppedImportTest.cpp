// An import stopped part-way (a quit, a system shutdown: SIGTERM at a chosen
// moment through the helper's fault hooks) is finished by the next run that
// meets it: every file it placed gets its row with its folder's defaults and
// its review mark, the pictures it left undrawn are drawn, its working files
// go, and the items it never brought in are named.

#include "HelperFixtures.h"
#include "LibraryTestFixture.h"

#include "import/ImportJournal.h"
#include "support/ArchiveFixture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <optional>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

// Sets a fault hook of the helper for the runs started while it lives.
class FaultHook {
public:
    FaultHook(const char* name, const QByteArray& value)
        : m_name(name)
    {
        qputenv(m_name, value);
    }
    ~FaultHook() { qunsetenv(m_name); }
    FaultHook(const FaultHook&) = delete;
    FaultHook& operator=(const FaultHook&) = delete;

private:
    const char* m_name;
};

// `count` small distinct STL files named part-00000.stl ... in `folder`.
QString writeParts(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        writeFile(folder + QString("/part-%1.stl").arg(i, 5, 10, QChar('0')), stlText(folder + QString::number(i)));
    }
    return folder;
}

// A library whose folder "Parts" gives its models the author "Workshop".
void giveAuthorToParts(const TestLibrary& library)
{
    writeFile(testTempFolder() + "/seed/gear.stl", stlText("gear"));
    ASSERT_EQ(library.importFiles({testTempFolder() + "/seed/gear.stl"}, "Parts").exitCode, 0);
    ASSERT_EQ(library.run("batch-metadata", {"--folder-scope", "Parts", "--set-author", "Workshop", "--save-folder-defaults"})
                  .exitCode,
              0);
}

// What an import leaves in the index folder while it runs.
QStringList leftoversIn(const TestLibrary& library)
{
    return QDir(library.path(".brimwell")).entryList({"import-*", "reading-*.journal"}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

TEST(StoppedImport, FilesPlacedBeforeTheirRowsAreWrittenGetTheFolderDefaultsAndReviewMarksFromTheNextRun)
{
    // The stop lands as the named file has just taken its place (under a
    // free name when its own is taken), before anything else is noted of it:
    // in the first group of rows, or in a later one after earlier groups
    // were written and drawn. The next run is a scan or the start-up command.
    struct Case {
        int stopAt; // the number of the part file
        const char* nextRun;
    };
    for (const Case& c : {Case{20, "scan"}, Case{70, "finish-imports"}}) {
        SCOPED_TRACE(c.nextRun);
        QDir(testTempFolder() + "/Library").removeRecursively(); // each case on a library of its own
        const TestLibrary library;
        giveAuthorToParts(library);
        const QString source = writeParts(testTempFolder() + "/" + c.nextRun + "/Download", 80);
        writeFile(source + "/a-upload.zip", zipArchive({{"upload.stl", stlText("upload")}}));
        writeFile(source + "/b-single.zip", zipArchive({{"single.stl", stlText("single")}}));
        // The stopped file's own name is taken by another model already.
        const QString stem = QString("part-%1").arg(c.stopAt, 5, 10, QChar('0'));
        const QString other = testTempFolder() + "/other-" + c.nextRun + "/" + stem + ".stl";
        writeFile(other, stlText("another model"));
        ASSERT_EQ(library.importFiles({other}, "Parts/Download").exitCode, 0);
        const QString underFreeName = "Parts/Download/" + stem + " (2).stl";

        {
            const FaultHook stop("BRIMWELL_HELPER_FAULT_ON_PLACE", "term:" + (stem + " (2).stl").toUtf8());
            const HelperRun stopped = library.run("import", {"--destination-folder", "Parts", "--path", source, "--archive-mode",
                                                             source + "/b-single.zip=ImportArchiveAsSingleModel"});
            ASSERT_EQ(stopped.exitCode, -1) << stopped.standardOutput.toStdString();
        }
        ASSERT_TRUE(QFileInfo::exists(library.path(underFreeName))) << "the stop came before the file was placed";

        const HelperRun next = library.run(c.nextRun);
        ASSERT_EQ(next.exitCode, 0) << next.standardOutput.toStdString();

        QStringList withoutAuthor;
        QStringList archives;
        int inDownload = 0;
        for (const StoredModel& model : library.models()) {
            if (model.author != "Workshop") {
                withoutAuthor.append(model.relativePath);
            }
            if (model.fileName.endsWith(".zip")) {
                archives.append(model.fileName + ": " + model.archiveReviewStatus);
            }
            inDownload += model.folder == "Parts/Download" ? 1 : 0;
        }
        // The two archives and the parts up to the stop, beside the model that was there.
        EXPECT_EQ(inDownload, 2 + c.stopAt + 1 + 1);
        EXPECT_TRUE(withoutAuthor.isEmpty()) << withoutAuthor.size() << " without the author: "
                                             << withoutAuthor.join(", ").left(300).toStdString();
        archives.sort();
        EXPECT_EQ(archives.join(" | ").toStdString(), "a-upload.zip: NeedsReview | b-single.zip: Reviewed");
        EXPECT_TRUE(library.requireModel(underFreeName).hasThumbnail);
        EXPECT_TRUE(leftoversIn(library).isEmpty()) << leftoversIn(library).join(", ").toStdString();
    }
}

TEST(StoppedImport, TheStartUpRunDrawsWhatWasLeftUndrawnAndNamesTheFilesThatNeverCameIn)
{
    // Seventy files chosen one by one; the stop comes while the first group
    // of 64 is drawn, so six never came in.
    const TestLibrary library;
    const QString source = writeParts(testTempFolder() + "/Chosen", 70);
    QStringList options{"--destination-folder", "Prints"};
    for (const QString& name : QDir(source).entryList(QDir::Files, QDir::Name)) {
        options << "--path" << source + "/" + name;
    }
    {
        const FaultHook stop("BRIMWELL_HELPER_FAULT_ON_READ", "term:part-00000.stl");
        const HelperRun stopped = library.run("import", options);
        ASSERT_EQ(stopped.exitCode, -1) << stopped.standardOutput.toStdString();
    }
    ASSERT_FALSE(leftoversIn(library).isEmpty()) << "the stop left nothing to finish";

    const HelperRun start = library.run("finish-imports");
    ASSERT_EQ(start.exitCode, 0) << start.standardOutput.toStdString();
    EXPECT_EQ(start.answer["ok"].toBool(), true);
    EXPECT_EQ(start.answer["importedCount"].toInt(), 64);
    EXPECT_EQ(start.answer["failedCount"].toInt(), 6);
    QStringList expected;
    for (int i = 64; i < 70; ++i) {
        expected << QString("part-%1.stl: the import was stopped before this file was brought in").arg(i, 5, 10, QChar('0'));
    }
    EXPECT_EQ(strings(start.answer["failedImports"]).join("\n").toStdString(), expected.join("\n").toStdString());

    QStringList withoutPicture;
    for (const StoredModel& model : library.models()) {
        if (!model.hasThumbnail) {
            withoutPicture.append(model.relativePath);
        }
    }
    EXPECT_EQ(library.models().size(), 64);
    EXPECT_TRUE(withoutPicture.isEmpty()) << withoutPicture.size() << " without a picture: "
                                          << withoutPicture.join(", ").left(300).toStdString();
    EXPECT_TRUE(leftoversIn(library).isEmpty()) << leftoversIn(library).join(", ").toStdString();

    // Finished once: the next start has nothing to say.
    const HelperRun again = library.run("finish-imports");
    ASSERT_EQ(again.exitCode, 0) << again.standardOutput.toStdString();
    EXPECT_EQ(again.answer["importedCount"].toInt(), 0);
    EXPECT_EQ(again.answer["failedCount"].toInt(), 0);
}

TEST(StoppedImport, TheJournalReadsWhatTheStopLeftWhole)
{
    // A line cut by the stop is no note; a file noted as about to be placed
    // stays unconfirmed until a placement in its folder follows.
    const QByteArray text = "O 1 128\n"
                            "R /in/a%20b.stl\n"
                            "R /in/kit\n"
                            "I 0 - h1 Prints a%20b.stl\n"
                            "P 0 - Prints/a%20b.stl\n"
                            "D 0\n"
                            "I 1 Reviewed h2 Prints/kit c.zip\n"
                            "P 1 - Other/x.stl\n"
                            "I 1 - h3 Prints/kit d.st";
    const brimwell::helper::ImportJournalRecord record = brimwell::helper::readImportJournal(text);
    EXPECT_TRUE(record.thumbnails.enabled);
    EXPECT_EQ(record.thumbnails.size, 128);
    EXPECT_EQ(record.sources, (QStringList{"/in/a b.stl", "/in/kit"}));
    EXPECT_EQ(record.doneSources, (QSet<int>{0}));
    ASSERT_EQ(record.placed.size(), 2);
    EXPECT_EQ(record.placed[0].relativePath, "Prints/a b.stl");
    EXPECT_EQ(record.placed[1].source, 1);
    ASSERT_EQ(record.unconfirmed.size(), 1);
    EXPECT_EQ(record.unconfirmed[0].folder, "Prints/kit");
    EXPECT_EQ(record.unconfirmed[0].name, "c.zip");
    EXPECT_EQ(record.unconfirmed[0].contentHash, "h2");
    EXPECT_EQ(record.unconfirmed[0].reviewStatus, std::optional<QString>("Reviewed"));
}

namespace {

// Runs "library finish-imports" on a library mounted read-only: a mount of
// its own in a namespace of the run's own, so that even root meets what a
// read-only disk gives (EROFS) rather than permissions it may pass by.
// Gives nothing where the system allows no such namespace.
std::optional<HelperRun> finishImportsReadOnly(const TestLibrary& library)
{
    QProcess process;
    process.setProgram(QStringLiteral("unshare"));
    process.setArguments({"-Urm", "sh", "-c",
                          "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || exit 97; exec \"$@\"",
                          library.root(), helperProgramPath(), "library", "finish-imports", "--library-root",
                          library.root()});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() == 97) {
        return std::nullopt;
    }
    HelperRun run;
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    run.answer = QJsonDocument::fromJson(run.standardOutput).object();
    return run;
}

// An import of the folder `name` (five parts) stopped by SIGTERM as
// part-0000<stopAt>.stl has just taken its place.
void stopFolderImport(const TestLibrary& library, const QString& name, int stopAt)
{
    const QString source = writeParts(testTempFolder() + "/" + name, 5);
    const FaultHook stop("BRIMWELL_HELPER_FAULT_ON_PLACE", QString("term:part-%1.stl").arg(stopAt, 5, 10, QChar('0')).toUtf8());
    const HelperRun stopped = library.run("import", {"--destination-folder", "In", "--path", source});
    ASSERT_EQ(stopped.exitCode, -1) << stopped.standardOutput.toStdString();
}

// A working folder as an import makes it, with `journal` as its journal.
void writeLeftoverImport(const TestLibrary& library, const QString& name, const QByteArray& journal)
{
    const QString folder = library.path(".brimwell/" + name);
    writeFile(folder + "/" + brimwell::helper::kImportJournalName, journal);
    writeFile(folder + "/.lock", "");
}

} // namespace

// A folder import cut after some or all of its files came in: the report
// names each file that did not, and says nothing when all did.
TEST(StoppedImport, TheReportOfACutFolderImportNamesTheFilesThatDidNotComeIn)
{
    struct Case {
        int stopAt;
        QStringList notBroughtIn;
    };
    const QString stopped = ": the import was stopped before this file was brought in";
    for (const Case& c : {Case{4, {}}, Case{2, {"Kit2/part-00003.stl" + stopped, "Kit2/part-00004.stl" + stopped}}}) {
        SCOPED_TRACE(c.stopAt);
        QDir(testTempFolder() + "/Library").removeRecursively();
        const TestLibrary library;
        ASSERT_NO_FATAL_FAILURE(stopFolderImport(library, QString("Kit%1").arg(c.stopAt), c.stopAt));

        const HelperRun start = library.run("finish-imports");
        ASSERT_EQ(start.exitCode, 0) << start.standardOutput.toStdString();
        EXPECT_EQ(start.answer["importedCount"].toInt(), c.stopAt + 1);
        EXPECT_EQ(strings(start.answer["failedImports"]).join("\n").toStdString(), c.notBroughtIn.join("\n").toStdString());
        EXPECT_EQ(library.models().size(), c.stopAt + 1);
    }
}

// A read-only library holding a stopped import: the start cannot finish it,
// says so with the reason, and leaves the library as it is.
TEST(StoppedImport, AnImportInAReadOnlyLibraryIsToldAsNotFinishedAndTheLibraryIsLeftAlone)
{
    const TestLibrary library;
    ASSERT_NO_FATAL_FAILURE(stopFolderImport(library, "Shelf", 3));
    const QStringList before = treeBelow(library.root());
    ASSERT_FALSE(leftoversIn(library).isEmpty());

    const std::optional<HelperRun> start = finishImportsReadOnly(library);
    if (!start) {
        GTEST_SKIP() << "this system mounts nothing read-only for a test";
    }
    ASSERT_EQ(start->exitCode, 0) << start->standardOutput.toStdString() << start->standardError.toStdString();
    const QStringList unfinished = strings(start->answer["unfinishedImports"]);
    ASSERT_EQ(unfinished.size(), 1) << start->standardOutput.toStdString();
    EXPECT_EQ(unfinished.first().toStdString(),
              "Shelf: an import that was stopped could not be finished: Read-only file system");
    EXPECT_EQ(strings(start->answer["unfinishedImportFolders"]).size(), 1);
    EXPECT_EQ(treeBelow(library.root()), before);
}

// An import's working folder that is a link (to a journal outside the
// library) is not read, and goes, so that no later start meets it; what it
// leads to stays.
TEST(StoppedImport, AWorkingFolderThatIsALinkIsNotFollowedAndGoes)
{
    const TestLibrary library;
    const QString outside = testTempFolder() + "/elsewhere/import-x";
    writeFile(testTempFolder() + "/elsewhere/lure.stl", stlText("lure"));
    writeFile(outside + "/" + brimwell::helper::kImportJournalName, "O 1 128\nR /in/lure.stl\nP 0 - lure.stl\n");
    writeFile(outside + "/.lock", "");
    QDir().mkpath(library.path(".brimwell"));
    ASSERT_TRUE(QFile::link(outside, library.path(".brimwell/import-linked")));

    const HelperRun start = library.run("finish-imports");
    ASSERT_EQ(start.exitCode, 0) << start.standardOutput.toStdString();
    EXPECT_EQ(start.answer["importedCount"].toInt(), 0);
    EXPECT_EQ(strings(start.answer["unfinishedImportFolders"]), QStringList{"import-linked"});
    EXPECT_FALSE(QFileInfo(library.path(".brimwell/import-linked")).isSymLink()) << "the link is met at every start";
    EXPECT_TRUE(QFileInfo::exists(outside + "/" + brimwell::helper::kImportJournalName));

    const HelperRun again = library.run("finish-imports");
    EXPECT_TRUE(strings(again.answer["unfinishedImportFolders"]).isEmpty());
}

// A journal naming a file through a link that leads out of the library, or
// asking to keep an archive the import never placed: the finishing takes
// only what any other command of the helper would take.
TEST(StoppedImport, TheFinishingTakesOnlyTheImportsOwnFilesInsideTheLibrary)
{
    const TestLibrary library;
    writeFile(testTempFolder() + "/outside/x.stl", stlText("outside"));
    ASSERT_TRUE(QFile::link(testTempFolder() + "/outside", library.path("Lnk")));
    writeFile(library.path("Mine/kit.zip"), zipArchive({{"a.stl", stlText("a")}}));
    ASSERT_EQ(library.run("scan").exitCode, 0);
    ASSERT_TRUE(library.model("Mine/kit.zip").has_value());
    const qsizetype rowsBefore = library.models().size();
    writeLeftoverImport(library, "import-forged", "O 1 128\nR /in/x.stl\nR /in/y.zip\nP 0 - Lnk/x.stl\nK Mine/kit.zip\n");

    const HelperRun start = library.run("finish-imports");
    ASSERT_EQ(start.exitCode, 0) << start.standardOutput.toStdString();
    EXPECT_EQ(start.answer["importedCount"].toInt(), 0) << start.standardOutput.toStdString();
    EXPECT_FALSE(library.model("Lnk/x.stl").has_value()) << "a file outside the library was indexed";
    const QStringList rows = library.models().keys();
    EXPECT_EQ(rows.size(), rowsBefore) << "the archive's models were listed: " << rows.join(", ").toStdString();
}
