/*
 * Checks the way of settings between SettingsData in memory and settings.json on disk.
 * writtenSettings fills in defaults and normalises values, encodeSettings turns them into sorted
 * JSON, and writeSettingsFile stores that; loadSettings goes the other way through strict decoding
 * and moves a file it can't read aside. The tests work below the data home given by
 * TestEnvironment, and ConsoleCapture collects the messages that loading, saving and folder
 * creation print.
 */
#include "support/ConsoleCapture.h"
#include "services/library/SettingsFile.h"

#include "platform/Console.h"
#include "platform/JsonDecode.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <sys/stat.h>

using namespace brimwell;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Spelled out from the test data home instead of asking the code under test, so a wrong path there
// can't hide itself.
QString settingsFolder()
{
    return test::testDataHome() + QStringLiteral("/Brimwell/Settings");
}

// The System filter is needed for pipes and links to devices, which a plain listing leaves out;
// Hidden keeps a renamed copy from being missed as well.
QStringList unreadableCopies()
{
    return QDir(settingsFolder()).entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Gives the permission bits alone, without the file type. A failed stat gives -1, which equals no
// real mode, so a comparison with 0600 fails as it should.
int fileMode(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return -1;
    }
    return static_cast<int>(status.st_mode & 07777);
}

// Normalises first and encodes second, the order in which defaults get into the text. Parsing the
// result again lets tests compare values without regard to layout.
QJsonObject writtenObject(const SettingsData& held)
{
    return QJsonDocument::fromJson(encodeSettings(writtenSettings(held))).object();
}

} // namespace

TEST(SettingsFile, FoldersFollowTheDataHomeAndDocuments)
{
    EXPECT_EQ(applicationSupportFolderPath(), test::testDataHome() + "/Brimwell");
    // The URL ends in a slash, which marks it as a folder, while the path form has none.
    EXPECT_EQ(applicationSupportFolderURL(), QUrl::fromLocalFile(test::testDataHome() + "/Brimwell/"));
    EXPECT_EQ(settingsFilePath(), test::testDataHome() + "/Brimwell/Settings/settings.json");
    EXPECT_EQ(defaultLibraryFolderPath(), test::testHome() + "/Documents/Brimwell");

    // Worked out at each call, never cached.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The environment belongs to the whole process, so the old value is put back below before
    // another test looks for its folders.
    qputenv("XDG_DATA_HOME", (test::testHome() + "/elsewhere").toUtf8());
    EXPECT_EQ(applicationSupportFolderPath(), test::testHome() + "/elsewhere/Brimwell");
    qputenv("XDG_DATA_HOME", saved);
}

TEST(SettingsFile, SupportFoldersAreCreatedAndAFailureDoesNotStopTheOthers)
{
    const QString support = applicationSupportFolderPath();
    // A file under the name Cache makes that one folder impossible to create, while Settings and
    // Logs must still appear.
    test::writeFile(support + "/Cache", "a file where a folder belongs");
    test::ConsoleCapture console;
    createSupportFolders();
    EXPECT_TRUE(QFileInfo(support + "/Settings").isDir());
    EXPECT_TRUE(QFileInfo(support + "/Logs").isDir());
    ASSERT_EQ(console.lines().size(), 1);
    // The space after the path is part of the check: it ends the folder name, so a longer name
    // would not match.
    EXPECT_THAT(console.line(0), StartsWith(("Brimwell folder create failed: " + support + "/Cache ").toStdString()));

    console.clear();
    createSupportFolders(); // existing folders are no error
    // Only Cache fails again. A second or third line would mean that the folders made by the first
    // call were reported as errors.
    EXPECT_EQ(console.lines().size(), 1);
}

TEST(SettingsFile, DecodingIsStrictAboutTypesAndBase64)
{
    struct Case {
        const char* name;
        const char* json;
        bool decodes;
    };
    // One wrong value makes the whole text fail, whereas null and unknown keys do no harm. Base64
    // is taken strictly: "QQ" stands for one byte and needs "==" after it. In the line break case
    // the raw string holds a backslash and an n, which the JSON parser turns into a real line
    // break inside the value.
    const Case cases[] = {
        {"empty object", R"({})", true},
        {"null reads as absent", R"({"scanOnStartup": null, "slicerPath": null, "watchFolderPaths": null})", true},
        {"unknown keys are ignored", R"({"noSuchKey": [1, 2], "scanOnStartup": true})", true},
        {"valid base64 with padding", R"({"libraryBookmarkData": "AP8Q"})", true},
        {"empty base64", R"({"libraryBookmarkData": ""})", true},
        {"whole number for a window value", R"({"mainWindowWidth": 800})", true},
        {"string for a boolean", R"({"scanOnStartup": "true"})", false},
        {"number for a string", R"({"slicerPath": 3})", false},
        {"boolean for a number", R"({"mainWindowX": false})", false},
        {"array element not a string", R"({"favouriteModelKeys": ["a", 1]})", false},
        {"string for an array", R"({"watchFolderPaths": "/a"})", false},
        {"base64 without padding", R"({"slicerBookmarkData": "QQ"})", false},
        {"base64 with a bad character", R"({"slicerBookmarkData": "QQ*="})", false},
        {"base64 with a line break", R"({"slicerBookmarkData": "QUJD\nREVG"})", false},
        {"bookmark map value not a string", R"({"watchFolderBookmarkDataByPath": {"/a": 1}})", false},
        {"bookmark map value not base64", R"({"watchFolderBookmarkDataByPath": {"/a": "%%%%"}})", false},
        {"bookmark map not an object", R"({"watchFolderBookmarkDataByPath": ["QQ=="]})", false},
        {"top level array", R"([])", false},
        {"truncated", R"({"scanOnStartup": tr)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decodes) {
            EXPECT_NO_THROW(decodeSettings(c.json));
        } else {
            EXPECT_THROW(decodeSettings(c.json), JsonDecodeError);
        }
    }

    // A null must leave the field unset and not set it to false or empty text, otherwise the
    // result would differ from a fresh SettingsData.
    const SettingsData nulls = decodeSettings(R"({"scanOnStartup": null, "slicerPath": null})");
    EXPECT_EQ(nulls, SettingsData());
    const SettingsData bookmark = decodeSettings(R"({"libraryBookmarkData": "AP8Q", "mainWindowWidth": 800})");
    // "AP8Q" is four characters of 6 bits, 0, 15, 60 and 16, which join to the three bytes 00 ff
    // 10.
    EXPECT_EQ(bookmark.libraryBookmarkData, QByteArray::fromHex("00ff10"));
    EXPECT_EQ(bookmark.mainWindowWidth, 800.0);
}

TEST(SettingsFile, WithNothingHeldEveryAlwaysWrittenKeyGetsItsDefault)
{
    // The whole object is compared, so this is also a check on what must not be written: keys
    // without a default, such as slicerPath or the window sizes, have to be missing. A new key
    // that is always written must be added here.
    const QJsonObject expected{
        {"libraryFolderPath", test::testHome() + "/Documents/Brimwell"},
        {"scanOnStartup", false},
        {"startWithMacOS", false},
        {"defaultSlicerMode", "FDM"},
        {"modelBrowserView", "Tiles"},
        {"modelBrowserSort", "title"},
        {"watchLibraryFolder", false},
        {"watchFolderPaths", QJsonArray()},
        {"watchFolderBookmarkDataByPath", QJsonObject()},
        {"importLooseFilesToSelectedFolder", false},
        {"generateThumbnailOnImport", true},
        {"thumbnailRenderQuality", "Balanced"},
        {"sendZipFilesDirectlyToSlicer", false},
        {"trackSlicerResults", true},
        {"manualArchiveImportMode", "ImportArchiveAsSingleModel"},
        {"manualArchiveFolderHandling", "CurrentFolder"},
        {"manualArchiveImportIgnoreFirstFolder", false},
        {"hasSeenConnectorReviewFolderPrompt", false},
        {"stepPreviewQuality", "High"},
        {"previewDefaultUpAxis", "Z"},
        {"previewBackground", "DarkBlue"},
        {"previewModelColor", "Blue"},
        {"previewRandomBodyColors", false},
        {"showPrintedStatusMarkers", false},
        {"previewMeasurementUnits", "Millimeters"},
        {"useRemoteLibrary", false},
        {"requireCompanionPairing", true},
        {"diagnosticMode", false},
        {"excludedLibraryFolders", QJsonArray()},
        {"collapsedFolderIDs", QJsonArray()},
        {"favouriteModelKeys", QJsonArray()},
        {"hasCompletedOnboarding", false},
    };
    EXPECT_EQ(writtenObject(SettingsData()), expected);
}

TEST(SettingsFile, WrittenValuesAreNormalisedKeyByKey)
{
    // Static, so the lambdas below can use it without a capture. JSON has no form for infinity or
    // not-a-number, so such window values are left out. A size below 200 is left out too, with 200
    // itself kept, while an origin may be negative.
    static constexpr double infinity = std::numeric_limits<double>::infinity();
    // Each case sets its fields on empty settings, and only the named key is compared; the
    // defaults of the other keys play no part.
    struct Case {
        const char* name;
        std::function<void(SettingsData&)> hold;
        const char* key;
        QJsonValue written; // Undefined: the key is left out
    };
    const QJsonValue absent(QJsonValue::Undefined);
    // Most choices must match a listed value exactly, case included, or they fall back to the
    // default: "list" gives "Tiles". The slicer mode and the up axis are more lenient, so "  resin
    // " gives "Resin" and "y-up" gives "Y". Server address and token are trimmed, while a slicer
    // path keeps its spaces. Empty optional texts are left out, but an empty library path is
    // written as it is.
    const std::vector<Case> cases = {
        {"unknown sort", [](SettingsData& d) { d.modelBrowserSort = "bogus"; }, "modelBrowserSort", "title"},
        {"sort in the wrong case", [](SettingsData& d) { d.modelBrowserSort = "Title"; }, "modelBrowserSort", "title"},
        {"known sort", [](SettingsData& d) { d.modelBrowserSort = "newest"; }, "modelBrowserSort", "newest"},
        {"view in the wrong case", [](SettingsData& d) { d.modelBrowserView = "list"; }, "modelBrowserView", "Tiles"},
        {"known view", [](SettingsData& d) { d.modelBrowserView = "Compact"; }, "modelBrowserView", "Compact"},
        {"quality not listed", [](SettingsData& d) { d.thumbnailRenderQuality = "fast"; }, "thumbnailRenderQuality", "Balanced"},
        {"step quality", [](SettingsData& d) { d.stepPreviewQuality = "Ultra"; }, "stepPreviewQuality", "Ultra"},
        {"archive mode", [](SettingsData& d) { d.manualArchiveImportMode = "ExtractModelsFlat"; }, "manualArchiveImportMode",
            "ExtractModelsFlat"},
        {"archive folders not listed", [](SettingsData& d) { d.manualArchiveFolderHandling = "Elsewhere"; },
            "manualArchiveFolderHandling", "CurrentFolder"},
        {"background", [](SettingsData& d) { d.previewBackground = "LightBlueGrey"; }, "previewBackground", "LightBlueGrey"},
        {"colour not listed", [](SettingsData& d) { d.previewModelColor = "Red"; }, "previewModelColor", "Blue"},
        {"colour", [](SettingsData& d) { d.previewModelColor = "Steel"; }, "previewModelColor", "Steel"},
        {"units", [](SettingsData& d) { d.previewMeasurementUnits = "imperial"; }, "previewMeasurementUnits", "Millimeters"},
        {"resin in lower case with spaces", [](SettingsData& d) { d.defaultSlicerMode = "  resin "; }, "defaultSlicerMode",
            "Resin"},
        {"CNC slicer mode", [](SettingsData& d) { d.defaultSlicerMode = "CNC"; }, "defaultSlicerMode", "FDM"},
        {"up axis", [](SettingsData& d) { d.previewDefaultUpAxis = "y-up"; }, "previewDefaultUpAxis", "Y"},
        {"empty library path", [](SettingsData& d) { d.libraryFolderPath = ""; }, "libraryFolderPath", ""},
        {"empty slicer path", [](SettingsData& d) { d.slicerPath = ""; }, "slicerPath", absent},
        {"slicer path kept untrimmed", [](SettingsData& d) { d.slicerPath = " /opt/s "; }, "slicerPath", " /opt/s "},
        {"empty language", [](SettingsData& d) { d.appLanguage = ""; }, "appLanguage", absent},
        {"output folder", [](SettingsData& d) { d.orcaSlicerOutputFolderPath = "/out"; }, "orcaSlicerOutputFolderPath", "/out"},
        {"server address of spaces", [](SettingsData& d) { d.remoteServerUrl = " \t\n "; }, "remoteServerUrl", absent},
        {"server address with spaces around", [](SettingsData& d) { d.remoteServerUrl = "  http://10.0.0.2:5225 \n"; },
            "remoteServerUrl", "http://10.0.0.2:5225"},
        {"token trimmed", [](SettingsData& d) { d.remoteServerToken = "\n1234 "; }, "remoteServerToken", "1234"},
        {"program bookmark without its path",
            [](SettingsData& d) {
                // A program's bookmark is written only beside a path that is not empty. Output
                // folder bookmarks have no such condition, as a later case shows.
                d.slicerBookmarkData = QByteArray("bm");
                d.slicerPath = "";
            },
            "slicerBookmarkData", absent},
        {"program bookmark with its path",
            [](SettingsData& d) {
                // The two bytes of "bm" fill three base64 characters and one of padding, hence
                // "Ym0=".
                d.cncProgramBookmarkData = QByteArray("bm");
                d.cncProgramPath = "/opt/cnc";
            },
            "cncProgramBookmarkData", "Ym0="},
        {"output bookmark without its folder", [](SettingsData& d) { d.prusaSlicerOutputBookmarkData = QByteArray("bm"); },
            "prusaSlicerOutputBookmarkData", "Ym0="},
        {"empty library bookmark", [](SettingsData& d) { d.libraryBookmarkData = QByteArray(); }, "libraryBookmarkData", ""},
        {"width below 200", [](SettingsData& d) { d.mainWindowWidth = 150; }, "mainWindowWidth", absent},
        {"width of 200", [](SettingsData& d) { d.previewWindowWidth = 200; }, "previewWindowWidth", 200},
        {"infinite height", [](SettingsData& d) { d.imageWindowHeight = infinity; }, "imageWindowHeight", absent},
        {"negative origin", [](SettingsData& d) { d.mainWindowX = -300; }, "mainWindowX", -300},
        {"infinite origin", [](SettingsData& d) { d.descriptionWindowY = -infinity; }, "descriptionWindowY", absent},
        {"not-a-number origin", [](SettingsData& d) { d.previewWindowY = std::numeric_limits<double>::quiet_NaN(); },
            "previewWindowY", absent},
        {"watched folder list",
            [](SettingsData& d) { d.watchFolderPaths = QStringList{" Beta ", "alpha", "Beta", ""}; }, "watchFolderPaths",
            QJsonArray{"alpha", "Beta"}},
        {"favourites list", [](SettingsData& d) { d.favouriteModelKeys = QStringList{"b", "a", "b"}; }, "favouriteModelKeys",
            QJsonArray{"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsData held;
        c.hold(held);
        const QJsonObject object = writtenObject(held);
        // Asking with contains also rejects a key that was written as null, which is not the same
        // as leaving it out.
        if (c.written.isUndefined()) {
            EXPECT_FALSE(object.contains(c.key)) << c.key;
        } else {
            EXPECT_EQ(object.value(c.key), c.written) << c.key;
        }
    }
}

TEST(SettingsFile, ListsAreTrimmedDeduplicatedAndSortedIgnoringCaseButNotAccents)
{
    struct Case {
        QStringList in;
        QStringList out;
    };
    // Entries are trimmed before duplicates are sought, so "x", "x " and " x" become one, and
    // entries of white space alone disappear. Trimming covers Unicode spaces such as U+2003. The
    // sort ignores case: "a" comes before "B", though plain code order would put "B" first.
    const Case cases[] = {
        {{" Beta ", "alpha", "Beta", ""}, {"alpha", "Beta"}},
        {{"b", "\u2003a\n", "c", "\t"}, {"a", "b", "c"}},
        {{"B", "a", "C"}, {"a", "B", "C"}},
        {{"x", "x ", " x"}, {"x"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizedStringList(c.in), c.out) << c.in.join('|').toStdString();
    }

    // Case duplicates stay (removal is exact); they sort next to each other.
    const QStringList cased = normalizedStringList({"b", "A", "a"});
    // "A" and "a" count as equal in the sort, so their order between themselves is left open and
    // both are compared in lower case.
    ASSERT_EQ(cased.size(), 3);
    EXPECT_EQ(cased[2], "b");
    EXPECT_EQ(cased[0].toLower(), "a");
    EXPECT_EQ(cased[1].toLower(), "a");

    // Case is ignored for accented letters too, but an accent still makes a different letter. The
    // last line would fail under plain code order, where "B" comes before "a".
    EXPECT_EQ(localizedCaseInsensitiveCompare("Résumé", "rÉsumÉ"), 0);
    EXPECT_NE(localizedCaseInsensitiveCompare("résumé", "resume"), 0);
    EXPECT_LT(localizedCaseInsensitiveCompare("apple", "Banana"), 0);
}

TEST(SettingsFile, EncodingIsSortedPrettyAndRoundTripsBookmarkBytes)
{
    SettingsData data;
    data.slicerPath = "/opt/slicer";
    data.scanOnStartup = true;
    // Bytes such as 00 and ff are not readable text, so a detour through a string conversion would
    // damage them and break the round trip.
    data.libraryBookmarkData = QByteArray::fromHex("00ff7f80");
    data.watchFolderBookmarkDataByPath = QMap<QString, QByteArray>{
        {"/z", QByteArray("z")}, {"/a", QByteArray::fromHex("00")}, {"/M", QByteArray("m")}};
    data.mainWindowWidth = 1240.5;
    data.favouriteModelKeys = QStringList{"k"};

    const QByteArray text = encodeSettings(data);
    // Equality holds because encodeSettings adds no defaults; fields that are unset here stay
    // unset after decoding.
    EXPECT_EQ(decodeSettings(text), data);

    // One member per line, keys in ascending order at both levels.
    std::vector<std::string> keys;
    std::vector<std::string> mapKeys;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // A member line starts with a quote and has a quote, colon and space after its key. Braces
        // fail the first test, and the array element "k" fails the second.
        if (!trimmed.startsWith('"') || !trimmed.contains("\": ")) {
            continue; // not a member line
        }
        // Takes the text between the first two quotes. The level is then read from the untrimmed
        // line: Qt indents by four spaces a level, so eight or more mean a key inside the bookmark
        // map.
        const std::string key = trimmed.mid(1, trimmed.indexOf('"', 1) - 1).toStdString();
        (line.startsWith("        ") ? mapKeys : keys).push_back(key);
    }
    EXPECT_THAT(keys, ElementsAre("favouriteModelKeys", "libraryBookmarkData", "mainWindowWidth", "scanOnStartup",
                          "slicerPath", "watchFolderBookmarkDataByPath"));
    // Keys are sorted by character code, so the capital M comes before a. This differs from the
    // string lists, whose order ignores case.
    EXPECT_THAT(mapKeys, ElementsAre("/M", "/a", "/z"));
    // Four bytes make one full group of three, "AP9/", and a single byte left over, "gA==".
    EXPECT_THAT(text.toStdString(), HasSubstr("\"libraryBookmarkData\": \"AP9/gA==\""));
    // Unset fields are left out of the text and not written as null.
    EXPECT_THAT(text.toStdString(), ::testing::Not(HasSubstr("null")));
}

TEST(SettingsFile, MissingFileLoadsEmptyWithoutAMessage)
{
    // Set up before the load, so that it would catch a message. A missing file is the normal state
    // before the first save, so it must be neither reported nor flagged as unreadable.
    test::ConsoleCapture console;
    const SettingsLoadResult result = loadSettings();
    EXPECT_EQ(result.data, SettingsData());
    EXPECT_FALSE(result.unreadableFileInPlace);
    EXPECT_TRUE(console.lines().isEmpty());
}

TEST(SettingsFile, UnreadableFileIsReportedAndMovedAsideIntact)
{
    struct Case {
        const char* name;
        QByteArray contents;
    };
    // In the second case a valid key stands before the bad one; it must be given up as well, as
    // settings are never half loaded. The binary case passes its length because the data starts
    // with a zero byte, which would end a C string.
    const Case cases[] = {
        {"malformed JSON", R"({"scanOnStartup": true,)"},
        {"wrong type among valid keys", R"({"diagnosticMode": true, "scanOnStartup": "yes"})"},
        {"bad base64", R"({"libraryBookmarkData": "not base64"})"},
        {"binary junk", QByteArray("\x00\xff\xfe", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copy left by the case before, otherwise the count of copies below would grow
        // with each round.
        QDir(settingsFolder()).removeRecursively();
        test::writeFile(settingsFilePath(), c.contents);
        test::ConsoleCapture console;

        const SettingsLoadResult result = loadSettings();

        EXPECT_EQ(result.data, SettingsData());
        // The flag tells of a bad file that is still at the settings path. Here the move worked,
        // so it stays false.
        EXPECT_FALSE(result.unreadableFileInPlace);
        EXPECT_FALSE(QFileInfo::exists(settingsFilePath()));
        const QStringList copies = unreadableCopies();
        ASSERT_EQ(copies.size(), 1);
        // The pattern must match the whole name: eight digits, T, six digits and Z, with nothing
        // after them when no other copy has the same stamp.
        EXPECT_THAT(copies[0].toStdString(), ::testing::MatchesRegex(R"(settings\.json\.unreadable-[0-9]{8}T[0-9]{6}Z)"));
        // The contents are compared byte for byte, so nothing the user had in the file is lost by
        // moving it.
        EXPECT_EQ(test::readFile(settingsFolder() + "/" + copies[0]), c.contents);
        // One line gives the reason for the failure and the next names the copy.
        ASSERT_EQ(console.lines().size(), 2);
        EXPECT_THAT(console.line(0), StartsWith("Brimwell settings load failed: "));
        EXPECT_THAT(console.line(1), HasSubstr(copies[0].toStdString()));
    }
}

TEST(SettingsFile, APipeOrADeviceInPlaceOfTheFileIsMovedAsideWithoutWaitingOrGrowing)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    };
    // Opening a pipe for reading normally waits until someone writes to it, /dev/zero never comes
    // to an end, and the last file claims 64 MiB. A loader that simply read to the end would hang
    // or fill memory here, so a regression may show as a test that doesn't finish.
    const Case cases[] = {
        {"a pipe", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to an endless device", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); }},
        {"a file larger than any settings", [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(64LL << 20)); // sparse: costs no disk
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(settingsFolder()).removeRecursively();
        // The folder was just removed with its contents, and neither a pipe nor a link can be made
        // in a folder that doesn't exist.
        QDir().mkpath(settingsFolder());
        c.make(settingsFilePath());
        test::ConsoleCapture console;

        const SettingsLoadResult result = loadSettings();

        EXPECT_EQ(result.data, SettingsData());
        EXPECT_FALSE(result.unreadableFileInPlace);
        // exists() follows links and calls one with a missing target absent, so the link itself is
        // asked for too.
        EXPECT_FALSE(QFileInfo::exists(settingsFilePath()) || QFileInfo(settingsFilePath()).isSymLink());
        EXPECT_EQ(unreadableCopies().size(), 1);
    }
}

TEST(SettingsFile, UnreadableFilesInTheSameSecondDoNotReplaceEachOther)
{
    // The three loads run right after each other and normally share one stamp in whole seconds. A
    // copy named by the stamp alone would then meet an earlier one, yet all three must remain.
    test::ConsoleCapture console;
    test::writeFile(settingsFilePath(), "first");
    loadSettings();
    test::writeFile(settingsFilePath(), "second");
    loadSettings();
    // A folder in place of the file cannot be read either; it is moved aside too.
    QDir().mkpath(settingsFilePath());
    loadSettings();

    const QStringList copies = unreadableCopies();
    ASSERT_EQ(copies.size(), 3);
    QStringList contents;
    // The moved folder is in this list as well, so the contents are only searched for the two
    // texts and not compared as a whole.
    for (const QString& name : copies) {
        contents.push_back(QString::fromUtf8(test::readFile(settingsFolder() + "/" + name)));
    }
    EXPECT_TRUE(contents.contains("first"));
    EXPECT_TRUE(contents.contains("second"));
}

TEST(SettingsFile, WritesAreOwnerOnlyAtomicAndReplaceWiderPermissions)
{
    SettingsData data;
    data.remoteServerToken = "secret";

    // A new file is owner-only whatever the process's umask allows.
    const mode_t savedMask = ::umask(0);
    // With a mask of 0 the system takes no bits away, so 0600 can come only from the writer. The
    // mask applies to the whole process and is put back before the assertion, which could
    // otherwise leave the test with it still at 0.
    const bool written = writeSettingsFile(data);
    ::umask(savedMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(fileMode(settingsFilePath()), 0600);

    ::chmod(QFile::encodeName(settingsFilePath()).constData(), 0666);
    // Confirms that the file really is open to others before the second write, without which the
    // later check for 0600 would prove nothing.
    ASSERT_EQ(fileMode(settingsFilePath()), 0666);
    const int writesBefore = settingsFileWriteCount();
    ASSERT_TRUE(writeSettingsFile(data));
    EXPECT_EQ(settingsFileWriteCount(), writesBefore + 1);
    // The new file must not take over the wider mode of the one it replaces.
    EXPECT_EQ(fileMode(settingsFilePath()), 0600);

    // The file holds the data as given: writeSettingsFile adds no defaults, so a caller that wants
    // them has to pass the data through writtenSettings first.
    EXPECT_EQ(test::readFile(settingsFilePath()), encodeSettings(data));
    // Nothing but the file itself is left in the folder.
    EXPECT_THAT(QDir(settingsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        ElementsAre("settings.json"));
}

TEST(SettingsFile, FailedWriteIsReportedAndCounted)
{
    const QString support = applicationSupportFolderPath();
    QDir().mkpath(support);
    // A file in the folder's place makes the write fail for any user, even one whom permission
    // bits would not stop.
    test::writeFile(support + "/Settings", "a file where the folder belongs");
    test::ConsoleCapture console;
    const int writesBefore = settingsFileWriteCount();

    EXPECT_FALSE(writeSettingsFile(SettingsData()));

    // The counter counts successful writes only; the attempt itself leaves it alone.
    EXPECT_EQ(settingsFileWriteCount(), writesBefore);
    // The failed folder comes first and the failed save after it, as the folder is tried before
    // the file.
    ASSERT_EQ(console.lines().size(), 2);
    EXPECT_THAT(console.line(0), StartsWith(("Brimwell folder create failed: " + support + "/Settings ").toStdString()));
    EXPECT_THAT(console.line(1), StartsWith("Brimwell settings save failed: "));
    // The file in the way must stay as it was; the writer may not delete it to make room for the
    // folder.
    EXPECT_EQ(test::readFile(support + "/Settings"), "a file where the folder belongs");
}
