/*
 * Checks which models an action takes, which file a stored path leads to and what kind of file a
 * model stands for. Questions that depend on the library root, the watched folders or the remote
 * setting go through an AppState; those that need nothing but a model's fields go to free
 * functions. Where a library root is needed, the LibraryState has to be built before the AppState,
 * because its constructor writes the root into the settings. Models are made by hand, and files
 * are written just where a case needs one on disk.
 */
#include "app/rules/ModelFileTypes.h"
#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "support/ConsoleCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// The file address deliberately points outside the library, to /stored plus the last part of the
// path. A result equal to it was thus handed through, while one below the library root was worked
// out from the path. Parts/gear.stl, for example, gets /stored/gear.stl.
ModelItem fileModelAt(const QString& id, const QString& relativePath)
{
    ModelItem model;
    model.id = id;
    model.relativePath = relativePath;
    model.fileName = relativePath.section(QLatin1Char('/'), -1);
    model.fileURL = QUrl::fromLocalFile(QStringLiteral("/stored/") + model.fileName);
    return model;
}

QString pathOf(const QUrl& url)
{
    return url.toLocalFile();
}

// A controller whose library lies in the test's scratch space.
struct LibraryState {
    // The folder path is ready here although it is declared further down: members are initialised
    // before the constructor's body runs.
    LibraryState()
    {
        test::writeSessionSettings({{"libraryFolderPath", root}});
    }
    QString root = test::makeDirectory(QStringLiteral("Library"));
};

} // namespace

TEST(ModelFiles, ActionTargetsFollowTheSelectionMode)
{
    AppState state;
    const ModelItem a = fileModelAt("a", "a.stl");
    const ModelItem b = fileModelAt("b", "b.stl");
    const ModelItem c = fileModelAt("c", "c.stl");
    state.setModels({a, b, c});
    state.setSelectedModel(b);
    ASSERT_EQ(state.actionTargetModels(), QList<ModelItem>{b});

    state.setIsSelectionMode(true);
    EXPECT_TRUE(state.actionTargetModels().isEmpty()) << "nothing ticked: the selected model is not a target";
    // The ids are given out of order and one belongs to no model. The result follows the model
    // list, so a comes before c.
    state.setSelectedModelIDs({"c", "a", "gone"});
    EXPECT_EQ(state.actionTargetModels(), (QList<ModelItem>{a, c})) << "library order, unknown ids ignored";

    state.setIsSelectionMode(false);
    state.setSelectedModel(std::nullopt);
    EXPECT_TRUE(state.actionTargetModels().isEmpty());
}

// A stored path is tried as it stands first. If nothing is there, the form with replaced
// characters is tried, and it wins only if that file exists.
TEST(ModelFiles, StoredPathsResolveUnderTheRootWithThePortableFallback)
{
    LibraryState library;
    AppState state;
    test::ConsoleCapture console;
    const QUrl root = QUrl::fromLocalFile(library.root);
    test::writeFile(library.root + "/Folder/Sub/part.stl", "x");
    test::writeFile(library.root + "/a_b/c_.stl", "x");

    struct Case {
        const char* stored;
        QString expected;
        bool fallbackLogged;
    };
    // Backslashes count as separators, and empty, "." and ".." parts are dropped, so "../x.stl"
    // stays below the root. The file a_b/c_.stl exists and is found for "a:b/c?.stl". For
    // "q:r/missing?.stl" neither form exists, so the path comes back as stored and nothing is
    // logged.
    const Case cases[] = {
        {"Folder\\Sub\\part.stl", library.root + "/Folder/Sub/part.stl", false},
        {"../x.stl", library.root + "/x.stl", false},
        {"./Folder//Sub/./part.stl", library.root + "/Folder/Sub/part.stl", false},
        {"a:b/c?.stl", library.root + "/a_b/c_.stl", true},
        {"q:r/missing?.stl", library.root + "/q:r/missing?.stl", false},
        {"plain/missing.stl", library.root + "/plain/missing.stl", false},
    };
    for (const Case& row : cases) {
        // Lines left from an earlier row would spoil this row's count.
        console.clear();
        EXPECT_EQ(pathOf(state.resolvePortablePath(row.stored, root)), row.expected) << row.stored;
        const QStringList fallback = console.linesContaining("portable path fallback resolved");
        EXPECT_EQ(fallback.size(), row.fallbackLogged ? 1 : 0) << row.stored;
        // The failed count above does not stop the test, so an empty list must be kept from the
        // call to first.
        if (row.fallbackLogged && !fallback.isEmpty()) {
            EXPECT_TRUE(fallback.first().endsWith(QStringLiteral("stored=%1 path=%2").arg(row.stored, row.expected)))
                << fallback.first().toStdString();
        }
    }
}

TEST(ModelFiles, ModelFileURLForLibraryArchiveWatchedAndRemoteModels)
{
    LibraryState library;
    AppState state;
    const QString watchedRoot = test::makeDirectory("Watched");
    const auto source = std::make_shared<MacWatchFolderSource>(
        MacWatchFolderSource::make(watchedRoot, test::testDataHome() + "/Brimwell"));
    // The watched models below refer to this source by its key, which is how their root is found.
    state.watchFolderSources[source->key] = source;

    // The blanks around the stored path are trimmed before it is joined to the root.
    const ModelItem plain = fileModelAt("p", "  Parts/gear.stl ");
    EXPECT_EQ(pathOf(state.modelFileURL(plain)), library.root + "/Parts/gear.stl");

    ModelItem entry = fileModelAt("e", "Packs/set.zip::parts/a.stl");
    EXPECT_EQ(pathOf(state.modelFileURL(entry)), library.root + "/Packs/set.zip") << "an entry resolves to its archive";

    ModelItem noPath = fileModelAt("n", "");
    // Without a path there is nothing to join to the root, so the model's own address is the
    // answer.
    EXPECT_EQ(state.modelFileURL(noPath), noPath.fileURL);

    ModelItem watchedPlain = fileModelAt("watched-1", "gear.stl");
    ModelItem watchedEntry = fileModelAt("watched-2", "kits/set.zip::a.stl");
    // Being listed here makes a model a watched one, together with the source it comes from.
    state.watchFolderModels.insert(watchedPlain.id, WatchedModelOrigin{source->key, "1"});
    state.watchFolderModels.insert(watchedEntry.id, WatchedModelOrigin{source->key, "2"});
    // A plain watched file keeps its own address. An entry cannot, as it has to lead to the
    // archive around it.
    EXPECT_EQ(state.modelFileURL(watchedPlain), watchedPlain.fileURL);
    EXPECT_EQ(pathOf(state.modelFileURL(watchedEntry)), watchedRoot + "/kits/set.zip")
        << "under the watched folder, not the library root";

    state.settings().setRemoteServerUrl("http://127.0.0.1:9");
    state.settings().setUseRemoteLibrary(true);
    ASSERT_TRUE(state.isRemoteLibraryActive());
    // With the remote library active the local root no longer applies, and the same two models now
    // give back their own addresses.
    EXPECT_EQ(state.modelFileURL(plain), plain.fileURL);
    EXPECT_EQ(state.modelFileURL(entry), entry.fileURL);
    EXPECT_EQ(pathOf(state.modelFileURL(watchedEntry)), watchedRoot + "/kits/set.zip") << "watched models come first";
}

TEST(ModelFiles, ArchiveLocationTypeAndPackRules)
{
    ModelItem entry = fileModelAt("e", "Packs/set.zip::parts/a.stl");
    EXPECT_EQ(archiveLocation(entry), std::pair(QString("Packs/set.zip"), QString("parts/a.stl")));
    // An archive and an entry are both needed. A side that is missing or blank after trimming
    // gives no location.
    EXPECT_FALSE(archiveLocation(fileModelAt("x", "set.zip::")));
    EXPECT_FALSE(archiveLocation(fileModelAt("x", "::a.stl")));
    EXPECT_FALSE(archiveLocation(fileModelAt("x", " set.zip ::  ")));
    ModelItem fields = fileModelAt("f", "Packs/other.zip::b.stl");
    fields.archiveRelativePath = " kits/k.zip\n";
    fields.archiveEntryPath = " in/b.stl ";
    EXPECT_EQ(archiveLocation(fields), std::pair(QString("kits/k.zip"), QString("in/b.stl"))) << "fields come first";
    fields.archiveEntryPath = "  ";
    // The two fields count as a pair. With one of them blank both are ignored, so the archive is
    // other.zip from the path and not k.zip.
    EXPECT_EQ(archiveLocation(fields), std::pair(QString("Packs/other.zip"), QString("b.stl")));

    struct TypeCase {
        const char* fileType;
        const char* fileName;
        const char* expected;
    };
    // A given type loses its blanks and outer dots, becomes lower case and may keep two parts, as
    // in "tar.gz". Taken from a file name it is the last ending alone, so "kit.tar.GZ" gives "gz".
    // A leading dot starts no ending.
    const TypeCase types[] = {
        {" .GCode. \n", "x.stl", "gcode"}, {"", "Part.3MF", "3mf"},  {"tar.gz", "x", "tar.gz"},
        {"", "kit.tar.GZ", "gz"},           {"", "README", ""},       {"", ".hidden", ""},
    };
    for (const TypeCase& row : types) {
        ModelItem model;
        model.fileType = row.fileType;
        model.fileName = row.fileName;
        EXPECT_EQ(modelFileType(model), row.expected) << row.fileType << " " << row.fileName;
    }

    struct ArchiveCase {
        const char* fileType;
        const char* fileName;
        const char* relativePath;
        const char* archiveRelativePath;
        bool expected;
    };
    // The stored path outranks type and name: "kit.bin" is no archive despite the type ".zip", but
    // without a path that type decides. An archive's name on a folder or in front of an entry does
    // not count. A separate archive path makes even an stl model an archive.
    const ArchiveCase archives[] = {
        {"", "kit.TAR.GZ", "", "", true},
        {".zip", "kit.bin", "kit.bin", "", false},
        {" ZIP ", "kit.bin", "", "", true},
        {"stl", "a.stl", "Folder.zip/a.stl", "", false},
        {"stl", "a.stl", "Packs/set.7z::a.stl", "", false},
        {"stl", "a.stl", "", "Packs\\set.tbz2", true},
        {"", "notes.pdf", "old.rar", "", true},
    };
    for (const ArchiveCase& row : archives) {
        ModelItem model;
        model.fileType = row.fileType;
        model.fileName = row.fileName;
        model.relativePath = row.relativePath;
        model.archiveRelativePath = row.archiveRelativePath;
        EXPECT_EQ(isArchiveModel(model), row.expected) << row.fileType << " " << row.fileName << " " << row.relativePath;
    }

    ModelItem bare = fileModelAt("b", "set.zip");
    // An archive on its own is no pack; it becomes one by carrying some data. The cases below each
    // start from this bare model and add to it.
    EXPECT_FALSE(isModelPack(bare));
    ModelItem blanks = bare;
    blanks.summary = "  \n";
    blanks.thumbnailImageBase64 = QString();
    EXPECT_FALSE(isModelPack(blanks)) << "blank texts and an empty thumbnail carry nothing";
    ModelItem tagged = bare;
    tagged.tags = {"x"};
    EXPECT_TRUE(isModelPack(tagged));
    ModelItem review = bare;
    review.archiveReviewStatus = "needsreview";
    EXPECT_TRUE(isModelPack(review));
    ModelItem thumb = bare;
    thumb.storedThumbnailImageBase64 = " ";
    EXPECT_TRUE(isModelPack(thumb)) << "picture data is not trimmed";
    ModelItem unread = bare;
    unread.unreadThumbnail = UnreadThumbnail{"/library.db", "m", 12, 34};
    EXPECT_TRUE(isModelPack(unread)) << "a stored thumbnail not read yet is data too";
}

TEST(ModelFiles, PathComponentsAndDiagnostics)
{
    EXPECT_EQ(splitPathComponents("a//b\\c/"), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(splitPathComponents("//\\").isEmpty());
    // Each of the nine replaced characters becomes one underscore, the two separators included, so
    // the result is a single path part.
    EXPECT_EQ(portablePathComponent("a<b>c:d\"e/f\\g|h?i*j.stl"), "a_b_c_d_e_f_g_h_i_j.stl");

    const QString folder = test::makeDirectory("diag");
    test::writeFile(folder + "/Model.STL", "12345");
    // The ending is reported in lower case while the path keeps its spelling, and the size is the
    // five bytes written above.
    EXPECT_EQ(fileDiagnosticsText(QUrl::fromLocalFile(folder + "/Model.STL")),
              QStringLiteral("path=%1/Model.STL ext=stl exists=true directory=false sizeBytes=5").arg(folder));
    // A folder exists but has no size to report, just like the missing file below.
    EXPECT_EQ(fileDiagnosticsText(QUrl::fromLocalFile(folder)),
              QStringLiteral("path=%1 ext= exists=true directory=true sizeBytes=unknown").arg(folder));
    EXPECT_EQ(fileDiagnosticsText(QUrl::fromLocalFile(folder + "/gone.tar.gz")),
              QStringLiteral("path=%1/gone.tar.gz ext=gz exists=false directory=false sizeBytes=unknown").arg(folder));
}
