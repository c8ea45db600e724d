/*
 * Measures the box around a set of positions and derives from it a radius for framing the preview
 * and a text of its dimensions. The constructor finds the extremes first, since size, centre and
 * radius each build on them. For the text, each length is rounded on its decimal digits before the
 * locale writes it, which leaves the locale no rounding of its own to do.
 */
#include "common/mesh/MeshBounds.h"

#include <QLocale>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace brimwell {

namespace {

// Rounds the shortest decimal form of v to at most `digits` fraction digits,
// half to even, the way the platform's number formatter does; returns the
// rounded value and whether a fraction digit other than 0 is left. Positions
// are single precision, so a value that is exactly a float is taken in its
// float form (0.35f is "0.35", not "0.3499999940395355").
double roundDecimal(double v, int digits, bool& hasFraction)
{
    // Fixed notation writes out every zero, so a very large or very small double runs past 300
    // characters.
    char buffer[400];
    // The range is tested first because converting a double beyond float's range is undefined.
    const bool isFloat = std::fabs(v) <= double(FLT_MAX) && double(float(v)) == v;
    const auto [stop, error] = isFloat
        ? std::to_chars(buffer, buffer + sizeof buffer, float(v), std::chars_format::fixed)
        : std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? stop : buffer);
    // The sign is set aside so that the digits round by magnitude and a carry never runs into it.
    std::string sign;
    if (!text.empty() && text.front() == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);

    if (int(fraction.size()) > digits) {
        const char next = fraction[std::size_t(digits)];
        const bool restNonZero = fraction.find_first_not_of('0', std::size_t(digits) + 1) != std::string::npos;
        std::string kept = whole + fraction.substr(0, std::size_t(digits));
        const bool lastOdd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
        // With one digit, 0.25 stays at 0.2 because 2 is even, 0.35 goes to 0.4 because 3 is odd,
        // and 0.251 goes up to 0.3 because more follows the 5.
        const bool up = next > '5' || (next == '5' && (restNonZero || lastOdd));
        if (up) {
            int i = int(kept.size()) - 1;
            for (; i >= 0; --i) {
                if (kept[std::size_t(i)] == '9') {
                    kept[std::size_t(i)] = '0';
                } else {
                    ++kept[std::size_t(i)];
                    break;
                }
            }
            // Every digit was a 9: 9.96 keeps "99", which turns to "00" and then "100". The split
            // below counts from the right, so it gives "10" and "0" although the number grew.
            if (i < 0) {
                kept.insert(kept.begin(), '1');
            }
        }
        whole = kept.substr(0, kept.size() - std::size_t(digits));
        fraction = kept.substr(kept.size() - std::size_t(digits));
    }
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    hasFraction = !fraction.empty();
    const std::string rounded = sign + whole + (hasFraction ? "." + fraction : std::string());
    double result = 0;
    // from_chars expects a point in any locale, matching the text built above.
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), result);
    return result;
}

QString formatDimension(double v)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    QString text;
    if (std::isfinite(v)) {
        bool hasFraction = false;
        // The unrounded value picks the digits: 12.34 gives "12.3" and 123.4 gives "123". 99.96
        // still rounds to one digit, becomes 100 and, with no fraction left, is written "100".
        const double rounded = roundDecimal(v, v < 100 ? 1 : 0, hasFraction);
        text = locale.toString(rounded, 'f', hasFraction ? 1 : 0);
    } else {
        text = locale.toString(v);
    }
    return text.isEmpty() ? QString::number(v) : text;
}

} // namespace

double previewFramingRadius(const Vec3d& size)
{
    const double diagonal = std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
    // Written as a negation so that not-a-number takes this branch along with zero.
    if (!(diagonal > 0)) {
        return 10;
    }
    // Half the diagonal would just enclose the box; 0.6 leaves a margin, so a diagonal of 50 gives
    // 30.
    return std::max(diagonal * 0.6, 0.001);
}

// The limits start inverted, so the first usable value replaces both.
MeshBounds::MeshBounds(std::span<const Vec3f> positions)
    : min {FLT_MAX, FLT_MAX, FLT_MAX}
    , max {-FLT_MAX, -FLT_MAX, -FLT_MAX}
{
    for (const Vec3f& p : positions) {
        // Comparisons with not-a-number are false, so those components change nothing.
        if (p.x < min.x) {
            min.x = p.x;
        }
        if (p.y < min.y) {
            min.y = p.y;
        }
        if (p.z < min.z) {
            min.z = p.z;
        }
        // Not an "else" of the tests above: the first point has to set both the minimum and the
        // maximum.
        if (p.x > max.x) {
            max.x = p.x;
        }
        if (p.y > max.y) {
            max.y = p.y;
        }
        if (p.z > max.z) {
            max.z = p.z;
        }
    }
    size = {max.x - min.x, max.y - min.y, max.z - min.z};
    center = {min.x + size.x * 0.5, min.y + size.y * 0.5, min.z + size.z * 0.5};
    radius = previewFramingRadius(size);
}

QString MeshBounds::dimensionsText() const
{
    // The labels Y and Z take size.z and size.y, as height lies along y in the positions: a size
    // of (10, 20, 30) reads "X 10 mm  Y 30 mm  Z 20 mm".
    return QStringLiteral("X ") + formatDimension(size.x) + QStringLiteral(" mm  Y ") + formatDimension(size.z)
        + QStringLiteral(" mm  Z ") + formatDimension(size.y) + QStringLiteral(" mm");
}

} // namespace brimwell
