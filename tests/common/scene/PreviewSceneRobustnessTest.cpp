// Damaged scene files under AddressSanitizer and UndefinedBehaviorSanitizer:
// every cut and random change of a valid file either reads as a consistent
// scene or is refused; nothing reads past the data.

#include "PreviewSceneSamples.h"

#include <gtest/gtest.h>

#include <random>

namespace brimwell {
namespace {

// A scene that decodes must hold together: every index inside the vertices.
void decodeAndCheck(const QByteArray& bytes)
{
    try {
        const PreviewScene scene = decodePreviewScene(bytes);
        ASSERT_EQ(scene.positions.size(), scene.normals.size());
        for (const std::uint32_t index : scene.indices) {
            ASSERT_LT(index, scene.vertexCount());
        }
    } catch (const PreviewSceneFileError&) {
    }
}

// The files both forms make: the sample's long arrays, and the short forms
// of a mesh of unshared corners.
std::vector<QByteArray> validFiles()
{
    std::vector<QByteArray> files;
    for (const PreviewScene& scene : {test::sampleScene(), test::flatScene()}) {
        files.push_back(encodePreviewScene(scene.layout, scene.arrays()));
    }
    return files;
}

// Random byte changes, and every digit of the header turned into each other
// digit.
void damageAndDecode(const QByteArray& valid)
{
    std::mt19937 random(20261214);
    std::uniform_int_distribution<qsizetype> position(0, valid.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> changes(1, 8);
    for (int round = 0; round < 20000; ++round) {
        QByteArray damaged = valid;
        for (int n = changes(random); n > 0; --n) {
            damaged[position(random)] = char(byte(random));
        }
        decodeAndCheck(damaged);
    }
    // Digits in the header turned into other digits change counts and offsets
    // while keeping the JSON valid: the cases a byte flip rarely reaches.
    const qsizetype headerEnd = valid.indexOf('\0', 12) > 0 ? valid.indexOf('\0', 12) : valid.size();
    for (qsizetype i = 12; i < headerEnd; ++i) {
        if (valid[i] < '0' || valid[i] > '9') {
            continue;
        }
        for (char digit = '0'; digit <= '9'; ++digit) {
            QByteArray damaged = valid;
            damaged[i] = digit;
            decodeAndCheck(damaged);
        }
    }
}

TEST(PreviewSceneRobustness, EveryTruncationIsRefused)
{
    for (const QByteArray& valid : validFiles()) {
        for (qsizetype length = 0; length < valid.size(); ++length) {
            // An exact-size copy, so reading one byte too far is caught.
            const QByteArray cut(valid.constData(), length);
            EXPECT_THROW(decodePreviewScene(cut), PreviewSceneFileError) << length;
        }
    }
}

TEST(PreviewSceneRobustness, RandomChangesNeverReadOutOfBounds)
{
    for (const QByteArray& valid : validFiles()) {
        damageAndDecode(valid);
    }
}

} // namespace
} // namespace brimwell
