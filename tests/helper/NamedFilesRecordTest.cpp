// A move takes along only the files no other model of the library names,
// wherever that model lies and however it reaches them; the helper keeps a
// record of which model names which file for that. The named-files reader
// reads a model as its model reader does: an "mtllib" name with spaces is one
// name, and a COLLADA document's images are named files. The real helper
// does the work.

#include "HelperProcess.h"
#include "LibraryTestFixture.h"

#include "modelpreview/ModelNamedFiles.h"
#include "modelpreview/NamingRuleVersion.h"
#include "platform/Sqlite.h"
#include "support/PictureBytes.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

using namespace brimwell::test;

namespace {

// A COLLADA document of one triangle whose material shows the image `uri`:
// the image's name as the older form writes it, or (`newer`) as the newer one.
QByteArray colladaTriangle(const QByteArray& uri, bool newer = false)
{
    const QByteArray image = newer ? "<init_from><ref>" + uri + "</ref></init_from>" : "<init_from>" + uri + "</init_from>";
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Y_UP</up_axis></asset>
  <library_images><image id="skin" name="skin">)" + image + R"(</image></library_images>
  <library_effects><effect id="paint"><profile_COMMON>
    <newparam sid="surface"><surface type="2D"><init_from>skin</init_from></surface></newparam>
    <newparam sid="sampler"><sampler2D><source>surface</source></sampler2D></newparam>
    <technique sid="common"><lambert><diffuse><texture texture="sampler" texcoord="uv"/></diffuse></lambert></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="paint-material"><instance_effect url="#paint"/></material></library_materials>
  <library_geometries><geometry id="tri"><mesh>
    <source id="tri-positions"><float_array id="tri-array" count="9">0 0 0 10 0 0 0 10 0</float_array>
      <technique_common><accessor source="#tri-array" count="3" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="tri-vertices"><input semantic="POSITION" source="#tri-positions"/></vertices>
    <triangles material="paint" count="1"><input semantic="VERTEX" source="#tri-vertices" offset="0"/><p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene"><node id="node">
    <instance_geometry url="#tri"><bind_material><technique_common>
      <instance_material symbol="paint" target="#paint-material"/>
    </technique_common></bind_material></instance_geometry>
  </node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

const QByteArray kTriangle = "v 0 0 0\nv 10 0 0\nv 0 10 0\nusemtl paint\nf 1 2 3\n";

// Runs SQL on the library's database, as an older helper or another tool might have left it.
void changeDatabase(const TestLibrary& library, const char* sql)
{
    brimwell::SqliteDatabase db =
        brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
    db.exec(sql);
}

// Rewrites the file at `path` in place with `contents`, padded with a comment
// line to the size it had, and puts its access and modification times back,
// as `cp -p` of a file of the same size or `touch -r` after an edit would.
void rewriteKeepingSizeAndTime(const QString& path, QByteArray contents)
{
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ASSERT_LE(contents.size() + 2, before.st_size) << "the file leaves no room for the same size";
    contents += '#' + QByteArray(before.st_size - contents.size() - 2, '-') + '\n';
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // in place: the same inode
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Points the link at `path` to `target` instead.
void repointLink(const QString& path, const QString& target)
{
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(target, path));
}

} // namespace

TEST(NamedFilesRecord, AMoveCopiesEveryFileAnotherModelAnywhereInTheLibraryNames)
{
    // Dest/a.obj names common.mtl, which names tex.png; another model names
    // one of the two from elsewhere, and keeps it when a.obj moves to Other.
    struct Extra {
        const char* path;
        QByteArray contents;
        const char* linkTo = nullptr; // a link instead of a file, to this (relative) target
    };
    enum class Before { nothing, recordForgotten, sharedFolderRenamed };
    struct Case {
        const char* name;
        QList<Extra> extras;
        const char* shared; // the file the other model names, below Dest
        Before before = Before::nothing;
    };
    const Case cases[] = {
        {"a model below names it through \"..\"", {{"Dest/sub/e.obj", "mtllib ../common.mtl\n" + kTriangle}}, "common.mtl"},
        {"a model below reaches the texture beside the library it names through \"..\"",
         {{"Dest/sub/e.obj", "mtllib ../common.mtl\n" + kTriangle}},
         "tex.png"},
        {"a model in another branch names it", {{"Sib/obj/f.obj", "mtllib ../../Dest/common.mtl\n" + kTriangle}}, "common.mtl"},
        {"a model elsewhere names it through a link",
         {{"Links/g.obj", "mtllib lib.mtl\n" + kTriangle}, {"Links/lib.mtl", {}, "../Dest/common.mtl"}},
         "common.mtl"},
        {"a COLLADA model beside it names the texture", {{"Dest/duck.dae", colladaTriangle("tex.png")}}, "tex.png"},
        {"the library was indexed before the record was kept",
         {{"Dest/sub/e.obj", "mtllib ../common.mtl\n" + kTriangle}},
         "common.mtl",
         Before::recordForgotten},
        {"the folder was renamed since it was indexed",
         {{"Dest/sub/e.obj", "mtllib ../common.mtl\n" + kTriangle}},
         "common.mtl",
         Before::sharedFolderRenamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestLibrary library;
        QDir(library.root()).removeRecursively(); // each case starts from an empty library
        QDir().mkpath(library.root());
        writeFile(library.path("Dest/a.obj"), "mtllib common.mtl\n" + kTriangle);
        writeFile(library.path("Dest/common.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\nmap_Kd tex.png\n");
        writeFile(library.path("Dest/tex.png"), pngPicture(4, 4, qRgb(200, 10, 10)));
        for (const Extra& extra : c.extras) {
            if (extra.linkTo) {
                ASSERT_TRUE(QFile::link(QString::fromUtf8(extra.linkTo), library.path(extra.path)));
            } else {
                writeFile(library.path(extra.path), extra.contents);
            }
        }
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        QString folder = "Dest";
        if (c.before == Before::recordForgotten) {
            changeDatabase(library, "DROP TRIGGER IF EXISTS ModelNamedFilesGoWithTheirModel; DROP TABLE IF EXISTS ModelNamedFiles; "
                                    "DROP TABLE IF EXISTS ModelNamedFilesRead;");
        } else if (c.before == Before::sharedFolderRenamed) {
            folder = "Shelf";
            const HelperRun renamed = library.run("folder-rename", {"--folder", "Dest", "--target-folder", folder});
            ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
        }

        const HelperRun moved =
            library.run("folder-move-models", {"--folder", "Other", "--id", library.requireModel(folder + "/a.obj").id});
        ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
        EXPECT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
        EXPECT_TRUE(QFileInfo(library.path("Other/common.mtl")).isFile());
        EXPECT_TRUE(QFileInfo(library.path("Other/tex.png")).isFile());
        EXPECT_TRUE(QFileInfo(library.path(folder + "/" + c.shared)).isFile()) << "taken from the model that names it";
    }
}

TEST(NamedFilesRecord, AScanReadsForTheRecordTheModelsIndexedBeforeItWasKept)
{
    // A library indexed by an older helper has models but no record of what
    // they name: the next scan, though nothing changed, reads them for it, so
    // that the first move does not read the whole library.
    const TestLibrary library;
    writeFile(library.path("Dest/a.obj"), "mtllib common.mtl\n" + kTriangle);
    writeFile(library.path("Dest/common.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\nmap_Kd tex.png\n");
    writeFile(library.path("Dest/sub/e.obj"), "mtllib ../common.mtl\n" + kTriangle);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    changeDatabase(library, "DELETE FROM ModelNamedFiles; DELETE FROM ModelNamedFilesRead;");

    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(library.path(".brimwell/brimwell.db"));
    brimwell::SqliteStatement read = db.prepare("SELECT COUNT(*) FROM ModelNamedFilesRead;");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.columnInt64(0), 2);
    brimwell::SqliteStatement named =
        db.prepare("SELECT m.RelativePath FROM ModelNamedFiles n JOIN Models m ON m.Id = n.ModelId "
                   "WHERE n.NamedPath = 'Dest/common.mtl' ORDER BY m.RelativePath;");
    QStringList namers;
    while (named.step()) {
        namers.append(named.columnText(0));
    }
    EXPECT_EQ(namers, (QStringList{"Dest/a.obj", "Dest/sub/e.obj"}));
}

TEST(NamedFilesRecord, AModelElsewhereStillOpensAfterTheMaterialLibraryItSharesWasMovedFrom)
{
    const TestLibrary library;
    writeFile(library.path("Dest/a.obj"), "mtllib common.mtl\n" + kTriangle);
    writeFile(library.path("Dest/common.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n");
    writeFile(library.path("Sib/obj/f.obj"), "mtllib ../../Dest/common.mtl\n" + kTriangle);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun moved =
        library.run("folder-move-models", {"--folder", "Other", "--id", library.requireModel("Dest/a.obj").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    const HelperRun preview = runHelper({"preview", "scene", "--path", library.path("Sib/obj/f.obj"), "--library-root",
                                         library.root(), "--cache-root", testTempFolder() + "/scene-cache", "--up-axis", "Z"});
    EXPECT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
}

TEST(NamedFilesRecord, AFileAModelNamesBeforeItIsThereIsNotTakenOnceItCame)
{
    // Waiting/w.obj names tex.png, which is not there yet; a model that
    // brings one in and moves on leaves it for w.obj.
    const TestLibrary library;
    writeFile(library.path("Waiting/w.obj"), "mtllib w.mtl\n" + kTriangle);
    writeFile(library.path("Waiting/w.mtl"), "newmtl paint\nmap_Kd tex.png\n");
    writeFile(library.path("Kit/car.obj"), "mtllib car.mtl\n" + kTriangle);
    writeFile(library.path("Kit/car.mtl"), "newmtl paint\nmap_Kd tex.png\n");
    writeFile(library.path("Kit/tex.png"), pngPicture(4, 4, qRgb(10, 200, 10)));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const QString car = library.requireModel("Kit/car.obj").id;
    ASSERT_EQ(library.run("folder-move-models", {"--folder", "Waiting", "--id", car}).answer["movedCount"].toInt(), 1);
    ASSERT_TRUE(QFileInfo(library.path("Waiting/tex.png")).isFile());
    const HelperRun onward = library.run("folder-move-models", {"--folder", "Shelf", "--id", car});
    EXPECT_EQ(onward.answer["movedCount"].toInt(), 1) << onward.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Shelf/tex.png")).isFile());
    EXPECT_TRUE(QFileInfo(library.path("Waiting/tex.png")).isFile()) << "w.obj names it";
}

TEST(NamedFilesRecord, TheRecordFollowsModelsThatChangeOrGo)
{
    const TestLibrary library;
    writeFile(library.path("Kit/first.obj"), "mtllib shared.mtl\n" + kTriangle);
    writeFile(library.path("Kit/second.obj"), "mtllib shared.mtl\n# the second\n" + kTriangle);
    writeFile(library.path("Kit/shared.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n");
    writeFile(library.path("Sib/f.obj"), "mtllib own.mtl\n" + kTriangle);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);

    // f.obj changes to name the library of the kit; a rescan learns it.
    writeFile(library.path("Sib/f.obj"), "mtllib ../Kit/shared.mtl\n" + kTriangle);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    // The first model goes, and with its row what it named.
    ASSERT_EQ(library.run("delete", {"--id", library.requireModel("Kit/first.obj").id}).answer["deletedCount"].toInt(), 1);
    const HelperRun moved =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Kit/second.obj").id});
    ASSERT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Kit/shared.mtl")).isFile()) << "f.obj names it since it changed";

    // f.obj names it no more: the last model naming it takes it along, leaving no copy behind.
    writeFile(library.path("Sib/f.obj"), "mtllib own.mtl\n# again\n" + kTriangle);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    writeFile(library.path("Kit/third.obj"), "mtllib shared.mtl\n# the third\n" + kTriangle);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun last =
        library.run("folder-move-models", {"--folder", "Box", "--id", library.requireModel("Kit/third.obj").id});
    ASSERT_EQ(last.answer["movedCount"].toInt(), 1) << last.standardOutput.toStdString();
    EXPECT_EQ(treeBelow(library.path("Kit")), QStringList{}) << "nothing left behind";
}

TEST(NamedFilesRecord, AnMtllibNameWithSpacesIsOneNameForMovesAndImports)
{
    // The rest of the line is the name, whatever blank follows the keyword;
    // a texture name keeps its blanks as written, after its options.
    for (const QByteArray& line : {QByteArray("mtllib my mat.mtl"), QByteArray("mtllib\tmy mat.mtl")}) {
        SCOPED_TRACE(line.toStdString());
        const TestLibrary library;
        const QByteArray obj = line + "\n" + kTriangle;
        const QByteArray mtl = "newmtl paint\nmap_Kd -s 1 1 1 my  tex.png\n";
        writeFile(library.path("Kit/car.obj"), obj);
        writeFile(library.path("Kit/my mat.mtl"), mtl);
        writeFile(library.path("Kit/my  tex.png"), pngPicture(4, 4, qRgb(10, 200, 10)));
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        const HelperRun moved =
            library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Kit/car.obj").id});
        ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
        EXPECT_EQ(treeBelow(library.path("Shelf")), (QStringList{"car.obj", "my  tex.png", "my mat.mtl"}));
        EXPECT_EQ(treeBelow(library.path("Kit")), QStringList{}) << "nothing left behind";

        // The model imported on its own brings its library and texture too.
        const QString outside = testTempFolder() + "/Downloads";
        writeFile(outside + "/boat.obj", obj + "# another model than the car\n");
        writeFile(outside + "/my mat.mtl", mtl);
        writeFile(outside + "/my  tex.png", pngPicture(4, 4, qRgb(10, 200, 10)));
        const HelperRun imported = library.importFiles({outside + "/boat.obj"}, "Boats");
        ASSERT_EQ(imported.exitCode, 0) << imported.standardOutput.toStdString();
        EXPECT_EQ(imported.answer["copiedCompanionFileCount"].toInt(), 2) << imported.standardOutput.toStdString();
        EXPECT_EQ(treeBelow(library.path("Boats")), (QStringList{"boat.obj", "my  tex.png", "my mat.mtl"}));
        QDir(library.root()).removeRecursively(); // the next spelling starts from an empty library
        QDir(outside).removeRecursively();
    }
}

TEST(NamedFilesRecord, AColladaDocumentsImagesGoWithItWhenItMovesOrIsImported)
{
    const TestLibrary library;
    writeFile(library.path("Kit/duck.dae"), colladaTriangle("./duckCM.tga"));
    writeFile(library.path("Kit/duckCM.tga"), "a picture");
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun moved =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Kit/duck.dae").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_EQ(treeBelow(library.path("Shelf")), (QStringList{"duck.dae", "duckCM.tga"}));
    EXPECT_EQ(treeBelow(library.path("Kit")), QStringList{}) << "nothing left behind";

    const QString outside = testTempFolder() + "/Downloads";
    writeFile(outside + "/goose.dae", colladaTriangle("textures/goose%20skin.png", true));
    writeFile(outside + "/textures/goose skin.png", pngPicture(4, 4, qRgb(10, 200, 10)));
    const HelperRun imported = library.importFiles({outside + "/goose.dae"}, "Birds");
    ASSERT_EQ(imported.exitCode, 0) << imported.standardOutput.toStdString();
    EXPECT_EQ(imported.answer["copiedCompanionFileCount"].toInt(), 1) << imported.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Birds/textures/goose skin.png")).isFile());
}

TEST(NamedFilesRecord, AColladaDocumentNamesTheFilesOfItsImagesOnly)
{
    using brimwell::helper::colladaImageFiles;
    struct Case {
        const char* what;
        QByteArray document;
        QStringList named;
        QStringList climbing;
    };
    const Case cases[] = {
        {"the older form, \".\" dropped", colladaTriangle("./duckCM.tga"), {"duckCM.tga"}, {}},
        {"the newer form, percent-encoded", colladaTriangle("tex%20ture.png", true), {"tex ture.png"}, {}},
        {"blanks around the name", colladaTriangle("\n  sub/skin.png  \n"), {"sub/skin.png"}, {}},
        // A path of the exporter's machine is the file of its name beside the model.
        {"a file URI that leads nowhere here", colladaTriangle("file:///home/someone/skin.png"), {"skin.png"}, {}},
        {"a drive letter", colladaTriangle("file:///C:/Users/someone/skin.png"), {"skin.png"}, {}},
        // A file of this machine is never one that came with the model.
        {"an absolute path to a file here", colladaTriangle("/etc/hostname"), {}, {}},
        {"a name that climbs out", colladaTriangle("../up.png"), {}, {"../up.png"}},
        {"a document type with an entity of its own",
         "<?xml version=\"1.0\"?><!DOCTYPE COLLADA [<!ENTITY name \"skin.png\">]>"
             + colladaTriangle("&name;").mid(colladaTriangle("x").indexOf("<COLLADA")),
         {},
         {}},
        {"not XML at all", "solid cube\nendsolid\n", {}, {}},
    };
    for (const Case& c : cases) {
        QStringList climbing;
        EXPECT_EQ(colladaImageFiles(c.document, &climbing), c.named) << c.what;
        EXPECT_EQ(climbing, c.climbing) << c.what;
    }
}

TEST(NamedFilesRecord, AnObjNamesTheFilesItsModelReaderOpens)
{
    // The model reader takes the rest of an "mtllib" line as one name, and a
    // library it cannot open makes it read the one named after the model.
    struct Case {
        const char* what;
        QHash<QString, QByteArray> files; // "" is the model, car.obj
        QStringList named;
        QStringList climbing = {};
    };
    const QByteArray paint = "newmtl paint\nmap_Kd -clamp on -s 1 1 1 my  tex.png\nmap_Ks\t-bm 0.5\tshine.png\n";
    const Case cases[] = {
        {"a name with a space", {{"", "mtllib my mat.mtl\n"}, {"my mat.mtl", paint}}, {"my mat.mtl", "my  tex.png", "shine.png"}},
        {"a tab after the keyword", {{"", "mtllib\tmy mat.mtl\n"}, {"my mat.mtl", paint}}, {"my mat.mtl", "my  tex.png", "shine.png"}},
        {"a library that is not there",
         {{"", "mtllib gone.mtl\n"}, {"car.mtl", paint}},
         {"gone.mtl", "car.mtl", "my  tex.png", "shine.png"}},
        {"a library that is there", {{"", "mtllib there.mtl\n"}, {"there.mtl", "newmtl a\n"}, {"car.mtl", paint}}, {"there.mtl"}},
        {"no library at all", {{"", "v 0 0 0\n"}, {"car.mtl", paint}}, {}},
        // A texture counts beside the library as well as beside the model.
        {"a library in a folder of its own",
         {{"", "mtllib mats/m.mtl\n"}, {"mats/m.mtl", "map_Kd tex.png\nmap_Ks ../shine.png\nmap_Ka /abs.png\n"}},
         {"mats/m.mtl", "tex.png", "mats/tex.png", "shine.png", "abs.png"},
         {"../shine.png"}},
        {"a library reached through \"..\"",
         {{"", "mtllib ../common.mtl\n"}, {"../common.mtl", "map_Kd tex.png\n"}},
         {"tex.png"},
         {"../common.mtl", "../tex.png"}},
    };
    for (const Case& c : cases) {
        QStringList climbing;
        const QStringList named = brimwell::helper::namedFilesOfModel(
            "OBJ", [&c](const QString& name) { return c.files.value(name); }, &climbing, "car.obj");
        EXPECT_EQ(named, c.named) << c.what;
        EXPECT_EQ(climbing, c.climbing) << c.what;
    }
}

TEST(NamedFilesRecord, AMoveDecidesFromTheFilesAsTheyAreNow)
{
    // Kit/a.obj names a.mtl, which names no texture, until one of its files
    // is edited to reach b.obj's wood.tga: moving b.obj then copies what a.obj
    // names now, whether or not a scan saw the edit.
    struct Case {
        const char* what;
        const char* edited;
        QByteArray contents;
        bool scannedSince;
        QStringList shared; // the files of b.obj that a.obj names now
    };
    const Case cases[] = {
        {"its material library, scanned since", "Kit/a.mtl", "newmtl paint\nmap_Kd wood.tga\n", true, {"wood.tga"}},
        {"its material library, moved right after", "Kit/a.mtl", "newmtl paint\nmap_Kd wood.tga\n", false, {"wood.tga"}},
        {"the model, moved right after", "Kit/a.obj", "mtllib b.mtl\n" + kTriangle, false, {"b.mtl", "wood.tga"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestLibrary library;
        QDir(library.root()).removeRecursively(); // each case starts from an empty library
        QDir().mkpath(library.root());
        writeFile(library.path("Kit/a.obj"), "mtllib a.mtl\n" + kTriangle);
        writeFile(library.path("Kit/a.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n");
        writeFile(library.path("Kit/b.obj"), "mtllib b.mtl\n" + kTriangle);
        writeFile(library.path("Kit/b.mtl"), "newmtl paint\nmap_Kd wood.tga\n");
        writeFile(library.path("Kit/wood.tga"), "a picture");
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);

        writeFile(library.path(c.edited), c.contents);
        if (c.scannedSince) {
            ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
            // Once read again, an unchanged rescan writes nothing.
            const QByteArray before = readFile(library.path(".brimwell/brimwell.db"));
            ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
            EXPECT_EQ(readFile(library.path(".brimwell/brimwell.db")), before);
        }
        const HelperRun moved =
            library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Kit/b.obj").id});
        ASSERT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
        EXPECT_EQ(treeBelow(library.path("Shelf")).join(", ").toStdString(), "b.mtl, b.obj, wood.tga");
        for (const QString& file : c.shared) {
            EXPECT_TRUE(QFileInfo(library.path("Kit/" + file)).isFile()) << file.toStdString() << ": a.obj names it now";
        }
    }
}

TEST(NamedFilesRecord, AMaterialLibraryThatCameKeepsWhatItNamesForTheModelsWaitingForIt)
{
    // Waiting/w.obj names shared.mtl before it is there; s.obj brings one
    // (naming grain.tga) and moves on: w.obj keeps both.
    const TestLibrary library;
    writeFile(library.path("Waiting/w.obj"), "mtllib shared.mtl\n" + kTriangle);
    writeFile(library.path("Src/s.obj"), "mtllib shared.mtl\n# s\n" + kTriangle);
    writeFile(library.path("Src/shared.mtl"), "newmtl paint\nmap_Kd grain.tga\n");
    writeFile(library.path("Src/grain.tga"), "a picture");
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const QString s = library.requireModel("Src/s.obj").id;
    ASSERT_EQ(library.run("folder-move-models", {"--folder", "Waiting", "--id", s}).answer["movedCount"].toInt(), 1);
    ASSERT_EQ(treeBelow(library.path("Waiting")).join(", ").toStdString(), "grain.tga, s.obj, shared.mtl, w.obj");

    const HelperRun onward = library.run("folder-move-models", {"--folder", "Final", "--id", s});
    ASSERT_EQ(onward.answer["movedCount"].toInt(), 1) << onward.standardOutput.toStdString();
    EXPECT_EQ(treeBelow(library.path("Final")).join(", ").toStdString(), "grain.tga, s.obj, shared.mtl");
    EXPECT_EQ(treeBelow(library.path("Waiting")).join(", ").toStdString(), "grain.tga, shared.mtl, w.obj") << "w.obj names them";
}

TEST(NamedFilesRecord, ARecordKeptByTheEarlierVersionIsReadAgainBeforeAMoveTrustsIt)
{
    // A library of version 2 has a record with nothing of the files it was
    // read from: the next helper raises the version and reads it again, so
    // that an edit it could not see still counts.
    const TestLibrary library;
    writeFile(library.path("Kit/a.obj"), "mtllib a.mtl\n" + kTriangle);
    writeFile(library.path("Kit/a.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n");
    writeFile(library.path("Kit/b.obj"), "mtllib b.mtl\n" + kTriangle);
    writeFile(library.path("Kit/b.mtl"), "newmtl paint\nmap_Kd wood.tga\n");
    writeFile(library.path("Kit/wood.tga"), "a picture");
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    changeDatabase(library, "DROP TRIGGER IF EXISTS ModelNamedFilesSourcesGoWithTheirModel; "
                            "DROP TABLE IF EXISTS ModelNamedFilesSource; PRAGMA user_version = 2;");
    writeFile(library.path("Kit/a.mtl"), "newmtl paint\nmap_Kd wood.tga\n");

    const HelperRun moved =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Kit/b.obj").id});
    ASSERT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Kit/wood.tga")).isFile()) << "a.obj names it";
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(library.path(".brimwell/brimwell.db"));
    brimwell::SqliteStatement version = db.prepare("PRAGMA user_version;");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.columnInt64(0), 3);
}

TEST(NamedFilesRecord, ARecordReadByAnEarlierNamingRuleIsReadAgainBeforeAMoveOrAPictureReliesOnIt)
{
    // In/a.obj names shared.mtl beside it; In/b.obj names it by a name an
    // earlier helper read as naming nothing (the exporter's machine wrote
    // it, or it is the path here). That helper left b.obj's record empty and
    // its picture grey, and nothing b.obj was read from has changed since.
    enum class Left { noRuleRecorded, earlierRule };
    enum class Next { scan, move };
    struct Case {
        const char* reference; // empty: the library's own path of shared.mtl
        Left left;
        Next next; // what the upgraded helper does first
    };
    const Case cases[] = {
        {R"(C:\Users\bob\shared.mtl)", Left::noRuleRecorded, Next::scan},
        {R"(\\srv\s\shared.mtl)", Left::earlierRule, Next::move},
        {"", Left::noRuleRecorded, Next::move},
        {"", Left::earlierRule, Next::scan},
    };
    const QByteArray square = "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nusemtl paint\nf 1 2 3 4\n";
    for (const Case& c : cases) {
        const TestLibrary library;
        const QString reference = *c.reference ? QString::fromUtf8(c.reference) : library.path("In/shared.mtl");
        SCOPED_TRACE(reference.toStdString() + (c.next == Next::scan ? ", scanned" : ", moved") + " first");
        QDir(library.root()).removeRecursively(); // each case starts from an empty library
        QDir().mkpath(library.root());
        writeFile(library.path("In/a.obj"), "mtllib shared.mtl\n" + square);
        writeFile(library.path("In/b.obj"), "mtllib " + reference.toUtf8() + "\n" + square);
        writeFile(library.path("In/shared.mtl"), "newmtl paint\nKd 0.9 0.1 0.1\n");
        ASSERT_EQ(library.run("scan").exitCode, 0);
        const QString b = library.requireModel("In/b.obj").id;
        ASSERT_TRUE(showsMaterialRed(storedPicture(library.root(), "In/b.obj")));

        {
            brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
            brimwell::SqliteStatement forget = db.prepare("DELETE FROM ModelNamedFiles WHERE ModelId = ?1;");
            forget.bind(1, b).run();
            const QString grey = QString::fromLatin1(pngPicture(64, 64, qRgb(128, 128, 128)).toBase64());
            brimwell::SqliteStatement picture =
                db.prepare("UPDATE Models SET ThumbnailImageBase64 = ?1, GeneratedThumbnailSha256 = ?2 WHERE Id = ?3;");
            picture.bind(1, grey)
                .bind(2, QString::fromLatin1(QCryptographicHash::hash(grey.toUtf8(), QCryptographicHash::Sha256).toHex()))
                .bind(3, b)
                .run();
            if (c.left == Left::noRuleRecorded) {
                db.exec("ALTER TABLE ModelNamedFilesSource DROP COLUMN RuleVersion;");
            } else {
                brimwell::SqliteStatement earlier = db.prepare("UPDATE ModelNamedFilesSource SET RuleVersion = ?1;");
                earlier.bind(1, qint64(brimwell::helper::kNamingRuleVersion - 1)).run();
            }
        }
        ASSERT_FALSE(showsMaterialRed(storedPicture(library.root(), "In/b.obj")));

        if (c.next == Next::scan) {
            ASSERT_EQ(library.run("scan").exitCode, 0);
            EXPECT_TRUE(showsMaterialRed(storedPicture(library.root(), "In/b.obj"))) << "drawn again";
        }
        const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("In/a.obj").id});
        ASSERT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
        EXPECT_EQ(treeBelow(library.path("Shelf")).join(", ").toStdString(), "a.obj, shared.mtl");
        EXPECT_EQ(treeBelow(library.path("In")).join(", ").toStdString(), "b.obj, shared.mtl") << "b.obj names it";
        if (c.next == Next::move) {
            // Read again for the move, b.obj's picture is drawn again by the next scan.
            ASSERT_EQ(library.run("scan").exitCode, 0);
            EXPECT_TRUE(showsMaterialRed(storedPicture(library.root(), "In/b.obj"))) << "drawn again";
        }

        brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(library.path(".brimwell/brimwell.db"));
        brimwell::SqliteStatement named = db.prepare("SELECT NamedPath FROM ModelNamedFiles WHERE ModelId = ?1;");
        named.bind(1, b);
        ASSERT_TRUE(named.step());
        EXPECT_EQ(named.columnText(0), "In/shared.mtl");
        EXPECT_FALSE(named.step());
    }
}

TEST(NamedFilesRecord, AnEditThatPutsBackTheSizeAndTimeOfAFileIsSeen)
{
    // Kit/a.obj names a.mtl (no texture); an edit in place that keeps the
    // size and puts the modification time back makes a.obj name a file
    // another model moves with: after a scan, the move leaves it.
    struct Case {
        const char* what;
        const char* edited;
        QByteArray contents;
        const char* moving;
        const char* named; // what a.obj names now, which must stay
    };
    const Case cases[] = {
        {"its material library now names a texture", "Kit/a.mtl", "newmtl paint\nmap_Kd wood.tga\n", "Kit/b.obj", "Kit/wood.tga"},
        {"the model now names a library above it", "Kit/a.obj", "mtllib a.mtl\nmtllib ../Dest/common.mtl\n" + kTriangle,
         "Dest/d.obj", "Dest/common.mtl"},
    };
    const QByteArray padding = "# " + QByteArray(40, '-') + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestLibrary library;
        QDir(library.root()).removeRecursively(); // each case starts from an empty library
        QDir().mkpath(library.root());
        writeFile(library.path("Kit/a.obj"), "mtllib a.mtl\n" + kTriangle + padding);
        writeFile(library.path("Kit/a.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n" + padding);
        writeFile(library.path("Kit/b.obj"), "mtllib b.mtl\n" + kTriangle);
        writeFile(library.path("Kit/b.mtl"), "newmtl paint\nmap_Kd wood.tga\n");
        writeFile(library.path("Kit/wood.tga"), "a picture");
        writeFile(library.path("Dest/d.obj"), "mtllib common.mtl\n" + kTriangle);
        writeFile(library.path("Dest/common.mtl"), "newmtl paint\nKd 0.1 0.1 0.8\n");
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);

        rewriteKeepingSizeAndTime(library.path(c.edited), c.contents);
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        const HelperRun moved =
            library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel(c.moving).id});
        ASSERT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
        EXPECT_TRUE(QFileInfo(library.path(c.named)).isFile()) << c.named << ": a.obj names it now";
        EXPECT_TRUE(QFileInfo(library.path("Shelf/" + QFileInfo(c.named).fileName())).isFile()) << "it went along as a copy";
    }
}

TEST(NamedFilesRecord, ALinkPointedElsewhereIsSeen)
{
    // Kit/a.obj reaches its material library through a link; the link is
    // pointed at a library naming wood.tga: after a scan, moving b.obj
    // (which names wood.tga too) leaves it to a.obj. The link to the folder
    // on the way counts as the link to the file does.
    struct Case {
        const char* what;
        const char* reference; // what a.obj names
        const char* link;
        const char* plainTarget;
        const char* woodenTarget;
    };
    const Case cases[] = {
        {"a link to the material library", "lib.mtl", "Kit/lib.mtl", "../Mats/plain.mtl", "../Mats/wooden.mtl"},
        {"a link to the folder of the material library", "mats/lib.mtl", "Kit/mats", "../Plain", "../Wooden"},
        {"a link on the way to the link to the library", "lib.mtl", "Kit/hop.mtl", "../Mats/plain.mtl", "../Mats/wooden.mtl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestLibrary library;
        QDir(library.root()).removeRecursively(); // each case starts from an empty library
        QDir().mkpath(library.root());
        writeFile(library.path("Kit/a.obj"), "mtllib " + QByteArray(c.reference) + "\n" + kTriangle);
        writeFile(library.path("Mats/plain.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n");
        writeFile(library.path("Mats/wooden.mtl"), "newmtl paint\nmap_Kd wood.tga\n");
        writeFile(library.path("Plain/lib.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n");
        writeFile(library.path("Wooden/lib.mtl"), "newmtl paint\nmap_Kd wood.tga\n");
        if (QByteArray(c.link) == "Kit/hop.mtl") {
            ASSERT_TRUE(QFile::link("hop.mtl", library.path("Kit/lib.mtl"))); // lib.mtl -> hop.mtl -> the library
        }
        ASSERT_TRUE(QFile::link(c.plainTarget, library.path(c.link)));
        writeFile(library.path("Kit/b.obj"), "mtllib b.mtl\n" + kTriangle);
        writeFile(library.path("Kit/b.mtl"), "newmtl paint\nmap_Kd wood.tga\n");
        writeFile(library.path("Kit/wood.tga"), "a picture");
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);

        repointLink(library.path(c.link), c.woodenTarget);
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        const HelperRun moved =
            library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Kit/b.obj").id});
        ASSERT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
        EXPECT_TRUE(QFileInfo(library.path("Kit/wood.tga")).isFile()) << "a.obj names it now";
        EXPECT_TRUE(QFileInfo(library.path("Shelf/wood.tga")).isFile());
    }
}

TEST(NamedFilesRecord, AFolderRenamedInTheProgramLeavesTheModelsOutsideItNamingItsOldPath)
{
    // Sib/f.obj names ../Dest/common.mtl, not there yet; Dest is renamed
    // Dest2 (taking nothing f.obj reads); a new Dest/common.mtl naming
    // tex2.tga comes with Dest/b.obj: f.obj names those now, so moving b.obj
    // copies them.
    const TestLibrary library;
    writeFile(library.path("Sib/f.obj"), "mtllib ../Dest/common.mtl\n" + kTriangle);
    writeFile(library.path("Dest/a.obj"), "mtllib own.mtl\n" + kTriangle);
    writeFile(library.path("Dest/own.mtl"), "newmtl paint\nmap_Kd tex.tga\n");
    writeFile(library.path("Dest/tex.tga"), "a picture");
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun renamed = library.run("folder-rename", {"--folder", "Dest", "--target-folder", "Dest2"});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
    ASSERT_EQ(treeBelow(library.path("Dest2")).join(", ").toStdString(), "a.obj, own.mtl, tex.tga");

    writeFile(library.path("Dest/b.obj"), "mtllib common.mtl\n" + kTriangle);
    writeFile(library.path("Dest/common.mtl"), "newmtl paint\nmap_Kd tex2.tga\n");
    writeFile(library.path("Dest/tex2.tga"), "another picture");
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun moved =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Dest/b.obj").id});
    ASSERT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
    EXPECT_EQ(treeBelow(library.path("Shelf")).join(", ").toStdString(), "b.obj, common.mtl, tex2.tga");
    EXPECT_EQ(treeBelow(library.path("Dest")).join(", ").toStdString(), "common.mtl, tex2.tga") << "f.obj names them";

    // The renamed folder's own model moves whole from its new place.
    const HelperRun onward =
        library.run("folder-move-models", {"--folder", "Other", "--id", library.requireModel("Dest2/a.obj").id});
    ASSERT_EQ(onward.answer["movedCount"].toInt(), 1) << onward.standardOutput.toStdString();
    EXPECT_EQ(treeBelow(library.path("Other")).join(", ").toStdString(), "a.obj, own.mtl, tex.tga");
}

TEST(NamedFilesRecord, APictureIsDrawnAgainOnceAFileItsModelReadsComesChangesOrGoes)
{
    // Other/c.obj draws with ../Kits/common.mtl. Each case brings, edits or
    // takes that file and leaves c.obj itself as it was: one scan later the
    // picture shows what the model reads now, as its preview does, and a
    // scan of the library as it then is draws nothing again.
    const auto paintOf = [](const QImage& picture) -> std::string {
        EXPECT_FALSE(picture.isNull()) << "the model has a picture";
        return showsMaterialRed(picture) ? "red" : showsMaterialGreen(picture) ? "green" : "grey";
    };
    const QByteArray red = "newmtl paint\nKd 0.9 0.1 0.1\n";
    const QByteArray green = "newmtl paint\nKd 0.1 0.9 0.1\n";
    struct Case {
        const char* what;
        const char* materialAt; // where the red material library lies at first; empty: nowhere
        const char* before;
        std::function<void(const TestLibrary&)> change;
        const char* after;
    };
    const Case cases[] = {
        {"copied in by hand", "", "grey",
         [&red](const TestLibrary& library) { writeFile(library.path("Kits/common.mtl"), red); }, "red"},
        {"brought by a folder renamed in the program", "Stuff/common.mtl", "grey",
         [](const TestLibrary& library) {
             const HelperRun renamed = library.run("folder-rename", {"--folder", "Stuff", "--target-folder", "Kits"});
             ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
         },
         "red"},
        {"edited from red to green", "Kits/common.mtl", "red",
         [&green](const TestLibrary& library) { writeFile(library.path("Kits/common.mtl"), green); }, "green"},
        {"deleted", "Kits/common.mtl", "red",
         [](const TestLibrary& library) { ASSERT_TRUE(QFile::remove(library.path("Kits/common.mtl"))); }, "grey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestLibrary library;
        QDir(library.root()).removeRecursively(); // each case starts from an empty library
        QDir().mkpath(library.root());
        writeFile(library.path("Other/c.obj"), "mtllib ../Kits/common.mtl\n" + kTriangle);
        if (*c.materialAt) {
            writeFile(library.path(c.materialAt), red);
        }
        ASSERT_EQ(library.run("scan").exitCode, 0);
        ASSERT_EQ(paintOf(storedPicture(library.root(), "Other/c.obj")), c.before);

        c.change(library);
        const HelperRun scanned = library.run("scan");
        ASSERT_EQ(scanned.exitCode, 0) << scanned.standardOutput.toStdString();
        EXPECT_EQ(paintOf(storedPicture(library.root(), "Other/c.obj")), c.after) << "drawn again by the first scan";
        EXPECT_EQ(scanned.answer["generatedThumbnailCount"].toInt(), 1);

        const HelperRun again = library.run("scan");
        ASSERT_EQ(again.exitCode, 0) << again.standardOutput.toStdString();
        EXPECT_EQ(again.answer["generatedThumbnailCount"].toInt(), 0) << "nothing changed since";
        EXPECT_EQ(paintOf(storedPicture(library.root(), "Other/c.obj")), c.after);
    }
}
