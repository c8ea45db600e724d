// Big and tall meshes where the helper shows them: thumbnails of binary STL
// files of any size drawn in bounded memory, every thumbnail framed so that
// the crops of the places showing it keep the whole model, and the web page
// refusing a mesh it cannot carry.

#include "HelperProcess.h"

#include "render/MeshRasterizer.h"
#include "render/ThumbnailPainter.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// A binary STL of about `count` triangles: a wavy sheet `width` across
// standing `height` tall (x from 0 to width, z from 0 to height), written in
// pieces.
void writeBinaryStl(const QString& path, std::uint32_t count, float width, float height)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::uint32_t side = std::max<std::uint32_t>(1, std::uint32_t(std::sqrt(count / 2.0)));
    const std::uint32_t triangles = side * side * 2;
    QByteArray header(80, ' ');
    header.append(reinterpret_cast<const char*>(&triangles), 4);
    file.write(header);
    const auto corner = [&](std::uint32_t i, std::uint32_t j, float* out) {
        const float u = float(i) / float(side), v = float(j) / float(side);
        out[0] = width * u;
        out[1] = width * 0.1f * std::sin(u * 12.0f) * std::cos(v * 9.0f);
        out[2] = height * v;
    };
    QByteArray records;
    records.reserve(50 * 65536);
    for (std::uint32_t j = 0; j < side; ++j) {
        for (std::uint32_t i = 0; i < side; ++i) {
            float a[3], b[3], c[3], d[3];
            corner(i, j, a);
            corner(i + 1, j, b);
            corner(i + 1, j + 1, c);
            corner(i, j + 1, d);
            for (const auto& triangle : {std::array<const float*, 3>{a, b, c}, std::array<const float*, 3>{a, c, d}}) {
                const float normal[3] = {0, 0, 0};
                records.append(reinterpret_cast<const char*>(normal), 12);
                for (const float* p : triangle) {
                    records.append(reinterpret_cast<const char*>(p), 12);
                }
                records.append(2, '\0');
            }
        }
        if (records.size() >= 50 * 65536) {
            file.write(records);
            records.clear();
        }
    }
    file.write(records);
}

// The rows of a picture that hold any of the model.
std::pair<int, int> coveredRows(const QImage& image)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

helper::Mesh box(float x, float y, float z)
{
    helper::Mesh mesh;
    for (int i = 0; i < 8; ++i) {
        mesh.positions.insert(mesh.positions.end(), {i & 1 ? x : 0.f, i & 2 ? y : 0.f, i & 4 ? z : 0.f});
    }
    mesh.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return mesh;
}

} // namespace

TEST(ThumbnailFraming, TallAndRoundModelsStayInsideTheBandEverySlotKeeps)
{
    // The widest slot that crops the square thumbnail to fill keeps its
    // middle 64/106 of the height; a 4:3 slot keeps the middle three quarters.
    constexpr int size = 256;
    const double kept = size * 64.0 / 106.0;
    const double top = (size - kept) / 2.0, bottom = (size + kept) / 2.0;
    const struct {
        const char* what;
        QImage picture;
    } cases[] = {
        {"a wall bracket", helper::rasterizeMesh(box(10, 10, 200), size)},
        {"a cube", helper::rasterizeMesh(box(20, 20, 20), size)},
        {"a flat plate", helper::rasterizeMesh(box(200, 200, 2), size)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.picture.isNull());
        EXPECT_EQ(c.picture.size(), QSize(size, size));
        const auto [first, last] = coveredRows(c.picture);
        EXPECT_GE(first, top);
        EXPECT_LE(last + 1, bottom);
        // Still a picture of the model, not a speck.
        EXPECT_GE(last - first, kept * 0.5);
    }

    // The same for a tall STL drawn the streamed way.
    const QString path = testTempFolder() + "/tall.stl";
    writeBinaryStl(path, 1000, 10, 300);
    QImage streamed;
    ASSERT_TRUE(streamed.loadFromData(helper::paintThumbnailPng(path, "STL", size, testTempFolder())));
    const auto [first, last] = coveredRows(streamed);
    EXPECT_GE(first, top);
    EXPECT_LE(last + 1, bottom);
    EXPECT_GE(last - first, kept * 0.5);
}

TEST(LargeMeshThumbnails, BinaryStlIsDrawnAsTheMeshWouldBeWithoutHoldingIt)
{
    const QString path = testTempFolder() + "/fan.stl";
    writeBinaryStl(path, 20000, 50, 30);
    QImage streamed;
    ASSERT_TRUE(streamed.loadFromData(helper::paintThumbnailPng(path, "STL", 128, testTempFolder())));

    // The same triangles held whole give the same picture.
    helper::Mesh mesh;
    const QByteArray bytes = readFile(path);
    const std::uint32_t triangles = std::uint32_t((bytes.size() - 84) / 50);
    for (std::uint32_t t = 0; t < triangles; ++t) {
        float values[9];
        std::memcpy(values, bytes.constData() + 84 + 50 * t + 12, sizeof(values));
        mesh.positions.insert(mesh.positions.end(), values, values + 9);
        mesh.indices.insert(mesh.indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    const QImage held = helper::rasterizeMesh(mesh, 128).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(streamed.convertToFormat(QImage::Format_ARGB32), held);

    // A file several times larger than the memory left to the drawing still
    // gets its picture (in a child process with its address space limited).
    const QString large = testTempFolder() + "/large.stl";
    writeBinaryStl(large, 3'000'000, 80, 40); // 150 MB
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (statm.open(QIODevice::ReadOnly)) {
            pages = statm.readAll().split(' ').value(0).toLong();
        }
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (96ULL << 20);
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
        const QByteArray png = helper::paintThumbnailPng(large, "STL", 256, testTempFolder());
        ::_exit(png.isEmpty() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PreviewHtmlCommand, AMeshTooLargeForThePageIsRefusedWithTheReason)
{
    const QString path = testTempFolder() + "/large.stl";
    writeBinaryStl(path, 1'620'000, 80, 40);
    const HelperRun run = runHelper({"preview", "html", "--path", path, "--title", "large"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.answer.value("error").toString().startsWith("This model is too large for the web preview: it has 1,620,000 triangles"))
        << run.standardOutput.toStdString();
}
