// archive inspect and archive extract on archives made here with libarchive:
// what is listed, what is extracted and where, and what is refused.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"

#include "archive/ArchiveEntryFiles.h"
#include "archive/HelperCacheFolders.h"
#include "HelperError.h"
#include "support/ArchiveFixture.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// The listing tests compare sizes with this array and the extraction tests compare bytes with it,
// so both sides of each check come from the same content.
const QByteArray cube = asciiStlTetrahedron("cube");

// Ten entries, of which the first five files are expected in a listing. The folder, the __MACOSX
// fork, the two paths that leave the archive and the link must stay out of it. The order matters,
// because the listing test compares by position.
QList<FixtureEntry> kitEntries()
{
    return {
        {"Kit/", {}, {}, FixtureEntry::Kind::directory},
        {"Kit/Cube.stl", cube},
        {"Kit/photo.PNG", pngPicture(4, 4, qRgb(255, 0, 0))},
        {"Kit/manual.pdf", "%PDF-1.4"},
        {"Kit/deep/part.3mf", "not really a 3mf"},
        {"Kit/notes", "no suffix"},
        {"__MACOSX/Kit/._Cube.stl", "resource fork"},
        {"../escape.stl", cube},
        {"/absolute.stl", cube},
        {"Kit/link.stl", {}, "Cube.stl", FixtureEntry::Kind::symbolicLink},
    };
}

// Where a helper process puts extracted entries when the test names no folder; the bomb test
// passes a folder of its own instead.
QString extractedFolder()
{
    return testDataHome() + "/Brimwell/Cache/ArchiveEntries";
}

TEST(ArchiveInspect, ListsTheFilesOfEveryArchiveKind)
{
    struct Expected {
        QString path, type;
        qint64 size;
        bool preview, slicer;
    };
    // In the order of kitEntries(), with sizes that are the lengths of the literals there:
    // "%PDF-1.4" is 8 bytes and "not really a 3mf" is 16. A change to one list needs the same
    // change in the other. The 3mf is expected to be previewable although its content is no real
    // 3mf, so a listing must not depend on valid content.
    const QList<Expected> expected = {
        {"Kit/Cube.stl", "STL", cube.size(), true, true},
        {"Kit/photo.PNG", "PNG", pngPicture(4, 4, qRgb(255, 0, 0)).size(), true, false},
        {"Kit/manual.pdf", "PDF", 8, true, false},
        {"Kit/deep/part.3mf", "3MF", 16, true, true},
        {"Kit/notes", "", 9, false, false},
    };
    // The first pair spells out its type so that the list's element type can be deduced; the
    // braces after it are converted to that type.
    for (const auto& [format, suffix] : {std::pair{FixtureFormat::zip, ".zip"}, {FixtureFormat::sevenZip, ".7z"},
                                         {FixtureFormat::tar, ".tar"}, {FixtureFormat::tarGz, ".tar.gz"}}) {
        SCOPED_TRACE(suffix);
        const QString archive = testTempFolder() + "/Kit" + suffix;
        writeFixtureArchive(archive, format, kitEntries());
        const HelperRun run = runHelper({"archive", "inspect", "--path", archive, "--model-id", "m1"});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer.value("command").toString(), "archive inspect");
        EXPECT_EQ(run.answer.value("path").toString(), archive);
        const QJsonArray entries = run.answer.value("entries").toArray();
        // Stops the test on a wrong count, because the loop below indexes both lists. Five out of
        // ten entries also proves that nothing else of the kit was listed.
        ASSERT_EQ(entries.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QJsonObject entry = entries.at(i).toObject();
            EXPECT_EQ(entry.value("entryPath").toString(), expected[i].path);
            EXPECT_EQ(entry.value("modelId").toString(), "m1");
            EXPECT_EQ(entry.value("fileType").toString(), expected[i].type);
            // The default of -1 matches no expected size, so a missing or non-numeric field fails
            // here.
            EXPECT_EQ(entry.value("fileSizeBytes").toInteger(-1), expected[i].size);
            EXPECT_EQ(entry.value("canPreview").toBool(), expected[i].preview);
            EXPECT_EQ(entry.value("canSendToSlicer").toBool(), expected[i].slicer);
            EXPECT_FALSE(entry.value("id").toString().isEmpty());
        }
    }
}

// A name the library could not hold is still a file of the archive: it is
// listed with its hidden characters shown safely, or cut to what a file
// system takes, and extracted by the path it is listed under.
TEST(ArchiveInspect, ListsEveryFileWhateverItsName)
{
    // Holds a Unicode line separator and a CR LF pair. Each of the three characters is expected to
    // come back as one "-", which gives "line-break--name.stl".
    const QString hidden = QString("line") + QChar(0x2028) + "break\r\nname.stl";
    // 60000 characters with the suffix, which still fits the 16-bit name length of a zip header.
    const QString overlong = QString(59996, QLatin1Char('x')) + ".stl";
    const QString archive = testTempFolder() + "/Names.zip";
    writeFixtureArchive(archive, FixtureFormat::zip,
                        {{"a.stl", cube}, {"Kit/" + hidden, cube + "hidden"}, {overlong, cube + "long"}, {"b.txt", "text"}});
    const HelperRun run = runHelper({"archive", "inspect", "--path", archive, "--model-id", "m1"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.left(300).toStdString();
    const QJsonArray entries = run.answer.value("entries").toArray();
    ASSERT_EQ(entries.size(), 4) << run.standardOutput.left(300).toStdString();
    const QString shownHidden = "Kit/line-break--name.stl";
    // The cut keeps the first 255 characters, so the ".stl" at the end is lost and only x's
    // remain.
    const QString shownLong(255, QLatin1Char('x'));
    const QStringList expected{"a.stl", shownHidden, shownLong, "b.txt"};
    // Each entry has different bytes, so extracting by a listed path shows that the path leads to
    // its own entry and not to a neighbour.
    const QList<QByteArray> contents{cube, cube + "hidden", cube + "long", "text"};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString listed = entries.at(i).toObject().value("entryPath").toString();
        EXPECT_EQ(listed, expected.at(i));
        // Asks with the path just listed, not with the name stored in the archive: what inspect
        // answers must be usable as it is for extract.
        const HelperRun extracted = runHelper({"archive", "extract", "--path", archive, "--model-id", "m1", "--entry", listed});
        ASSERT_EQ(extracted.exitCode, 0) << extracted.standardOutput.left(300).toStdString();
        EXPECT_EQ(readFile(extracted.answer.value("extractedPath").toString()), contents.at(i)) << i;
    }
    EXPECT_EQ(entries.at(1).toObject().value("fileType").toString(), "STL");
    EXPECT_TRUE(entries.at(1).toObject().value("canPreview").toBool());
    EXPECT_FALSE(run.answer.contains("unlistedFiles")) << "every file is listed";
}

// A file whose path cannot be extracted safely is not listed, and the
// listing says how many were left out, and why.
TEST(ArchiveInspect, CountsTheFilesItCannotListWithTheirReason)
{
    const QString archive = testTempFolder() + "/Odd.tar";
    // Of the eight entries one is listed and five are counted. Three lead outside:
    // "Kit/../../up.stl" does so because it goes down one folder and up two. One has a replacement
    // character in its name and one lies in .brimwell. The __MACOSX fork and the link are neither
    // listed nor counted.
    writeFixtureArchive(archive, FixtureFormat::tar,
                        {{"Kit/Cube.stl", cube}, {"../escape.stl", cube}, {"/absolute.stl", cube},
                         {"Kit/../../up.stl", cube}, {QString("Kit/") + QChar(0xFFFD) + ".stl", cube},
                         {".brimwell/kept.stl", cube}, {"__MACOSX/Kit/._Cube.stl", "fork"},
                         {"Kit/link.stl", {}, "Cube.stl", FixtureEntry::Kind::symbolicLink}});
    const HelperRun run = runHelper({"archive", "inspect", "--path", archive, "--model-id", "m1"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.left(300).toStdString();
    ASSERT_EQ(run.answer.value("entries").toArray().size(), 1);
    // Arrays compare by position, so the order is part of the check: alphabetical by reason, not
    // the order of the entries in the archive.
    const QJsonArray expected{QJsonObject{{"count", 1}, {"reason", "name could not be read"}},
                              QJsonObject{{"count", 1}, {"reason", "name kept for the library"}},
                              QJsonObject{{"count", 3}, {"reason", "path leads outside the archive"}}};
    EXPECT_EQ(run.answer.value("unlistedFiles").toArray(), expected);
}

TEST(ArchiveInspect, DamagedOrMissingArchivesFailClearly)
{
    const QString damaged = testTempFolder() + "/damaged.zip";
    // The first 100 bytes end long before the zip's central directory, which follows all members.
    writeFile(damaged, fixtureArchiveBytes(FixtureFormat::zip, kitEntries()).left(100));
    const QString notAnArchive = testTempFolder() + "/text.zip";
    writeFile(notAnArchive, "just text, no archive at all");
    for (const QString& path : {damaged, notAnArchive, testTempFolder() + "/missing.zip"}) {
        const HelperRun run = runHelper({"archive", "inspect", "--path", path, "--model-id", "m1"});
        EXPECT_NE(run.exitCode, 0) << path.toStdString();
        EXPECT_TRUE(run.answerIsOneObject);
        // The default is true, so an answer without "ok" fails the test instead of passing as a
        // refusal.
        EXPECT_FALSE(run.answer.value("ok").toBool(true));
        EXPECT_FALSE(run.answer.value("error").toString().isEmpty());
    }
}

TEST(ArchiveCommands, AnArchiveThatIsAPipeIsRefusedAtOnceAndNamedForWhatItIs)
{
    // Reading a pipe that nobody writes to would wait forever.
    const QString pipe = testTempFolder() + "/pipe.zip";
    // mkfifo fails if the name is already taken, so the folder must not hold a pipe.zip yet.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString missing = testTempFolder() + "/missing.zip";
    for (const char* command : {"inspect", "extract"}) {
        for (const auto& [path, reason] : {std::pair{pipe, QString("is not a regular file")}, std::pair{missing, QString("does not exist")}}) {
            SCOPED_TRACE((QString(command) + " " + path).toStdString());
            QStringList arguments{"archive", command, "--path", path, "--model-id", "m1"};
            // Only extract is given an entry. No archive holds it here, yet the error must be
            // about the archive itself.
            if (QString(command) == "extract") {
                arguments << "--entry" << "Kit/Cube.stl";
            }
            const HelperRun run = runHelper(arguments);
            EXPECT_NE(run.exitCode, 0);
            // Both values go into one arg() call, which replaces the markers in a single pass, so
            // a "%2" inside the path would stay as it is.
            EXPECT_EQ(run.answer.value("error").toString(), QString("The archive %1 %2.").arg(path, reason));
        }
    }
}

TEST(ArchiveExtract, WritesTheEntryUnderTheCacheWithItsOwnName)
{
    const QString archive = testTempFolder() + "/Kit.zip";
    writeFixtureArchive(archive, FixtureFormat::zip, kitEntries());

    const HelperRun plain = runHelper({"archive", "extract", "--path", archive, "--model-id", "m1", "--entry", "Kit/Cube.stl"});
    ASSERT_EQ(plain.exitCode, 0) << plain.standardOutput.toStdString();
    const QString plainPath = plain.answer.value("extractedPath").toString();
    // The added slash keeps a sibling folder whose name merely starts with "ArchiveEntries" from
    // passing.
    EXPECT_TRUE(plainPath.startsWith(extractedFolder() + "/")) << plainPath.toStdString();
    // The entry's own name, in a folder of its own: what a program shows.
    EXPECT_EQ(QFileInfo(plainPath).fileName(), "Cube.stl");
    EXPECT_NE(QFileInfo(plainPath).absolutePath(), QDir(extractedFolder()).absolutePath());
    EXPECT_EQ(readFile(plainPath), cube);
    const QJsonObject entry = plain.answer.value("entry").toObject();
    EXPECT_EQ(entry.value("entryPath").toString(), "Kit/Cube.stl");
    EXPECT_EQ(entry.value("fileType").toString(), "STL");
    EXPECT_TRUE(entry.value("canSendToSlicer").toBool());

    const HelperRun named =
        runHelper({"archive", "extract", "--path", archive, "--model-id", "m1", "--entry", "Kit/Cube.stl", "--default-app"});
    ASSERT_EQ(named.exitCode, 0);
    const QString namedPath = named.answer.value("extractedPath").toString();
    EXPECT_EQ(QFileInfo(namedPath).fileName(), "Cube.stl");
    EXPECT_TRUE(namedPath.startsWith(extractedFolder() + "/"));
    EXPECT_EQ(readFile(namedPath), cube);

    // Extracting again replaces the copy; nothing half-written stays behind.
    ASSERT_EQ(runHelper({"archive", "extract", "--path", archive, "--model-id", "m1", "--entry", "Kit/Cube.stl"}).exitCode, 0);
    // Searches the whole tree after three extractions of one entry, since a leftover could lie in
    // any entry's folder.
    for (const QString& file : treeBelow(extractedFolder())) {
        EXPECT_FALSE(file.contains(".partial")) << file.toStdString();
    }
}

TEST(ArchiveExtract, RefusesEntriesOutsideTheArchiveOrTheDestination)
{
    const QString archive = testTempFolder() + "/Kit.tar";
    writeFixtureArchive(archive, FixtureFormat::tar, kitEntries());
    // Each path comes with a fragment its error must contain, whatever the case of the letters.
    // "Kit/" and the link are in the archive but are no regular files, so their reason must differ
    // from that of a missing entry.
    const std::vector<std::pair<QString, const char*>> cases = {
        {"../escape.stl", ".."},
        {"/absolute.stl", "absolute"},
        {"Kit/missing.stl", "does not hold"},
        {"Kit/", "not a file"},
        {"Kit/link.stl", "not a file"},
    };
    for (const auto& [entryPath, text] : cases) {
        const HelperRun run = runHelper({"archive", "extract", "--path", archive, "--model-id", "m1", "--entry", entryPath});
        EXPECT_NE(run.exitCode, 0) << entryPath.toStdString();
        EXPECT_TRUE(run.answer.value("error").toString().contains(QLatin1String(text), Qt::CaseInsensitive))
            << entryPath.toStdString() << ": " << run.answer.value("error").toString().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(testTempFolder() + "/escape.stl"));
    // Resolves to Cache/escape.stl, one step above the folder for extracted entries. The checks
    // around it cover the archive's own folder and the file system root.
    EXPECT_FALSE(QFileInfo::exists(QDir(extractedFolder()).filePath("../escape.stl")));
    EXPECT_FALSE(QFileInfo::exists("/absolute.stl"));
}

TEST(ArchiveExtract, ADecompressionBombIsRefusedNotUnpacked)
{
    // Eight megabytes of zeros pack into a few kilobytes. With no free
    // allowance the entry may unpack to 200 times the archive, far less.
    const QString archive = testTempFolder() + "/bomb.zip";
    writeFixtureArchive(archive, FixtureFormat::zip, {{"zeros.stl", QByteArray(8 << 20, '\0')}});
    const QString folder = testTempFolder() + "/out";
    try {
        // Called directly rather than through a helper process, so that the last argument can set
        // the free allowance to 0. At 200 times its size, the archive would need about 42 KB to be
        // allowed these 8388608 bytes.
        helper::extractArchiveEntry(archive, "zeros.stl", folder, 0);
        ADD_FAILURE() << "the bomb was extracted";
    } catch (const helper::HelperError& error) {
        EXPECT_TRUE(error.message().contains("far more data")) << error.message().toStdString();
    }
    // The refusal must leave nothing behind, not even a partly written file.
    EXPECT_TRUE(treeBelow(folder).isEmpty()) << treeBelow(folder).join(", ").toStdString();

    // The same entry with the usual allowance is an ordinary file.
    const QString written = helper::extractArchiveEntry(archive, "zeros.stl", folder);
    EXPECT_EQ(QFileInfo(written).size(), 8 << 20);
}

TEST(HelperCaches, TrimmingRemovesTheOldestItemsButNeverOneInUse)
{
    // Four items of 1000 bytes, each a folder with its file, aged a minute
    // apart: "a" oldest.
    const QString folder = testTempFolder() + "/cache";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList names = {"a", "b", "c", "d"};
    for (int i = 0; i < names.size(); ++i) {
        const QString file = folder + "/" + names[i] + "/entry.stl";
        writeFile(file, QByteArray(1000, 'x'));
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        // Set after writing, since a write would renew the time. With four names "a" is dated 240
        // seconds back, "b" 180, "c" 120 and "d" 60.
        ASSERT_TRUE(handle.setFileTime(now.addSecs(-60 * (names.size() - i)), QFileDevice::FileModificationTime));
    }
    // Reads the disk anew at each call and sorts by name, so the result compares directly with a
    // list of names.
    const auto left = [&] { return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); };

    // Within its bound, nothing goes.
    helper::trimCacheFolder(folder, 4000, {});
    // Four items of 1000 bytes equal the bound of 4000 exactly, and reaching it is not exceeding
    // it.
    EXPECT_EQ(left(), names);

    // "a" is kept (just made), "b" is open in a program: "c" goes first, then "d".
    QFile inUse(folder + "/b/entry.stl");
    ASSERT_TRUE(inUse.open(QIODevice::ReadOnly));
    // 4000 bytes against 3000 means one item must go. The kept path names a file, but it protects
    // the whole item folder around it.
    helper::trimCacheFolder(folder, 3000, {folder + "/a/entry.stl"});
    EXPECT_EQ(left(), (QStringList{"a", "b", "d"}));
    // Removing "d" leaves 2000 bytes, still twice the bound, and the trim must stop there.
    helper::trimCacheFolder(folder, 1000, {folder + "/a/entry.stl"});
    EXPECT_EQ(left(), (QStringList{"a", "b"})) << "what is kept or in use stays, even over the bound";
    // Has to come before the last trim: while the file is open, "b" counts as in use.
    inUse.close();
    // Nothing is protected now. "a" is a minute older than "b", so it goes, and the remaining 1000
    // bytes meet the bound.
    helper::trimCacheFolder(folder, 1000, {});
    EXPECT_EQ(left(), (QStringList{"b"})) << "the oldest goes first";
}

} // namespace
