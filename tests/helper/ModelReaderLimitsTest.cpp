// Our own model readers are bounded by the file, shown on the real program:
// a deep chain of nested 3MF objects neither overflows the stack of a
// preview nor of a scan's thumbnail, and binary G-code that unpacks without
// bound or carries a wrong checksum is refused quickly with a reason.

#include "HelperFixtures.h"
#include "HelperProcess.h"

#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace brimwell::test;

namespace {

QString limitsCacheRoot()
{
    return testTempFolder() + "/Cache/PreviewScenes";
}

HelperRun limitedPreviewScene(const QString& path)
{
    return runHelper(QStringList{"preview", "scene", "--path", path, "--cache-root", limitsCacheRoot(), "--step-quality", "High",
                                 "--model-color", "Blue", "--up-axis", "Z"});
}

QByteArray threeMfModel(const QByteArray& resources, const QByteArray& build)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><model unit=\"millimeter\" "
           "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>"
        + resources + "</resources><build>" + build + "</build></model>";
}

// A triangle in object 1, then `levels` objects each holding the one before.
QByteArray nestedChain(int levels)
{
    QByteArray resources = "<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"10\" y=\"0\" z=\"0\"/>"
                           "<vertex x=\"0\" y=\"10\" z=\"0\"/></vertices><triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\"/>"
                           "</triangles></mesh></object>";
    for (int level = 2; level <= levels + 1; ++level) {
        resources += "<object id=\"" + QByteArray::number(level) + "\"><components><component objectid=\"" + QByteArray::number(level - 1)
            + "\"/></components></object>";
    }
    return zipArchive({{"3D/3dmodel.model", threeMfModel(resources, "<item objectid=\"" + QByteArray::number(levels + 1) + "\"/>")}});
}

QByteArray u16(quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 2);
}

QByteArray u32(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A G-code block, deflated or not, with its CRC32 when `checksum` is set.
QByteArray gcodeBlock(const QByteArray& text, bool deflate, bool checksum)
{
    QByteArray stored = text;
    if (deflate) {
        uLongf size = compressBound(uLong(text.size()));
        stored = QByteArray(qsizetype(size), '\0');
        compress2(reinterpret_cast<Bytef*>(stored.data()), &size, reinterpret_cast<const Bytef*>(text.constData()), uLong(text.size()), 9);
        stored.resize(qsizetype(size));
    }
    QByteArray block = u16(1) + u16(deflate ? 1 : 0) + u32(quint32(text.size()));
    if (deflate) {
        block += u32(quint32(stored.size()));
    }
    block += u16(0) + stored;
    if (checksum) {
        block += u32(quint32(crc32(0, reinterpret_cast<const Bytef*>(block.constData()), uInt(block.size()))));
    }
    return block;
}

QByteArray binaryGcodeHeader(bool checksums)
{
    return QByteArray("GCDE") + u32(1) + u16(checksums ? 1 : 0);
}

QByteArray twoLayers()
{
    return "G90\nM83\nG1 Z0.2\nG1 X0 Y0\nG1 X10 Y0 E1\nG1 X10 Y10 E1\nG1 Z0.4\nG1 X0 Y10 E1\n";
}

} // namespace

TEST(ModelReaderLimits, ADeepChainOfNestedObjectsIsRefusedNotACrash)
{
    const QString root = testTempFolder() + "/Library";
    const QString path = root + "/chain.3mf";
    writeFile(path, nestedChain(100000));

    const HelperRun preview = limitedPreviewScene(path);
    ASSERT_TRUE(preview.answerIsOneObject) << "exit " << preview.exitCode << ": " << preview.standardError.toStdString();
    EXPECT_FALSE(preview.answer.value("ok").toBool(true));
    EXPECT_TRUE(preview.answer.value("error").toString().contains("nest more than 64")) << preview.answer.value("error").toString().toStdString();

    // A scan draws its thumbnail with the same reader; the file is indexed without a picture.
    const HelperRun scan = runHelper(QStringList{"library", "scan", "--library-root", root});
    ASSERT_TRUE(scan.answerIsOneObject) << "exit " << scan.exitCode << ": " << scan.standardError.toStdString();
    EXPECT_TRUE(scan.answer.value("ok").toBool());
    EXPECT_EQ(scan.answer.value("indexedCount").toInteger(), 1);

    // Nesting as deep as real assemblies go is drawn.
    writeFile(path, nestedChain(60));
    const HelperRun shallow = limitedPreviewScene(path);
    EXPECT_TRUE(shallow.answer.value("ok").toBool()) << shallow.standardOutput.toStdString();
}

TEST(ModelReaderLimits, BinaryGcodeIsRefusedWhenItUnpacksWithoutBoundOrItsChecksumIsWrong)
{
    // 160 blocks of 60 MB of spaces each: 9.6 GB from about 10 MB.
    const QByteArray bomb = gcodeBlock(QByteArray(60 << 20, ' '), true, false);
    QByteArray bombFile = binaryGcodeHeader(false) + gcodeBlock(twoLayers(), false, false);
    for (int i = 0; i < 160; ++i) {
        bombFile += bomb;
    }
    // A checked file whose second block lost one bit of its data.
    QByteArray damaged = binaryGcodeHeader(true) + gcodeBlock(twoLayers(), true, true);
    const qsizetype second = damaged.size();
    damaged += gcodeBlock(twoLayers(), false, true);
    damaged[second + 8 + 2 + 5] = char(damaged[second + 8 + 2 + 5] ^ 0x04);

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    const QList<Case> cases = {
        {"bomb", bombFile, "decompression bomb"},
        {"damaged", damaged, "checksum does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testTempFolder() + "/" + c.name + ".bgcode";
        writeFile(path, c.bytes);
        QElapsedTimer timer;
        timer.start();
        const HelperRun run = limitedPreviewScene(path);
        // Seconds even on a busy machine; unbounded, the bomb takes minutes.
        EXPECT_LT(timer.elapsed(), 60000);
        EXPECT_FALSE(run.answer.value("ok").toBool(true));
        EXPECT_TRUE(run.answer.value("error").toString().contains(c.error)) << run.answer.value("error").toString().toStdString();
    }

    // The same blocks with right checksums read as before.
    const QString good = testTempFolder() + "/good.bgcode";
    writeFile(good, binaryGcodeHeader(true) + gcodeBlock(twoLayers(), true, true) + gcodeBlock(twoLayers(), false, true));
    const HelperRun run = limitedPreviewScene(good);
    EXPECT_TRUE(run.answer.value("ok").toBool()) << run.standardOutput.toStdString();
}
