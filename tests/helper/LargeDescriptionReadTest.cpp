// A description too large to be read whole is read block by block for the
// files it names: in time linear in its size and in bounded memory whatever
// its strings, comments and attribute values hold, finding each file the
// whole read of the same text finds, however its name is spelled.

#include "modelpreview/ColladaReferenceScan.h"
#include "modelpreview/GltfReferenceScan.h"
#include "modelpreview/ModelNamedFiles.h"
#include "support/ProcessorTime.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

// Holds what one read of a glTF text yields: the names it returns and those it reports separately
// through its out pointer. The tests compare both lists, so a name that moves from one to the
// other counts as a difference.
struct WholeReadFinds {
    QStringList files;
    QStringList climbing;
};

// Puts each URI into a buffer of a minimal glTF document and gives that to the whole read. A scan
// hands back texts, not final names, so passing them through the same reader lets the two results
// be compared name by name.
WholeReadFinds wholeReadOfUris(const QStringList& uris)
{
    QJsonArray buffers;
    for (const QString& uri : uris) {
        buffers.append(QJsonObject{{"byteLength", 36}, {"uri", uri}});
    }
    WholeReadFinds finds;
    // toJson() escapes the texts again, so a quote, backslash or control character in a URI
    // reaches the reader as the character it is.
    finds.files = brimwell::helper::gltfNamedFiles(QJsonDocument(QJsonObject{{"buffers", buffers}}).toJson(), &finds.climbing);
    return finds;
}

// Writes `head`, then `unit` repeated to at least `bytes` bytes, then
// `tail`, a few megabytes at a time.
void writeRepeatedText(const QString& path, const QByteArray& head, const QByteArray& unit, qint64 bytes, const QByteArray& tail)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
    // calling test goes on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(head);
    // The block holds whole units, so an escape pair or a base64 run is never cut at its end. A
    // unit of 5 bytes is repeated 4194304 / 5 = 838860 times, giving 4194300 bytes. The maximum
    // with 1 keeps a unit over 4 MiB from giving an empty block, with which the loop below would
    // not end. An empty unit would divide by zero.
    const QByteArray block = unit.repeated(std::max<qsizetype>(1, (4 << 20) / unit.size()));
    // Whole blocks are written, so the text may pass `bytes` by up to one block: 66 MiB in blocks
    // of 4194300 bytes takes 17 of them, 71303100 bytes.
    for (qint64 written = 0; written < bytes; written += block.size()) {
        file.write(block);
    }
    file.write(tail);
}

// 66 MiB. The tests using it depend on its being above the size up to which a description is read
// whole; should that size grow past it, they would no longer reach the block by block read.
constexpr qint64 kLargerThanAWholeRead = 66LL << 20;

// Measures elapsed time, waiting included, so limits set on it have to be generous. `named` is
// replaced on each call and can be checked only after it.
double secondsToName(const QString& path, QStringList& named)
{
    QElapsedTimer timer;
    timer.start();
    named = brimwell::helper::namedFilesOnDisk(path, "GLTF", QFileInfo(path).absolutePath());
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

TEST(LargeDescriptionRead, AUriNamesWhatTheWholeReadOfItFindsHoweverItIsSpelled)
{
    // Each "uri" as written in the JSON text.
    const QByteArray cases[] = {
        QByteArray(R"(\u002e\u002f)").repeated(350) + "m.bin",
        QByteArray("./").repeated(3000) + "m.bin",
        QByteArray("%2e%2F").repeated(2000) + "m.bin",
        QByteArray(R"(.\\)").repeated(3000) + "m.bin",
        QByteArray("//").repeated(5000) + "sub/m.bin",
        "sub/" + QByteArray("./").repeated(3000) + "../m.bin",
        QByteArray("./").repeated(3000) + "m.bin" + QByteArray("/.").repeated(3000),
        QByteArray(" ").repeated(5000) + "m.bin" + QByteArray(R"(\t)").repeated(5000),
        R"(\u00a0\u3000m.bin\u2003)",
        "a /.",
        "a /" + QByteArray("./").repeated(3000),
        "a/ ./b",
        "/./m.bin",
        " %2fm.bin",
        QByteArray("./").repeated(3000) + "/m.bin",
        "%%2fm.bin",
        "% /m.bin",
        "m%2",
        "m%",
        "m/%2e",
        "%2e%2e/up.bin",
        ".",
        "sub\\/%C3%A9.bin",
        "sub/\xC3\xA9" + QByteArray("/.").repeated(3000) + "/t\xE2\x82\xAC.png",
        "data:application/octet-stream;base64," + QByteArray(20000, 'A'),
        "x:" + QByteArray(20000, 'A'),
        R"(C:\\m.bin)",
        R"(m\u0000.bin)",
    };
    // Each spelling is read twice from the same bytes, once whole and once through the scan, and
    // the whole read serves as the expected answer. No list of expected names is kept here, so a
    // change to the naming rules needs no change to the cases.
    for (const QByteArray& uri : cases) {
        // Read as it is, and with a block of the read ending inside it.
        for (const qsizetype padding : {qsizetype(0), qsizetype(1 << 20) - 40, qsizetype(1 << 20) - 39}) {
            // The URI goes in as raw JSON text, so its escapes reach both readers undecoded. The
            // padding sits in an unrelated "extras" string and only shifts the URI's offset; the
            // two large paddings differ by one byte.
            QByteArray json = R"({"extras":")" + QByteArray(padding, 'A') + R"(","buffers":[{"byteLength":36,"uri":")" + uri
                + R"("}]})";
            const QString what = QString::fromUtf8(uri.left(60)) + " after " + QString::number(padding);
            WholeReadFinds whole;
            whole.files = brimwell::helper::gltfNamedFiles(json, &whole.climbing);

            // The buffer reads straight from `json` and does not own it, so `json` must stay alive
            // and unchanged until the scan is over.
            QBuffer device(&json);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            QStringList found;
            EXPECT_TRUE(brimwell::helper::scanGltfReferences(device, json.size(),
                                                             [&found](brimwell::helper::GltfNamingCollection, const QString& text) {
                                                                 found.append(text);
                                                                 return true;
                                                             }))
                << what.toStdString();
            // The found texts may be shorter spellings of the originals, so they are not compared
            // with the URI itself but with the names they lead to.
            const WholeReadFinds blockwise = wholeReadOfUris(found);
            EXPECT_EQ(blockwise.files, whole.files) << what.toStdString();
            EXPECT_EQ(blockwise.climbing, whole.climbing) << what.toStdString();
            // What is held of a name is about as long as the name it reads.
            for (const QString& text : found) {
                // Counted in UTF-16 units. The spellings run to thousands of characters, such as
                // 2000 times "%2e%2F" for 12000, so a scan that handed over a URI or an inline
                // payload as written would fail here.
                EXPECT_LE(text.size(), 200) << what.toStdString();
            }
        }
    }
}

// Takes the long spelling through a real file on disk: 350 escaped "./" of 12 bytes each make 4200
// bytes before the name itself.
TEST(LargeDescriptionRead, ALargeGltfNamesItsBufferHoweverTheUriIsSpelled)
{
    const QString folder = testTempFolder() + "/LargeSpelled";
    writeFile(folder + "/m.bin", QByteArray(36, '\0'));
    const QByteArray uri = QByteArray(R"(\u002e\u002f)").repeated(350) + "m.bin";
    // The head leaves the "notes" string open, the repeated unit fills it, and the tail closes it
    // before the buffers, so the reader has to cross the whole bulk to reach the URI.
    writeRepeatedText(folder + "/m.gltf", R"({"extras":{"notes":")", "scan ", kLargerThanAWholeRead,
                      R"("},"buffers":[{"byteLength":36,"uri":")" + uri + R"("}]})");
    const QByteArray small = R"({"extras":{"notes":"scan"},"buffers":[{"byteLength":36,"uri":")" + uri + R"("}]})";
    // The control: the same URI in a small text must give "m.bin" first, so that a failure of the
    // next check points to the large read and not to the spelling.
    ASSERT_EQ(brimwell::helper::gltfNamedFiles(small), QStringList{"m.bin"});
    EXPECT_EQ(brimwell::helper::namedFilesOnDisk(folder + "/m.gltf", "GLTF", folder), QStringList{"m.bin"});
}

TEST(LargeDescriptionRead, ALargeGltfIsReadInTimeLinearInItsSizeWhateverItsStringsHold)
{
    const QString folder = testTempFolder() + "/LargeEscaped";
    writeFile(folder + "/m.bin", QByteArray(36, '\0'));
    const QByteArray tail = R"("},"buffers":[{"byteLength":36,"uri":"m.bin"}]})";
    QStringList named;

    // One string of escaped backslashes.
    writeRepeatedText(folder + "/backslashes.gltf", R"({"extras":{"notes":")", R"(\\)", kLargerThanAWholeRead, tail);
    // A fixed limit, wide enough for a slow machine, that time growing with the square of the
    // string's length would exceed. The string holds only whole pairs of backslashes, so the quote
    // that opens the tail does end it.
    EXPECT_LT(secondsToName(folder + "/backslashes.gltf", named), 30.0);
    EXPECT_EQ(named, QStringList{"m.bin"});
    // Each large file is removed before the next is written, so the disk holds one at a time.
    QFile::remove(folder + "/backslashes.gltf");

    // Inline base64, its "/" written "\/" by its writer or not: the same time.
    QByteArray base64;
    // 12288 bytes is a multiple of 3, so the base64 is 16384 characters without "=" at its end and
    // can be repeated as one unbroken run. Adding i / 13 keeps the bytes from repeating every 256,
    // as the product alone would.
    for (int i = 0; i < 3 * 4096; ++i) {
        base64.append(char((i * 7919 + i / 13) & 0xFF));
    }
    base64 = base64.toBase64();
    // Without enough slashes the escaped file would hardly differ from the plain one and the
    // comparison below would show nothing.
    ASSERT_GT(base64.count('/'), 100);
    const QByteArray head = R"({"extras":{"data":"data:application/octet-stream;base64,)";
    writeRepeatedText(folder + "/plain.gltf", head, base64, kLargerThanAWholeRead, tail);
    const double plain = secondsToName(folder + "/plain.gltf", named);
    EXPECT_EQ(named, QStringList{"m.bin"});
    QFile::remove(folder + "/plain.gltf");
    // replace() changes the array it is called on, so it works on a copy and leaves `base64` as it
    // was.
    writeRepeatedText(folder + "/escaped.gltf", head, QByteArray(base64).replace("/", R"(\/)"), kLargerThanAWholeRead, tail);
    const double escaped = secondsToName(folder + "/escaped.gltf", named);
    EXPECT_EQ(named, QStringList{"m.bin"});
    // The limit follows the speed of the machine: a plain read of 0.2 s allows 3 s. The added
    // second keeps a very short plain time from turning small delays into failures.
    EXPECT_LT(escaped, 10 * plain + 1.0) << "plain " << plain << " s";
    QFile::remove(folder + "/escaped.gltf");
}

namespace {

// AddressSanitizer's allocator holds freed blocks back for a while, so the
// resident peak says nothing there of what a reader keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentPeakIsBlurred = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in an #if of its own, because a preprocessor without __has_feature could not parse the
// call even after a false defined() on the same line.
constexpr bool kResidentPeakIsBlurred = true;
#else
constexpr bool kResidentPeakIsBlurred = false;
#endif
#else
constexpr bool kResidentPeakIsBlurred = false;
#endif

// ru_maxrss is the highest resident size the process has reached, in kilobytes on Linux, and it
// never falls. The difference of two readings is therefore growth past the earlier peak, not
// memory in use.
long residentPeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A COLLADA document naming the image "a.png", with `body` before its images.
QByteArray colladaAround(const QByteArray& body)
{
    // The body lands directly before "<library_images>", where the tests also split this text into
    // head and tail. "<COLLADA" occurs once, as the closing tag has a slash, so replacing it puts
    // a document type in just one place.
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           "\n<COLLADA version=\"1.4.1\"><asset><unit meter=\"0.001\"/></asset>"
        + body + R"(<library_images><image id="a"><init_from>a.png</init_from></image></library_images></COLLADA>)";
}

// `read` is true only when the scan ends with ColladaScanEnd::read. References are gathered as
// they arrive, so `found` may hold some even when `read` is false.
struct ColladaScanResult {
    bool read = false;
    QStringList found;
};

// Takes its own copy because QBuffer needs a pointer to an array that can be changed, which also
// lets callers pass temporaries.
ColladaScanResult scanCollada(QByteArray dae)
{
    QBuffer device(&dae);
    device.open(QIODevice::ReadOnly);
    ColladaScanResult result;
    result.read = brimwell::helper::scanColladaReferences(device, [&result](const QString& reference) {
        result.found.append(reference);
        return true;
    }) == brimwell::helper::ColladaScanEnd::read;
    return result;
}

} // namespace

TEST(LargeDescriptionRead, AColladaDocumentNamesItsImagesWhateverItsCommentsAndAttributesHold)
{
    struct Case {
        const char* what;
        QByteArray body;
        bool xml; // as the parser alone reads it
    };
    const Case cases[] = {
        {"markup in a comment", "<!-- <image><init_from>fake.png</init_from></image> -->", true},
        {"dashes and characters of every width in a comment", "<!-- a-b - \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 -->", true},
        {"an empty comment", "<!---->", true},
        {"a comment that a dash and \">\" do not end", "<!--->-->", true},
        {"markup, entities and quotes in attribute values",
         R"(<extra id="x&gt;&amp;&#x41;&#65;>'" name='a"b&quot;'/>)", true},
        {"a CDATA section holding what looks like a comment", "<extra><![CDATA[ <!-- ]] ] > ]]></extra>", true},
        {"a processing instruction with an unclosed quote", "<?note \"unclosed ?>", true},
        {"\"--\" inside a comment", "<!-- a -- b -->", false},
        {"a comment ending in three dashes", "<!-- a--->", false},
        {"a control character in a comment", "<!-- a\x01 -->", false},
        {"an overlong form in a comment", "<!-- \xC0\xAF -->", false},
        {"a surrogate in a comment", "<!-- \xED\xA0\x80 -->", false},
        {"U+FFFF in an attribute value", "<extra id=\"\xEF\xBF\xBF\"/>", false},
        {"a \"<\" in an attribute value", R"(<extra id="a<b"/>)", false},
        {"an undeclared entity in an attribute value", R"(<extra id="&unknown;"/>)", false},
        {"a reference to no character", R"(<extra id="&#0;"/>)", false},
        {"a reference to a surrogate", R"(<extra id="&#xD800;"/>)", false},
        {"neither a comment nor a section", "<!-x-->", false},
        {"a processing instruction of notes", "<?notes a ? b > c -- d \xC3\xA9 ?" "?>", true},
        {"a \"?\" and a blank in a processing instruction", "<?notes ? ><b?" "?>", true},
        {"a control character in a processing instruction", "<?notes a\x01 ?>", false},
        {"a declaration past the start", "<?xml version=\"1.0\"?>", false},
        {"runs of blanks inside tags", "<extra  \n\t id=\"x\"\r\n  name='y'  ><technique   profile=\"p\"\n/></extra \n >", true},
        {"long character references", "<extra id=\"&#x00000000000041;&#0000000000065;\">&#x00000000000041;</extra>", true},
        {"a long reference to no character", "<extra id=\"&#x00000000000000;\"/>", false},
        {"a reference past every character", "<extra id=\"&#x00000000110000;\"/>", false},
        {"a long reference past every character", "<extra id=\"&#x10000000000041;\"/>", false},
        {"a reference to no character in text", "<extra>&#x0000000;</extra>", false},
        {"a reference without digits", "<extra id=\"&#x;\"/>", false},
        {"a reference without its end", "<extra>&amp </extra>", false},
        {"a repeated attribute", "<extra id=\"a\" name=\"b\" id=\"c\"/>", false},
    };
    // A comment before the case puts a block's end inside it.
    const QByteArray head = colladaAround({}).left(colladaAround({}).indexOf("<library_images>"));
    for (const Case& c : cases) {
        // -1 reads the case without padding; 2 and 5 are how many bytes of it come before the 1
        // MiB mark.
        for (const int intoBody : {-1, 2, 5}) {
            QByteArray body = c.body;
            if (intoBody >= 0) {
                // The 7 is "<!--" and "-->" together, so head, comment and padding end at 1 MiB
                // less intoBody. With 2, the "<!" of a comment falls before the mark and its "--"
                // after it.
                const qsizetype padding = (1 << 20) - head.size() - 7 - intoBody;
                body = "<!--" + QByteArray(padding, 'p') + "-->" + body;
            }
            const QByteArray dae = colladaAround(body);
            const ColladaScanResult result = scanCollada(dae);
            EXPECT_EQ(result.read, c.xml) << c.what << " " << intoBody;
            // For a refused document `found` is compared with itself, so names reported before the
            // refusal are accepted whatever they are.
            EXPECT_EQ(result.found, c.xml ? QStringList{"a.png"} : result.found) << c.what << " " << intoBody;
            if (c.xml) {
                EXPECT_EQ(brimwell::helper::colladaImageFiles(dae), QStringList{"a.png"}) << c.what;
            }
        }
    }
    // Declarations of its own: refused, however its document type is written.
    EXPECT_TRUE(scanCollada(colladaAround({}).replace("<COLLADA", R"(<!DOCTYPE COLLADA SYSTEM "a>b.dtd"><COLLADA)")).read);
    // The entity is never used; declaring it is enough for the document to be refused.
    EXPECT_FALSE(scanCollada(colladaAround({}).replace("<COLLADA", R"(<!DOCTYPE COLLADA [<!ENTITY e "x">]><COLLADA)")).read);
    // Even empty brackets are refused, so the refusal rests on the internal subset being there and
    // not on what it holds.
    EXPECT_FALSE(scanCollada(colladaAround({}).replace("<COLLADA", R"(<!DOCTYPE COLLADA SYSTEM "a.dtd" [ ]><COLLADA)")).read);
    EXPECT_TRUE(scanCollada(colladaAround({}).replace("<COLLADA", R"(<!DOCTYPE  COLLADA  PUBLIC "-//x//EN" 'a "b" é'><COLLADA)")).read);
    // A character no public identifier allows.
    EXPECT_FALSE(scanCollada(colladaAround({}).replace("<COLLADA", R"(<!DOCTYPE COLLADA PUBLIC "-//x{//EN" "a.dtd"><COLLADA)")).read);
    // A document in UTF-16 is read as it is.
    const QString text = QString::fromUtf8(colladaAround("<!-- notes -->").replace("utf-8", "utf-16"));
    // The byte order mark of little-endian UTF-16, given with its length. The units appended next
    // are in the host's order, so the two agree on a little-endian machine.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const ColladaScanResult wide = scanCollada(utf16);
    EXPECT_TRUE(wide.read);
    EXPECT_EQ(wide.found, QStringList{"a.png"});
}

TEST(LargeDescriptionRead, ALargeColladaCommentOrAttributeIsReadInBoundedMemoryAndLinearTime)
{
    const QString folder = testTempFolder() + "/LargeCollada";
    writeFile(folder + "/a.png", "picture");
    // Above the 64 MiB of growth allowed below, so that a value held whole would not fit within
    // it.
    const qint64 bytes = 96LL << 20;
    // In processor time, which waiting for a processor on a busy machine does
    // not count.
    const auto secondsToRead = [](const QString& path, QStringList& named) {
        const double start = processorSeconds(ProcessorClock::process);
        named = brimwell::helper::namedFilesOnDisk(path, "DAE", QFileInfo(path).absolutePath());
        return processorSeconds(ProcessorClock::process) - start;
    };
    QStringList named;

    // The time of a document as large whose bulk is text, for comparison.
    const QByteArray head = colladaAround({}).left(colladaAround({}).indexOf("<library_images>"));
    const QByteArray tail = colladaAround({}).mid(colladaAround({}).indexOf("<library_images>"));
    // The same filler as in the cases below, but as character data of an element, so the times
    // differ by the kind of markup and not by the bytes.
    writeRepeatedText(folder + "/text.dae", head + "<extra><technique profile=\"notes\">", "scan notes ", bytes,
                      "</technique></extra>" + tail);
    const double text = secondsToRead(folder + "/text.dae", named);
    EXPECT_EQ(named, QStringList{"a.png"});
    QFile::remove(folder + "/text.dae");

    struct Case {
        const char* what;
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"one comment", "<!--", "-->"},
        {"one attribute value", "<extra><technique profile=\"", "\"/></extra>"},
    };
    for (const Case& c : cases) {
        writeRepeatedText(folder + "/large.dae", head + c.before, "scan notes ", bytes, c.after + tail);
        // Read after the file is written, so the writer's block of about 4 MiB is already part of
        // the peak and is not charged to the reader.
        const long before = residentPeakKilobytes();
        // Compared with the text document's time on the same machine: 0.5 s there allows 3 s here.
        // `named` is filled by this call, so its check has to follow.
        EXPECT_LT(secondsToRead(folder + "/large.dae", named), 4 * text + 1.0) << c.what << ", text: " << text << " s";
        EXPECT_EQ(named, QStringList{"a.png"}) << c.what;
        if (!kResidentPeakIsBlurred) {
            EXPECT_LT(residentPeakKilobytes() - before, 64 * 1024) << c.what;
        }
        QFile::remove(folder + "/large.dae");
    }
}
