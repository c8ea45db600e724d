/*
 * Pins the rules that turn text from users and archives into places inside a model library. Text
 * is first checked without touching the disk, and comes back as a relative path with forward
 * slashes or is refused with a LibraryPathError. The tests that use a LibraryRoot then build real
 * folders and links in a temporary folder, because links and Unicode forms show only there. The
 * last test covers where an archive's models go, from a destination folder plus a subfolder for
 * each entry.
 */
#include "import/ArchiveImportOptions.h"
#include "safety/LibraryPaths.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brimwell::helper;

TEST(LibraryPaths, RefusesEveryWayOut)
{
    struct Case {
        QString text;
        QString expectedPart; // a piece of the error text
    };
    // Backslashes count as separators, so "a\..\x" is refused like its slash form, and drive
    // letters are refused with either slash. The reserved folder is matched at any depth and in
    // any letter case. The null character is joined on as a QChar because a C string would end
    // there. The last row is 300 one-byte characters, over the limit of 255.
    const QList<Case> cases = {
        {"..", "cannot contain \"..\""},
        {"a/../../x", "cannot contain \"..\""},
        {"a\\..\\x", "cannot contain \"..\""},
        {"./a", "cannot contain \".\""},
        {"/tmp", "not an absolute path"},
        {"\\\\server\\share", "not an absolute path"},
        {"C:\\Windows", "not an absolute path"},
        {"c:/x", "not an absolute path"},
        {".brimwell", "reserved folder"},
        {"a/.BRIMWELL/b", "reserved folder"},
        {QString("a\nb"), "control character"},
        {QString("a") + QChar(0) + "b", "control character"},
        {QString(300, 'x'), "longer than 255 bytes"},
    };
    for (const Case& c : cases) {
        // A try block instead of EXPECT_THROW, because the message is checked too: each refusal
        // must give its own reason, and start with the label passed as second argument.
        try {
            normalizedLibraryFolder(c.text, "Folder");
            ADD_FAILURE() << "accepted " << c.text.toStdString();
        } catch (const LibraryPathError& error) {
            EXPECT_TRUE(error.message().contains(c.expectedPart))
                << c.text.toStdString() << " gave " << error.message().toStdString();
            EXPECT_TRUE(error.message().startsWith("Folder")) << error.message().toStdString();
        }
    }
}

TEST(LibraryPaths, NormalisesHarmlessPaths)
{
    // Empty text is valid for a folder and stands for the library root.
    EXPECT_EQ(normalizedLibraryFolder(""), "");
    EXPECT_EQ(normalizedLibraryFolder("a//b/"), "a/b");
    EXPECT_EQ(normalizedLibraryFolder("Printers\\Parts"), "Printers/Parts");
    // Only segments that are exactly "." or ".." are refused; dots inside a longer name are
    // ordinary characters.
    EXPECT_EQ(normalizedLibraryFolder("..a/b..c/...d"), "..a/b..c/...d");
    EXPECT_EQ(normalizedLibraryFolder(".hidden/x"), ".hidden/x");
    EXPECT_EQ(normalizedLibraryFile("Kit/parts/a.stl"), "Kit/parts/a.stl");
    // Dropping empty segments leaves nothing of "//". That would do for a folder, but a file needs
    // a name.
    EXPECT_THROW(normalizedLibraryFile("//"), LibraryPathError);
    EXPECT_THROW(checkedName("a/b"), LibraryPathError);
    EXPECT_EQ(checkedName("Boats 2"), "Boats 2");
    // Spaces and dots go from both ends, leaving "a:b/c*.stl"; then the colon, slash and asterisk
    // each become a hyphen.
    EXPECT_EQ(sanitizedFileName(" ..a:b/c*.stl.. "), "a-b-c-.stl");
    EXPECT_TRUE(isSameOrBelowFolder("Toys/Boats", "Toys"));
    EXPECT_TRUE(isSameOrBelowFolder("Toys/Boats", ""));
    EXPECT_FALSE(isSameOrBelowFolder("Toys/Boats", "toys")); // another folder on disk
    // A shared text prefix is not enough: the match has to end at a separator.
    EXPECT_FALSE(isSameOrBelowFolder("Toyshop", "Toys"));
}

// Names taken from outside (imported files and folders, archive entries) are
// checked by checkedName and, where it refuses them, made safe by
// sanitizedFileName. A name that shows as another (a direction override, an
// invisible character, a line break) never passes as it is.
TEST(LibraryPaths, NamesFromOutsideShowNoOtherName)
{
    // Inserts one UTF-16 unit between two pieces of UTF-8, which also allows a lone surrogate such
    // as 0xD800 that valid UTF-8 cannot carry.
    const auto with = [](const char* before, char16_t hidden, const char* after) {
        return QString::fromUtf8(before) + QChar(hidden) + QString::fromUtf8(after);
    };
    struct Case {
        QString name;
        bool accepted;     // checkedName keeps it as it is
        QString sanitized; // what sanitizedFileName makes of it
    };
    // In the first row the override makes "lts.exe" display backwards, so the name would show as
    // "armexe.stl". Each refused character becomes one hyphen, so it leaves a visible mark.
    // Accented letters, Chinese characters and a proper surrogate pair (the rocket) must survive
    // unchanged.
    const QList<Case> cases = {
        {with("arm", 0x202E, "lts.exe"), false, "arm-lts.exe"},
        {with("a", 0x202A, "b.stl"), false, "a-b.stl"},
        {with("x", 0x2066, "y.stl"), false, "x-y.stl"},
        {with("x", 0x2069, "y.stl"), false, "x-y.stl"},
        {with("zero", 0x200B, "width.stl"), false, "zero-width.stl"},
        {with("mark", 0x200F, ".stl"), false, "mark-.stl"},
        {with("", 0xFEFF, "bom.stl"), false, "-bom.stl"},
        {with("line", 0x2028, "break.stl"), false, "line-break.stl"},
        {with("para", 0x2029, "graph.stl"), false, "para-graph.stl"},
        {with("next", 0x0085, "line.stl"), false, "next-line.stl"},
        {with("lone", 0xD800, ".stl"), false, "lone-.stl"},
        {"tab\there.stl", false, "tab-here.stl"},
        {"Boats 2", true, "Boats 2"},
        {QStringLiteral("Caf\u00e9 d\u00e9j\u00e0 vu.stl"), true, QStringLiteral("Caf\u00e9 d\u00e9j\u00e0 vu.stl")},
        {QStringLiteral("\u57ce\u5821 \u6a21\u578b.3mf"), true, QStringLiteral("\u57ce\u5821 \u6a21\u578b.3mf")},
        {QStringLiteral("\U0001F680 rocket.stl"), true, QStringLiteral("\U0001F680 rocket.stl")},
        {"v1.2 final.obj", true, "v1.2 final.obj"},
        {"part: v2?.stl", true, "part- v2-.stl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.accepted) {
            EXPECT_EQ(checkedName(c.name), c.name);
        } else {
            EXPECT_THROW(checkedName(c.name), LibraryPathError);
        }
        // Runs for accepted names too, since the sanitizer is stricter: "part: v2?.stl" passes
        // checkedName, yet its colon and question mark are replaced here.
        EXPECT_EQ(sanitizedFileName(c.name), c.sanitized);
    }
}

TEST(LibraryPaths, RootRefusesLinksThatLeaveIt)
{
    const QString base = brimwell::test::testTempFolder();
    const QString rootPath = base + "/lib";
    QDir().mkpath(rootPath + "/inside");
    QDir().mkpath(base + "/outside");
    // QFile::link takes the target first, then the link. These are assertions because without the
    // links "escape" would be an ordinary missing path and the checks below would mean nothing.
    ASSERT_TRUE(QFile::link(base + "/outside", rootPath + "/escape"));
    ASSERT_TRUE(QFile::link(rootPath + "/inside", rootPath + "/alias"));

    const LibraryRoot root(rootPath);
    // The path need not exist yet: "inside/new" was never created.
    EXPECT_EQ(root.absolutePath("inside/new/file.stl"), root.path() + "/inside/new/file.stl");
    // A link that stays within the root is allowed, and the result keeps the link's name instead
    // of its target.
    EXPECT_EQ(root.absolutePath("alias/file.stl"), root.path() + "/alias/file.stl");
    EXPECT_THROW(root.absolutePath("escape/file.stl"), LibraryPathError);
    EXPECT_THROW(root.ensureFolder("escape/sub"), LibraryPathError);
    // The refusal has to come before anything is created, or a folder would appear outside through
    // the link.
    EXPECT_FALSE(QDir(base + "/outside/sub").exists());
    EXPECT_TRUE(root.contains(root.path() + "/alias/x"));
    EXPECT_FALSE(root.contains(root.path() + "/escape/x"));
    EXPECT_FALSE(root.contains(base + "/outside"));
    EXPECT_THROW(LibraryRoot(base + "/missing"), LibraryPathError);
}

TEST(LibraryPaths, AFolderIsTheOneThereUnderItsNameInTheOtherUnicodeForm)
{
    const QString composed = QString::fromUtf8("Mod\u00e8les");
    // Form D splits the accented letter into a plain e and a combining accent, so the two strings
    // look alike but compare unequal.
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    const QString rootPath = brimwell::test::testTempFolder() + "/forms";
    QDir().mkpath(rootPath + "/" + decomposed + "/Sub");
    QDir().mkpath(rootPath + "/Both/" + composed);
    QDir().mkpath(rootPath + "/Both/" + decomposed);
    brimwell::test::writeFile(rootPath + "/File/" + decomposed, "a file, not a folder");
    const LibraryRoot root(rootPath);

    struct Case {
        QString asked;
        QString onDisk;
    };
    // Each segment is matched in turn. In the second row the first segment takes the form on disk,
    // "Sub" matches as it is, and the last keeps the asked form because nothing exists there. An
    // exact match wins when both forms exist, and a file in the other form does not count as the
    // folder.
    const Case cases[] = {
        {composed, decomposed},
        {composed + "/Sub/" + composed, decomposed + "/Sub/" + composed},
        {decomposed, decomposed},
        {"Both/" + composed, "Both/" + composed},
        {"Both/" + decomposed, "Both/" + decomposed},
        {"File/" + composed, "File/" + composed},
        {"New/" + composed, "New/" + composed},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.toStdString());
        EXPECT_EQ(root.folderOnDisk(c.asked), c.onDisk);
    }
    EXPECT_EQ(root.ensureFolder(composed + "/Sub/Deeper"), root.path() + "/" + decomposed + "/Sub/Deeper");
    // The wildcard finds either form, so a second folder made by ensureFolder in the composed form
    // would show up here.
    EXPECT_EQ(QDir(rootPath).entryList({"Mod*"}, QDir::Dirs), QStringList{decomposed});
}

TEST(LibraryPaths, UniqueNamesKeepDoubleSuffixes)
{
    const QString folder = brimwell::test::testTempFolder() + "/names";
    for (const char* name : {"a.stl", "a (2).stl", "kit.tar.gz", "noext"}) {
        brimwell::test::writeFile(folder + "/" + name, "x");
    }
    EXPECT_EQ(uniqueFileName(folder, "b.stl"), "b.stl");
    // Numbering starts at 2 and skips names in use: "a (2).stl" exists, so the result is 3.
    EXPECT_EQ(uniqueFileName(folder, "a.stl"), "a (3).stl");
    EXPECT_EQ(uniqueFileName(folder, "kit.tar.gz"), "kit (2).tar.gz");
    EXPECT_EQ(uniqueFileName(folder, "noext"), "noext (2)");
}

TEST(ArchivePlacement, EachModeAndFolderHandling)
{
    using Mode = ArchiveImportMode;
    using Handling = ArchiveFolderHandling;
    struct Case {
        Mode mode;
        Handling handling;
        bool ignoreFirst;
        QString folder;
        QString subfolderOfKitPartsA; // for the entry Kit/parts/a.stl
    };
    // The mode can override the folder handling: flat extraction keeps no subfolder even with
    // preserveArchiveFolders, and extractModelsToArchiveFolder adds "Set" even with currentFolder.
    // Dropping the first level turns "Kit/parts" into "parts", and changes nothing where no
    // subfolder is kept.
    const QList<Case> cases = {
        {Mode::extractModelsFlat, Handling::currentFolder, false, "Dest", ""},
        {Mode::extractModelsFlat, Handling::archiveNamedFolder, false, "Dest/Set", ""},
        {Mode::extractModelsFlat, Handling::preserveArchiveFolders, true, "Dest", ""},
        {Mode::extractModelsToArchiveFolder, Handling::currentFolder, false, "Dest/Set", ""},
        {Mode::extractModelsToArchiveFolder, Handling::preserveArchiveFolders, false, "Dest/Set", "Kit/parts"},
        {Mode::extractModelsPreservingFolders, Handling::currentFolder, false, "Dest", "Kit/parts"},
        {Mode::extractModelsPreservingFolders, Handling::currentFolder, true, "Dest", "parts"},
        {Mode::extractModelsPreservingFolders, Handling::archiveNamedFolder, true, "Dest/Set", "parts"},
        {Mode::keepArchiveAndIndexModels, Handling::archiveNamedFolder, false, "Dest/Set", ""},
        {Mode::importArchiveAsSingleModel, Handling::currentFolder, false, "Dest", ""},
    };
    for (const Case& c : cases) {
        // The options are filled by position, with ignoreFirst before the handling, unlike the
        // order in Case.
        const ArchiveImportOptions options{c.mode, c.ignoreFirst, c.handling};
        const ArchivePlacement placement = archivePlacement(options, "Dest", "Set");
        EXPECT_EQ(placement.folder, c.folder) << rawValue(c.mode).toStdString() << " " << rawValue(c.handling).toStdString();
        // The entry is passed as path segments ending in the file name, which is not part of the
        // returned subfolder.
        EXPECT_EQ(extractedEntrySubfolder(options, placement, {"Kit", "parts", "a.stl"}), c.subfolderOfKitPartsA)
            << rawValue(c.mode).toStdString() << " " << rawValue(c.handling).toStdString();
    }
    // A top-level entry keeps no folder even when the first level is dropped.
    const ArchiveImportOptions preserving{Mode::extractModelsPreservingFolders, true, Handling::currentFolder};
    EXPECT_EQ(extractedEntrySubfolder(preserving, archivePlacement(preserving, "", "Set"), {"a.stl"}), "");
    EXPECT_FALSE(parseArchiveImportMode("extractmodelsflat").has_value());
    // An empty optional never equals a plain value, so this also fails if parsing gives nothing.
    EXPECT_EQ(parseArchiveFolderHandling("ArchiveNamedFolder"), Handling::archiveNamedFolder);
}
