/*
 * Checks that each command builder turns its inputs into one exact argument list, without starting
 * a helper process. The first test is a table: every row calls a builder, writes out the list it
 * must return, and a loop at the end compares the two. Inputs shared by several rows, such as the
 * archive options, the metadata records and the batch edits, are built above the table, and
 * changing one changes the expected lists of all rows that use it. The second test takes the
 * settings from the application's preferences instead, to show that changed preferences reach the
 * built commands.
 */
#include "services/corehelper/CoreHelperCommandLines.h"
#include "services/library/AppSettings.h"

#include "support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

namespace brimwell {
namespace {

using namespace commandline;

// Both lists are filled in while the table is being built, so every builder has run before the
// first comparison. The name is there just to tell which row failed.
struct Row {
    const char* name;
    QStringList actual;
    QStringList expected;
};

// The two parameters are the switches that add a bare option to a command: thumbnails off gives
// "--no-thumbnails" in scan-external, random colours on gives "--random-body-colors" in both
// preview commands. The other values are fixed, so a row can expect them literally.
CoreHelperSettings settings(bool randomColours, bool thumbnails)
{
    CoreHelperSettings s;
    // No slash at the end here, while the folder read from the application settings has one. Both
    // must lead to the same "Brimwell/Cache/PreviewScenes" below it, with a single slash between
    // the parts.
    s.applicationSupportFolder = QStringLiteral("/home/u/.local/share/Brimwell");
    s.stepPreviewQuality = QStringLiteral("Ultra");
    s.thumbnailRenderQuality = QStringLiteral("Fast");
    // This axis reaches scan-external as "--up-axis Y". The preview scene does not take it over:
    // given no axis of its own, that command expects "Z" although the settings say "Y".
    s.previewDefaultUpAxis = QStringLiteral("Y");
    s.generateThumbnailOnImport = thumbnails;
    s.previewModelColor = QStringLiteral("Orange");
    s.previewBackground = QStringLiteral("LightBlueGrey");
    s.previewMeasurementUnits = QStringLiteral("Imperial");
    s.previewRandomBodyColors = randomColours;
    return s;
}

// Takes plain literals so that an expected list reads like the command line itself. Each literal
// becomes one argument, spaces included, and nothing is split or trimmed.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items) {
        list << QString::fromUtf8(item);
    }
    return list;
}

// List equality also compares order, so a builder that emits the right options in another order
// fails here. Anyone adding an option to a builder has to place it at the same position in every
// row for that command.
TEST(CoreHelperCommandLines, EveryCommandBuildsItsExactArgumentList)
{
    // The space is deliberate: the path has to stay a single argument, with no quotes or escapes
    // added around it.
    const QString root = QStringLiteral("/lib root");
    // The middle value, true here, is what adds "--archive-ignore-first-folder". In an import that
    // option is followed by the archive's path, since several archives may be listed; in an
    // archive review it stands alone, as the model id already says which archive is meant.
    const ManualArchiveImportOptions preserve{ManualArchiveImportMode::extractModelsPreservingFolders, true,
                                              ManualArchiveFolderHandling::preserveArchiveFolders};
    // With false in the middle the option for the first folder is left out altogether instead of
    // being passed with a negative value.
    const ManualArchiveImportOptions single{ManualArchiveImportMode::importArchiveAsSingleModel, false,
                                            ManualArchiveFolderHandling::currentFolder};

    // The values are given by position, so their order must follow the record's fields. Quotes, a
    // line break, markup and a comma are among them because each has to arrive unchanged within
    // one argument.
    CoreHelperMetadataUpdate metadata{QStringLiteral("id1"), QStringLiteral("A \"quoted\" title"),
                                      QStringLiteral("Ann"), QStringLiteral("https://a"), QStringLiteral("Cars/Old"),
                                      QStringLiteral("https://s"), QStringLiteral("line 1\nline 2"),
                                      QStringLiteral("<p>d</p>"), QStringLiteral("a, b"), QStringLiteral("FDM"),
                                      QStringLiteral("{}")};
    // This record names its model by relative path, not by id. The eleven texts all differ, so two
    // fields swapped by the builder show up as a mismatch.
    CoreHelperImportedMetadataUpdate imported{QStringLiteral("Up/x.stl"), QStringLiteral("T"), QStringLiteral("A"),
                                              QStringLiteral("AU"), QStringLiteral("SU"), QStringLiteral("site"),
                                              QStringLiteral("S"), QStringLiteral("D"), QStringLiteral("t1,t2"),
                                              QStringLiteral("P"), QStringLiteral("K")};

    // Just the ids are set, and the row that uses this expects nothing after them: an edit that
    // was not asked for leaves no option behind.
    BatchMetadataEditorValues none;
    none.modelIDs = {QStringLiteral("a"), QStringLiteral("b")};
    // Copied from the record above, so the ids "a" and "b" come along and lead the expected list
    // before any edit.
    BatchMetadataEditorValues all = none;
    all.folderScope = QStringLiteral("Scope");
    // These ten flags, on this line and the next, each bring one option with its value. The flag
    // decides, not the text, which is how an emptied author can be told from an author left alone.
    all.moveToFolder = all.setAuthor = all.setAuthorUrl = all.setSourceUrl = all.replaceTags = all.setProjectType = true;
    all.replaceSummary = all.replaceDescription = all.replacePrintSettings = all.setPreviewUpAxis = true;
    all.folder = QStringLiteral("F");
    all.author = QString(); // a set flag with an empty value still passes the option
    all.authorUrl = QStringLiteral("AU");
    all.sourceUrl = QStringLiteral("SU");
    all.tags = QStringLiteral("T");
    all.projectType = QStringLiteral("Resin");
    all.summary = QStringLiteral("S");
    all.description = QStringLiteral("D");
    all.printSettings = QStringLiteral("P");
    // The batch command passes the axis as typed, so "y" stays lower case. The single model's save
    // and the preview scene do convert it: "x" becomes "Z" there, and " y-up " becomes "Y".
    all.previewUpAxis = QStringLiteral("y");
    all.saveFolderDefaults = true;
    // An empty scope counts as no scope and yields the same list as the record without edits. This
    // differs from the flagged values, where an empty text is still passed.
    BatchMetadataEditorValues emptyScope = none;
    emptyScope.folderScope = QString();

    // Neighbouring rows often differ in one input to pin down what it does. A list input repeats
    // its option for each element. An import leaves out a missing destination and an empty one
    // alike. Archive options follow after all paths, archive by archive, and "/z.stl", which has
    // none, adds nothing there. In a metadata update a description that is set but empty passes an
    // empty value, which clears the text, while one that is not set drops the option and leaves
    // the text as it is; the other fields are passed even when empty.
    const std::vector<Row> rows{
        {"scan", scanLibrary(root, false, {}), L({"library", "scan", "--library-root", "/lib root"})},
        {"scan-startup with exclusions", scanLibrary(root, true, {QStringLiteral("A"), QStringLiteral("B/C")}),
         L({"library", "scan-startup", "--library-root", "/lib root", "--exclude-folder", "A", "--exclude-folder", "B/C"})},
        {"scan of the user's Refresh", scanLibrary(root, false, {QStringLiteral("A")}, true),
         L({"library", "scan", "--library-root", "/lib root", "--exclude-folder", "A", "--retry-set-aside"})},
        {"scan-external", scanExternalFolder(QStringLiteral("/w"), QStringLiteral("/s/Settings"), settings(false, true)),
         L({"library", "scan-external", "--library-root", "/w", "--settings-folder", "/s/Settings", "--step-quality",
            "Ultra", "--thumbnail-quality", "Fast", "--up-axis", "Y"})},
        {"scan-external without thumbnails",
         scanExternalFolder(QStringLiteral("/w"), QStringLiteral("/s/Settings"), settings(false, false)),
         L({"library", "scan-external", "--library-root", "/w", "--settings-folder", "/s/Settings", "--step-quality",
            "Ultra", "--thumbnail-quality", "Fast", "--up-axis", "Y", "--no-thumbnails"})},
        {"printed-status", setPrintedStatus(root, QStringLiteral("m"), ModelItem::PrintedStatus::printed),
         L({"library", "printed-status", "--library-root", "/lib root", "--id", "m", "--status", "2"})},
        {"printed-status unknown", setPrintedStatus(root, QStringLiteral("m"), ModelItem::PrintedStatus::unknown),
         L({"library", "printed-status", "--library-root", "/lib root", "--id", "m", "--status", "0"})},
        {"delete", deleteModels(root, {QStringLiteral("a"), QStringLiteral("b")}),
         L({"library", "delete", "--library-root", "/lib root", "--id", "a", "--id", "b"})},
        {"folder-create", createFolder(root, QStringLiteral("New Folder")),
         L({"library", "folder-create", "--library-root", "/lib root", "--folder", "New Folder"})},
        {"folder-rename", renameFolder(root, QStringLiteral("A"), QStringLiteral("B/A")),
         L({"library", "folder-rename", "--library-root", "/lib root", "--folder", "A", "--target-folder", "B/A"})},
        {"folder-delete", deleteFolder(root, QStringLiteral("A")),
         L({"library", "folder-delete", "--library-root", "/lib root", "--folder", "A"})},
        {"folder-move-models", moveModels(root, {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("T")),
         L({"library", "folder-move-models", "--library-root", "/lib root", "--folder", "T", "--id", "a", "--id", "b"})},
        {"import, no destination, no archives",
         importFiles(root, std::nullopt, {QStringLiteral("/a.stl"), QStringLiteral("/b c.3mf")}, {}),
         L({"library", "import", "--library-root", "/lib root", "--path", "/a.stl", "--path", "/b c.3mf"})},
        {"import, empty destination is left out", importFiles(root, QString(), {QStringLiteral("/a.stl")}, {}),
         L({"library", "import", "--library-root", "/lib root", "--path", "/a.stl"})},
        {"import with destination and archive options",
         importFiles(root, QStringLiteral("Dest"), {QStringLiteral("/x.zip"), QStringLiteral("/y.zip"), QStringLiteral("/z.stl")},
                     {{QStringLiteral("/x.zip"), preserve}, {QStringLiteral("/y.zip"), single}}),
         L({"library", "import", "--library-root", "/lib root", "--destination-folder", "Dest", "--path", "/x.zip",
            "--path", "/y.zip", "--path", "/z.stl", "--archive-mode", "/x.zip=ExtractModelsPreservingFolders",
            "--archive-folder-handling", "/x.zip=PreserveArchiveFolders", "--archive-ignore-first-folder", "/x.zip",
            "--archive-mode", "/y.zip=ImportArchiveAsSingleModel", "--archive-folder-handling",
            "/y.zip=CurrentFolder"})},
        {"imported-metadata", updateImportedMetadata(root, imported),
         L({"library", "imported-metadata", "--library-root", "/lib root", "--relative-path", "Up/x.stl", "--title",
            "T", "--author", "A", "--author-url", "AU", "--source-url", "SU", "--source-site", "site", "--summary", "S",
            "--description", "D", "--tags", "t1,t2", "--print-settings", "P", "--package-info", "K"})},
        {"imported-metadata, all empty", updateImportedMetadata(root, {}),
         L({"library", "imported-metadata", "--library-root", "/lib root", "--relative-path", "", "--title", "",
            "--author", "", "--author-url", "", "--source-url", "", "--source-site", "", "--summary", "",
            "--description", "", "--tags", "", "--print-settings", "", "--package-info", ""})},
        {"archive-review", reviewArchive(root, QStringLiteral("m"), single),
         L({"library", "archive-review", "--library-root", "/lib root", "--id", "m", "--archive-mode",
            "ImportArchiveAsSingleModel", "--archive-folder-handling", "CurrentFolder"})},
        {"archive-review ignoring the first folder", reviewArchive(root, QStringLiteral("m"), preserve),
         L({"library", "archive-review", "--library-root", "/lib root", "--id", "m", "--archive-mode",
            "ExtractModelsPreservingFolders", "--archive-folder-handling", "PreserveArchiveFolders",
            "--archive-ignore-first-folder"})},
        {"metadata", updateMetadata(root, metadata),
         L({"library", "metadata", "--library-root", "/lib root", "--id", "id1", "--title", "A \"quoted\" title",
            "--author", "Ann", "--author-url", "https://a", "--folder", "Cars/Old", "--source-url", "https://s",
            "--summary", "line 1\nline 2", "--description", "<p>d</p>", "--tags", "a, b", "--project-type", "FDM",
            "--print-settings", "{}"})},
        {"metadata, all empty", updateMetadata(root, {.description = QString()}),
         L({"library", "metadata", "--library-root", "/lib root", "--id", "", "--title", "", "--author", "",
            "--author-url", "", "--folder", "", "--source-url", "", "--summary", "", "--description", "", "--tags", "",
            "--project-type", "", "--print-settings", ""})},
        {"metadata, the description left as it is", updateMetadata(root, {}),
         L({"library", "metadata", "--library-root", "/lib root", "--id", "", "--title", "", "--author", "",
            "--author-url", "", "--folder", "", "--source-url", "", "--summary", "", "--tags", "", "--project-type", "",
            "--print-settings", ""})},
        {"batch-metadata, nothing applied", updateBatchMetadata(root, none),
         L({"library", "batch-metadata", "--library-root", "/lib root", "--id", "a", "--id", "b"})},
        {"batch-metadata, empty scope is left out", updateBatchMetadata(root, emptyScope),
         L({"library", "batch-metadata", "--library-root", "/lib root", "--id", "a", "--id", "b"})},
        {"batch-metadata, everything applied", updateBatchMetadata(root, all),
         L({"library", "batch-metadata", "--library-root", "/lib root", "--id", "a", "--id", "b", "--folder-scope",
            "Scope", "--move-folder", "F", "--set-author", "", "--set-author-url", "AU", "--set-source-url", "SU",
            "--replace-tags", "T", "--set-project-type", "Resin", "--replace-summary", "S", "--replace-description",
            "D", "--replace-print-settings", "P", "--set-preview-up-axis", "y", "--save-folder-defaults"})},
        {"archive inspect", inspectArchive(QStringLiteral("/a.zip"), QStringLiteral("m")),
         L({"archive", "inspect", "--path", "/a.zip", "--model-id", "m"})},
        {"related-files", relatedFiles(root, QStringLiteral("m"), std::nullopt),
         L({"library", "related-files", "--library-root", "/lib root", "--id", "m"})},
        {"related-files with external settings", relatedFiles(root, QStringLiteral("m"), QStringLiteral("/ext")),
         L({"library", "related-files", "--library-root", "/lib root", "--id", "m", "--external-settings-folder",
            "/ext"})},
        {"preview scene", previewScene(QStringLiteral("/lib root/m.step"), root, settings(false, true), QStringLiteral(" y-up ")),
         L({"preview", "scene", "--path", "/lib root/m.step", "--library-root", "/lib root", "--cache-root",
            "/home/u/.local/share/Brimwell/Cache/PreviewScenes", "--step-quality", "Ultra", "--model-color", "Orange",
            "--up-axis", "Y"})},
        {"preview scene, in no library, random colours, no up axis",
         previewScene(QStringLiteral("/m.step"), std::nullopt, settings(true, true), std::nullopt),
         L({"preview", "scene", "--path", "/m.step", "--cache-root",
            "/home/u/.local/share/Brimwell/Cache/PreviewScenes", "--step-quality", "Ultra", "--model-color", "Orange",
            "--up-axis", "Z", "--random-body-colors"})},
        {"preview html", previewHtml(QStringLiteral("/lib root/m.stl"), root, QStringLiteral("My model"), settings(false, true)),
         L({"preview", "html", "--path", "/lib root/m.stl", "--library-root", "/lib root", "--title", "My model",
            "--step-quality", "Ultra", "--background", "LightBlueGrey", "--model-color", "Orange", "--measurement-units",
            "Imperial"})},
        {"preview html, in no library, random colours",
         previewHtml(QStringLiteral("/m.stl"), std::nullopt, QStringLiteral("T"), settings(true, true)),
         L({"preview", "html", "--path", "/m.stl", "--title", "T", "--step-quality", "Ultra", "--background",
            "LightBlueGrey", "--model-color", "Orange", "--measurement-units", "Imperial", "--random-body-colors"})},
        {"save up axis", saveModelUpAxis(root, QStringLiteral("m"), QStringLiteral("x")),
         L({"library", "batch-metadata", "--library-root", "/lib root", "--id", "m", "--set-preview-up-axis", "Z"})},
        {"save up axis, Y", saveModelUpAxis(root, QStringLiteral("m"), QStringLiteral("Y")),
         L({"library", "batch-metadata", "--library-root", "/lib root", "--id", "m", "--set-preview-up-axis", "Y"})},
    };
    for (const Row& row : rows) {
        // A mismatch does not end the loop, so one run reports every row that is wrong.
        EXPECT_EQ(row.actual, row.expected) << row.name;
    }
}

// The settings record is a snapshot: a preference changed later is seen by the next call of
// current() and not by a record taken before.
TEST(CoreHelperCommandLines, SettingsAreTakenFromTheApplicationSettingsWhenTheCommandIsBuilt)
{
    AppSettings appSettings;
    const CoreHelperSettings defaults = CoreHelperSettings::current(appSettings);
    // Naming the folder alone leaves the other fields at the record's own defaults, so this also
    // checks that those defaults agree with the ones of the application settings. The two sets
    // have to be changed together.
    EXPECT_EQ(defaults, (CoreHelperSettings{QDir(test::testDataHome()).filePath(QStringLiteral("Brimwell")) + QLatin1Char('/')}))
        << defaults.applicationSupportFolder.toStdString();

    appSettings.setGenerateThumbnailOnImport(false);
    appSettings.setPreviewRandomBodyColors(true);
    appSettings.setStepPreviewQuality(QStringLiteral("Ultra"));
    const CoreHelperSettings now = CoreHelperSettings::current(appSettings);
    // "--no-thumbnails" has to be the last argument, which is where the builder puts it when
    // thumbnails are off.
    EXPECT_EQ(scanExternalFolder(QStringLiteral("/w"), QStringLiteral("/s"), now).last(), QStringLiteral("--no-thumbnails"));
    const QStringList scene = previewScene(QStringLiteral("/m.stl"), std::nullopt, now, std::nullopt);
    // The count is two words of command, five options with a value (path, cache root, step
    // quality, model colour, up axis) and the bare "--random-body-colors": 2 + 10 + 1 = 13. There
    // is no library here, so "--library-root" is absent. The positions below follow from this
    // order: 5 is the cache root's value and 7 the step quality's.
    EXPECT_EQ(scene.size(), 13);
    EXPECT_EQ(scene.at(5), QDir(test::testDataHome()).filePath(QStringLiteral("Brimwell/Cache/PreviewScenes")));
    EXPECT_EQ(scene.at(7), QStringLiteral("Ultra"));
}

} // namespace
} // namespace brimwell
