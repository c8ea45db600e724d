// Hostile input for the STL reader and the mesh code: nothing may crash, read
// past the data, or convert a non-finite value to an integer. This runs in a
// target built with AddressSanitizer and UndefinedBehaviorSanitizer.

#include "StlTestFiles.h"
#include "common/mesh/MeshBodies.h"
#include "common/mesh/MeshBounds.h"
#include "common/mesh/StlReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>

namespace brimwell {
namespace {

using test::StlTriangle;

// Everything the previewer and the helper do with a file's bytes.
void readAndBuild(const std::vector<char>& bytes)
{
    const QByteArrayView data(bytes.data(), qsizetype(bytes.size()));
    // The binary and text readers are also called directly, so each sees every input even where
    // readSTL would settle on the other one.
    for (auto read : {&readBinarySTL, &readAsciiSTL, &readSTL}) {
        try {
            TriangleMesh mesh = read(data);
            // ASSERT returns from this function only, which works because it returns void; the
            // calling test goes on with its next input.
            ASSERT_EQ(mesh.positions.size(), mesh.normals.size());
            ASSERT_EQ(mesh.positions.size() % 3, 0u);
            convertToSceneAxes(mesh);
            const MeshBounds bounds(mesh.positions);
            EXPECT_FALSE(bounds.dimensionsText().isEmpty());
            const auto bodies = findMeshBodies(mesh.positions);
            EXPECT_LE(bodies.size(), maxMeshBodies);
        } catch (const MeshPreviewError&) {
            // A clean refusal is fine.
        }
    }
}

void readAndBuild(const QByteArray& bytes)
{
    // The copy has no terminator after its last byte, so a read of one byte too many leaves the
    // allocation and is reported.
    readAndBuild(test::exactCopy(bytes));
}

// The second triangle has a zero normal, so the path that computes it from the corners is
// exercised as well.
const std::vector<StlTriangle> sample {
    {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
    {{0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 5, 6}},
};

TEST(StlRobustness, EmptyTinyAndHeaderOnlyData)
{
    readAndBuild(QByteArray());
    for (int byte = 0; byte < 256; ++byte) {
        readAndBuild(QByteArray(1, char(byte)));
    }
    // 83 bytes is one short of header and count; with 84 the count is readable and is 0 for the
    // zero bytes or the largest possible value for \xff.
    readAndBuild(QByteArray(83, '\xff'));
    readAndBuild(QByteArray(84, '\0'));
    readAndBuild(QByteArray(84, '\xff'));
}

TEST(StlRobustness, EveryTruncationOfAValidFile)
{
    for (const QByteArray& file : {test::binarySTL(sample), test::asciiSTL(sample)}) {
        // The upper limit is inclusive, so the untouched file is read as well.
        for (qsizetype length = 0; length <= file.size(); ++length) {
            readAndBuild(file.left(length));
        }
    }
}

TEST(StlRobustness, DeclaredCountsLargerThanTheData)
{
    // The file holds three records, so 4 is the smallest count that is too large. In 32 bits,
    // 85899346 x 50 wraps to 4 and 85899347 x 50 to 54, both of which would seem to fit into the
    // 234 bytes. 0x7FFFFFFF and 0x80000000 lie on either side of the signed 32-bit limit.
    for (const std::uint32_t count : {4u, 1000u, 0x7FFFFFFFu, 0x80000000u, 85899346u, 85899347u, 0xFFFFFFFFu}) {
        const QByteArray file = test::binarySTL(sample, count);
        const auto bytes = test::exactCopy(file);
        // The refusal is demanded here because readAndBuild accepts a successful read just as
        // well.
        EXPECT_THROW(readBinarySTL(QByteArrayView(bytes.data(), qsizetype(bytes.size()))), MeshPreviewError)
            << count;
        readAndBuild(bytes);
    }
}

TEST(StlRobustness, NonFiniteAndExtremeValues)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX, FLT_MIN / 4, 9.3e15f, -9.3e15f, 0.0005f};
    std::vector<StlTriangle> triangles;
    // All 81 ordered pairs are used, two triangles each. The second has a zero normal, so its
    // normal is computed from the extreme corners; with a and b both infinite, the edge
    // differences are already NaN.
    for (const float a : values) {
        for (const float b : values) {
            triangles.push_back({{a, b, a}, {a, 0, b}, {b, a, 0}, {0, b, a}});
            triangles.push_back({{0, 0, 0}, {a, a, a}, {b, b, b}, {a, b, 1}});
        }
    }
    readAndBuild(test::binarySTL(triangles));

    // Only non-finite positions: the bounds stay finite-free but must not trap.
    const float inf = std::numeric_limits<float>::infinity();
    readAndBuild(test::binarySTL({{{inf, inf, inf}, {inf, -inf, inf}, {-inf, inf, -inf}, {inf, inf, inf}},
        {{0, 0, 0}, {inf, inf, inf}, {inf, inf, inf}, {inf, inf, inf}}}));

    // 5000 nines are far beyond the range of a double, while the same digits after "0." round to
    // 1. They also exceed any small fixed buffer for a number. 3.4028236e38 fits a double but lies
    // just above the largest float.
    const QByteArray longDigits(5000, '9');
    readAndBuild("facet normal nan inf -inf\nvertex 1e999 -1e999 1e-999\nvertex " + longDigits + " -" + longDigits
        + " 0." + longDigits + "\nvertex 0x1p99999 -0x1p-99999 nan(123)\n"
        + "vertex 3.4028236e38 -3.4028236e38 1.7976931348623157e308\nvertex 9223372036854775.9 -9.3e15 1e16\n"
        + "vertex infinity -infinity -nan\n");

    // No key may come back for these values, whether they stand in the first coordinate or in the
    // other two.
    for (const double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 9.2233720368547758e15}) {
        EXPECT_FALSE(vertexWeldKey(v, 0, 0)) << v;
        EXPECT_FALSE(vertexWeldKey(0, v, v)) << v;
    }
}

TEST(StlRobustness, BrokenLineBreaksAndTokensAtTheEnd)
{
    // The \xc2, \xe2 and \xe2\x80 tails are the beginnings of multi-byte line breaks, so a scanner
    // that looks for the next byte without checking the end reads past the data. The NUL is built
    // by count because a "\0" literal would give an empty array.
    for (const QByteArray& tail : {QByteArray("\xc2"), QByteArray("\xe2"), QByteArray("\xe2\x80"), QByteArray("\t"),
             QByteArray(" "), QByteArray("\r"), QByteArray("+"), QByteArray("0x"), QByteArray("-"),
             QByteArray("1e"), QByteArray("\xf0\x9f"), QByteArray(1, '\0')}) {
        readAndBuild("vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 " + tail);
        readAndBuild("facet normal 0 0" + tail);
        readAndBuild(tail);
    }
}

TEST(StlRobustness, RandomMutationsOfValidFiles)
{
    std::mt19937 random(20261214);
    // The bases take turns by round. The third has a solid name that is not UTF-8 and uses
    // multi-byte line breaks, so edits can split those sequences.
    const QByteArray bases[] = {test::binarySTL(sample), test::asciiSTL(sample),
        test::asciiSTL(sample, "\xe4\xf6\xfc") + "\xe2\x80\xa8vertex 1 2 3\xc2\x85"};
    // A brace list has no terminating NUL, so sizeof below is exactly the number of entries.
    const char interesting[] = {'\0', '\t', '\n', '\r', '\v', ' ', '-', '+', '.', 'e', 'x', 'n', '\xc2', '\x85',
        '\xe2', '\x80', '\xa8', '\xff', '\x7f'};
    for (int round = 0; round < 20000; ++round) {
        QByteArray file = bases[round % 3];
        const int edits = 1 + int(random() % 8);
        // An edit can empty the file, and the remainder by its size below would then divide by
        // zero.
        for (int e = 0; e < edits && !file.isEmpty(); ++e) {
            const auto at = qsizetype(random() % std::uint32_t(file.size()));
            switch (random() % 5) {
            case 0:
                file[at] = char(random());
                break;
            case 1:
                file[at] = interesting[random() % sizeof interesting];
                break;
            case 2:
                file.insert(at, interesting[random() % sizeof interesting]);
                break;
            case 3:
                file.truncate(at);
                break;
            default:
                // The range may run past the end; QByteArray then removes only what is there.
                file.remove(at, qsizetype(random() % 16));
                break;
            }
        }
        // Binary files with a mutated count must still be refused or read in full.
        if (round % 3 == 0 && file.size() >= 84 && random() % 4 == 0) {
            // The count lies at offset 80, so 84 bytes must be present before it is overwritten.
            const std::uint32_t count = random();
            std::memcpy(file.data() + 80, &count, 4);
        }
        readAndBuild(file);
    }
}

TEST(StlRobustness, MappedFilesEndingOnAPageBoundary)
{
    // Files of whole pages whose last line runs up to the very end of the map.
    const QString folder = test::testTempFolder();
    // A file that fills its last page leaves no zero-filled rest behind it in a map, so a read
    // past the end is not hidden by padding.
    for (const qsizetype size : {4096, 8192, 65536}) {
        for (const QByteArray& ending : {QByteArray("vertex 0 1 2"), QByteArray("vertex 0 1 \xe2"),
                 QByteArray("vertex 0 1 \xc2"), QByteArray("facet normal 0 0 1")}) {
            QByteArray text;
            // 13 is the length of the added line with its line break. For 4096 bytes and a 12-byte
            // ending, 314 lines take 4082 bytes, and two spaces fill the gap before the ending.
            while (text.size() + 13 + ending.size() <= size) {
                text += "vertex 1 2 3\n";
            }
            text += QByteArray(size - text.size() - ending.size(), ' ') + ending;
            ASSERT_EQ(text.size(), size);
            const QString path = folder + QStringLiteral("/page.stl");
            test::writeFile(path, text);
            try {
                // The endings with a lone \xe2 or \xc2 must be read too, not refused, although
                // they are not valid UTF-8.
                EXPECT_GT(readSTLFile(path).triangleCount(), 0u);
            } catch (const MeshPreviewError& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

} // namespace
} // namespace brimwell
