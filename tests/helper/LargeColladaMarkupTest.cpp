// A COLLADA document too large to be read whole is read for the images it
// names in time linear in its size and in bounded memory whatever its markup
// holds and whatever encoding it is in, finding what the whole read of it
// finds; where it cannot be read so, the model may name any file, never none.

#include "import/NamedFilesRecord.h"
#include "modelpreview/ColladaReferenceScan.h"
#include "modelpreview/ModelNamedFiles.h"
#include "support/ProcessorTime.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <cstring>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

constexpr qint64 kLargeModelBytes = 81LL << 20;
constexpr qsizetype kScanBlockBytes = 1 << 20;

// The document's text around its bulk, and its image.
const QString kDeclaredHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n");
const QString kRootOpening = QStringLiteral("<COLLADA version=\"1.4.1\"><asset><unit meter=\"0.001\"/></asset>");
const QString kImages =
    QStringLiteral("<library_images><image id=\"m\"><init_from>m.tga</init_from></image></library_images></COLLADA>\n");

// Text in an encoding, by its name as a declaration gives it.
QByteArray encoded(const QString& text, const char* encoding)
{
    QStringEncoder encoder(encoding);
    EXPECT_TRUE(encoder.isValid()) << encoding;
    return encoder(text);
}

// A model file: `head`, then what `fill` appends, a few megabytes at a
// time, up to at least `bytes` bytes, then `tail`.
void writeModel(const QString& path, const QByteArray& head, const std::function<void(QByteArray&)>& fill, qint64 bytes,
                const QByteArray& tail)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(head);
    QByteArray block;
    for (qint64 written = head.size() + tail.size(); written < bytes; written += block.size()) {
        block.resize(0);
        fill(block);
        file.write(block);
    }
    file.write(tail);
}

std::function<void(QByteArray&)> repeated(const QByteArray& unit)
{
    const QByteArray block = unit.repeated(std::max<qsizetype>(1, (4 << 20) / unit.size()));
    return [block](QByteArray& out) { out = block; };
}

// The peak of this process's resident memory from now on is measured from
// here: the kernel forgets the earlier peak.
bool forgetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

long statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// AddressSanitizer's allocator holds freed blocks back for a while, so the
// resident peak says nothing there of what a reader keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsBlurred = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakIsBlurred = true;
#else
constexpr bool kPeakIsBlurred = false;
#endif
#else
constexpr bool kPeakIsBlurred = false;
#endif

struct RecordRead {
    QStringList named;
    double cpuSeconds = 0;
    long peakGrowthKilobytes = 0; // of this process's resident memory, over what it held before
};

// What the record keeps of the model at `path`, read as a scan reads it.
RecordRead readRecord(const QString& path)
{
    RecordRead read;
    const bool measured = forgetResidentPeak();
    const long before = statusKilobytes("VmRSS:");
    const double cpuStart = processorSeconds(ProcessorClock::process);
    const QString root = QFileInfo(QFileInfo(path).path()).canonicalFilePath();
    read.named = brimwell::helper::namedLibraryPaths(root, path, QStringLiteral("DAE")).libraryPaths;
    read.cpuSeconds = processorSeconds(ProcessorClock::process) - cpuStart;
    read.peakGrowthKilobytes = measured ? statusKilobytes("VmHWM:") - before : 0;
    return read;
}

// The record's mark of a model that may name any file.
const QStringList kMayNameAnyFile{QString()};

} // namespace

TEST(LargeColladaMarkup, ALargeColladaIsReadInLinearTimeAndBoundedMemoryWhateverItsMarkupHolds)
{
    const QString folder = testTempFolder() + "/LargeMarkup";
    QDir().mkpath(folder);
    writeFile(folder + "/m.tga", "picture");
    const QString model = folder + "/m.dae";
    const QByteArray utf8Head = (kDeclaredHead.arg("utf-8") + kRootOpening).toUtf8();

    struct Document {
        QByteArray head;
        std::function<void(QByteArray&)> fill;
        QByteArray tail;
    };
    const auto inEncoding = [](const char* encoding, const QString& before, const QString& unit, const QString& after) {
        const QByteArray mark = QByteArray(encoding) == "utf-16" ? QByteArray("\xFF\xFE", 2) : QByteArray();
        const char* codec = QByteArray(encoding) == "utf-16" ? "UTF-16LE" : encoding;
        return Document{mark + encoded(kDeclaredHead.arg(encoding) + kRootOpening + before, codec),
                        repeated(encoded(unit, codec)), encoded(after + kImages, codec)};
    };
    // A document as large whose bulk is text, for comparison: its bytes are
    // decoded as the case's are, so what is left is what the markup costs.
    const auto textIn = [&inEncoding](const char* encoding, const QString& before) {
        return inEncoding(encoding, before + "<extra><technique profile=\"notes\">", "scan notes ",
                          "</technique></extra>");
    };
    const Document utf8Text = textIn("utf-8", QString());

    struct Case {
        const char* what;
        Document document;
        QStringList named; // as the record keeps it
        Document text;
    };
    qint64 attribute = 0;
    const QString latinAccent = QStringLiteral("<!-- caf\u00e9 -->");
    const QString windowsAccent = QStringLiteral("<!-- \u20ac -->");
    const Case cases[] = {
        {"one start tag of empty attributes",
         {utf8Head + "<extra",
          [&attribute](QByteArray& out) {
              for (int i = 0; i < 100'000; ++i, ++attribute) {
                  out += " a0_" + QByteArray::number(attribute) + "=\"\"";
              }
          },
          "/>" + kImages.toUtf8()},
         kMayNameAnyFile, utf8Text},
        {"many distinct names",
         {utf8Head + "<extra>",
          [&attribute](QByteArray& out) {
              for (int i = 0; i < 100'000; ++i, ++attribute) {
                  out += "<e a" + QByteArray::number(attribute) + "=\"\"/>";
              }
          },
          "</extra>" + kImages.toUtf8()},
         kMayNameAnyFile, utf8Text},
        {"one processing instruction", {utf8Head + "<?notes ", repeated("scan notes "), "?>" + kImages.toUtf8()}, {"m.tga"},
         utf8Text},
        {"blanks inside a tag", {utf8Head + "<extra", repeated(" \n\t"), "/>" + kImages.toUtf8()}, {"m.tga"}, utf8Text},
        {"a document type's system literal",
         {kDeclaredHead.arg("utf-8").toUtf8() + "<!DOCTYPE COLLADA SYSTEM \"", repeated("schemas/"),
          "collada.dtd\">" + kRootOpening.toUtf8() + kImages.toUtf8()},
         {"m.tga"}, utf8Text},
        {"UTF-16 with a byte-order mark, mostly one comment", inEncoding("utf-16", "<!--", "scan notes ", "-->"),
         {"m.tga"}, textIn("utf-16", QString())},
        {"ISO-8859-1 with an early accent, then one comment",
         inEncoding("ISO-8859-1", latinAccent + "<!--", "scan notes ", "-->"), {"m.tga"},
         textIn("ISO-8859-1", latinAccent)},
        {"a long character reference, then one comment",
         {(kDeclaredHead.arg("utf-8") + "<COLLADA version=\"1.4.1\" note=\"&#x00000000000041;\"><!--").toUtf8(),
          repeated("scan notes "), "-->" + kImages.toUtf8()},
         {"m.tga"}, utf8Text},
        {"windows-1252, mostly one comment", inEncoding("windows-1252", windowsAccent + "<!--", "scan notes ", "-->"),
         {"m.tga"}, textIn("windows-1252", windowsAccent)},
    };
    for (const Case& c : cases) {
        // The text document is read just before the case, so that both are
        // timed under the same load on the machine; and in processor time,
        // which waiting for a processor does not count.
        writeModel(model, c.text.head, c.text.fill, kLargeModelBytes, c.text.tail);
        const RecordRead plain = readRecord(model);
        ASSERT_EQ(plain.named, QStringList{"m.tga"}) << c.what;
        writeModel(model, c.document.head, c.document.fill, kLargeModelBytes, c.document.tail);
        const RecordRead read = readRecord(model);
        EXPECT_EQ(read.named, c.named) << c.what;
        EXPECT_LT(read.cpuSeconds, 4 * plain.cpuSeconds + 1.0)
            << c.what << ": " << read.cpuSeconds << " s, text " << plain.cpuSeconds << " s";
        if (!kPeakIsBlurred) {
            EXPECT_LT(read.peakGrowthKilobytes, plain.peakGrowthKilobytes + 64 * 1024)
                << c.what << ": " << read.peakGrowthKilobytes << " kB, text " << plain.peakGrowthKilobytes << " kB";
        }
        std::cout << "[ figures  ] " << c.what << ": " << read.cpuSeconds << " s, peak +"
                  << read.peakGrowthKilobytes / 1024 << " MB (text " << plain.cpuSeconds << " s, +"
                  << plain.peakGrowthKilobytes / 1024 << " MB)\n";
    }
}

TEST(LargeColladaMarkup, TheBlockwiseReadFindsWhatTheWholeReadFindsWhateverTheMarkupAndEncoding)
{
    struct Case {
        const char* what;
        const char* encoding; // as declared; none: no declaration
        const char* codec;    // the bytes' encoding
        bool mark;            // a byte-order mark first
        QString prolog;       // between the declaration and the root
        QString token;        // inside the root, before the images
        QString image;
        brimwell::helper::ColladaScanEnd end;
    };
    using End = brimwell::helper::ColladaScanEnd;
    QString attributes;
    for (int i = 0; i < 10'000; ++i) {
        attributes += QStringLiteral(" a0_%1=\"\"").arg(i);
    }
    const Case cases[] = {
        {"a tag of many attributes", "utf-8", "UTF-8", false, {}, "<extra" + attributes + "/>", "m.tga", End::pastBound},
        {"a processing instruction", "utf-8", "UTF-8", false, {}, "<?notes scan ? notes?>", "m.tga", End::read},
        {"blanks inside tags", "utf-8", "UTF-8", false, {}, "<extra" + QString(3000, ' ') + "></extra\n\n>", "m.tga",
         End::read},
        {"a document type's literals", "utf-8", "UTF-8", false,
         "<!DOCTYPE COLLADA PUBLIC \"-//notes//EN\" \"schemas/" + QString(3000, 'd') + ".dtd\">", "<extra/>", "m.tga",
         End::read},
        {"long character references", "utf-8", "UTF-8", false, {}, "<extra id=\"&#x00000000000041;\"/>",
         "m&#x0000000000002e;tga", End::read},
        {"UTF-16 with a byte-order mark", "utf-16", "UTF-16LE", true, {}, "<!-- scan notes -->",
         QStringLiteral("caf\u00e9.tga"), End::read},
        {"UTF-16, big end first", "UTF-16", "UTF-16BE", true, {}, "<!-- scan notes -->", "m.tga", End::read},
        {"UTF-16 without a declaration", nullptr, "UTF-16LE", true, {}, "<!-- scan notes -->", "m.tga", End::read},
        {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1", false, {}, QStringLiteral("<!-- caf\u00e9 -->"),
         QStringLiteral("caf\u00e9.tga"), End::read},
        {"windows-1252", "windows-1252", "windows-1252", false, {}, QStringLiteral("<!-- \u20ac -->"),
         QStringLiteral("\u20ac.tga"), End::read},
        {"Shift_JIS", "Shift_JIS", "Shift_JIS", false, {}, QStringLiteral("<!-- \u30c6 -->"), QStringLiteral("\u30c6.tga"),
         End::read},
        {"UTF-8 by another name", "utf8", "UTF-8", false, {}, QStringLiteral("<!-- \u00e9 -->"), QStringLiteral("\u00e9.tga"),
         End::read},
        {"UTF-16 that says it is UTF-8", "UTF-8", "UTF-16LE", true, {}, "<extra/>", "m.tga", End::refused},
        {"an encoding no reader knows", "x-no-such-encoding", "UTF-8", false, {}, "<extra/>", "m.tga", End::refused},
        {"bytes UTF-8 does not allow", "utf-8", "ISO-8859-1", false, {}, QStringLiteral("<!-- \u00e9 -->"), "m.tga",
         End::refused},
        {"a byte past ASCII, read as the whole read reads it", "US-ASCII", "UTF-8", false, {},
         QStringLiteral("<!-- \u00e9 -->"), "m.tga", End::read},
    };
    for (const Case& c : cases) {
        const QByteArray mark = c.mark ? encoded(QString(QChar::ByteOrderMark), c.codec) : QByteArray();
        const QByteArray head = mark
            + encoded(c.encoding ? QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(c.encoding) : QString(),
                      c.codec);
        const QByteArray prolog = encoded(c.prolog, c.codec);
        const QByteArray body = encoded(kRootOpening + c.token, c.codec);
        const QByteArray tail = encoded(QString(kImages).replace("m.tga", c.image), c.codec);
        const qsizetype width = encoded(QStringLiteral("p"), c.codec).size();
        // Read as it is, and with a block of the read ending a little way
        // into the token (into the prolog's, when it has one).
        for (const int into : {-1, 1, 2, 5, 9, 40}) {
            QByteArray dae = head + prolog + body + tail;
            if (into >= 0) {
                const QByteArray opening = encoded(QStringLiteral("<!--"), c.codec);
                const QByteArray closing = encoded(QStringLiteral("-->"), c.codec);
                const qsizetype before = head.size() + opening.size() + closing.size()
                    + (c.prolog.isEmpty() ? encoded(kRootOpening, c.codec).size() : 0);
                const qsizetype padding = (kScanBlockBytes - before - into * width) / width;
                const QByteArray comment = opening + encoded(QString(padding, 'p'), c.codec) + closing;
                dae = c.prolog.isEmpty() ? head + body.left(encoded(kRootOpening, c.codec).size()) + comment
                        + body.mid(encoded(kRootOpening, c.codec).size()) + tail
                                         : head + comment + prolog + body + tail;
            }
            const QString what = QStringLiteral("%1, %2 into it").arg(c.what).arg(into);
            const QStringList whole = brimwell::helper::colladaImageFiles(dae);
            QBuffer device(&dae);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            QStringList found;
            const End end = brimwell::helper::scanColladaReferences(device, [&found](const QString& reference) {
                found.append(reference);
                return true;
            });
            EXPECT_EQ(end, c.end) << what.toStdString();
            if (c.end == End::read) {
                EXPECT_EQ(whole, QStringList{QString(c.image).replace("&#x0000000000002e;", ".")}) << what.toStdString();
                EXPECT_EQ(found, whole) << what.toStdString();
            } else if (c.end == End::refused) {
                EXPECT_EQ(whole, QStringList()) << what.toStdString();
            }
        }
    }
}
