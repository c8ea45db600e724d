// The remote records as the client reads them and their one mapping to
// library models, the folder tree, addresses, form bodies, the response check
// and file names: pure rules, no server.

#include "platform/JsonDecode.h"
#include "platform/OutsideNames.h"
#include "services/remote/RemoteBrimwellServerClient.h"
#include "services/remote/RemoteFileNames.h"
#include "services/remote/RemoteModelMapping.h"
#include "services/remote/RemotePictureData.h"
#include "services/remote/RemoteRequests.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QUrlQuery>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// The row the mapping tests start from; each overwrites only the fields it is about. Expectations
// further down rest on these values: 1500000 bytes becomes "1.5 MB" and the id "m1" ends the
// duplicate mark, so a change here has to be carried there.
RemoteModelSummary row(const QString& id = QStringLiteral("m1"))
{
    RemoteModelSummary summary;
    summary.id = id;
    summary.title = QStringLiteral("Cube");
    summary.author = QStringLiteral("Ada");
    summary.folder = QStringLiteral("Parts");
    summary.fileName = QStringLiteral("cube.stl");
    summary.relativePath = QStringLiteral("Parts/cube.stl");
    summary.fileType = QStringLiteral("stl");
    summary.fileSizeBytes = 1500000;
    summary.source = QStringLiteral("Printables");
    return summary;
}

// The case tables hold plain UTF-8 literals. An empty literal gives an empty string, which QString
// compares equal to a null one, so "" can stand for either in an expected value.
QString text(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(RemoteRecords, SummaryDecodingIsStrictAboutRequiredKeys)
{
    // The accepted body is also the base of the failing ones below. It holds an unknown key, which
    // must be ignored, and leaves out projectType, which must then read as no value rather than as
    // an empty string.
    const QByteArray good = R"([{"id":"a","title":"T","author":"","folder":"","fileName":"f","relativePath":"f",
        "fileType":"stl","fileSizeBytes":12,"fileSizeDisplay":"","source":"","isPackage":false,"hasThumbnail":true,
        "printedStatus":2,"isDuplicate":false,"unknownKey":[1,2]}])";
    const QList<RemoteModelSummary> rows = decodeRemoteModelSummaries(good).rows;
    // Stops the test here on a wrong count, because the lines below index the first row.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].fileSizeBytes, 12);
    EXPECT_TRUE(rows[0].hasThumbnail);
    EXPECT_FALSE(rows[0].projectType.has_value());

    struct Case {
        const char* name;
        QByteArray body;
    };
    // The replace() cases alter a copy of the good body in one place, so only that change can
    // cause the failure. The text searched for must match the body above exactly: if the spacing
    // there changes, nothing is replaced, the copy stays valid and the case fails for want of an
    // exception.
    const Case failures[] = {
        {"object instead of array", R"({"id":"a"})"},
        {"missing title", R"([{"id":"a"}])"},
        {"null required key", QByteArray(good).replace(R"("title":"T")", R"("title":null)")},
        {"size with a fraction", QByteArray(good).replace(R"("fileSizeBytes":12)", R"("fileSizeBytes":1.5)")},
        {"flag as a string", QByteArray(good).replace(R"("isPackage":false)", R"("isPackage":"no")")},
        {"element not an object", "[1]"},
        {"not JSON", "<html>"},
        {"empty body", ""},
    };
    for (const Case& c : failures) {
        // The case name is printed on failure, since the line number is the same for every body.
        EXPECT_THROW(decodeRemoteModelSummaries(c.body), JsonDecodeError) << c.name;
    }
}

TEST(RemoteRecords, DetailWithImagesAndOptionalKeys)
{
    // The two images leave out different keys: the first has no caption, the second has an empty
    // caption and no sortOrder.
    const QByteArray body = R"({"model":{"id":"a","title":"T","author":"","folder":"","fileName":"f",
        "relativePath":"f","fileType":"stl","fileSizeBytes":1,"fileSizeDisplay":"","source":"","isPackage":false,
        "hasThumbnail":false,"printedStatus":0,"isDuplicate":false},"summary":null,"tags":"x",
        "images":[{"id":"1","sortOrder":3},{"id":"2","caption":""}]})";
    const RemoteModelDetail detail = decodeRemoteModelDetail(body);
    // Null under an optional key reads as absent, while null under a required key is an error, as
    // the summary test shows.
    EXPECT_FALSE(detail.summary.has_value());
    EXPECT_EQ(detail.tags, QStringLiteral("x"));
    ASSERT_TRUE(detail.images.has_value());
    EXPECT_EQ(detail.images->at(0), (RemoteModelImageSummary{QStringLiteral("1"), 3, std::nullopt}));
    // The caption is optional, and an optional without a value never equals a string. This
    // therefore proves that an empty caption is kept apart from the missing one of the first
    // image.
    EXPECT_EQ(detail.images->at(1).caption, QString());

    // A model member missing a required key fails the whole detail.
    EXPECT_THROW(decodeRemoteModelDetail(R"({"model":{"id":"a"}})"), JsonDecodeError);
}

TEST(RemoteMapping, ListRowMapsWithDefaults)
{
    RemoteModelSummary summary = row();
    summary.author = QStringLiteral("   ");
    // Both kinds of slash separate levels. The pieces, once trimmed, are "A", ".", "B", "..", ""
    // and "C"; dots and blanks are dropped, which leaves A/B/C. The ".." does not climb, so B
    // stays.
    summary.folder = QStringLiteral(" A \\ ./B/../ /C ");
    summary.printedStatus = 1;
    summary.isPackage = true;
    summary.isDuplicate = true;
    summary.projectType = QStringLiteral("cnc");

    // Without a detail the row is the sole source, so the texts, tags and links below show the
    // defaults. The empty thumbnail string must end up as no thumbnail at all.
    const ModelItem model = makeRemoteModelItem(summary, QString(), std::nullopt, {});
    EXPECT_EQ(model.author, QStringLiteral("Unknown author"));
    EXPECT_EQ(model.folder, QStringLiteral("A/B/C"));
    EXPECT_EQ(model.fileType, QStringLiteral("STL"));
    // The row carries no size text, so one is made from the byte count in decimal units: 1500000 /
    // 1000000 is 1.5.
    EXPECT_EQ(model.fileSize, QStringLiteral("1.5 MB"));
    EXPECT_EQ(model.summary, QStringLiteral("Remote model from Brimwell Server."));
    EXPECT_EQ(model.richDescription, QStringLiteral("Remote model from Brimwell Server."));
    EXPECT_EQ(model.description, QStringLiteral("Remote model from Brimwell Server."));
    EXPECT_TRUE(model.tags.isEmpty());
    EXPECT_EQ(model.authorUrl, QString());
    EXPECT_EQ(model.sourceUrl, QString());
    EXPECT_EQ(model.source, QStringLiteral("Printables"));
    EXPECT_EQ(model.projectType, QStringLiteral("CNC"));
    EXPECT_EQ(model.packageInfo, QStringLiteral("Remote archive"));
    // The server's duplicate flag becomes a made-up hash built from the row's id, not from any
    // content.
    EXPECT_EQ(model.contentHash, QStringLiteral("remote-duplicate-m1"));
    EXPECT_EQ(model.printedStatus, ModelItem::PrintedStatus::toPrint);
    EXPECT_FALSE(model.thumbnailImageBase64.has_value());
    EXPECT_FALSE(model.storedThumbnailImageBase64.has_value());
    EXPECT_EQ(model.indexedAt, ModelItem::distantPast());
    EXPECT_FALSE(model.fileURL.isLocalFile());
    EXPECT_EQ(model.storageKind, QStringLiteral("File"));
    EXPECT_EQ(model.archiveReviewStatus, QStringLiteral("None"));

    // Spaces around a real author stay; a given size text is used unchanged;
    // statuses outside 0..2 are unknown; no duplicate mark, no hash.
    summary.author = QStringLiteral(" Ada ");
    summary.fileSizeDisplay = QStringLiteral("big");
    summary.isDuplicate = false;
    // The values just past either end of the known range, 3 above and -1 below.
    for (qint64 raw : {3, -1}) {
        summary.printedStatus = raw;
        const ModelItem other = makeRemoteModelItem(summary, QStringLiteral("aGk="), std::nullopt, {});
        EXPECT_EQ(other.printedStatus, ModelItem::PrintedStatus::unknown) << raw;
        EXPECT_EQ(other.author, QStringLiteral(" Ada "));
        EXPECT_EQ(other.fileSize, QStringLiteral("big"));
        EXPECT_FALSE(other.contentHash.has_value());
        // One given thumbnail fills both fields; the empty string above left both unset.
        EXPECT_EQ(other.thumbnailImageBase64, QStringLiteral("aGk="));
        EXPECT_EQ(other.storedThumbnailImageBase64, QStringLiteral("aGk="));
    }
}

TEST(RemoteMapping, DetailFieldsTakePrecedence)
{
    RemoteModelDetail detail;
    detail.model = row();
    // The row's own project type and package flag are set so that they compete with the detail:
    // "Resin" must win over "FDM", and "3 files" over the "Remote archive" that the flag alone
    // gives.
    detail.model.projectType = QStringLiteral("FDM");
    detail.model.isPackage = true;
    detail.model.source = QStringLiteral("  ");
    detail.sourceUrl = QStringLiteral("https://www.example.org/model/1");
    detail.authorUrl = QStringLiteral("https://example.org/ada");
    detail.summary = QStringLiteral("Short");
    detail.description = QStringLiteral("<p>Nuts &amp; bolts&nbsp;and  more</p>");
    // Commas, semicolons and line breaks all separate tags. Doubled and trailing separators leave
    // empty pieces, which are dropped, and the rest are trimmed.
    detail.tags = QStringLiteral("a, b;;c\n\n d ,");
    detail.projectType = QStringLiteral("  resin ");
    detail.printSettingsJson = QStringLiteral("{\"layer\":0.2}");
    detail.packageInfo = QStringLiteral("3 files");
    const QList<ModelImageItem> images{{QStringLiteral("1"), QStringLiteral("m1"), QStringLiteral("aQ=="), QStringLiteral("Image"), false}};

    const ModelItem model = makeRemoteModelItem(detail.model, QString(), detail, images);
    EXPECT_EQ(model.source, QStringLiteral("example.org"));
    EXPECT_EQ(model.sourceUrl, *detail.sourceUrl);
    EXPECT_EQ(model.authorUrl, *detail.authorUrl);
    EXPECT_EQ(model.summary, QStringLiteral("Short"));
    // The rich text keeps the markup as it came, while the plain one loses its tags and has its
    // entities decoded. The two spaces before "more" stay, so runs of spaces are not folded.
    EXPECT_EQ(model.richDescription, *detail.description);
    EXPECT_EQ(model.description, QStringLiteral("Nuts & bolts and  more"));
    EXPECT_EQ(model.tags, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(model.projectType, QStringLiteral("Resin"));
    EXPECT_EQ(model.printSettings, *detail.printSettingsJson);
    EXPECT_EQ(model.packageInfo, QStringLiteral("3 files"));
    EXPECT_EQ(model.extraImages, images);

    // A summary without description is both texts; any other project type is none.
    detail.description.reset();
    // An unknown type in the detail gives an empty one; it does not fall back to the row's "FDM",
    // which is still set.
    detail.projectType = QStringLiteral("laser");
    const ModelItem summaryOnly = makeRemoteModelItem(detail.model, QString(), detail, {});
    EXPECT_EQ(summaryOnly.richDescription, QStringLiteral("Short"));
    EXPECT_EQ(summaryOnly.description, QStringLiteral("Short"));
    EXPECT_EQ(summaryOnly.projectType, QString());
}

TEST(RemoteMapping, SourceLabelsAndFolderNames)
{
    struct SourceCase {
        const char* link;
        const char* name;
        const char* expected;
    };
    const SourceCase sources[] = {
        {"", " Thingiverse ", " Thingiverse "},
        {"https://www.printables.com/x", "", "printables.com"},
        {"http://a.www.example/x", " ", "a.example"},
        {"not a url", "", "Remote"},
        {"http://exa mple.com", "", "Remote"},
        {"", "", "Remote"},
    };
    for (const SourceCase& c : sources) {
        EXPECT_EQ(remoteSourceLabel(text(c.link), text(c.name)), text(c.expected)) << c.link << "|" << c.name;
    }

    // Each piece here is blank, "." or "..", so no level is left. Such a folder is what the row
    // below turns into "Unsorted".
    EXPECT_EQ(remoteFolderComponents(QStringLiteral("/ . / .. //\\")), QStringList());
    EXPECT_EQ(remoteFolderComponents(QStringLiteral("a\\b/ c /..")), (QStringList{"a", "b", "c"}));
    RemoteModelSummary dots = row();
    dots.folder = QStringLiteral(" /./.. ");
    EXPECT_EQ(makeRemoteModelItem(dots, QString(), std::nullopt, {}).folder, QStringLiteral("Unsorted"));

    // The bound of a row's folder counts the levels remoteFolderComponents makes.
    for (const char* folder : {"", "/ . / .. //\\", "a", "a\\b/ c /..", " x / y /./z/", "a//b\\\\c"}) {
        // The padding is worked out from the levels that count, not from the slashes in the text.
        // "a\b/ c /.." has three, so it gets the maximum less three "p" folders in front: that
        // lands exactly on the limit and passes, and one more must be refused.
        const qsizetype names = remoteFolderComponents(text(folder)).size();
        for (const qsizetype more : {0, 1}) {
            const QString path = QStringList(maximumOutsideFolderLevels - names + more, QStringLiteral("p")).join('/')
                                 + QLatin1Char('/') + text(folder);
            EXPECT_EQ(outsideFolderPathRefusal(path).has_value(), more == 1) << folder << " " << more;
        }
    }
}

TEST(RemoteFolderTree, NestedFoldersCountUpwardAndUnsortedComesFirst)
{
    auto model = [](const QString& folder) {
        ModelItem item;
        item.folder = folder;
        return item;
    };
    // A model counts in its own folder and in every folder above it. A/B/C and A/D give A a count
    // of 2, while A/B, A/B/C and A/D have 1 each.
    const QList<LibraryFolder> folders =
        buildRemoteFolderTree({model("A/B/C"), model("A/D"), model("Unsorted"), model("unsorted/x")});
    QStringList paths;
    for (const LibraryFolder& folder : folders) {
        // Each row is flattened to path, count, depth and name, so one comparison covers the order
        // and the contents. The "All Models" row has an empty path, hence the leading bar.
        paths << QStringLiteral("%1|%2|%3|%4").arg(folder.path).arg(folder.count).arg(folder.depth).arg(folder.name);
    }
    // Positions 2 and 3 are compared with themselves, which leaves their order open; value() gives
    // an empty string if the list is too short. Their contents are checked right after.
    EXPECT_EQ(paths, (QStringList{
                         "|4|0|All Models",
                         "__brimwell_recent__|0|0|Recent",
                         // "Unsorted" and "unsorted" compare equal: either order.
                         paths.value(2),
                         paths.value(3),
                         "A|2|0|A",
                         "A/B|1|1|B",
                         "A/B/C|1|2|C",
                         "A/D|1|1|D",
                         "unsorted/x|1|1|x",
                     }));
    EXPECT_TRUE(QStringList({paths.value(2), paths.value(3)}).contains("Unsorted|1|0|Unsorted"));
    EXPECT_TRUE(QStringList({paths.value(2), paths.value(3)}).contains("unsorted|1|0|unsorted"));
    EXPECT_EQ(folders[2].kind, LibraryFolder::Kind::unsorted);
    EXPECT_EQ(folders[3].kind, LibraryFolder::Kind::unsorted);
    // The last row is unsorted/x: a folder below an unsorted one is an ordinary folder.
    EXPECT_EQ(folders.last().kind, LibraryFolder::Kind::folder);
    EXPECT_EQ(folders[4].id, QStringLiteral("folder:A"));

    // With no models two rows remain, and no unsorted row is added.
    const QList<LibraryFolder> empty = buildRemoteFolderTree({});
    ASSERT_EQ(empty.size(), 2);
    EXPECT_EQ(empty[0].count, 0);
}

TEST(RemoteRequests, EndpointURLs)
{
    struct Case {
        const char* address;
        const char* expected;
    };
    // Surrounding blanks are trimmed, http is assumed when no scheme is given, and scheme and host
    // end up in lower case. The endpoint replaces any path, query and fragment of the address,
    // while the user part and the port stay.
    const Case cases[] = {
        {"  192.168.1.20:8080 \n", "http://192.168.1.20:8080/api/models"},
        {"HTTPS://Server.local", "https://server.local/api/models"},
        {"http://host:1/base/path?x=1#f", "http://host:1/api/models"},
        {"user:pw@host:9", "http://user:pw@host:9/api/models"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remoteEndpointURL(text(c.address), QStringLiteral("/api/models")).toString(), text(c.expected))
            << c.address;
    }
    // An address that does not parse is an error, never a request to this machine.
    for (const char* bad : {"my server:8080", "", "   ", "host:99999", "http://"}) {
        try {
            remoteEndpointURL(text(bad), QStringLiteral("/api/models"));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const RemoteServerError& error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("not a valid address"))) << bad;
        }
    }
}

TEST(RemoteRequests, ServerCacheNames)
{
    // Addresses that reach one server share a cache folder; any other server
    // has its own. The name is a plain file name.
    const QString nas = remoteServerCacheName(QStringLiteral("nas:80"));
    for (const char* same : {"nas", " http://NAS/ ", "http://nas:80/base?x=1", "HTTP://nas:80"}) {
        EXPECT_EQ(remoteServerCacheName(text(same)), nas) << same;
    }
    for (const char* other : {"nas:8080", "https://nas", "nas2", "192.168.1.20"}) {
        EXPECT_NE(remoteServerCacheName(text(other)), nas) << other;
    }
    EXPECT_EQ(remoteServerCacheName(QStringLiteral("https://nas")), remoteServerCacheName(QStringLiteral("https://nas:443")));
    // Neither address parses, yet each still gets a name of its own instead of an error or a
    // shared folder.
    EXPECT_NE(remoteServerCacheName(QStringLiteral("my server")), remoteServerCacheName(QStringLiteral("other server")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(nas).hasMatch()) << nas.toStdString();
}

TEST(RemoteRequests, QueryAndFormValuesSurviveEncoding)
{
    // Each special character would do harm if left bare: "+" may be read back as a space, "&" and
    // "=" split pairs, "#" starts a fragment, and "%20" would turn into a space if its percent
    // sign were not encoded itself.
    const QString tricky = QStringLiteral("a+b&c=d e/ü%20?#");
    const QUrl url = remoteEndpointURL(QStringLiteral("h:1"), QStringLiteral("/api/model"),
                                       {{QStringLiteral("id"), tricky}, {QStringLiteral("imageId"), QStringLiteral("2")}});
    // The query is taken in encoded form, so that separators inside a value are not mistaken for
    // real ones when it is split again.
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), tricky);
    // Checks the bytes sent, not just the round trip: a space becomes %20 rather than "+", and the
    // percent sign becomes %25, so "%20" is sent as "%2520".
    EXPECT_TRUE(url.toEncoded().contains("id=a%2Bb%26c%3Dd%20e%2F%C3%BC%2520%3F%23&imageId=2"));

    // The form body follows the same encoding, and a null value keeps its key with nothing after
    // the equals sign.
    const QByteArray body = remoteFormBody({{QStringLiteral("a"), tricky}, {QStringLiteral("empty"), QString()}});
    EXPECT_EQ(body, QByteArray("a=a%2Bb%26c%3Dd%20e%2F%C3%BC%2520%3F%23&empty="));
}

TEST(RemoteRequests, TokenHeaderIsTrimmedAndOmittedWhenBlank)
{
    auto header = [](std::optional<QString> token) {
        return makeRemoteRequest(QStringLiteral("h:1"), token, QStringLiteral("/api/config")).rawHeader("X-Brimwell-Token");
    };
    EXPECT_EQ(header(QStringLiteral("  1234 \n")), QByteArray("1234"));
    EXPECT_TRUE(header(QStringLiteral("   ")).isNull());
    EXPECT_TRUE(header(std::nullopt).isNull());
    // rawHeader() cannot reliably tell a missing header from an empty one; hasRawHeader() shows
    // that a blank token adds no header at all.
    EXPECT_FALSE(makeRemoteRequest(QStringLiteral("h:1"), QStringLiteral("   "), QStringLiteral("/x"))
                     .hasRawHeader("X-Brimwell-Token"));
}

TEST(RemoteRequests, ResponseCheck)
{
    struct Case {
        int status;
        QByteArray body;
        const char* error; // nullptr: passes
    };
    // The status alone decides: 200 to 299 passes whatever the body holds, and 199 and 302 fail.
    // The body only chooses the message: a non-empty "error" string is used unchanged, spaces
    // included, and anything else gives the general text with the status.
    const Case cases[] = {
        {200, "", nullptr},
        {204, "", nullptr},
        {299, "garbage", nullptr},
        {404, R"({"error":"Model is gone"})", "Model is gone"},
        {401, R"({"error":" spaced "})", " spaced "},
        {500, "<html>oops</html>", "Server returned HTTP 500."},
        {403, R"({"error":""})", "Server returned HTTP 403."},
        {400, R"({"error":null})", "Server returned HTTP 400."},
        {302, R"({"error":7})", "Server returned HTTP 302."},
        {199, "", "Server returned HTTP 199."},
    };
    for (const Case& c : cases) {
        if (!c.error) {
            EXPECT_NO_THROW(validateRemoteResponse(c.status, c.body)) << c.status;
            continue;
        }
        try {
            validateRemoteResponse(c.status, c.body);
            ADD_FAILURE() << "passed " << c.status;
        } catch (const RemoteServerError& error) {
            EXPECT_EQ(error.description(), text(c.error)) << c.status;
        }
    }
}

TEST(RemoteFileNames, SanitisingAndConfinement)
{
    struct Case {
        QString input;
        const char* expected;
    };
    // Unwanted characters become underscores before the ends are trimmed, which is why the final
    // tab of "line\nbreak\t" leaves an underscore while the spaces in front vanish. Separators,
    // line breaks, zero-width and direction marks are all replaced, and a name with nothing left
    // becomes "model".
    const Case cases[] = {
        {QStringLiteral("part:1/2.stl"), "part_1_2.stl"},
        {QStringLiteral("a\\b?c%d*e|f\"g<h>i"), "a_b_c_d_e_f_g_h_i"},
        {QStringLiteral("  line\nbreak\t"), "line_break_"},
        {QStringLiteral("://  "), "___"},
        {QStringLiteral("   "), "model"},
        {QString(), "model"},
        {QStringLiteral("zero\u200Bwidth"), "zero_width"},
        {QStringLiteral("gear\u202Elts.exe\u2028x.stl"), "gear_lts.exe_x.stl"},
        {QStringLiteral("\u2066ltr\u2069\u2029"), "_ltr__"},
        {QStringLiteral(".."), ".."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoteBrimwellServerClient::sanitizedFileName(c.input), text(c.expected)) << c.input.toStdString();
    }
    // Cleaning lets ".." through unchanged, as the last case shows, so this second check is what
    // keeps a name from meaning the folder itself or its parent. Longer runs of dots are ordinary
    // names.
    EXPECT_FALSE(isConfinedFileName(QStringLiteral(".")));
    EXPECT_FALSE(isConfinedFileName(QStringLiteral("..")));
    EXPECT_TRUE(isConfinedFileName(QStringLiteral("...")));
    EXPECT_TRUE(isConfinedFileName(QStringLiteral("..stl")));
    // No longer than a file system takes one name.
    EXPECT_TRUE(isConfinedFileName(QString(127, QChar(0x00E9)) + QStringLiteral("a")));
    // The limit is in UTF-8 bytes, not characters. This letter takes two, so 127 of them and an
    // "a" make 255 and pass, while 128 make 256 and do not.
    EXPECT_FALSE(isConfinedFileName(QString(128, QChar(0x00E9))));
}

TEST(RemotePictures, KeptAsTheyCameOnlyWhenTheyDecodeWithinTheBudget)
{
    // One flat colour compresses to very little, so a small test picture stays well under the byte
    // budget unless it is padded.
    const auto picture = [](int width, int height, const char* format) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    PictureBudget budget;
    budget.maximumSide = 64;
    budget.maximumBytes = 16 * 1024;
    const QByteArray png = picture(16, 12, "PNG");
    const QByteArray jpeg = picture(16, 12, "JPEG");
    QByteArray wrongSize = png;
    // A PNG stores its width in bytes 16 to 19, highest first, so this changes 16 to 13.
    wrongSize[19] = 13; // the header claims 13 px of width, and no longer matches its checksum
    struct Case {
        const char* name;
        QByteArray bytes;
        bool asSent; // kept byte for byte
        bool kept; // kept at all
    };
    // Pictures over the budget, or in a format not kept as sent, can still be decoded and are
    // stored in a new encoding; damaged ones are refused. The 33 bytes of the noise case are the
    // 8-byte PNG signature and the complete 25-byte header chunk, so its header is valid and only
    // the picture data is not.
    const Case cases[] = {
        {"small PNG", png, true, true},
        {"small JPEG", jpeg, true, true},
        {"wider than the budget", picture(100, 10, "PNG"), false, true},
        {"more bytes than the budget", png + QByteArray(20 * 1024, 'j'), false, true},
        {"BMP", picture(16, 12, "BMP"), false, true},
        {"cut in half", png.left(png.size() / 2), false, false},
        {"a PNG header and noise", png.left(33) + QByteArray(400, '\x5a'), false, false},
        {"a header claiming another size", wrongSize, false, false},
        {"a JPEG cut short", jpeg.left(jpeg.size() / 3), false, false},
        {"no picture", QByteArray("hello"), false, false},
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> stored =
            storedRemotePicture(c.bytes, budget, RemotePictureKeeping::asSentWithinBudget);
        EXPECT_EQ(stored.has_value(), c.kept) << c.name;
        // An empty optional equals no bytes, so a refused picture counts as not kept as sent.
        EXPECT_EQ(stored == c.bytes, c.asSent) << c.name;
        // Where nothing may be kept as sent, the same pictures are kept, each encoded again.
        const std::optional<QByteArray> reencoded =
            storedRemotePicture(c.bytes, budget, RemotePictureKeeping::alwaysReencoded);
        EXPECT_EQ(reencoded.has_value(), c.kept) << c.name;
        if (reencoded) {
            // The padded PNG carries 20480 extra bytes, so a result below 4096 shows that they did
            // not come along.
            EXPECT_LT(reencoded->size(), 4096) << c.name;
        }
        // Holds for both outcomes: whatever is stored must decode and fit the budget, whether it
        // was kept as sent or scaled and encoded again.
        if (stored) {
            const QImage image = QImage::fromData(*stored);
            EXPECT_FALSE(image.isNull()) << c.name;
            EXPECT_LE(std::max(image.width(), image.height()), budget.maximumSide) << c.name;
            EXPECT_LE(stored->size(), budget.maximumBytes) << c.name;
        }
    }
}
