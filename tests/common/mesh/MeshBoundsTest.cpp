#include "common/mesh/MeshBounds.h"
#include "common/mesh/StlReader.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <string>

namespace brimwell {
namespace {

class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale)
        : m_previous(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

MeshBounds boundsOfSize(double x, double y, double z)
{
    const Vec3f positions[] = {{0, 0, 0}, {float(x), float(y), float(z)}};
    return MeshBounds(positions);
}

TEST(MeshBounds, MeasuresPositionsAndSkipsNotANumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3f positions[] = {{nan, 20, -10}, {40, nan, 30}, {-20, 60, nan}, {0, 0, 0}};
    const MeshBounds bounds(positions);
    EXPECT_EQ(bounds.min, (Vec3d {-20, 0, -10}));
    EXPECT_EQ(bounds.max, (Vec3d {40, 60, 30}));
    EXPECT_EQ(bounds.size, (Vec3d {60, 60, 40}));
    EXPECT_EQ(bounds.center, (Vec3d {10, 30, 10}));
    EXPECT_DOUBLE_EQ(bounds.radius, std::sqrt(8800.0) * 0.6);
}

// The framing radius is 0.6 x the diagonal at every size, so a model drawn in
// metres or inches is framed as the same model in millimetres; only a model
// without extent falls back to 10.
TEST(MeshBounds, RadiusFramesTheModelWhateverItsUnits)
{
    const struct {
        Vec3f corner;
        double radius;
    } cases[] = {
        {{1, 1, 0}, 0.6 * std::sqrt(2.0)},                  // a triangle of side 1
        {{0.05f, 0.05f, 0.05f}, 0.6 * 0.05 * std::sqrt(3.0)}, // a 5 cm cube in metres
        {{5000, 5000, 5000}, 0.6 * 5000 * std::sqrt(3.0)},
        {{20, 20, 20}, 0.6 * 20 * std::sqrt(3.0)},
        {{1e-7f, 0, 0}, 0.001}, // below a thousandth: kept at 0.001
        {{0, 0, 0}, 10},        // a single point
    };
    for (const auto& c : cases) {
        const Vec3f positions[] = {{0, 0, 0}, c.corner, {0, c.corner.y, 0}};
        EXPECT_NEAR(MeshBounds(positions).radius, c.radius, c.radius * 1e-6) << c.corner.x;
    }
}

TEST(MeshBounds, DimensionTextNamesTheFileAxes)
{
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    // 12.34 by 5 by 150 in file axes is 12.34 by 150 by 5 in scene axes.
    TriangleMesh mesh;
    mesh.positions = {{0, 0, 0}, {12.34f, 5, 150}, {0, 0, 0}};
    mesh.normals = mesh.positions;
    convertToSceneAxes(mesh);
    EXPECT_EQ(MeshBounds(mesh.positions).dimensionsText().toStdString(), "X 12.3 mm  Y 5 mm  Z 150 mm");
}

TEST(MeshBounds, DimensionNumbersRoundLikeTheSystemFormatter)
{
    struct Case {
        double value;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {5, "5", "5"},
        {0.04, "0", "0"},
        {12.96, "13", "13"},
        {99.96, "100", "100"},
        {0.25, "0.2", "0,2"}, // halves go to the even digit
        {0.35, "0.4", "0,4"},
        {0.15, "0.2", "0,2"}, // by its shortest decimal form, not its binary value
        {100.4, "100", "100"},
        {1234.5, "1234", "1234"}, // no grouping
        {1235.5, "1236", "1236"},
        {123456.7, "123457", "123457"},
    };
    for (const Case& c : cases) {
        const MeshBounds bounds = boundsOfSize(c.value, 0, 0);
        {
            const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
            EXPECT_EQ(bounds.dimensionsText().toStdString(), "X " + std::string(c.english) + " mm  Y 0 mm  Z 0 mm")
                << c.value;
        }
        {
            const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
            EXPECT_EQ(bounds.dimensionsText().toStdString(), "X " + std::string(c.german) + " mm  Y 0 mm  Z 0 mm")
                << c.value;
        }
    }
}

} // namespace
} // namespace brimwell
