#include "gcode/GcodeToolpath.h"

#include "HelperError.h"
#include "gcode/BinaryGcode.h"

#include <QFile>

#include <charconv>
#include <cmath>

namespace brimwell::helper {

namespace {

// Heights closer than this are one layer.
constexpr double kLayerTolerance = 1e-4;
// No printer reaches further than this (millimetres); a move beyond it is
// damage, not geometry.
constexpr double kMaxCoordinate = 1e6;

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace

GcodeToolpathReader::GcodeToolpathReader(std::size_t maxSegments)
    : m_maxSegments(maxSegments)
{
}

void GcodeToolpathReader::feed(QByteArrayView text)
{
    while (!text.isEmpty()) {
        const qsizetype newline = text.indexOf('\n');
        if (newline < 0) {
            // Keep the unfinished line; a line longer than any real one is cut.
            if (m_partial.size() < 4096) {
                m_partial.append(text.first(std::min<qsizetype>(text.size(), 4096 - m_partial.size())));
            }
            return;
        }
        if (m_partial.isEmpty()) {
            line(text.first(newline));
        } else {
            if (m_partial.size() < 4096) {
                m_partial.append(text.first(std::min<qsizetype>(newline, 4096 - m_partial.size())));
            }
            line(m_partial);
            m_partial.clear();
        }
        text = text.sliced(newline + 1);
    }
}

GcodeToolpath GcodeToolpathReader::finish()
{
    if (!m_partial.isEmpty()) {
        line(m_partial);
        m_partial.clear();
    }
    return std::move(m_path);
}

void GcodeToolpathReader::line(QByteArrayView text)
{
    if (m_path.truncated) {
        return;
    }
    // Words: a letter and a number, spaces optional ("G1X10E.5" is one move).
    const char* p = text.data();
    const char* end = p + text.size();
    char command = 0;
    double commandNumber = -1;
    double value[26];
    bool has[26] = {};
    while (p < end) {
        const char c = *p;
        if (c == ';' || c == '(') {
            break; // comment
        }
        if (!isLetter(c)) {
            ++p;
            continue;
        }
        const char letter = upper(c);
        ++p;
        while (p < end && *p == ' ') {
            ++p;
        }
        double number = 0;
        if (p < end && *p == '+') {
            ++p;
        }
        const auto [next, error] = std::from_chars(p, end, number);
        if (error != std::errc() || !std::isfinite(number)) {
            p = next;
            if (command == 0) {
                return; // not a G-code word line (a Klipper macro, say)
            }
            continue;
        }
        p = next;
        if (command == 0) {
            command = letter;
            commandNumber = number;
            continue;
        }
        value[letter - 'A'] = number;
        has[letter - 'A'] = true;
    }
    const auto given = [&](char letter) { return has[letter - 'A']; };
    const auto at = [&](char letter) { return value[letter - 'A'] * (m_inchUnits && letter != 'E' ? 25.4 : 1.0); };

    if (command == 'G') {
        if (!(commandNumber >= 0 && commandNumber < 1000)) {
            return;
        }
        const int g = int(commandNumber);
        if (commandNumber != double(g)) {
            return;
        }
        switch (g) {
        case 0:
        case 1:
        case 2:
        case 3: {
            double x = m_x, y = m_y, z = m_z;
            if (given('X')) {
                x = m_relativeXyz ? m_x + at('X') : at('X');
            }
            if (given('Y')) {
                y = m_relativeXyz ? m_y + at('Y') : at('Y');
            }
            if (given('Z')) {
                z = m_relativeXyz ? m_z + at('Z') : at('Z');
            }
            double extruded = 0;
            if (given('E')) {
                const double e = value['E' - 'A'];
                extruded = m_relativeE ? e : e - m_e;
                m_e = m_relativeE ? m_e + e : e;
            }
            const bool moves = x != m_x || y != m_y;
            if (extruded > 0 && moves) {
                addSegment(x, y, z);
            }
            m_x = x;
            m_y = y;
            m_z = z;
            break;
        }
        case 20:
            m_inchUnits = true;
            break;
        case 21:
            m_inchUnits = false;
            break;
        case 90:
            m_relativeXyz = false;
            m_relativeE = false;
            break;
        case 91:
            m_relativeXyz = true;
            m_relativeE = true;
            break;
        case 92:
            if (given('X')) {
                m_x = at('X');
            }
            if (given('Y')) {
                m_y = at('Y');
            }
            if (given('Z')) {
                m_z = at('Z');
            }
            if (given('E')) {
                m_e = value['E' - 'A'];
            }
            break;
        default:
            break;
        }
    } else if (command == 'M') {
        if (commandNumber == 82) {
            m_relativeE = false;
        } else if (commandNumber == 83) {
            m_relativeE = true;
        }
    }
}

void GcodeToolpathReader::addSegment(double x, double y, double z)
{
    for (const double v : {m_x, m_y, x, y, z}) {
        if (!(std::abs(v) <= kMaxCoordinate)) {
            return;
        }
    }
    const std::size_t segments = m_path.linePositions.size() / 6;
    if (segments >= m_maxSegments) {
        m_path.truncated = true;
        return;
    }
    if (m_path.layers.empty() || std::abs(m_path.layers.back().z - z) > kLayerTolerance) {
        PreviewSceneLayer layer;
        layer.number = int(m_path.layers.size()) + 1;
        layer.z = z;
        layer.firstLineVertex = std::uint32_t(segments * 2);
        m_path.layers.push_back(layer);
    }
    m_path.linePositions.insert(m_path.linePositions.end(),
                                {float(m_x), float(m_y), float(z), float(x), float(y), float(z)});
    m_path.layers.back().lineVertexCount += 2;
}

GcodeToolpath readGcodeToolpath(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HelperError(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()));
    }
    GcodeToolpathReader reader;
    const QByteArray head = file.peek(4);
    if (isBinaryGcode(head)) {
        try {
            readBinaryGcodeBlocks(
                file, [](const BinaryGcodeBlock& block) { return block.type == quint16(BinaryGcodeBlockType::gcode); },
                [&reader](const BinaryGcodeBlock&, const QByteArray& data) {
                    reader.feed(data);
                    return !reader.full();
                });
        } catch (const BinaryGcodeError& error) {
            throw HelperError(error.message());
        }
        return reader.finish();
    }
    const qint64 size = file.size();
    if (const uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        reader.feed(QByteArrayView(mapped, size));
    } else {
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(4 << 20);
            if (chunk.isEmpty()) {
                break;
            }
            reader.feed(chunk);
        }
    }
    return reader.finish();
}

QString gcodeLayerName(const PreviewSceneLayer& layer)
{
    QString z = QString::number(layer.z, 'f', 3);
    while (z.endsWith(QLatin1Char('0'))) {
        z.chop(1);
    }
    if (z.endsWith(QLatin1Char('.'))) {
        z.chop(1);
    }
    return QStringLiteral("Layer %1 - Z %2 mm").arg(layer.number).arg(z);
}

} // namespace brimwell::helper
