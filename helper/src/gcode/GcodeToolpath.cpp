#include "gcode/GcodeToolpath.h"

#include "HelperError.h"
#include "gcode/BinaryGcode.h"

#include <QFile>

#include <charconv>
#include <cmath>

namespace brimwell::helper {

namespace {

// Heights closer than this are one height.
constexpr double kLayerTolerance = 1e-4;
// Thinner than any layer a slicer makes for a nozzle: in a file without layer
// markers, a smaller change of Z is part of the layer (a vase's climb,
// non-planar moves), a larger one a new layer.
constexpr double kMinLayerHeight = 0.03;
// A larger step is a move to another object or back down, not a layer height.
constexpr double kMaxLayerStep = 2.0;
// No printer reaches further than this (millimetres); a move beyond it is
// damage, not geometry.
constexpr double kMaxToolpathCoordinate = 1e6;

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True when a comment (the text after ';') is a slicer's layer-change
// marker: ";LAYER_CHANGE" (PrusaSlicer and its kin), "; CHANGE_LAYER" (Bambu
// Studio, OrcaSlicer), ";LAYER:3" (Cura, ideaMaker, MatterControl), "; layer
// 3, Z = 0.6" (Simplify3D), "; BEGIN_LAYER_OBJECT z=0.6" (KISSlicer).
bool isLayerMarker(QByteArrayView comment)
{
    comment = comment.trimmed();
    const auto startsWith = [&comment](QByteArrayView word) {
        return comment.size() >= word.size() && comment.first(word.size()).compare(word, Qt::CaseInsensitive) == 0;
    };
    const auto followedBy = [&comment](qsizetype at, auto accept) { return comment.size() > at && accept(comment[at]); };
    if (comment.compare("LAYER_CHANGE", Qt::CaseInsensitive) == 0 || comment.compare("CHANGE_LAYER", Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (startsWith("LAYER:")) {
        qsizetype at = 6;
        while (at < comment.size() && comment[at] == ' ') {
            ++at;
        }
        return followedBy(at, [](char c) { return isDigit(c) || c == '-'; });
    }
    if (startsWith("layer ")) {
        return followedBy(6, isDigit);
    }
    return startsWith("BEGIN_LAYER_OBJECT") && (comment.size() == 18 || comment[18] == ' ');
}

} // namespace

GcodeToolpathReader::GcodeToolpathReader(std::size_t maxSegments, std::size_t maxLayers)
    : m_maxSegments(maxSegments)
    , m_maxLayers(std::max<std::size_t>(2, maxLayers & ~std::size_t(1)))
{
}

void GcodeToolpathReader::feed(QByteArrayView text)
{
    while (!text.isEmpty() && !m_path.truncated) {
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
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    if (p < end && *p == ';') {
        if (isLayerMarker(QByteArrayView(p + 1, end))) {
            m_markedLayers = true;
            m_layerMarked = true;
        }
        return;
    }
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
        // Plain decimals only: in "X1E1" the E is the next word, not an exponent.
        const auto [next, error] = std::from_chars(p, end, number, std::chars_format::fixed);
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
        if (!(std::abs(v) <= kMaxToolpathCoordinate)) {
            return;
        }
    }
    const std::size_t segments = m_path.linePositions.size() / 6;
    if (segments >= m_maxSegments) {
        m_path.truncated = true;
        return;
    }
    if (m_path.layers.empty() || startsLayer(z)) {
        startLayer(z);
    }
    m_path.linePositions.insert(m_path.linePositions.end(),
                                {float(m_x), float(m_y), float(z), float(x), float(y), float(z)});
    m_lastSegmentZ = z;
    m_layerTopZ = std::max(m_layerTopZ, z);
    PreviewSceneLayer& entry = m_path.layers.back();
    entry.lineVertexCount += 2;
    entry.z = m_layerTopZ;
}

bool GcodeToolpathReader::startsLayer(double z)
{
    if (m_markedLayers) {
        return m_layerMarked;
    }
    const double step = z - m_lastSegmentZ;
    if (std::abs(step) >= kMinLayerHeight - kLayerTolerance) {
        if (step > 0 && step <= kMaxLayerStep) {
            m_layerStep = step;
        }
        m_layerLevel = z;
        return true;
    }
    // A climb in small moves (a spiral vase) starts a layer once it has left
    // the layer's height, and that layer reaches one layer step higher: each
    // turn of the vase is one layer, up to the height of its end. The levels
    // follow the step, not the file's rounded heights, so they do not drift
    // turn by turn.
    if (z > m_layerLevel + kMinLayerHeight / 2) {
        m_layerLevel += std::max(m_layerStep, kMinLayerHeight);
        return true;
    }
    return false;
}

void GcodeToolpathReader::startLayer(double z)
{
    if (m_path.layers.empty()) {
        m_layerLevel = z;
    }
    m_layerMarked = false;
    m_layerTopZ = z;
    ++m_layerCount;
    if (!m_path.layers.empty() && m_lastEntryLayers < m_layersPerEntry) {
        PreviewSceneLayer& entry = m_path.layers.back();
        entry.number = m_layerCount;
        ++m_lastEntryLayers;
        return;
    }
    if (m_path.layers.size() >= m_maxLayers) {
        // At the bound, each two neighbouring entries become one, and every
        // later entry takes twice the layers: the entries keep spanning the
        // whole print evenly, however many layers it has.
        std::vector<PreviewSceneLayer>& layers = m_path.layers;
        for (std::size_t i = 0; i < layers.size() / 2; ++i) {
            PreviewSceneLayer merged = layers[2 * i + 1];
            merged.firstLineVertex = layers[2 * i].firstLineVertex;
            merged.lineVertexCount += layers[2 * i].lineVertexCount;
            layers[i] = merged;
        }
        layers.resize(layers.size() / 2);
        m_layersPerEntry *= 2;
    }
    PreviewSceneLayer entry;
    entry.number = m_layerCount;
    entry.z = z;
    entry.firstLineVertex = std::uint32_t(m_path.linePositions.size() / 3);
    m_path.layers.push_back(entry);
    m_lastEntryLayers = 1;
}

GcodeToolpath readGcodeToolpath(const QString& path, std::size_t maxSegments)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HelperError(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()));
    }
    GcodeToolpathReader reader(maxSegments);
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
        while (!file.atEnd() && !reader.full()) {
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
