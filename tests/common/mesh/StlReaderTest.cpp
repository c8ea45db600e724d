/*
 * Checks the STL reader from separate binary and text parsing up to whole files, then the geometry
 * helpers that work on meshes. Inputs are built by the test helpers or written as literals,
 * parsed, and compared by triangle count or corner by corner. Refusals go through errorOf, which
 * turns the thrown exception into a kind that can be compared. The text parser is held both to
 * fixed tables and to the C library's strtod on random tokens.
 */
#include "StlTestFiles.h"
#include "common/mesh/StlReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <locale.h>
#include <random>
#include <stdlib.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace brimwell {
namespace {

using test::StlTriangle;

const StlTriangle unitTriangle {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Runs the callable and returns the kind of the MeshPreviewError it throws; other exception types
// pass through to the test framework. When nothing is thrown it records a failure itself, and the
// returned unsupportedFormat is a kind that no caller here expects.
MeshPreviewError::Kind errorOf(auto&& read)
{
    try {
        read();
    } catch (const MeshPreviewError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no MeshPreviewError thrown";
    return MeshPreviewError::Kind::unsupportedFormat;
}

void expectNear(const Vec3f& actual, const Vec3f& expected, const std::string& where)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6) << where;
    EXPECT_NEAR(actual.y, expected.y, 1e-6) << where;
    EXPECT_NEAR(actual.z, expected.z, 1e-6) << where;
}

TEST(StlErrorTexts, AreTheUserFacingTexts)
{
    EXPECT_EQ(MeshPreviewError(MeshPreviewError::Kind::unsupportedFormat).description(),
        QStringLiteral("This file type is not supported by the native previewer yet."));
    EXPECT_EQ(MeshPreviewError(MeshPreviewError::Kind::noTriangles).description(),
        QStringLiteral("No STL triangles were found."));
    EXPECT_STREQ(MeshPreviewError(MeshPreviewError::Kind::invalidSTL).what(), "The STL file could not be read.");
}

// ---- binary -------------------------------------------------------------------

TEST(BinaryStl, LengthAndCountDecideWhetherDataIsBinary)
{
    // One record makes 84 + 50 = 134 bytes, the base for the cut and extended inputs below.
    const QByteArray one = test::binarySTL({unitTriangle});
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<std::size_t> triangles; // nullopt: not binary
    };
    // Data is binary when it has at least 84 bytes, a count above 0 and room for that many 50-byte
    // records; bytes beyond them are ignored. The wrapping count is chosen so that 85899346 x 50 =
    // 4294967300, which is 4 in 32 bits: a size check in 32-bit arithmetic would accept it, so the
    // product needs a wider type.
    const Case cases[] = {
        {"83 bytes", QByteArray(83, 'x'), std::nullopt},
        {"count 0", test::binarySTL({}), std::nullopt},
        {"one byte short of its record", one.left(one.size() - 1), std::nullopt},
        {"exact length", one, 1},
        {"bytes after the last record", one + QByteArray(37, '\x7f'), 1},
        {"header that says solid", test::binarySTL({unitTriangle, unitTriangle}, {}, "solid cube"), 2},
        {"declares fewer records than it holds", test::binarySTL({unitTriangle, unitTriangle, unitTriangle}, 2), 2},
        {"declares more records than it holds", test::binarySTL({unitTriangle}, 2), std::nullopt},
        {"count whose byte size wraps 32 bits", test::binarySTL({unitTriangle}, 85899346u), std::nullopt},
        {"largest count", test::binarySTL({unitTriangle}, 0xFFFFFFFFu), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.triangles) {
            const TriangleMesh mesh = readBinarySTL(c.data);
            EXPECT_EQ(mesh.triangleCount(), *c.triangles) << c.name;
            EXPECT_EQ(mesh.normals.size(), mesh.positions.size()) << c.name;
        } else {
            EXPECT_EQ(errorOf([&] { readBinarySTL(c.data); }), MeshPreviewError::Kind::invalidSTL) << c.name;
        }
    }
}

TEST(BinaryStl, KeepsCornersInFileOrderAndOneNormalPerTriangle)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each triangle takes a different path to its normal. In the second, the edges (0,1,0) and
    // (1,0,0) have the cross product (0,0,-1). In the fourth, the stored length 1e-30 is divided
    // by the floor 0.0001, which gives 1e-26 instead of a unit vector or the normal computed from
    // the corners.
    const std::vector<StlTriangle> triangles {
        {{0, 0, 3}, {1.5f, -2.25f, 3}, {4, 5, 6}, {7, 8, 9.125f}}, // stored normal of length 3
        {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, // zero normal: from the corners (clockwise seen from +Z)
        {{nan, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, // not a number: from the corners
        {{1e-30f, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, // tiny but positive: scaled by the 0.0001 floor
    };
    const TriangleMesh mesh = readBinarySTL(test::binarySTL(triangles));
    ASSERT_EQ(mesh.triangleCount(), 4u);
    // Positions are compared exactly, not with a tolerance, because these values are exact in a
    // float and must come through unchanged.
    EXPECT_EQ(mesh.positions[0], (Vec3f {1.5f, -2.25f, 3}));
    EXPECT_EQ(mesh.positions[1], (Vec3f {4, 5, 6}));
    EXPECT_EQ(mesh.positions[2], (Vec3f {7, 8, 9.125f}));
    const Vec3f expectedNormals[] = {{0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {1e-26f, 0, 0}};
    for (std::size_t t = 0; t < 4; ++t) {
        // The normal is stored once per corner, so all three entries of triangle t must hold the
        // same vector.
        for (std::size_t corner = 0; corner < 3; ++corner) {
            expectNear(mesh.normals[t * 3 + corner], expectedNormals[t], "triangle " + std::to_string(t));
        }
    }
}

// ---- ASCII ----------------------------------------------------------------------

struct AsciiCase {
    const char* name;
    QByteArray text;
    // Corners in the order they are read, three per triangle; corners that never complete a
    // triangle must not appear here.
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals; // one per triangle
};

std::vector<Vec3f> twice(const std::vector<Vec3f>& v)
{
    // The second half is inserted from v, not from out, because a vector must not be given a range
    // of its own elements to insert.
    std::vector<Vec3f> out = v;
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

// Has no facet line, so each case puts its own in front. The right-hand normal of these corners is
// (0, 0, 1), which is what the cases without a usable facet normal expect.
const QByteArray loop = "outer loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";

TEST(AsciiStl, ReadsTheCasesFoundInTheWild)
{
    const std::vector<Vec3f> unit {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // In the case grouped by count, (9,9,9) is the fourth corner of the first facet and so starts
    // the second triangle. That triangle is completed by (1,1,0) and (1,0,1) and takes the later
    // facet's normal, while (7,7,7) is left over and dropped. Among the number forms, -0x.8p1 is
    // -(0.5 x 2) = -1 and 00012 is decimal 12, not octal. Of the tokens not taken whole, only
    // 0x1.8 = 1.5 is a number; the others count as 0. String literals are split after \xe4 because
    // a hex escape would also swallow the following c.
    const std::vector<AsciiCase> cases {
        {"plain", "solid s\nfacet normal 0 0 1\n" + loop + "endsolid s\n", unit, {{0, 0, 1}}},
        {"capitals", "SOLID S\nFACET NORMAL 0 0 -2\nOUTER LOOP\nVertex 0 0 0\nVERTEX 1 0 0\nvErTeX 0 1 0\n", unit,
            {{0, 0, -1}}},
        {"facet line with two numbers keeps the previous normal",
            "facet normal 1 0 0\n" + loop + "facet normal 0 0\n" + loop, twice(unit), {{1, 0, 0}, {1, 0, 0}}},
        {"facet numbers that do not convert give the computed normal", "facet normal x y z\n" + loop, unit,
            {{0, 0, 1}}},
        {"vertex line with two numbers adds nothing", "vertex 5 5\n" + loop, unit, {{0, 0, 1}}},
        {"vertex number that does not convert counts as 0",
            "facet normal 0 1 0\nvertex a 2 3\nvertex 1 0 0 extra words\nvertex 0 1 0\n",
            {{0, 2, 3}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}}},
        {"corners grouped by count across facets",
            "facet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 9 9 9\nendfacet\n"
            "facet normal 1 0 0\nvertex 1 1 0\nvertex 1 0 1\nvertex 7 7 7\n",
            {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}, {1, 1, 0}, {1, 0, 1}}, {{0, 0, 1}, {1, 0, 0}}},
        {"CR LF lines", "solid s\r\nfacet normal 0 0 1\r\nouter loop\r\nvertex 0 0 0\r\nvertex 1 0 0\r\n"
                        "vertex 0 1 0\r\nendloop\r\nendfacet\r\nendsolid s\r\n",
            unit, {{0, 0, 1}}},
        {"other line breaks", "facet normal 0 0 1\rvertex 0 0 0\vvertex 1 0 0\fvertex 0 1 0\xc2\x85"
                              "facet normal 0 1 0\xe2\x80\xa8vertex 0 0 0\xe2\x80\xa9vertex 1 0 0\nvertex 0 1 0",
            twice(unit), {{0, 0, 1}, {0, 1, 0}}},
        {"tab indentation", "solid s\n\tfacet normal 0 0 1\n\t\touter loop\n\t\t\tvertex\t0 0 0\n"
                            "\t\t\tvertex 1\t0 0\n\t\t\tvertex 0 1 0\t\n\t\tendloop\n\tendfacet\nendsolid s\n",
            unit, {{0, 0, 1}}},
        {"8-bit solid name", "solid Fl\xe4" "che \xa9 2019\nfacet normal 0 0 1\n" + loop + "endsolid Fl\xe4" "che\n",
            unit, {{0, 0, 1}}},
        {"number forms", "facet normal 0 0 1\nvertex +1 1e3 0x1p3\nvertex -.5 5. 1E-2\nvertex 0X10 -0x.8p1 00012\n",
            {{1, 1000, 8}, {-0.5f, 5, 0.01f}, {16, -1, 12}}, {{0, 0, 1}}},
        {"tokens strtod does not take whole", "vertex 1,5 2.5.1 +-3\nvertex 1e 0x 0x1p\nvertex inf, 4f 1_0\n"
                                                "vertex 0xinf 0x-1 0x.p1\nvertex 0x1.8 0x1p 1e+\nvertex nan( 1..2 --1\n",
            {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1.5f, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}},
        {"no vertex lines", "solid s\nfacet normal 0 0 1\nendfacet\nendsolid\n", {}, {}},
        {"two corners left pending", "vertex 0 0 0\nvertex 1 1 1\n", {}, {}},
        {"empty", "", {}, {}},
    };
    for (const AsciiCase& c : cases) {
        const TriangleMesh mesh = readAsciiSTL(c.text);
        // The sizes must match before the loop indexes both vectors; a mismatch ends the whole
        // test, including the cases after it.
        ASSERT_EQ(mesh.positions.size(), c.positions.size()) << c.name;
        ASSERT_EQ(mesh.normals.size(), c.positions.size()) << c.name;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            expectNear(mesh.positions[i], c.positions[i], c.name);
            // Corner i belongs to triangle i / 3, and the table lists one normal per triangle.
            expectNear(mesh.normals[i], c.normals[i / 3], c.name);
        }
    }
}

TEST(AsciiStl, ReadsSpecialAndOutOfRangeNumbersAsStrtodDoes)
{
    // Run in a locale with a decimal comma when the system has one: the text
    // format always uses the point.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // If the system lacks this locale, setlocale returns null and changes nothing, so the test
    // still runs, in the previous locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const TriangleMesh mesh
        = readAsciiSTL("vertex inf -Infinity NaN\nvertex 1e400 -1e400 1e-400\nvertex 0.25 -0x1.8p1 4.5e-1\n");
    // The locale is restored before the first ASSERT, which would return from the test and leave
    // the changed locale to later tests. The name was copied into a string because a later
    // setlocale call may overwrite the buffer it came from.
    std::setlocale(LC_NUMERIC, previous.c_str());

    ASSERT_EQ(mesh.triangleCount(), 1u);
    EXPECT_EQ(mesh.positions[0].x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(mesh.positions[0].y, -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(mesh.positions[0].z));
    // 1e400 is too large even for a double and becomes infinity, while 1e-400 is too small and
    // becomes 0.
    EXPECT_EQ(mesh.positions[1].x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(mesh.positions[1].y, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(mesh.positions[1].z, 0.0f);
    // The hexadecimal -0x1.8p1 is -1.5 x 2 = -3.
    EXPECT_EQ(mesh.positions[2], (Vec3f {0.25f, -3.0f, 0.45f}));
}

TEST(AsciiStl, NumbersConvertExactlyWhenStrtodTakesTheWholeToken)
{
    // Random tokens over the characters of number syntax, compared with the C
    // library's own strtod in the C locale.
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const char alphabet[] = "0123456789+-.eExXpPinfatyINFATY()_,";
    // Contains no white space or line break, so each generated token stays a single token in the
    // text.
    std::mt19937 random(7);
    std::vector<std::string> tokens;
    QByteArray text;
    for (int i = 0; i < 6003; ++i) { // 2001 corners, 667 triangles
        std::string token;
        if (i % 2 == 0) {
            const int length = 1 + int(random() % 9);
            for (int c = 0; c < length; ++c) {
                // The 1 taken off sizeof leaves out the terminating NUL, which would otherwise end
                // up inside tokens.
                token += alphabet[random() % (sizeof alphabet - 1)];
            }
        } else {
            // Pieces of number syntax, often well-formed, often just off.
            auto pick = [&random](std::initializer_list<const char*> pieces) {
                return std::string(pieces.begin()[random() % pieces.size()]);
            };
            // Gives 0 to most digits, so a mantissa or exponent can come out empty and the token
            // only looks like a number.
            auto digits = [&random](const char* set, int most) {
                std::string d;
                for (int n = int(random() % unsigned(most + 1)); n > 0; --n) {
                    d += set[random() % std::strlen(set)];
                }
                return d;
            };
            const bool hex = random() % 3 == 0;
            const char* set = hex ? "0123456789abcdefABCDEF" : "0123456789";
            token = pick({"", "", "+", "-"});
            if (random() % 10 == 0) {
                token += pick({"inf", "INFINITY", "nan", "NaN(1a_)", "in", "nan(", "infinit"});
            } else {
                token += (hex ? pick({"0x", "0X"}) : "") + digits(set, 3) + pick({"", ".", "."}) + digits(set, 3)
                    + pick({"", "", hex ? "p" : "e", hex ? "P" : "E"}) + pick({"", "", "+", "-"}) + digits("0123456789", 3);
            }
            // An empty token would vanish between the spaces and shift the later numbers of its
            // line, so tokens and corners would no longer match by index.
            if (token.empty()) {
                token = "0";
            }
        }
        // Three tokens make one vertex line: the keyword goes before the first and the line break
        // after the third.
        if (i % 3 == 0) {
            text += "vertex";
        }
        text += ' ' + QByteArray::fromStdString(token);
        if (i % 3 == 2) {
            text += '\n';
        }
        tokens.push_back(token);
    }
    const TriangleMesh mesh = readAsciiSTL(text);
    // 6003 is a multiple of 9, so the last triangle is complete and every token can be found in
    // the mesh.
    ASSERT_EQ(mesh.positions.size(), tokens.size() / 3);
    int converted = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        char* stop = nullptr;
        double expected = strtod_l(tokens[i].c_str(), &stop, cLocale);
        // A token that strtod stops inside, such as "1e" at its e, counts as 0 in the reader, not
        // as its leading number.
        if (*stop != '\0') {
            expected = 0;
        } else {
            ++converted;
        }
        // Values beyond the float range are turned into infinity by hand, because converting such
        // a double to float is undefined in C++. A NaN fails the comparison and takes the plain
        // conversion.
        const float expectedFloat = std::fabs(expected) > FLT_MAX ? std::copysign(HUGE_VALF, expected) : float(expected);
        const Vec3f& corner = mesh.positions[i / 3];
        const float actual = i % 3 == 0 ? corner.x : i % 3 == 1 ? corner.y : corner.z;
        // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(expectedFloat)) {
            EXPECT_TRUE(std::isnan(actual)) << tokens[i];
        } else {
            EXPECT_EQ(actual, expectedFloat) << tokens[i];
        }
    }
    EXPECT_GT(converted, 500); // enough tokens that are numbers
    freelocale(cLocale);
}

TEST(AsciiStl, RefusesDataThatIsNotText)
{
    // Both refused inputs combine a byte that is invalid in UTF-8 with control bytes that are not
    // line breaks. The 8-bit solid name in the table above is also invalid UTF-8, but must still
    // be read.
    const QByteArray binary = test::binarySTL({unitTriangle}) + "\xff";
    EXPECT_EQ(errorOf([&] { readAsciiSTL(binary); }), MeshPreviewError::Kind::invalidSTL);
    EXPECT_EQ(errorOf([&] { readAsciiSTL(QByteArray("vertex 0 0 0\x01\xfe")); }), MeshPreviewError::Kind::invalidSTL);
    // NUL bytes alone do not make UTF-8 invalid: such data is text without triangles.
    EXPECT_EQ(readAsciiSTL(QByteArray(100, '\0')).triangleCount(), 0u);
}

// ---- reading order and files ---------------------------------------------------

TEST(ReadStl, TriesBinaryThenTextAndNamesTheFailure)
{
    const QByteArray one = test::binarySTL({unitTriangle});
    EXPECT_EQ(readSTL(one).triangleCount(), 1u);
    EXPECT_EQ(readSTL(test::asciiSTL({unitTriangle, unitTriangle})).triangleCount(), 2u);

    // An 84-byte file with count 0 whose header is text without vertex lines.
    QByteArray textHeader = "solid nothing here";
    // The padding also fills the count field at bytes 80 to 83 with spaces, and no record follows,
    // so the binary reader refuses the data and the text reader decides the error.
    textHeader.append(84 - textHeader.size(), ' ');
    EXPECT_EQ(errorOf([&] { readSTL(textHeader); }), MeshPreviewError::Kind::noTriangles);
    EXPECT_EQ(errorOf([&] { readSTL(QByteArray()); }), MeshPreviewError::Kind::noTriangles);
    // Refused as binary for the missing byte and as text for the float bytes, so the error is
    // invalidSTL and not noTriangles.
    EXPECT_EQ(errorOf([&] { readSTL(one.left(one.size() - 1)); }), MeshPreviewError::Kind::invalidSTL);
}

TEST(ReadStl, ReadsFilesAndReportsTheSystemsTextForMissingOnes)
{
    const QString folder = test::testTempFolder();
    test::writeFile(folder + "/part.stl", test::binarySTL({unitTriangle, unitTriangle, unitTriangle}));
    test::writeFile(folder + "/empty.stl", {});
    EXPECT_EQ(readSTLFile(folder + "/part.stl").triangleCount(), 3u);
    EXPECT_EQ(errorOf([&] { readSTLFile(folder + "/empty.stl"); }), MeshPreviewError::Kind::noTriangles);
    // A try block is used instead of EXPECT_THROW because the caught error's description is
    // checked too.
    try {
        readSTLFile(folder + "/missing.stl");
        ADD_FAILURE() << "a missing file was read";
    } catch (const MeshFileError& e) {
        EXPECT_FALSE(e.description().isEmpty());
    }
    // A folder exists but cannot be read as a file; it must give the file error, not a format
    // error.
    EXPECT_THROW(readSTLFile(folder), MeshFileError);
}

// ---- geometry ------------------------------------------------------------------

TEST(StlGeometry, FaceNormalFollowsTheRightHandRule)
{
    // The edges (2,0,0) and (0,2,0) have the cross product (0,0,4), scaled to length 1. Swapping
    // the last two corners flips the sign, and corners on one line give zero, not NaN.
    EXPECT_EQ(stlFaceNormal({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), (Vec3d {0, 0, 1}));
    EXPECT_EQ(stlFaceNormal({0, 0, 0}, {0, 2, 0}, {2, 0, 0}), (Vec3d {0, 0, -1}));
    EXPECT_EQ(stlFaceNormal({1, 1, 1}, {2, 2, 2}, {3, 3, 3}), (Vec3d {0, 0, 0}));
    // A tiny triangle keeps its direction but not unit length (the length floor).
    const Vec3d tiny = stlFaceNormal({0, 0, 0}, {0.001, 0, 0}, {0, 0.001, 0});
    // The cross product has length 0.001 x 0.001 = 1e-6; divided by the floor 0.0001 it gives
    // 0.01.
    EXPECT_NEAR(tiny.z, 0.01, 1e-12);
}

TEST(StlGeometry, SceneAxesTurnZUpIntoYUp)
{
    TriangleMesh mesh;
    mesh.positions = {{1, 2, 3}, {0, 0, 0}, {-4, 5, -6}};
    mesh.normals = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}};
    convertToSceneAxes(mesh);
    // A point (x, y, z) becomes (x, z, -y), so (1, 2, 3) turns into (1, 3, -2). Normals turn the
    // same way, which keeps them matched to their faces.
    EXPECT_EQ(mesh.positions[0], (Vec3f {1, 3, -2}));
    EXPECT_EQ(mesh.positions[2], (Vec3f {-4, -6, -5}));
    EXPECT_EQ(mesh.normals[0], (Vec3f {0, 1, 0}));
    EXPECT_EQ(mesh.normals[1], (Vec3f {0, 0, -1}));
    EXPECT_EQ(mesh.normals[2], (Vec3f {0, 0, 0}));
}

} // namespace
} // namespace brimwell
