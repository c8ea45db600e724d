/*
 * Checks how JSON replies from the core helper become typed records, and how the manual archive
 * import choices are parsed and compared. Most tests pass a literal JSON text through the local
 * decode helper and inspect the record or expect JsonDecodeError; the error-text test calls
 * decodeHelperErrorMessage, which gives an empty result instead of throwing. The shared contract
 * is strict on required keys and value types but tolerant of unknown keys, with null and absent
 * treated alike for optional values. The tests share no mutable state, so they can run in any
 * order.
 */
#include "services/corehelper/CoreHelperLibraryResults.h"
#include "services/corehelper/CoreHelperPreviewResults.h"
#include "services/corehelper/HelperProcess.h"
#include "services/corehelper/ManualArchiveImportOptions.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace brimwell {
namespace {

// Record must be named at the call, since it can't be deduced from the text. Nothing is caught
// here, so a JsonDecodeError reaches the calling test, which is what the EXPECT_THROW checks
// depend on.
template <typename Record>
Record decode(const char* json)
{
    return decodeCoreHelperRecord<Record>(QByteArray(json));
}

// Decodes the text into every library-command record; gives how many failed.
int failuresAcrossLibraryRecords(const char* json)
{
    // Each lambda holds json by reference, which is sound because all of them run before this
    // function returns. The decoded record is discarded, as only success or failure matters.
    // Adding a record here also means raising the expected 10 in the test below.
    const std::vector<std::function<void()>> decoders{
        [&] { decode<CoreHelperScanResult>(json); },          [&] { decode<CoreHelperImportResult>(json); },
        [&] { decode<CoreHelperArchiveReviewResult>(json); }, [&] { decode<CoreHelperMetadataUpdateResult>(json); },
        [&] { decode<CoreHelperBatchMetadataResult>(json); }, [&] { decode<CoreHelperFolderResult>(json); },
        [&] { decode<CoreHelperFolderMoveResult>(json); },    [&] { decode<CoreHelperDeleteResult>(json); },
        [&] { decode<CoreHelperPrintedStatusResult>(json); }, [&] { decode<CoreHelperSlicerResult>(json); },
    };
    int failures = 0;
    for (const auto& decoder : decoders) {
        try {
            // Each decoder has its own try block, so one rejection doesn't stop the remaining
            // decoders from running. Only JsonDecodeError counts as a failure; an exception of
            // another type leaves the function and fails the calling test.
            decoder();
        } catch (const JsonDecodeError&) {
            ++failures;
        }
    }
    return failures;
}

TEST(CoreHelperRecords, OkIsRequiredAndStrictInEveryLibraryRecord)
{
    EXPECT_EQ(failuresAcrossLibraryRecords(R"({"ok": true})"), 0);
    // A reply with ok set to false still decodes, because failure is a valid outcome for these
    // records. Surrounding whitespace and unknown keys such as somethingNew are accepted too.
    EXPECT_EQ(failuresAcrossLibraryRecords(R"(  {"ok": false, "error": "nope", "somethingNew": [1, 2]}  )"), 0);
    // ok has to be a real JSON boolean under exactly that key: null, "true", 1 and the key OK are
    // all rejected. The text must also be one single object, so an array, empty text, log output
    // before the object or a second object after it fails as well.
    for (const char* bad : {"{}", R"({"ok": null})", R"({"ok": "true"})", R"({"ok": 1})", R"({"OK": true})",
                            R"([{"ok": true}])", "", "null", "scanning...\n{\"ok\": true}", R"({"ok": true} {"ok": true})"}) {
        // All ten records must reject the text; a count of 9 would mean that one of them is more
        // lenient than the rest.
        EXPECT_EQ(failuresAcrossLibraryRecords(bad), 10) << bad;
    }
    const auto onlyOk = decode<CoreHelperImportResult>(R"({"ok": true})");
    EXPECT_TRUE(onlyOk.ok);
    // A key missing from the reply leaves its optional without a value, so a caller can tell "not
    // reported" from a reported zero or empty list.
    EXPECT_FALSE(onlyOk.importedCount || onlyOk.importedRelativePaths || onlyOk.skippedDuplicates || onlyOk.message);
}

TEST(CoreHelperRecords, IntegersMustBeWholeAndFitIn64Bits)
{
    EXPECT_FALSE(decode<CoreHelperImportResult>(R"({"ok": true, "importedCount": null})").importedCount);
    // What counts is the value, not the spelling: 2.0 is whole and gives 2, while 2.5 further down
    // is rejected rather than rounded.
    EXPECT_EQ(decode<CoreHelperImportResult>(R"({"ok": true, "importedCount": 2.0})").importedCount, 2);
    // Both ends of the qint64 range must come through exactly. A detour through double would break
    // this, as a double can't hold 9223372036854775807 and would round it to 9223372036854775808.
    EXPECT_EQ(decode<CoreHelperImportResult>(R"({"ok": true, "importedCount": 9223372036854775807})").importedCount,
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(decode<CoreHelperImportResult>(R"({"ok": true, "importedCount": -9223372036854775808})").importedCount,
              std::numeric_limits<qint64>::min());
    // 9223372036854775808 is one above the qint64 maximum and has to throw, not wrap or clamp.
    // Text and booleans are not converted to integers either.
    for (const char* bad : {R"({"ok": true, "importedCount": 2.5})", R"({"ok": true, "importedCount": "2"})",
                            R"({"ok": true, "importedCount": 9223372036854775808})",
                            R"({"ok": true, "importedCount": 1e300})", R"({"ok": true, "importedCount": true})"}) {
        EXPECT_THROW(decode<CoreHelperImportResult>(bad), JsonDecodeError) << bad;
    }
    // Numbers accept integers; strings are never numbers.
    EXPECT_EQ(decode<CoreHelperSlicerResult>(R"({"ok": true, "filamentUsedMm": 12})").filamentUsedMm, 12.0);
    EXPECT_THROW(decode<CoreHelperSlicerResult>(R"({"ok": true, "filamentUsedMm": "12"})"), JsonDecodeError);
}

TEST(CoreHelperRecords, NestedElementsFailTheWholeRecord)
{
    // The unknown key extra inside the nested element is ignored, just as unknown keys are at the
    // top level.
    const auto ok = decode<CoreHelperImportResult>(
        R"({"ok": true, "importedRelativePaths": ["a.stl"], "skippedDuplicates": [{"fileName": "b.stl", "firstCopyRelativePath": "x/b.stl", "extra": 1}]})");
    // ASSERT rather than EXPECT, because the following lines dereference the optional and read
    // element 0; the test has to stop here if either is missing.
    ASSERT_TRUE(ok.skippedDuplicates);
    ASSERT_EQ(ok.skippedDuplicates->size(), 1);
    EXPECT_EQ(ok.skippedDuplicates->at(0).firstCopyRelativePath, QStringLiteral("x/b.stl"));
    EXPECT_EQ(ok.importedRelativePaths, QStringList{QStringLiteral("a.stl")});

    // The element lacks only firstCopyRelativePath. One incomplete element rejects the whole
    // reply, so callers never receive a list with bad items silently dropped.
    EXPECT_THROW(decode<CoreHelperImportResult>(R"({"ok": true, "skippedDuplicates": [{"fileName": "b.stl"}]})"),
                 JsonDecodeError);
    // A list of strings is held to the same rule: the number 1 after a valid "a" fails the record,
    // and a bare string is not promoted to a list of one.
    EXPECT_THROW(decode<CoreHelperImportResult>(R"({"ok": true, "failedImports": ["a", 1]})"), JsonDecodeError);
    EXPECT_THROW(decode<CoreHelperImportResult>(R"({"ok": true, "failedImports": "a"})"), JsonDecodeError);
}

TEST(CoreHelperRecords, StatusTextPrefersMessageThenOutcome)
{
    struct Case {
        const char* json;
        const char* expected;
    };
    // The order is a non-empty message first, then a text chosen by ok. An empty message counts as
    // absent, but an empty error does not: {"ok": false, "error": ""} yields empty text, and "Core
    // helper failed" appears only when no error is given. On success the error is not shown at
    // all.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"ok": true})", "Library refreshed"},
             {R"({"ok": true, "message": "Indexed 3 models"})", "Indexed 3 models"},
             {R"({"ok": true, "message": "", "error": "ignored"})", "Library refreshed"},
             {R"({"ok": false, "message": ""})", "Core helper failed"},
             {R"({"ok": false, "error": ""})", ""},
             {R"({"ok": false, "error": "disk full"})", "disk full"},
             {R"({"ok": false, "message": "partial", "error": "disk full"})", "partial"},
         }) {
        EXPECT_EQ(decode<CoreHelperScanResult>(c.json).statusText(), QString::fromUtf8(c.expected)) << c.json;
    }
    const char* failed = R"({"ok": false})";
    const char* succeeded = R"({"ok": true})";
    // Each row holds the text for success, the text for failure and both expected texts joined by
    // a bar. The replies carry neither message nor error, so these are the built-in defaults of
    // each record. The scan record is left out because the table above covers its defaults.
    const std::vector<std::tuple<QString, QString, QString>> texts{
        {decode<CoreHelperPrintedStatusResult>(succeeded).statusText(), decode<CoreHelperPrintedStatusResult>(failed).statusText(), "Printed status updated|Printed status update failed"},
        {decode<CoreHelperImportResult>(succeeded).statusText(), decode<CoreHelperImportResult>(failed).statusText(), "Import complete|Import failed"},
        {decode<CoreHelperArchiveReviewResult>(succeeded).statusText(), decode<CoreHelperArchiveReviewResult>(failed).statusText(), "Archive reviewed|Archive review failed"},
        {decode<CoreHelperDeleteResult>(succeeded).statusText(), decode<CoreHelperDeleteResult>(failed).statusText(), "Delete complete|Delete failed"},
        {decode<CoreHelperFolderResult>(succeeded).statusText(), decode<CoreHelperFolderResult>(failed).statusText(), "Folder updated|Folder action failed"},
        {decode<CoreHelperFolderMoveResult>(succeeded).statusText(), decode<CoreHelperFolderMoveResult>(failed).statusText(), "Models moved|Move failed"},
        {decode<CoreHelperMetadataUpdateResult>(succeeded).statusText(), decode<CoreHelperMetadataUpdateResult>(failed).statusText(), "Metadata updated|Metadata update failed"},
        {decode<CoreHelperBatchMetadataResult>(succeeded).statusText(), decode<CoreHelperBatchMetadataResult>(failed).statusText(), "Metadata updated|Batch metadata update failed"},
        {decode<CoreHelperSlicerResult>(succeeded).statusText(), decode<CoreHelperSlicerResult>(failed).statusText(), "Slicer result saved|Slicer result was not saved"},
    };
    for (const auto& [success, failure, expected] : texts) {
        EXPECT_EQ(success + QLatin1Char('|') + failure, expected);
    }
}

TEST(CoreHelperRecords, ErrorResponseGivesOnlyANonEmptyErrorText)
{
    // The text is passed on untrimmed. Inside the raw literal \n is a JSON escape, which decoding
    // turns into the real line break expected on the next line.
    EXPECT_EQ(decodeHelperErrorMessage(QStringLiteral(R"({"ok": false, "error": "  spaced \n"})")),
              QStringLiteral("  spaced \n"));
    // ok may be missing altogether, yet in the list below an ok of the wrong type ("false" as
    // text) discards an otherwise usable error.
    EXPECT_EQ(decodeHelperErrorMessage(QStringLiteral(R"({"error": "x"})")), QStringLiteral("x"));
    for (const char* none : {R"({"ok": false, "error": ""})", R"({"ok": false, "error": null})", R"({"ok": false})",
                             R"({"ok": "false", "error": "x"})", R"({"error": 3})", "not json", "", R"(["x"])"}) {
        EXPECT_FALSE(decodeHelperErrorMessage(QString::fromUtf8(none))) << none;
    }
}

// Same values as the entry in the inspect reply below, but without the fileSizeBytes key. The
// equality and hash checks compare the two, so a change to one literal has to be made in the
// other.
const char* entryJson = R"({"id": "e1", "modelId": "m", "entryPath": "a/b.stl", "fileType": "stl", "canPreview": true, "canSendToSlicer": false})";

TEST(CoreHelperItems, ArchiveEntriesDecodeStrictlyAndCompareByEveryMember)
{
    const auto inspect = decode<CoreHelperArchiveInspectResult>(
        R"({"ok": true, "entries": [{"id": "e1", "modelId": "m", "entryPath": "a/b.stl", "fileType": "stl", "fileSizeBytes": null, "canPreview": true, "canSendToSlicer": false}]})");
    ASSERT_EQ(inspect.entries.size(), 1);
    const ArchiveEntryItem withNull = inspect.entries.at(0);
    const ArchiveEntryItem withoutKey = ArchiveEntryItem::decode(JsonObjectReader(parseJsonObject(entryJson)));
    EXPECT_FALSE(withNull.fileSizeBytes);
    EXPECT_EQ(withNull, withoutKey);
    // Equal items must have equal hashes, or the QSet further down could keep both as separate
    // elements.
    EXPECT_EQ(qHash(withNull), qHash(withoutKey));

    ArchiveEntryItem other = withNull;
    other.canPreview = false;
    EXPECT_NE(other, withNull);
    ArchiveEntryItem sized = withNull;
    sized.fileSizeBytes = 0;
    EXPECT_NE(sized, withNull) << "an absent size equals only an absent size";
    // Four items go in and three remain: withNull and withoutKey are equal and collapse into one,
    // while other and sized each differ from them in one member.
    EXPECT_EQ(QSet<ArchiveEntryItem>({withNull, withoutKey, other, sized}).size(), 3);

    EXPECT_TRUE(decode<CoreHelperArchiveInspectResult>(R"({"ok": true, "entries": []})").entries.isEmpty());
    // Both flags are required, so a missing or null canSendToSlicer is an error rather than false.
    // Unlike the library records, a reply with ok set to false throws here instead of giving a
    // record; decodeHelperErrorMessage is the way to get its error text.
    for (const char* bad : {
             R"({"ok": true, "entries": [{"id": "e1", "modelId": "m", "entryPath": "p", "fileType": "stl", "canPreview": true}]})",
             R"({"ok": true, "entries": [{"id": "e1", "modelId": "m", "entryPath": "p", "fileType": "stl", "canPreview": true, "canSendToSlicer": null}]})",
             R"({"ok": false, "error": "not an archive"})",
             R"({"ok": true, "entries": [1]})",
         }) {
        EXPECT_THROW(decode<CoreHelperArchiveInspectResult>(bad), JsonDecodeError) << bad;
    }

    // A null entry and a missing extractedPath are both accepted as no value. An entry that is
    // present must be complete, though, so the {"id": "e1"} below fails the whole reply.
    const auto extract = decode<CoreHelperArchiveExtractResult>(R"({"ok": true, "entry": null})");
    EXPECT_FALSE(extract.entry);
    EXPECT_FALSE(extract.extractedPath);
    EXPECT_THROW(decode<CoreHelperArchiveExtractResult>(R"({"ok": true, "entry": {"id": "e1"}, "extractedPath": "/x"})"),
                 JsonDecodeError);
}

TEST(CoreHelperItems, RelatedFilesGroupByKindWithoutRegardToCase)
{
    const auto result = decode<CoreHelperRelatedFilesResult>(R"({"ok": true, "files": [
        {"id": "r1", "modelId": "m", "displayName": "photo.JPG", "relativePath": "a/photo.JPG", "fileType": "jpg",
         "kind": "IMAGE", "containerPath": "/lib/a.zip", "isArchiveEntry": true},
        {"id": "r2", "modelId": "m", "displayName": "readme.pdf", "relativePath": "readme.pdf", "fileType": "pdf",
         "kind": "Document", "fileSizeBytes": 12, "containerPath": "/lib", "archiveEntryPath": null, "isArchiveEntry": false},
        {"id": "r3", "modelId": "m", "displayName": "x.bin", "relativePath": "x.bin", "fileType": "bin",
         "kind": "images", "containerPath": "/lib", "isArchiveEntry": false}]})");
    ASSERT_EQ(result.files.size(), 3);
    // Kinds match as whole words in any letter case: "IMAGE" is an image and "Document" a
    // document, while "images" on the third file belongs to neither group.
    EXPECT_TRUE(result.files[0].isImage());
    // archiveEntryPath is optional even when isArchiveEntry is true; the flag itself is required,
    // as the last check in this test shows by omitting it.
    EXPECT_FALSE(result.files[0].archiveEntryPath);
    EXPECT_TRUE(result.files[1].isDocument());
    EXPECT_EQ(result.files[1].fileSizeBytes, 12);
    EXPECT_FALSE(result.files[2].isImage() || result.files[2].isDocument());

    EXPECT_THROW(decode<CoreHelperRelatedFilesResult>(R"({"ok": false, "error": "x"})"), JsonDecodeError);
    EXPECT_THROW(decode<CoreHelperRelatedFilesResult>(R"({"ok": true, "files": [{"id": "r1", "modelId": "m", "displayName": "d", "relativePath": "r", "fileType": "f", "kind": "image", "containerPath": "c"}]})"),
                 JsonDecodeError);
}

TEST(CoreHelperItems, PreviewSceneDimensionsAndPlates)
{
    const auto full = decode<CoreHelperPreviewSceneResult>(R"({"ok": true, "scenePath": "/c/s.bin", "meshCount": 2,
        "dimensions": {"x": 10, "y": 20.5, "z": 3}, "plates": [{"number": 1, "name": "Plate 1", "instanceCount": 4}]})");
    ASSERT_TRUE(full.dimensions);
    // The whole numbers 10 and 3 are accepted next to 20.5, since dimensions are plain numbers and
    // not integer fields.
    EXPECT_EQ(*full.dimensions, (CoreHelperPreviewDimensions{10, 20.5, 3}));
    ASSERT_TRUE(full.plates);
    EXPECT_EQ(full.plates->at(0), (CoreHelperPreviewPlate{1, QStringLiteral("Plate 1"), 4}));

    // A missing dimensions key and a null plates value both end up as empty optionals, and
    // meshCount may be left out too.
    const auto bare = decode<CoreHelperPreviewSceneResult>(R"({"ok": true, "scenePath": "/c/s.bin", "plates": null})");
    EXPECT_FALSE(bare.dimensions);
    EXPECT_FALSE(bare.plates);
    for (const char* bad : {R"({"ok": true, "dimensions": {"x": 1, "y": 2}})",
                            R"({"ok": true, "plates": [{"number": 1, "instanceCount": 1}]})",
                            R"({"ok": true, "plates": [{"number": 1.5, "name": "P", "instanceCount": 1}]})"}) {
        EXPECT_THROW(decode<CoreHelperPreviewSceneResult>(bad), JsonDecodeError) << bad;
    }
    // An empty path is accepted as it stands. QString() compares equal to any empty string, so
    // this checks for emptiness and not for a null string.
    EXPECT_EQ(decode<CoreHelperPreviewHtmlResult>(R"({"ok": true, "htmlPath": ""})").htmlPath, QString());
    EXPECT_EQ(decode<CoreHelperRelatedFileMaterializeResult>(R"({"ok": true, "materializedPath": "/t/x.png"})").materializedPath,
              QStringLiteral("/t/x.png"));
}

TEST(ManualArchiveOptions, RawValuesParseExactlyAndInitialOptionsFallBack)
{
    for (auto mode : {ManualArchiveImportMode::importArchiveAsSingleModel, ManualArchiveImportMode::extractModelsFlat,
                      ManualArchiveImportMode::extractModelsToArchiveFolder,
                      ManualArchiveImportMode::extractModelsPreservingFolders,
                      ManualArchiveImportMode::keepArchiveAndIndexModels}) {
        // Round trip: each mode's raw text must parse back to the same mode, so a new mode needs
        // both directions and a place in this list.
        EXPECT_EQ(manualArchiveImportModeFromRaw(rawValue(mode)), mode);
    }
    EXPECT_EQ(rawValue(ManualArchiveImportMode::keepArchiveAndIndexModels), QStringLiteral("KeepArchiveAndIndexModels"));
    EXPECT_EQ(rawValue(ManualArchiveFolderHandling::archiveNamedFolder), QStringLiteral("ArchiveNamedFolder"));
    // Parsing is exact: different letter case, a leading space, empty text and a mere fragment of
    // a name all give no value instead of a nearest match.
    for (const char* text : {"importarchiveassinglemodel", " ExtractModelsFlat", "", "Flat"}) {
        EXPECT_FALSE(manualArchiveImportModeFromRaw(QString::fromUtf8(text))) << text;
    }
    EXPECT_FALSE(manualArchiveFolderHandlingFromRaw(QStringLiteral("currentfolder")));
    // The hash is that of the raw text, so changing an option's raw text changes its hash as well.
    EXPECT_EQ(qHash(ManualArchiveFolderHandling::currentFolder), qHash(QStringLiteral("CurrentFolder")));

    // The exact parser above rejects this lower-case text, yet here it still yields
    // importArchiveAsSingleModel. The boolean argument goes through unchanged into the second
    // member of the options.
    const auto lowerCase = initialManualArchiveImportOptions(QStringLiteral("importarchiveassinglemodel"),
                                                             QStringLiteral("PreserveArchiveFolders"), true);
    EXPECT_EQ(lowerCase, (ManualArchiveImportOptions{ManualArchiveImportMode::importArchiveAsSingleModel, true,
                                                     ManualArchiveFolderHandling::preserveArchiveFolders}));
    // Unknown or empty folder handling gives currentFolder, the same result as naming it outright,
    // so a stale stored value can't leave the options without a handling.
    for (const char* handling : {"CurrentFolder", "Elsewhere", ""}) {
        EXPECT_EQ(initialManualArchiveImportOptions(QStringLiteral("ExtractModelsFlat"), QString::fromUtf8(handling), false)
                      .folderHandling,
                  ManualArchiveFolderHandling::currentFolder)
            << handling;
    }
    EXPECT_EQ(initialManualArchiveImportOptions(QStringLiteral("ExtractModelsFlat"), QStringLiteral("ArchiveNamedFolder"), false),
              (ManualArchiveImportOptions{ManualArchiveImportMode::extractModelsFlat, false,
                                          ManualArchiveFolderHandling::archiveNamedFolder}));
    // Both sides leave out folderHandling and so get the same default; only the boolean differs,
    // which proves that it takes part in the comparison.
    EXPECT_NE((ManualArchiveImportOptions{ManualArchiveImportMode::extractModelsFlat, false}),
              (ManualArchiveImportOptions{ManualArchiveImportMode::extractModelsFlat, true}));
}

} // namespace
} // namespace brimwell
