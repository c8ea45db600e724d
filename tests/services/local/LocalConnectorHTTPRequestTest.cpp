/*
 * Checks the connector's request parser, path and response helpers and access rules on byte
 * strings in memory, without a socket. A head is parsed into a request line and headers with
 * lower-case names, the announced length is derived from those headers, and both together decide
 * whether a buffer holds a complete request. The remaining tests fix the exact bytes of a response
 * and the hosts and origins that the policy accepts. Most tests walk a table of inputs and name
 * the failing row in the message.
 */
#include "services/local/LocalConnectorAccessPolicy.h"
#include "services/local/LocalConnectorHTTPRequest.h"
#include "services/local/LocalConnectorService.h"

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

TEST(LocalConnectorHTTPRequestTest, ParsesHeadHeadersAndBody)
{
    // One input shows several rules: spaces around names and values are dropped, a line without a
    // colon is skipped, the later of two equal names wins whatever its case, and the body ends
    // after the 4 announced bytes, which leaves EXTRA out.
    const auto request = LocalConnectorHTTPRequest::parse(
        "POST /upload HTTP/1.1\r\ncontent-length : 4\r\nX-Brimwell-Title:  Benchy \r\nno colon here\r\n"
        "X-BRIMWELL-TITLE:Later\r\nHost:localhost\r\n\r\nbodyEXTRA",
        false);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->requestLine, "POST /upload HTTP/1.1");
    EXPECT_EQ(request->headers.value("content-length"), "4");
    EXPECT_EQ(request->headers.value("x-brimwell-title"), "Later");
    EXPECT_EQ(request->headers.value("host"), "localhost");
    EXPECT_EQ(request->headers.size(), 3);
    EXPECT_EQ(request->body.toByteArray(), "body");
}

TEST(LocalConnectorHTTPRequestTest, AFoldedOrRepeatedHeaderIsMarkedAmbiguous)
{
    // Folded lines are joined to their header with single spaces, so x-note becomes "a b c". A
    // folded line with no header before it is dropped, as is one after a line without a colon; it
    // is not added to the origin.
    const auto head = LocalConnectorHTTPHead::parse("GET / HTTP/1.1\r\n folded before any header\r\nX-Note: a\r\n"
                                                    "\t b \r\n  c\r\nHost: localhost\r\nOrigin: one\r\nORIGIN: two\r\n"
                                                    "no colon\r\n folded after a line without one");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headers.value("x-note"), "a b c");
    EXPECT_EQ(head->headers.value("origin"), "two");
    EXPECT_EQ(head->headers.size(), 3);
    // x-note is marked because it was folded and origin because it came twice. Host, a single
    // plain line, is not marked.
    EXPECT_EQ(head->ambiguousHeaders, (QSet<QString>{"x-note", "origin"}));
}

TEST(LocalConnectorHTTPRequestTest, CompletenessDependsOnHeadAndAnnouncedLength)
{
    struct Case {
        const char* name;
        QByteArray buffer;
        bool complete;
    };
    // A missing length counts as zero, so such a request is complete at its blank line whatever
    // follows. In the row that is not UTF-8, byte C3 opens a two-byte sequence that 28 cannot
    // continue.
    const QList<Case> cases{
        {"no blank line yet", "GET / HTTP/1.1\r\nHost: x\r\n", false},
        {"head that starts with a blank line", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", false},
        {"head that is not UTF-8", "GET /\xc3\x28 HTTP/1.1\r\n\r\n", false},
        {"no length", "GET / HTTP/1.1\r\n\r\nwhatever follows", true},
        {"body short of its length", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcd", false},
        {"body of its length", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", true},
        {"plus sign", "POST / HTTP/1.1\r\nContent-Length: +2\r\n\r\nab", true},
        // Invalid lengths complete at once so they are answered at once.
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", true},
        {"fraction", "POST / HTTP/1.1\r\nContent-Length: 2.0\r\n\r\n", true},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalConnectorHTTPRequest::isComplete(c.buffer), c.complete) << c.name;
    }
}

TEST(LocalConnectorHTTPRequestTest, AnnouncedLengthAcceptsOnlyNonNegativeDecimals)
{
    // The largest signed 64-bit number is accepted and the next one refused, not wrapped to a
    // negative length. The last row holds Arabic-Indic digits: digits to Unicode, but only ASCII
    // ones count.
    const QList<std::pair<QString, std::optional<qint64>>> cases{
        {"0", 0}, {"17", 17}, {"+17", 17}, {"-0", 0}, {"9223372036854775807", Q_INT64_C(9223372036854775807)},
        {"9223372036854775808", std::nullopt}, {"-1", std::nullopt}, {"1e3", std::nullopt}, {"0x10", std::nullopt},
        {"1 2", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"\u0661\u0662", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        LocalConnectorHTTPHead head;
        head.headers.insert("content-length", text);
        EXPECT_EQ(head.announcedLength(), expected) << text.toStdString();
    }
    // Without the header the length is 0, unlike a header with an empty value, which is invalid.
    EXPECT_EQ(LocalConnectorHTTPHead{}.announcedLength(), 0);
}

TEST(LocalConnectorHTTPRequestTest, NormalizedPathKeepsInnerSlashes)
{
    // The query is cut off first, so the slash in "?x=/y" plays no part. Then the outer slashes
    // are reduced and the rest is lower-cased; a path of slashes alone becomes empty.
    const QList<std::pair<QString, QString>> cases{
        {"/", ""}, {"//?x=1", ""}, {"", ""}, {"/STATUS/", "/status"}, {"/status?x=/y", "/status"},
        {"///Upload", "/upload"}, {"/a//B/", "/a//b"}, {"?only=query", ""},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(LocalConnectorService::normalizedPath(target), expected) << target.toStdString();
    }
}

TEST(LocalConnectorHTTPRequestTest, ResponseHeadIsExact)
{
    // Without JSON the response says length 0 and has no Content-Type line.
    EXPECT_EQ(LocalConnectorService::makeResponse(204, "No Content", std::nullopt),
        QByteArray("HTTP/1.1 204 No Content\r\n"
                   "Access-Control-Allow-Origin: *\r\n"
                   "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                   "Access-Control-Allow-Headers: Content-Type, X-Brimwell-Filename, X-Brimwell-Folder, "
                   "X-Brimwell-Title, X-Brimwell-PageUrl, X-Brimwell-SourceUrl, X-Brimwell-SourceSite, "
                   "X-Brimwell-Author, X-Brimwell-AuthorUrl, X-Brimwell-Summary, X-Brimwell-Tags, "
                   "X-Brimwell-Description, X-Brimwell-PrintSettings, X-Brimwell-PackageInfo, "
                   "X-Brimwell-ThumbnailBase64, X-Brimwell-ThumbnailUrl, X-Brimwell-ImageUrls, "
                   "X-Brimwell-ExtraImagesBase64, X-Brimwell-ReviewRequired, X-Brimwell-ImportDisposition\r\n"
                   "Connection: close\r\n"
                   "Content-Length: 0\r\n\r\n"));
    const QByteArray withBody = LocalConnectorService::makeResponse(
        400, "Bad Request", QJsonObject{{"ok", false}, {"error", QString::fromUtf8("a/b \"é\"")}});
    // Keys come in sorted order, slashes are escaped, and é is two bytes in UTF-8. The length
    // therefore has to count bytes: 34 here, for 33 characters.
    const QByteArray body = "{\"error\":\"a\\/b \\\"\xc3\xa9\\\"\",\"ok\":false}";
    EXPECT_TRUE(withBody.endsWith("\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" + body))
        << withBody.toStdString();
}

TEST(LocalConnectorHTTPRequestTest, AccessPolicyAllowsLoopbackHostsAndNonPageOrigins)
{
    // A port may follow the host, also after a bracketed IPv6 address. The refused list holds near
    // misses, such as a name that only starts with localhost or a bracket that is never closed.
    for (const char* host : {"localhost", "LOCALHOST:24268", "127.0.0.1", "127.0.0.1:1", "[::1]", "[::1]:24268"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const char* host : {"", "example.com", "localhost.example.com", "127.0.0.2", "[::2]", "[::1]x",
             "0.0.0.0", "192.168.1.10:24268", "[::1"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
    // The scheme is compared without regard to case and outer spaces are ignored.
    for (const char* origin : {"chrome-extension://abcdefghijklmnop", "moz-extension://0b5e6f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b",
             "Safari-Web-Extension://6A1B", "ms-browser-extension://x_y.z", " chrome-extension://abc "}) {
        EXPECT_TRUE(isBrowserExtensionOrigin(origin)) << origin;
    }
    // An extension origin is a known scheme and one plain identifier, so a path, a port, a user
    // part or a second origin after it makes it unacceptable.
    for (const char* origin : {"http://example.com", "HTTPS://x", "null", "", "file://", "file:///home/me/a.html",
             "chrome-extension://", "chrome-extension://abc/", "chrome-extension://abc:1", "chrome-extension://a@b",
             "chrome-extension://abc, https://x", "chrome-extension://abc https://x", "xchrome-extension://abc",
             "chrome://settings", "data:,x"}) {
        EXPECT_FALSE(isBrowserExtensionOrigin(origin)) << origin;
    }
}

} // namespace
