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

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <optional>
#include <string>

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

namespace {

// A document whose first read ends after `firstBytes` bytes, wherever that
// is; the reads after it are whole.
class FirstReadCut : public QBuffer {
public:
    FirstReadCut(QByteArray* bytes, qint64 firstBytes)
        : QBuffer(bytes)
        , m_firstBytes(firstBytes)
    {
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        return QBuffer::readData(data, pos() == 0 ? std::min(maxSize, m_firstBytes) : maxSize);
    }

private:
    qint64 m_firstBytes;
};

// What the large read of `dae` names, read in blocks of `blockBytes` after
// a first one of `firstBytes`, as the whole read's names are given: the
// names, or the mark of a model that may name any file.
QStringList blockwiseNames(QByteArray dae, qint64 blockBytes, qint64 firstBytes)
{
    FirstReadCut device(&dae, firstBytes);
    EXPECT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    try {
        return brimwell::helper::colladaImageFiles(brimwell::helper::colladaReferenceText(device, blockBytes));
    } catch (const brimwell::helper::NamedFilesBoundError&) {
        return kMayNameAnyFile;
    }
}

QStringList blockwiseNames(const QByteArray& dae, qint64 blockBytes)
{
    return blockwiseNames(dae, blockBytes, blockBytes);
}

// Whether the large read's `names` leave out none of `whole`: the same, more,
// or the mark of a model that may name any file.
bool namesNoLess(const QStringList& names, const QStringList& whole)
{
    return names == kMayNameAnyFile
        || std::all_of(whole.cbegin(), whole.cend(), [&names](const QString& name) { return names.contains(name); });
}

// The first large read of `dae` that names other than `whole` (with
// `noLess`, less), told; empty when there is none. Every byte of the
// document ends the first block once (of a long one, every few), and small
// blocks end many times over.
std::string blockwiseDifference(const QByteArray& dae, const QStringList& whole, bool noLess = false)
{
    for (qint64 first = 1; first <= dae.size(); first += dae.size() > 1024 ? 13 : 1) {
        const qint64 block = first <= 16 ? first : 4096;
        const QStringList names = blockwiseNames(dae, block, first);
        if (noLess ? !namesNoLess(names, whole) : names != whole) {
            return "in blocks of " + std::to_string(block) + " bytes after one of " + std::to_string(first) + ": "
                + names.join(", ").toStdString();
        }
    }
    return {};
}

// The whole read of `dae` names `named`, and the blockwise read the same
// wherever its blocks end.
void expectBothReadsName(const QByteArray& dae, const QStringList& named, const QString& what)
{
    const QStringList whole = brimwell::helper::colladaImageFiles(dae);
    ASSERT_EQ(whole, named) << what.toStdString();
    EXPECT_EQ(blockwiseDifference(dae, whole), "") << what.toStdString();
}

// The encodings the tables' documents are written in, each after its byte-order mark.
struct TableEncoding {
    const char* name;
    QByteArray mark;
};
const TableEncoding kTableEncodings[] = {{"UTF-8", {}}, {"UTF-16LE", QByteArray("\xFF\xFE", 2)}, {"Shift_JIS", {}}};

// `body` behind a declaration of the encoding, in it; nothing when it holds
// a character the encoding has not.
std::optional<QByteArray> declaredDocument(const TableEncoding& encoding, const QString& body)
{
    const QString declared = QByteArray(encoding.name) == "UTF-16LE" ? QStringLiteral("UTF-16") : QString::fromLatin1(encoding.name);
    QStringEncoder encoder(encoding.name);
    const QByteArray document =
        encoding.mark + encoder(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(declared) + body);
    if (encoder.hasError()) {
        return std::nullopt;
    }
    return document;
}

} // namespace

TEST(LargeColladaMarkup, TheBlockwiseReadNamesWhatTheWholeReadNamesWhereverTheDocumentStopsBeingXmlAndTheBlocksEnd)
{
    const QString images = QStringLiteral("<library_images><image id=\"m\"><init_from>%1</init_from></image>");
    const QString end = QStringLiteral("</library_images></COLLADA>\n");
    struct Case {
        const char* what;
        QString reference;   // as the image names it
        QString after;       // after the image, within its library
        QString before = {}; // before the images, within the root
        QString trailing = {}; // after the root
        QByteArray bytesAfter = {}; // after all that, as they are
        int cut = 0;         // bytes the document is cut short by
        QStringList named = {};     // by the whole read
    };
    const QStringList m{"m.tga"};
    // Longer in UTF-8 than a name is read, not in UTF-16.
    const QString longName(2100, QChar(0x00E9));
    const Case cases[] = {
        {"a document cut short after its image", "m.tga", {}, {}, {}, {}, 12, m},
        {"a document cut short inside its image", "m.tga", {}, {}, {}, {}, 40, {}},
        {"NUL bytes after its end", "m.tga", {}, {}, {}, QByteArray(64, '\0'), 0, m},
        {"\"--\" inside a comment", "m.tga", "<!-- a -- b -->", {}, {}, {}, 0, m},
        {"a bare ampersand", "m.tga", "& ", {}, {}, {}, 0, m},
        {"an undeclared entity", "m.tga", "&nbsp;", {}, {}, {}, 0, m},
        {"an end tag of no element", "m.tga", "</wrong>", {}, {}, {}, 0, m},
        {"a second root element", "m.tga", {}, {}, "<COLLADA/>", {}, 0, m},
        {"a repeated attribute", "m.tga", "<extra id=\"a\" id=\"b\"/>", {}, {}, {}, 0, m},
        {"a decimal reference written with \"x\"", "m.tga", "<extra>&#0x6d;</extra>", {}, {}, {}, 0, m},
        {"a decimal reference written with \"x\" in the name", "te&#0x6d;.tga", {}, {}, {}, {}, 0, {}},
        {"an end tag of no element before the image", "m.tga", {}, "</wrong>", {}, {}, 0, {}},
        {"a second image after an error", "m.tga", "&nbsp;<image><init_from>n.tga</init_from></image>", {}, {}, {}, 0, m},
        {"a bracket in the document type's system literal", "m.tga", {}, {}, {}, {}, 0, {}},
        {"a document type inside the document", "m.tga",
         "<!DOCTYPE x SYSTEM 'a>b'><image><init_from>n<!DOCTYPE y>.tga</init_from></image>", {}, {}, {}, 0,
         {"m.tga", "n.tga"}},
        {"a document type with declarations inside the document", "m.tga",
         "<!DOCTYPE x [ ]><image><init_from>n.tga</init_from></image>", {}, {}, {}, 0, m},
        {"a name of 2100 accented letters", longName, {}, {}, {}, {}, 0, {longName}},
        {"a name past the first plane", QStringLiteral("tex\U0001F600.png"), {}, {}, {}, {}, 0,
         {QStringLiteral("tex\U0001F600.png")}},
    };
    for (const TableEncoding& encoding : kTableEncodings) {
        for (const Case& c : cases) {
            const QString doctype = QByteArray(c.what).startsWith("a bracket")
                ? QStringLiteral("<!DOCTYPE COLLADA SYSTEM \"a[b.dtd\">")
                : QString();
            std::optional<QByteArray> dae = declaredDocument(
                encoding, doctype + kRootOpening + c.before + images.arg(c.reference) + c.after + end + c.trailing);
            if (!dae) {
                continue; // a character the encoding has not
            }
            *dae = dae->chopped(c.cut * encoded(QStringLiteral("p"), encoding.name).size()) + c.bytesAfter;
            expectBothReadsName(*dae, c.named, QStringLiteral("%1 in %2").arg(c.what, encoding.name));
        }
    }
    // Bytes UTF-8 does not allow anywhere make a document the whole read
    // does not take, and one the large read does not take either, even
    // where it has stopped being XML before them.
    for (const QByteArray& after : {QByteArray("\xFF"), QByteArray("&nbsp;\xC0\xAF")}) {
        const QByteArray dae = (kRootOpening + images.arg("m.tga") + end).toUtf8() + after;
        ASSERT_EQ(brimwell::helper::colladaImageFiles(dae), QStringList()) << after.toHex().constData();
        for (const qint64 block : {1, 7, 64, 1 << 20}) {
            EXPECT_EQ(blockwiseNames(dae, block), QStringList()) << after.toHex().constData() << " " << block;
        }
    }
}

TEST(LargeColladaMarkup, TheBlockwiseReadNamesWhatTheWholeReadNamesWhereOnlyTheWholeReadTakesANameOrAByte)
{
    // The whole read takes in the name of an attribute, an entity, a
    // document type or a lone processing instruction's target characters
    // the parser refuses (controls, "$", "{", any past ASCII but a few);
    // and it takes bytes an encoding other than UTF-8 does not allow as
    // what its decoder puts in their place.
    const QString images = QStringLiteral("<library_images><image id=\"m\"><init_from>m.tga</init_from></image>");
    const QString second = QStringLiteral("<image><init_from>n.tga</init_from></image>");
    const QString end = QStringLiteral("</library_images></COLLADA>\n");
    const QString outsideSubset = QStringLiteral("<!DOCTYPE COLLADA SYSTEM \"collada.dtd\">");
    struct Case {
        const char* what;
        QString prolog; // between the declaration and the root
        QString before; // inside the root, before the images
        QString after;  // after the first image
        QStringList named; // by the whole read
    };
    const QStringList m{"m.tga"};
    const QStringList mn{"m.tga", "n.tga"};
    const Case cases[] = {
        {"an attribute's name with a multiplication sign", {}, QStringLiteral("<extra a\u00d7b=\"1\"/>"), second, mn},
        {"an attribute's name past the first plane", {}, QStringLiteral("<extra \U00020000a=\"1\"/>"), second, mn},
        {"an attribute's name with a control character", {}, QStringLiteral("<extra a\u0001b=\"1\"/>"), second, mn},
        {"attributes' names of \"$\", \"{\" and \"~\"", {}, "<extra\n $a{=\"1\"  b~  =  '2'/>", second, mn},
        {"two attributes' names that differ where the parser refuses them", {},
         QStringLiteral("<extra a\u00d7=\"1\" a\u00f7=\"2\"/>"), second, mn},
        {"an attribute's name repeated", {}, {}, QStringLiteral("<image a\u00d7=\"1\" a\u00d7=\"2\"/>") + second, m},
        {"an attribute's name of semicolons", {}, {}, "<image i;;d=\"b\"><init_from>n.tga</init_from></image>", m},
        {"a document type's name with an unassigned character", QStringLiteral("<!DOCTYPE C\u1fffOLLADA>"), {}, second, mn},
        {"a document type's name with a control character", "<!DOCTYPE CO\u0001LLADA SYSTEM \"collada.dtd\">", {},
         second, mn},
        {"an entity's name with \"$\" after an outside subset", outsideSubset, "<extra>&a$b;</extra>", second, mn},
        {"an entity's name with a control character in a value after an outside subset", outsideSubset,
         QStringLiteral("<extra a=\"&a\u0002b;\"/>"), second, mn},
        {"an entity's name with \"$\" and no declarations", {}, {}, "&a$b;" + second, m},
        {"a processing instruction's target alone with \"$\"", {}, "<?a$?>", second, mn},
        {"a processing instruction's target with \"$\" and data", {}, {}, "<?a$ b?>" + second, m},
        {"a \"?\" inside a processing instruction's target", {}, {}, "<?a?b?>" + second, m},
    };
    const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n");
    for (const TableEncoding& encoding : kTableEncodings) {
        for (const Case& c : cases) {
            const std::optional<QByteArray> dae =
                declaredDocument(encoding, c.prolog + kRootOpening + c.before + images + c.after + end);
            if (!dae) {
                continue; // a character the encoding has not
            }
            expectBothReadsName(*dae, c.named, QStringLiteral("%1 in %2").arg(c.what, encoding.name));
        }
    }

    // Bytes an encoding does not allow. A decoder of no encoding of Qt's own
    // given them a block at a time may put other text in their place than
    // given them at once, or drop the byte after them: the large read gives
    // it the document up to a character's end.
    struct BytesCase {
        const char* what;
        const char* encoding;
        QByteArray prolog;
        QByteArray before;
        QByteArray after;
        QStringList named;
    };
    const BytesCase bytesCases[] = {
        {"a document type's name with a byte Shift_JIS does not allow", "Shift_JIS", "<!DOCTYPE C\xFFOLLADA>", {},
         second.toUtf8(), mn},
        {"a byte Shift_JIS does not allow in text after the image", "Shift_JIS", {}, {},
         "<extra>\xFF</extra>" + second.toUtf8(), m},
        {"a Shift_JIS first byte before a quote", "Shift_JIS", {}, {}, "<extra a='\x81'/>" + second.toUtf8(), m},
        {"a GB18030 first byte and a digit before a quote", "GB18030", {}, "<extra a='\xD8" "2'  />", second.toUtf8(),
         mn},
        {"a byte windows-1252 does not allow in an attribute's name", "windows-1252", {}, "<extra a\x81" "b=\"1\"/>",
         second.toUtf8(), mn},
    };
    for (const BytesCase& c : bytesCases) {
        const QByteArray dae = declaration.arg(c.encoding).toUtf8() + c.prolog + kRootOpening.toUtf8() + c.before
            + images.toUtf8() + c.after + end.toUtf8();
        const QStringList whole = brimwell::helper::colladaImageFiles(dae);
        ASSERT_EQ(whole, c.named) << c.what;
        EXPECT_EQ(blockwiseDifference(dae, whole), "") << c.what;
    }
    // Half a surrogate pair, which the whole read keeps as it is and UTF-8
    // has no form for: from there, the model may name any file.
    const QString text = declaration.arg("UTF-16") + kRootOpening + images + "<image a" + QChar(0xDC01)
        + "b=\"1\"><init_from>n.tga</init_from></image>" + end;
    const QByteArray wide =
        QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    ASSERT_EQ(brimwell::helper::colladaImageFiles(wide), mn);
    EXPECT_EQ(blockwiseDifference(wide, mn, true), "");
}

TEST(LargeColladaMarkup, RandomCharacterChangesNeverMakeTheBlockwiseReadNameLess)
{
    // A short differential: characters and bytes changed at random in small
    // documents of several encodings, each read in small blocks.
    const QString documents[] = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<!DOCTYPE COLLADA SYSTEM \"c.dtd\">\n<COLLADA "
                       "version=\"1.4.1\"><!-- c --><?pi d?><extra a='x&amp;y' b=\"&#65;\">t&lt;<![CDATA[z]]></extra >"
                       "<library_images><image id=\"m\"><init_from>m.tga</init_from></image><image id=\"n\" name='q'>"
                       "<init_from>n&#x2e;tga</init_from></image></library_images></COLLADA>\n"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<?pi?><!DOCTYPE COLLADA>\n<COLLADA  a  =  \"1\"   "
                       "b='2'  ><library_images  ><image\n  id=\"m\"\tname = 'x' ><init_from >m.tga</init_from ></image >"
                       "<?q r?><image><init_from><ref>n.tga</ref></init_from></image></library_images></COLLADA >"),
    };
    QStringList pieces;
    for (char32_t c = 0; c < 0x80; ++c) {
        pieces.append(QString::fromUcs4(&c, 1));
    }
    for (const char32_t c : {0xA0u, 0xB7u, 0xD7u, 0xE9u, 0x300u, 0x1FFFu, 0x3000u, 0x30C6u, 0xFFFDu, 0xFFFFu, 0x20000u}) {
        pieces.append(QString::fromUcs4(&c, 1));
    }
    for (const char* markup : {"<", "&", "]]>", "-->", "<!--", "?>", "<!DOCTYPE x>", "&amp;", "&a;", "<?", "</", "/>"}) {
        pieces.append(QString::fromLatin1(markup));
    }
    const char* encodings[] = {"UTF-8", "UTF-16LE", "Shift_JIS", "GB18030"};
    std::mt19937 random(20240611);
    const auto below = [&random](qsizetype bound) { return qsizetype(random() % quint32(bound)); };
    for (int i = 0; i < 1500; ++i) {
        const char* encoding = encodings[below(std::size(encodings))];
        const bool wide = QByteArray(encoding) == "UTF-16LE";
        QString text = documents[below(std::size(documents))].arg(wide ? "UTF-16" : encoding);
        for (int change = 0, changes = 1 + int(below(3)); change < changes; ++change) {
            const qsizetype at = below(text.size());
            const QString& piece = pieces.at(below(pieces.size()));
            switch (below(3)) {
            case 0:
                text.insert(at, piece);
                break;
            case 1:
                text.replace(at, 1, piece);
                break;
            default:
                text.remove(at, 1);
            }
        }
        QStringEncoder encoder(encoding);
        QByteArray dae = (wide ? QByteArray("\xFF\xFE", 2) : QByteArray()) + encoder(text);
        if (encoder.hasError()) {
            continue;
        }
        if (below(6) == 0) {
            dae[below(dae.size())] = char(below(256));
        }
        const QStringList whole = brimwell::helper::colladaImageFiles(dae);
        for (int read = 0; read < 3; ++read) {
            const qint64 first = 1 + below(dae.size());
            const qint64 block = 1 + below(17);
            const QStringList names = blockwiseNames(dae, block, first);
            if (!namesNoLess(names, whole)) {
                ADD_FAILURE() << "in blocks of " << block << " after one of " << first << ": "
                              << names.join(", ").toStdString() << ", the whole read " << whole.join(", ").toStdString()
                              << "\n" << dae.toHex().constData();
                break;
            }
        }
    }
}

TEST(LargeColladaMarkup, WhereTheBlockwiseReadCannotKnowWhatTheWholeReadNamesItMayNameAnyFileNeverLess)
{
    // A document type inside the document with an outside subset lets the
    // whole read take an entity no declaration names and go on; the
    // blockwise read passes that document type over and cannot tell.
    const QString images = QStringLiteral("<library_images><image id=\"m\"><init_from>m.tga</init_from></image>");
    const QByteArray dae = (kRootOpening + images
                            + "<!DOCTYPE x SYSTEM 'x.dtd'>&nbsp;<image><init_from>n.tga</init_from></image>"
                              "</library_images></COLLADA>\n")
                               .toUtf8();
    ASSERT_EQ(brimwell::helper::colladaImageFiles(dae), (QStringList{"m.tga", "n.tga"}));
    for (const qint64 block : {1, 7, 64, 1 << 20}) {
        const QStringList names = blockwiseNames(dae, block);
        EXPECT_TRUE(names == kMayNameAnyFile || names == QStringList({"m.tga", "n.tga"}))
            << block << ": " << names.join(", ").toStdString();
    }
}

TEST(LargeColladaMarkup, AUtf16CharacterOfTwoHalvesIsReadWholeWhereABlockEndsBetweenThem)
{
    // The emoji's first half ends the first block of the read.
    const QString name = QStringLiteral("tex\U0001F600.png");
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") + kRootOpening + "<!--";
    const QString images = QStringLiteral("--><library_images><image id=\"m\"><init_from>tex");
    const qsizetype padding = (brimwell::helper::kColladaScanBlockBytes - 2) / 2 - head.size() - images.size() - 1;
    const QString text = head + QString(padding, 'p') + images + name.mid(3) + "</init_from></image></library_images></COLLADA>\n";
    QByteArray dae = QByteArray("\xFF\xFE", 2) + encoded(text, "UTF-16LE");
    ASSERT_EQ(dae.mid(brimwell::helper::kColladaScanBlockBytes - 2, 2), encoded(name.mid(3, 1), "UTF-16LE"));
    ASSERT_EQ(brimwell::helper::colladaImageFiles(dae), QStringList{name});
    EXPECT_EQ(blockwiseNames(dae, brimwell::helper::kColladaScanBlockBytes), QStringList{name});
}

TEST(LargeColladaMarkup, ALargeColladaCutShortNamesWhatItNamedBeforeItsEnd)
{
    // An interrupted download: valid up to its end tag, then cut short.
    const QString folder = testTempFolder() + "/LargeCutShort";
    QDir().mkpath(folder);
    writeFile(folder + "/m.tga", "picture");
    const QString model = folder + "/m.dae";
    const QByteArray head = (kDeclaredHead.arg("utf-8") + kRootOpening).toUtf8() + kImages.toUtf8().replace("</COLLADA>\n", "");
    writeModel(model, head + "<extra><technique profile=\"notes\">", repeated("scan notes "), kLargeModelBytes,
               "</technique></extra></COLLADA>\n");
    QFile file(model);
    ASSERT_TRUE(file.resize(file.size() - 200));
    EXPECT_EQ(readRecord(model).named, QStringList{"m.tga"});
}
