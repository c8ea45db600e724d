/*
 * Checks that file types are recognised the same way wherever the question is asked: by name, by
 * stored type, by archive entry path and by content. The first test sends a list of names through
 * the shared type list and through the application's own archive checks and compares the answers.
 * The second applies the type rule to paths inside archives. The third builds small byte samples
 * and closes the circle by feeding the suffix found from content back into the lookup by name.
 */
#include "app/LibraryFixtures.h"

#include "app/rules/ArchiveImportFiles.h"
#include "app/rules/ModelFileTypes.h"
#include "common/ModelTypes.h"
#include "support/ArchiveFixture.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

// The Core helper indexes a file by the shared type list and stores its type;
// the application then decides by that type and the name whether the model is
// an archive (archive contents sheet) or a file (quick preview). Both must
// read every name the same way.
TEST(ModelTypesTest, TheHelpersTypeAndTheApplicationsArchiveTestAgree)
{
    // The list mixes plain and two-part suffixes, upper and lower case, compressed files, models
    // and unrelated files. Names without a known type belong here too, because the checks must
    // agree on a "no" as well.
    const char* names[] = {"kit.zip",   "kit.RAR",     "kit.7z",     "kit.tar",    "kit.tar.gz", "kit.TGZ",
                           "kit.tar.bz2", "kit.tbz2",  "kit.tar.xz", "kit.txz",    "kit.tar.zst", "kit.tzst",
                           "kit.gz",    "kit.bz2",     "part.stl",   "part.3MF",   "scene.gltf", "scene.glb",
                           "robot.fbx", "room.dae",    "scan.ply",   "part.amf",   "part.step",  "part.stp",
                           "print.gcode", "print.bgcode", "notes.txt", "picture.png"};
    for (const char* text : names) {
        const QString name = QString::fromLatin1(text);
        const std::optional<ModelFileType> type = modelFileTypeForName(name);
        // A name without a type counts as not being an archive, so the comparisons below also hold
        // for notes.txt.
        const bool indexedAsArchive = type && type->isArchive;
        ModelItem model = makeModel("m", "", "Unsorted");
        model.fileName = name;
        model.relativePath = "Unsorted/" + name;
        model.fileType = type ? type->fileType : QString();
        // The check on the whole model is compared where a type was found; the checks on the bare
        // name below run for each entry.
        if (type) {
            EXPECT_EQ(isArchiveModel(model), indexedAsArchive) << text;
        }
        EXPECT_EQ(hasArchiveNameSuffix(name), indexedAsArchive) << text;
        EXPECT_EQ(isArchiveFileName(name), indexedAsArchive) << text;
        // A name is a model file when it has a type and that type isn't an archive, so no name can
        // be both.
        EXPECT_EQ(isModelFileName(name), type && !type->isArchive) << text;
    }
    // The archives named once, in the order the application tests them.
    EXPECT_EQ(archiveFileTypes(), (QStringList{"zip", "rar", "7z", "tar", "tar.gz", "tgz", "tar.bz2", "tbz2"}));
    // Each suffix starts with a dot, which mid(1) removes: "a.tar.gz" must give a type that reads
    // "tar.gz" in lower case. A suffix added to the list without a matching type stops the test at
    // the assertion, before the type is read.
    for (const QString& suffix : archiveFileSuffixes()) {
        const auto type = modelFileTypeForName("a" + suffix);
        ASSERT_TRUE(type) << suffix.toStdString();
        EXPECT_TRUE(type->isArchive) << suffix.toStdString();
        EXPECT_EQ(type->fileType.toLower(), suffix.mid(1)) << suffix.toStdString();
    }
}

TEST(ModelTypesTest, AnArchiveEntryIsImportedWhenTheLibraryIndexesItsType)
{
    // The slicer flag is set apart from the path to show that it doesn't decide: robot.FBX is
    // imported although its flag is false.
    const auto entry = [](const QString& path, bool slicerReady) {
        ArchiveEntryItem item;
        item.entryPath = path;
        item.canSendToSlicer = slicerReady;
        return item;
    };
    EXPECT_TRUE(isImportableArchiveEntry(entry("parts/a.stl", true)));
    EXPECT_TRUE(isImportableArchiveEntry(entry("robot.FBX", false)));
    // Entry paths may use backslashes as separators; the type is still read from the last part.
    EXPECT_TRUE(isImportableArchiveEntry(entry("scenes\\room.gltf", false)));
    EXPECT_TRUE(isImportableArchiveEntry(entry("x/y.glb", false)));
    EXPECT_FALSE(isImportableArchiveEntry(entry("scenes/room.bin", false)));
    EXPECT_FALSE(isImportableArchiveEntry(entry("readme.txt", false)));
    EXPECT_FALSE(isImportableArchiveEntry(entry("inner.zip", false))) << "nested archives are counted on their own";
    // A path that ends in a slash names a folder, and a folder called like a type is not a file of
    // that type.
    EXPECT_FALSE(isImportableArchiveEntry(entry("gltf/", false)));
}

// Content that comes without a usable name is known by its bytes, and gets
// the type its name would have had.
TEST(ModelTypesTest, ContentIsKnownByTheBytesItsFormatOpensWith)
{
    // Builds the binary STL layout: an 80-byte header, a 32-bit triangle count and 50 bytes for
    // each triangle. Two triangles give 80 + 4 + 100 = 184 bytes. The header is padded with zeros,
    // or cut if longer, so the count stays at offset 80.
    const auto binaryStl = [](const QByteArray& header, quint32 triangles, qsizetype extraBytes = 0) {
        QByteArray bytes = header.leftJustified(80, '\0', true);
        // Writes the count lowest byte first, whatever the byte order of the machine: 2 becomes 02
        // 00 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.append(char((triangles >> shift) & 0xFF));
        }
        return bytes + QByteArray(50 * qsizetype(triangles) + extraBytes, '\x01');
    };
    const QByteArray asciiStl = "solid cube\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                                "   vertex 0 1 0\n  endloop\n endfacet\nendsolid cube\n";
    // A 3MF is a zip with a model part inside, so it must be told from an ordinary zip by its
    // entry names.
    const QByteArray threeMf = fixtureArchiveBytes(FixtureFormat::zip,
        {{"[Content_Types].xml", "<Types/>"}, {"_rels/.rels", "<Relationships/>"}, {"3D/3dmodel.model", "<model/>"}});
    struct Case {
        const char* what;
        QByteArray data;
        QString fileType; // empty: no type
    };
    // Samples with zero bytes pass an explicit length, since a plain literal would end at the
    // first zero. The commented 3MF loses its two-byte comment length and gains 05 00 and the five
    // letters of "notes". The last zip has a 22-byte end record that claims a directory of 65535
    // bytes at offset 16, far past the data; it still counts as ZIP, because the type must not
    // depend on a readable directory.
    const QList<Case> cases = {
        {"binary STL", binaryStl("exported", 2), "STL"},
        {"binary STL with bytes after its records", binaryStl("exported", 1, 7), "STL"},
        {"binary STL whose header says solid", binaryStl("solid part", 3), "STL"},
        {"ASCII STL", asciiStl, "STL"},
        {"ASCII STL after blank lines", "\r\n  \t" + asciiStl, "STL"},
        {"3MF", threeMf, "3MF"},
        {"3MF with a comment after its directory", threeMf.chopped(2) + QByteArray("\x05\x00notes", 7), "3MF"},
        {"3MF of another letter case", fixtureArchiveBytes(FixtureFormat::zip, {{"3d/Object.MODEL", "<model/>"}}), "3MF"},
        {"zip of models", fixtureArchiveBytes(FixtureFormat::zip, {{"Kit/arm.stl", asciiStl}, {"3D/notes.txt", "n"}}), "ZIP"},
        {"zip holding a 3MF", fixtureArchiveBytes(FixtureFormat::zip, {{"inner.3mf", threeMf}}), "ZIP"},
        {"empty zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), "ZIP"},
        {"7z", fixtureArchiveBytes(FixtureFormat::sevenZip, {{"arm.stl", asciiStl}}), "7Z"},
        {"tar", fixtureArchiveBytes(FixtureFormat::tar, {{"arm.stl", asciiStl}}), "TAR"},
        {"rar", QByteArray("Rar!\x1A\x07\x01\x00", 8) + QByteArray(40, '\0'), "RAR"},
        {"binary G-code", QByteArray("GCDE\x01\x00\x00\x00\x01\x00", 10), "BGCODE"},
        {"GLB", QByteArray("glTF\x02\x00\x00\x00\x0C\x00\x00\x00", 12), "GLB"},
        {"PLY", "ply\nformat ascii 1.0\nend_header\n", "PLY"},
        {"PLY with Windows lines", "ply\r\nformat ascii 1.0\r\nend_header\r\n", "PLY"},
        {"STEP", "ISO-10303-21;\nHEADER;\nENDSEC;\n", "STEP"},
        // Nothing that does not say what it is.
        {"nothing", {}, ""},
        {"a word that starts like solid", "solidworks notes, nothing else", ""},
        {"OBJ text", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", ""},
        {"binary STL cut short", binaryStl("exported", 2).chopped(1), ""},
        {"binary STL without triangles", binaryStl("exported", 0), ""},
        {"gzip", fixtureArchiveBytes(FixtureFormat::tarGz, {{"arm.stl", asciiStl}}), ""},
        {"zip start without its directory", QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0'), "ZIP"},
        {"zip whose directory lies past its end",
         QByteArray("PK\x05\x06", 4) + QByteArray(8, '\0') + QByteArray("\xFF\xFF\x00\x00\x10\x00\x00\x00\x00\x00", 10), "ZIP"},
    };
    for (const Case& c : cases) {
        const std::optional<ModelFileType> type = modelFileTypeForContent(c.data);
        // A missing type becomes an empty string, so "no type" is compared like the other results,
        // and std::string makes a failure readable.
        EXPECT_EQ((type ? type->fileType : QString()).toStdString(), c.fileType.toStdString()) << c.what;
        if (type) {
            // The suffix that belongs to the found type must lead back to the same type, since
            // content without a name is given a name from it.
            EXPECT_EQ(modelFileTypeForName("name" + type->suffix)->fileType.toStdString(), type->fileType.toStdString())
                << c.what;
        }
    }
}
