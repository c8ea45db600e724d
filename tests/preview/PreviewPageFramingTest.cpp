// The web preview page's camera rule, run by Node on the page's own script
// (the page itself cannot be drawn where there is no WebGL).

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace brimwell {
namespace {

TEST(PreviewPageFraming, FramesTheModelByItsOwnSizeWhateverItsUnits)
{
    // The build installs the page's packages here; a copy of the script there
    // finds them.
    const QString packages = QStringLiteral(BRIMWELL_BINARY_DIR "/resources/preview-page/npm");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty() || !QDir(packages + QStringLiteral("/node_modules/three")).exists()) {
        GTEST_SKIP() << "Node or the page's packages are missing";
    }
    const QString script = packages + QStringLiteral("/framing-test-viewer.mjs");
    QFile::remove(script);
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRIMWELL_SOURCE_DIR "/resources/preview-page/src/viewer.js"), script));

    const struct {
        double side; // of a cube
        double radius;
    } cases[] = {
        {0.05, 0.05 * std::sqrt(3.0) / 2}, // a 5 cm part in metres
        {20, 20 * std::sqrt(3.0) / 2},
        {5000, 5000 * std::sqrt(3.0) / 2},
        {0, 1}, // no extent
    };
    QJsonArray sides;
    for (const auto& c : cases) {
        sides.append(c.side);
    }
    const QString program = QStringLiteral(
        "import { framingRadius } from '%1';\n"
        "const sides = %2;\n"
        "console.log(JSON.stringify(sides.map((s) => framingRadius([1, 2, 3], [1 + s, 2 + s, 3 + s]))));\n")
                                .arg(QUrl::fromLocalFile(script).toString(),
                                    QString::fromUtf8(QJsonDocument(sides).toJson(QJsonDocument::Compact)));
    QProcess process;
    process.start(node, {QStringLiteral("--input-type=module"), QStringLiteral("-e"), program});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardOutput();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray radii = QJsonDocument::fromJson(output).array();
    ASSERT_EQ(radii.size(), qsizetype(std::size(cases))) << output.toStdString();
    for (qsizetype i = 0; i < radii.size(); ++i) {
        EXPECT_NEAR(radii[i].toDouble(), cases[i].radius, cases[i].radius * 1e-9) << cases[i].side;
    }
    QFile::remove(script);
}

} // namespace
} // namespace brimwell
