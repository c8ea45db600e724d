/*
 * Checks how an upload request is turned into file data, a file name, a folder and metadata. A
 * multipart request has its boundary read from the content type, its body split at that delimiter,
 * and its file, metadata and description parts picked out by name. A request with no content type
 * takes the body as the file and reads the rest from x-brimwell headers. Both forms go through
 * makeUploadRequest, which gives nothing when a multipart body has no usable file and throws
 * LocalConnectorUploadTooLarge when a text passes its bound. The smaller steps, such as delimiter
 * search, header parameters, metadata decoding and the review flag, are also called directly.
 */
#include "services/library/LibraryRecords.h"
#include "services/local/LocalConnectorDelimiterScanner.h"
#include "services/local/LocalConnectorHTTPRequest.h"
#include "services/local/LocalConnectorMultipartPart.h"
#include "services/local/LocalConnectorService.h"

#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace brimwell;

namespace {

// The header names in these tests are written in lower case, and the lookups they exercise use
// that spelling. The body goes through LocalConnectorUploadData, so a check on file data has to
// turn it back into bytes first.
LocalConnectorHTTPRequest requestWith(QHash<QString, QString> headers, QByteArray body)
{
    LocalConnectorHTTPRequest request;
    request.requestLine = QStringLiteral("POST /upload HTTP/1.1");
    request.headers = std::move(headers);
    request.body = LocalConnectorUploadData::fromBytes(std::move(body));
    return request;
}

// One part for the boundary B, delimiter line included. The CRLF after the data belongs to the
// framing, not to the data, so a caller who wants data ending in a line break must pass its own.
// The closing "--B--" is left to the caller, which lets a test put more parts after it.
QByteArray part(const QByteArray& disposition, const QByteArray& data)
{
    return "--B\r\nContent-Disposition: " + disposition + "\r\nContent-Type: text/plain\r\n\r\n" + data + "\r\n";
}

// Overriding the content type while the body keeps its B delimiters is how the tests get a missing
// or mismatched boundary.
std::optional<LocalConnectorUploadRequest> multipart(const QByteArray& body, const QString& contentType = "multipart/form-data; boundary=B")
{
    return LocalConnectorService::makeUploadRequest(requestWith({{"content-type", contentType}}, body));
}

TEST(LocalConnectorUploadDecodingTest, BoundaryAndParameters)
{
    // The second row fixes the order of the steps: parameters are cut at semicolons before quotes
    // are removed, so "Quoted;Not" ends at Quoted. The third shows that the parameter name ignores
    // case while the value keeps its own, and the fifth that the name must match as a whole, not
    // as the tail of notboundary.
    const QList<std::pair<QString, std::optional<QString>>> boundaries{
        {"multipart/form-data; boundary=abc", "abc"},
        {"multipart/form-data; boundary=\"Quoted;Not\"", "Quoted"},
        {"multipart/form-data; charset=utf-8;  BOUNDARY=\"MiXed\"", "MiXed"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; notboundary=x", std::nullopt},
        // An empty boundary is no boundary: "--" alone would split at every pair of dashes.
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
    };
    for (const auto& [contentType, expected] : boundaries) {
        EXPECT_EQ(multipartBoundary(contentType), expected) << contentType.toStdString();
    }
    // The body would yield a file part if an empty boundary were accepted, since its lines start
    // with the bare "--". The result must still be nothing.
    EXPECT_FALSE(multipart("--\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n----\r\n",
        "multipart/form-data; boundary="));
    // The filename parameter comes first and ends in "name", so a plain text search for name=
    // would return f.stl. A parameter that is absent gives an empty string, not the value of a
    // similar one.
    EXPECT_EQ(headerParameter("NAME", "form-data; filename=\"f.stl\"; Name=\"file\""), "file");
    EXPECT_EQ(headerParameter("filename", "form-data; name=file"), "");
}

TEST(LocalConnectorUploadDecodingTest, SplitsPartsAndSkipsUnusableOnes)
{
    // Between the two good parts, a and b, stand three that are dropped one by one without
    // spoiling the rest: one with no blank line after its head, one whose head is not valid UTF-8,
    // and one without a name. Text before the first delimiter and parts after "--B--" do not count
    // either.
    const QByteArray body = "preamble\r\n" + part("form-data; name=\"a\"", "one") + "--B\r\nno head at all\r\n"
        + "--B\r\nContent-Disposition: form-data; name=\"\xff\"\r\n\r\nbad head\r\n"
        + part("form-data; filename=\"x\"", "no name") + part("form-data; name=\"b\"; filename=\"f.stl\"", "two\r\n")
        + "--B--\r\n" + part("form-data; name=\"epilogue\"", "ignored");
    const auto parts = multipartParts(body, "B");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2);
    EXPECT_EQ(parts->at(0).name, "a");
    EXPECT_EQ(parts->at(0).data, "one");
    EXPECT_EQ(parts->at(1).name, "b");
    EXPECT_EQ(parts->at(1).fileName, "f.stl");
    // The data was passed as "two" with its own CRLF and part() added another. Just one is taken
    // off, so files that end in a line break keep it.
    EXPECT_EQ(parts->at(1).data, "two\r\n");
    // A single delimiter encloses nothing, so the result is no list at all rather than an empty
    // one.
    EXPECT_FALSE(multipartParts("just one --B delimiter", "B"));
    EXPECT_FALSE(multipartParts("", "B"));
}

TEST(LocalConnectorUploadDecodingTest, DelimiterSearchFindsWhatAPlainSearchFinds)
{
    // Noise rich in the delimiter's first and last bytes, so that near misses
    // are everywhere; delimiters planted at block edges and at the very end.
    const QByteArray delimiter = "--Boundary7";
    // 4099 is three more than a multiple of 16, so the body ends in a short remainder. The loop
    // then writes to offsets 0, 3, 6 and so on: multiples of 21 get '7', the others 'B', and the
    // rest stay dashes.
    QByteArray body(4099, '-');
    for (qsizetype i = 0; i < body.size(); i += 3) {
        body[i] = (i % 7 == 0) ? '7' : 'B';
    }
    // The copy at 16 overwrites the one at 15 except for its first dash, leaving "---Boundary7",
    // where a search must reject 15 and still find 16. The last copy ends exactly at the end of
    // the body, at offset 4088 of 4099. Replacements are of equal length, so the size never
    // changes.
    for (qsizetype at : {qsizetype(0), qsizetype(15), qsizetype(16), qsizetype(31), qsizetype(1000), body.size() - delimiter.size()}) {
        body.replace(at, delimiter.size(), delimiter);
    }
    // Qt's own indexOf is the reference. Starting from each offset in turn moves the delimiters
    // through different alignments relative to the start of the search, and the final round starts
    // at the end of the body, where nothing is left to find.
    for (qsizetype from = 0; from <= body.size(); ++from) {
        ASSERT_EQ(findMultipartDelimiter(body, delimiter, from), QByteArrayView(body).indexOf(delimiter, from)) << from;
    }
    // A body shorter than the delimiter must give -1 without reading past its end.
    EXPECT_EQ(findMultipartDelimiter("--", "--B", 0), -1);
    EXPECT_EQ(findMultipartDelimiter("", "--", 0), -1);
}

TEST(LocalConnectorUploadDecodingTest, DelimitersFoundPieceByPieceMatchTheWholeBody)
{
    // Overlapping and back-to-back delimiters, one across every piece edge.
    const QByteArray delimiter = "--BB--B";
    // A match also begins at 4, but it shares bytes with the one at 0 and is not counted, because
    // the search resumes after a whole delimiter. The expected positions are 0, 11, 18, 65, 72 and
    // 86. The seven dashes before the last one tempt a matcher to start too early.
    QByteArray body = "--BB--BB--B--BB--B--BB--B" + QByteArray(40, 'x') + "--BB--B--BB--B" + QByteArray(7, '-') + "--BB--B";
    std::vector<qint64> whole;
    for (qsizetype at = findMultipartDelimiter(body, delimiter, 0); at >= 0;
         at = findMultipartDelimiter(body, delimiter, at + delimiter.size())) {
        whole.push_back(at);
    }
    ASSERT_GE(whole.size(), 5u);
    // The delimiter has 7 bytes, so with pieces of 1 to 6 it never fits in one piece and the
    // scanner must carry a partial match between calls. Pieces of 1000 hand over the whole body at
    // once. Positions count from the start of the body, not of the piece.
    for (qsizetype pieceSize : {1, 2, 3, 5, 6, 7, 8, 13, 1000}) {
        LocalConnectorDelimiterScanner scanner(delimiter);
        for (qsizetype at = 0; at < body.size(); at += pieceSize) {
            scanner.feed(QByteArrayView(body).sliced(at, std::min(pieceSize, body.size() - at)));
        }
        EXPECT_EQ(scanner.positions(), whole) << "pieces of " << pieceSize;
    }
}

TEST(LocalConnectorUploadDecodingTest, MultipartUploadTakesFirstFilePartAndMetadata)
{
    // Part names are matched without regard to case, and the first file part wins over the second.
    // The metadata also carries a key nobody reads, a null and both kinds of description, none of
    // which may make it fail to decode.
    const QByteArray body = part("form-data; name=\"Metadata\"",
                                R"({"fileName":"meta.stl","folderName":"Printers\\Parts","title":"Benchy",
                                    "description":"plain","descriptionHtml":"<p>html</p>","thumbnailDataBase64":"QUJD",
                                    "images":["  HTTPS://img/1.png","data:image/png;base64,AAAA","/relative.png","http://img/2.png"],
                                    "tags":["boat","test"],"reviewRequired":true,"downloadUrl":null,"unknown":5})")
        + part("form-data; name=\"FILE\"; filename=\"\"", "first") + part("form-data; name=\"file\"; filename=\"second.stl\"", "second")
        + "--B--\r\n";
    const auto upload = multipart(body);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->fileData.toByteArray(), "first");
    EXPECT_EQ(upload->fileName, "meta.stl") << "an empty part file name falls back to the metadata's";
    EXPECT_EQ(upload->folder, "Printers\\Parts");
    const LocalConnectorImportMetadata& metadata = upload->metadata;
    EXPECT_EQ(metadata.title, "Benchy");
    EXPECT_EQ(metadata.description, "plain");
    EXPECT_EQ(metadata.thumbnailImageBase64, "QUJD");
    // Only http and https addresses survive; the inline data and the relative path are dropped.
    // The scheme test looks past leading blanks and letter case, but the entry is stored as it was
    // sent, blanks included.
    EXPECT_EQ(metadata.imageUrls, (QStringList{"  HTTPS://img/1.png", "http://img/2.png"}));
    EXPECT_EQ(metadata.tags, (QStringList{"boat", "test"}));
    EXPECT_TRUE(metadata.reviewRequired);
    EXPECT_EQ(metadata.downloadUrl, std::nullopt);
    EXPECT_EQ(metadata.importDisposition, std::nullopt);
}

TEST(LocalConnectorUploadDecodingTest, MultipartFileNameAndDescriptionPart)
{
    const QByteArray meta = part("form-data; name=\"metadata\"", R"({"fileName":"meta.stl","description":"from metadata"})");
    // A name on the file part beats the one in the metadata for the upload itself, while the
    // metadata keeps its own fileName. The separate description part likewise replaces the
    // description from the JSON.
    const auto named = multipart(meta + part("form-data; name=\"file\"; filename=\"part.stl\"", "x")
        + part("form-data; name=\"description\"", "<p>from part</p>") + "--B--");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->fileName, "part.stl");
    EXPECT_EQ(named->metadata.fileName, "meta.stl");
    EXPECT_EQ(named->metadata.description, "<p>from part</p>");

    // An empty description part, or one that is not valid UTF-8, must not wipe out the description
    // that the metadata already gave.
    for (const QByteArray& description : {QByteArray(), QByteArray("\xff\xfe")}) {
        const auto kept = multipart(meta + part("form-data; name=\"file\"", "x")
            + part("form-data; name=\"description\"", description) + "--B--");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->metadata.description, "from metadata");
    }
}

TEST(LocalConnectorUploadDecodingTest, MultipartWithoutUsableFileGivesNothing)
{
    // The file part is sound, so the first and last checks fail for their boundary alone: one is
    // absent, the other names a delimiter the body does not hold. The last also spells the content
    // type in mixed case, which must still count as multipart.
    const QByteArray file = part("form-data; name=\"file\"", "x") + "--B--";
    EXPECT_FALSE(multipart(file, "multipart/form-data"));
    EXPECT_FALSE(multipart(part("form-data; name=\"metadata\"", "{}") + "--B--"));
    EXPECT_FALSE(multipart("no delimiters at all"));
    EXPECT_FALSE(multipart(file, "Multipart/Form-Data; boundary=Other")) << "no raw fallback for a multipart request";
}

TEST(LocalConnectorUploadDecodingTest, MetadataOfTheWrongShapeFallsBackEntirely)
{
    const LocalConnectorImportMetadata defaults;
    // One field of the wrong type discards the entire object, so a valid title "T" beside a bad
    // tags value is lost too. An unusable folderName does this even when folder is fine.
    for (const QByteArray& json : {QByteArray(R"({"title":"T","tags":"one"})"), QByteArray(R"({"title":5})"),
             QByteArray(R"({"title":"T","reviewRequired":"yes"})"), QByteArray(R"({"title":"T","images":[1]})"),
             QByteArray(R"({"folder":"a","folderName":7})"), QByteArray("[1,2]"), QByteArray("not json"), QByteArray()}) {
        EXPECT_EQ(LocalConnectorImportMetadata::decode(json), defaults) << json.toStdString();
    }
    EXPECT_EQ(LocalConnectorImportMetadata::decode(std::nullopt), defaults);
    // A null value counts as an absent field, not as a wrong type, so the title survives.
    EXPECT_EQ(LocalConnectorImportMetadata::decode(QByteArray(R"({"title":"T","tags":null})")).title, "T");
}

TEST(LocalConnectorUploadDecodingTest, RawUploadTakesEveryFieldFromHeaders)
{
    // Values are percent-decoded as a whole or kept exactly as sent: a stray percent sign or bytes
    // that do not form UTF-8 leave the text untouched. A plus sign stays a plus. Tags split at
    // commas and semicolons, image addresses at "|" and extra images at line breaks, with blanks
    // trimmed and empty items dropped.
    const QHash<QString, QString> headers{
        {"x-brimwell-filename", "Benchy%20v2.stl"},
        {"x-brimwell-folder", "Printers/Parts"},
        {"x-brimwell-pageurl", "https://page"},
        {"x-brimwell-title", "Caf%C3%A9 100%"},
        {"x-brimwell-author", "a+b"},
        {"x-brimwell-summary", "%E2%9C%93 done"},
        {"x-brimwell-description", "bad %C3%28 utf8"},
        {"x-brimwell-tags", " boat , test;; small "},
        {"x-brimwell-imageurls", "https://a/1.png|https://a/2.png"},
        {"x-brimwell-extraimagesbase64", "QUJD\nREVG\r\n"},
        {"x-brimwell-reviewrequired", "ReView  "},
        {"x-brimwell-importdisposition", "review"},
    };
    const auto upload = LocalConnectorService::makeUploadRequest(requestWith(headers, "solid x"));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->fileData.toByteArray(), "solid x");
    EXPECT_EQ(upload->fileName, "Benchy v2.stl");
    EXPECT_EQ(upload->folder, "Printers/Parts");
    const LocalConnectorImportMetadata& m = upload->metadata;
    EXPECT_EQ(m.sourceUrl, "https://page");
    EXPECT_EQ(m.title, "Caf%C3%A9 100%") << "a lone percent sign keeps the value as sent";
    EXPECT_EQ(m.author, "a+b");
    EXPECT_EQ(m.summary, QString::fromUtf8("\u2713 done"));
    EXPECT_EQ(m.description, "bad %C3%28 utf8");
    EXPECT_EQ(m.tags, (QStringList{"boat", "test", "small"}));
    EXPECT_EQ(m.imageUrls, (QStringList{"https://a/1.png", "https://a/2.png"}));
    EXPECT_EQ(m.extraImageDataBase64, (QStringList{"QUJD", "REVG"}));
    EXPECT_TRUE(m.reviewRequired);
    EXPECT_EQ(m.importDisposition, "review");

    auto withSource = headers;
    withSource.insert("x-brimwell-sourceurl", "");
    EXPECT_EQ(LocalConnectorService::makeUploadRequest(requestWith(withSource, {}))->metadata.sourceUrl, "")
        << "an empty source header still wins over the page header";
    EXPECT_EQ(LocalConnectorImportMetadata::fromHeaders({{"x-brimwell-title", "Caf%C3%A9"}}).title,
        QString::fromUtf8("Caf\u00e9"));
}

TEST(LocalConnectorUploadDecodingTest, PageTextsPastTheirBoundsRefuseTheUploadInEitherForm)
{
    // Each text at its bound is taken; one character more refuses the whole
    // upload with the bound named. Characters count as decoded: "é" is two
    // bytes in the metadata part and six in a header.
    const QString e = QString::fromUtf8("\u00e9");
    const auto tags = [](qsizetype count, qsizetype length) {
        QStringList list;
        for (qsizetype i = 0; i < count; ++i) {
            // The running number makes the tags distinct, and the padding sets the exact length:
            // tags(201, 3) runs from "tt0" to "200".
            list << QString::number(i).rightJustified(length, QLatin1Char('t'));
        }
        return list;
    };
    // Items that hold commas, as a page may send them: each is stored as the
    // tags between its commas.
    const auto commaJoined = [](qsizetype count, qsizetype tagsEach) {
        QStringList list;
        for (qsizetype i = 0; i < count; ++i) {
            QStringList joined;
            for (qsizetype j = 0; j < tagsEach; ++j) {
                joined << QString::number(i * tagsEach + j).rightJustified(7, QLatin1Char('t'));
            }
            list << joined.join(QLatin1Char(','));
        }
        return list;
    };
    // These texts are compared word for word with the exception's description, so changing a bound
    // or its wording in the service means changing them here.
    const QString tooManyTags = "Upload has more than 200 tags.";
    const QString longTag = "Upload has a tag longer than 256 characters.";
    const QString longTagText = "Upload tags are longer than 24000 characters together.";
    const QString longSummary = "Upload summary is longer than 10000 characters.";
    const QString longSettings = "Upload print settings are longer than 20000 characters.";
    struct Case {
        const char* name;
        LocalConnectorImportMetadata metadata;
        std::optional<QString> refusal;
    };
    const auto with = [](auto change) {
        LocalConnectorImportMetadata metadata;
        metadata.title = "Boat";
        change(metadata);
        return metadata;
    };
    // Tags are counted after splitting: 200 items of 32 make 6400 tags. Their joined text would
    // also be too long, so this row shows that the count is judged first. Four items of 40 tags
    // are 319 characters each, past the length for one tag, yet pass because each tag has 7. At
    // the text bound, 93 * 256 + 6 characters plus 93 separators of two give 24,000.
    const Case cases[] = {
        {"200 tags of 100", with([&](auto& m) { m.tags = tags(200, 100); }), std::nullopt},
        {"201 tags", with([&](auto& m) { m.tags = tags(201, 3); }), tooManyTags},
        {"200 items of 32 comma-joined tags", with([&](auto& m) { m.tags = commaJoined(200, 32); }), tooManyTags},
        {"items longer than a tag, of short tags", with([&](auto& m) { m.tags = commaJoined(4, 40); }), std::nullopt},
        // Stored joined by ", ": 93 tags of 256 and one of 6 make 24,000 characters.
        {"a tag text at the field's bound", with([&](auto& m) { m.tags = tags(93, 256) << QString(6, 's'); }),
            std::nullopt},
        {"a tag text past it", with([&](auto& m) { m.tags = tags(93, 256) << QString(7, 's'); }), longTagText},
        {"200 tags of 256", with([&](auto& m) { m.tags = tags(200, 256); }), longTagText},
        {"a tag of 257", with([&](auto& m) { m.tags = QStringList{"short", e.repeated(257)}; }), longTag},
        {"a summary at its bound", with([&](auto& m) { m.summary = e.repeated(10'000); }), std::nullopt},
        {"a summary past it", with([&](auto& m) { m.summary = e.repeated(10'001); }), longSummary},
        {"print settings at their bound", with([&](auto& m) { m.printSettingsJson = QString(20'000, QLatin1Char('p')); }),
            std::nullopt},
        {"print settings past it", with([&](auto& m) { m.printSettingsJson = QString(20'001, QLatin1Char('p')); }), longSettings},
    };
    const auto headerList = [](const QStringList& list) {
        // Commas are encoded as well, so the service has to decode the header before it splits the
        // tags.
        return QString::fromLatin1(QUrl::toPercentEncoding(list.join(',')));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray metadataPart = QJsonDocument(c.metadata.toJson()).toJson(QJsonDocument::Compact);
        const QHash<QString, QString> headers{
            {"x-brimwell-title", "Boat"},
            {"x-brimwell-tags", headerList(c.metadata.tags)},
            {"x-brimwell-summary", QString::fromLatin1(QUrl::toPercentEncoding(c.metadata.summary))},
            {"x-brimwell-printsettings", c.metadata.printSettingsJson},
        };
        // The lambdas refer to metadataPart and headers of the current round, so they must be
        // called inside it. Each call builds a new request.
        const std::function<std::optional<LocalConnectorUploadRequest>()> forms[] = {
            [&] {
                return multipart(part("form-data; name=\"metadata\"", metadataPart)
                    + part("form-data; name=\"file\"; filename=\"boat.stl\"", "solid") + "--B--\r\n");
            },
            [&] { return LocalConnectorService::makeUploadRequest(requestWith(headers, "solid")); },
        };
        for (const auto& form : forms) {
            if (c.refusal) {
                // The failure line is reached only if no exception is thrown, so an upload that
                // passes its bound quietly does not go unnoticed.
                try {
                    form();
                    ADD_FAILURE() << "taken";
                } catch (const LocalConnectorUploadTooLarge& refused) {
                    EXPECT_EQ(refused.description(), *c.refusal);
                }
            } else {
                const auto upload = form();
                ASSERT_TRUE(upload);
                // Both sides are split again because an item such as "a,b" and the two tags "a"
                // and "b" mean the same; comparing the lists directly would tie the test to how
                // they are grouped.
                EXPECT_EQ(splitTagText(upload->metadata.tags.join(',')), splitTagText(c.metadata.tags.join(',')));
                EXPECT_EQ(upload->metadata.summary, c.metadata.summary);
                EXPECT_EQ(upload->metadata.printSettingsJson, c.metadata.printSettingsJson);
            }
        }
    }
}

TEST(LocalConnectorUploadDecodingTest, RawUploadWithoutHeaders)
{
    const auto upload = LocalConnectorService::makeUploadRequest(requestWith({}, {}));
    ASSERT_TRUE(upload) << "the raw form always yields an upload";
    EXPECT_TRUE(upload->fileData.isEmpty());
    EXPECT_TRUE(upload->fileName.isEmpty());
    EXPECT_TRUE(upload->folder.isEmpty());
    LocalConnectorImportMetadata expected;
    // The raw form sets an import disposition even when its header is absent: present but empty.
    // The multipart form leaves it unset, so code that tests for presence sees a difference
    // between the two.
    expected.importDisposition = QString();
    EXPECT_EQ(upload->metadata, expected);
    EXPECT_TRUE(upload->metadata.importDisposition.has_value());
}

TEST(LocalConnectorUploadDecodingTest, ReviewFlag)
{
    // Blanks around the word and letter case are ignored, but the word must match in full:
    // "reviewed" is not "review".
    for (const char* yes : {"1", "true", "YES", " y ", "Review\t"}) {
        EXPECT_TRUE(reviewFlag(QString::fromLatin1(yes))) << yes;
    }
    for (const char* no : {"", "no", "0", "reviewed", "false"}) {
        EXPECT_FALSE(reviewFlag(QString::fromLatin1(no))) << no;
    }
    EXPECT_FALSE(reviewFlag(std::nullopt));
}

} // namespace
