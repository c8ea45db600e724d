#include "app/LibraryFixtures.h"

#include "app/rules/ArchiveImportFiles.h"
#include "app/rules/ModelFileTypes.h"
#include "common/ModelTypes.h"

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

// The Core helper indexes a file by the shared type list and stores its type;
// the application then decides by that type and the name whether the model is
// an archive (archive contents sheet) or a file (quick preview). Both must
// read every name the same way.
TEST(ModelTypesTest, TheHelpersTypeAndTheApplicationsArchiveTestAgree)
{
    const char* names[] = {"kit.zip",   "kit.RAR",     "kit.7z",     "kit.tar",    "kit.tar.gz", "kit.TGZ",
                           "kit.tar.bz2", "kit.tbz2",  "kit.tar.xz", "kit.txz",    "kit.tar.zst", "kit.tzst",
                           "kit.gz",    "kit.bz2",     "part.stl",   "part.3MF",   "scene.gltf", "scene.glb",
                           "robot.fbx", "room.dae",    "scan.ply",   "part.amf",   "part.step",  "part.stp",
                           "print.gcode", "print.bgcode", "notes.txt", "picture.png"};
    for (const char* text : names) {
        const QString name = QString::fromLatin1(text);
        const std::optional<ModelFileType> type = modelFileTypeForName(name);
        const bool indexedAsArchive = type && type->isArchive;
        ModelItem model = makeModel("m", "", "Unsorted");
        model.fileName = name;
        model.relativePath = "Unsorted/" + name;
        model.fileType = type ? type->fileType : QString();
        if (type) {
            EXPECT_EQ(isArchiveModel(model), indexedAsArchive) << text;
        }
        EXPECT_EQ(hasArchiveNameSuffix(name), indexedAsArchive) << text;
        EXPECT_EQ(isArchiveFileName(name), indexedAsArchive) << text;
        EXPECT_EQ(isModelFileName(name), type && !type->isArchive) << text;
    }
    // The archives named once, in the order the application tests them.
    EXPECT_EQ(archiveFileTypes(), (QStringList{"zip", "rar", "7z", "tar", "tar.gz", "tgz", "tar.bz2", "tbz2"}));
    for (const QString& suffix : archiveFileSuffixes()) {
        const auto type = modelFileTypeForName("a" + suffix);
        ASSERT_TRUE(type) << suffix.toStdString();
        EXPECT_TRUE(type->isArchive) << suffix.toStdString();
        EXPECT_EQ(type->fileType.toLower(), suffix.mid(1)) << suffix.toStdString();
    }
}

TEST(ModelTypesTest, AnArchiveEntryIsImportedWhenTheLibraryIndexesItsType)
{
    const auto entry = [](const QString& path, bool slicerReady) {
        ArchiveEntryItem item;
        item.entryPath = path;
        item.canSendToSlicer = slicerReady;
        return item;
    };
    EXPECT_TRUE(isImportableArchiveEntry(entry("parts/a.stl", true)));
    EXPECT_TRUE(isImportableArchiveEntry(entry("robot.FBX", false)));
    EXPECT_TRUE(isImportableArchiveEntry(entry("scenes\\room.gltf", false)));
    EXPECT_TRUE(isImportableArchiveEntry(entry("x/y.glb", false)));
    EXPECT_FALSE(isImportableArchiveEntry(entry("scenes/room.bin", false)));
    EXPECT_FALSE(isImportableArchiveEntry(entry("readme.txt", false)));
    EXPECT_FALSE(isImportableArchiveEntry(entry("inner.zip", false))) << "nested archives are counted on their own";
    EXPECT_FALSE(isImportableArchiveEntry(entry("gltf/", false)));
}
