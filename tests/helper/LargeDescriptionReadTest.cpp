// A description too large to be read whole is read block by block for the
// files it names: in time linear in its size whatever its strings hold, and
// finding each file the whole read of the same text finds, however its name
// is spelled.

#include "modelpreview/GltfReferenceScan.h"
#include "modelpreview/ModelNamedFiles.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

struct WholeReadFinds {
    QStringList files;
    QStringList climbing;
};

WholeReadFinds wholeReadOfUris(const QStringList& uris)
{
    QJsonArray buffers;
    for (const QString& uri : uris) {
        buffers.append(QJsonObject{{"byteLength", 36}, {"uri", uri}});
    }
    WholeReadFinds finds;
    finds.files = brimwell::helper::gltfNamedFiles(QJsonDocument(QJsonObject{{"buffers", buffers}}).toJson(), &finds.climbing);
    return finds;
}

// Writes `head`, then `unit` repeated to at least `bytes` bytes, then
// `tail`, a few megabytes at a time.
void writeRepeatedText(const QString& path, const QByteArray& head, const QByteArray& unit, qint64 bytes, const QByteArray& tail)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(head);
    const QByteArray block = unit.repeated(std::max<qsizetype>(1, (4 << 20) / unit.size()));
    for (qint64 written = 0; written < bytes; written += block.size()) {
        file.write(block);
    }
    file.write(tail);
}

constexpr qint64 kLargerThanAWholeRead = 66LL << 20;

double secondsToName(const QString& path, QStringList& named)
{
    QElapsedTimer timer;
    timer.start();
    named = brimwell::helper::namedFilesOnDisk(path, "GLTF");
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
    for (const QByteArray& uri : cases) {
        // Read as it is, and with a block of the read ending inside it.
        for (const qsizetype padding : {qsizetype(0), qsizetype(1 << 20) - 40, qsizetype(1 << 20) - 39}) {
            QByteArray json = R"({"extras":")" + QByteArray(padding, 'A') + R"(","buffers":[{"byteLength":36,"uri":")" + uri
                + R"("}]})";
            const QString what = QString::fromUtf8(uri.left(60)) + " after " + QString::number(padding);
            WholeReadFinds whole;
            whole.files = brimwell::helper::gltfNamedFiles(json, &whole.climbing);

            QBuffer device(&json);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            QStringList found;
            EXPECT_TRUE(brimwell::helper::scanGltfReferences(device, json.size(),
                                                             [&found](brimwell::helper::GltfNamingCollection, const QString& text) {
                                                                 found.append(text);
                                                                 return true;
                                                             }))
                << what.toStdString();
            const WholeReadFinds blockwise = wholeReadOfUris(found);
            EXPECT_EQ(blockwise.files, whole.files) << what.toStdString();
            EXPECT_EQ(blockwise.climbing, whole.climbing) << what.toStdString();
            // What is held of a name is about as long as the name it reads.
            for (const QString& text : found) {
                EXPECT_LE(text.size(), 200) << what.toStdString();
            }
        }
    }
}

TEST(LargeDescriptionRead, ALargeGltfNamesItsBufferHoweverTheUriIsSpelled)
{
    const QString folder = testTempFolder() + "/LargeSpelled";
    writeFile(folder + "/m.bin", QByteArray(36, '\0'));
    const QByteArray uri = QByteArray(R"(\u002e\u002f)").repeated(350) + "m.bin";
    writeRepeatedText(folder + "/m.gltf", R"({"extras":{"notes":")", "scan ", kLargerThanAWholeRead,
                      R"("},"buffers":[{"byteLength":36,"uri":")" + uri + R"("}]})");
    const QByteArray small = R"({"extras":{"notes":"scan"},"buffers":[{"byteLength":36,"uri":")" + uri + R"("}]})";
    ASSERT_EQ(brimwell::helper::gltfNamedFiles(small), QStringList{"m.bin"});
    EXPECT_EQ(brimwell::helper::namedFilesOnDisk(folder + "/m.gltf", "GLTF"), QStringList{"m.bin"});
}

TEST(LargeDescriptionRead, ALargeGltfIsReadInTimeLinearInItsSizeWhateverItsStringsHold)
{
    const QString folder = testTempFolder() + "/LargeEscaped";
    writeFile(folder + "/m.bin", QByteArray(36, '\0'));
    const QByteArray tail = R"("},"buffers":[{"byteLength":36,"uri":"m.bin"}]})";
    QStringList named;

    // One string of escaped backslashes.
    writeRepeatedText(folder + "/backslashes.gltf", R"({"extras":{"notes":")", R"(\\)", kLargerThanAWholeRead, tail);
    EXPECT_LT(secondsToName(folder + "/backslashes.gltf", named), 30.0);
    EXPECT_EQ(named, QStringList{"m.bin"});
    QFile::remove(folder + "/backslashes.gltf");

    // Inline base64, its "/" written "\/" by its writer or not: the same time.
    QByteArray base64;
    for (int i = 0; i < 3 * 4096; ++i) {
        base64.append(char((i * 7919 + i / 13) & 0xFF));
    }
    base64 = base64.toBase64();
    ASSERT_GT(base64.count('/'), 100);
    const QByteArray head = R"({"extras":{"data":"data:application/octet-stream;base64,)";
    writeRepeatedText(folder + "/plain.gltf", head, base64, kLargerThanAWholeRead, tail);
    const double plain = secondsToName(folder + "/plain.gltf", named);
    EXPECT_EQ(named, QStringList{"m.bin"});
    QFile::remove(folder + "/plain.gltf");
    writeRepeatedText(folder + "/escaped.gltf", head, QByteArray(base64).replace("/", R"(\/)"), kLargerThanAWholeRead, tail);
    const double escaped = secondsToName(folder + "/escaped.gltf", named);
    EXPECT_EQ(named, QStringList{"m.bin"});
    EXPECT_LT(escaped, 10 * plain + 1.0) << "plain " << plain << " s";
    QFile::remove(folder + "/escaped.gltf");
}
