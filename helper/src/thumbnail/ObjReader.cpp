/*
 * Turns OBJ text into a triangle mesh, or into lines and points when it has no faces. One pass
 * over the lines dispatches on the keyword, with string views into the caller's buffer instead of
 * copies. Vertices must come before the elements that use them, because indices are resolved
 * against the vertices read so far. Material libraries are fetched through a callback when their
 * line is met, and the current material applies to the faces after it. After the last line, the
 * collected colours and the faceless geometry are kept or dropped as the mesh's rules ask.
 */
#include "thumbnail/ObjReader.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace brimwell::helper {

namespace {

// What one drawing may hold; a file past these is not drawn at all. Counted
// before anything is stored, so a flood of tiny lines cannot take memory.
constexpr std::size_t kMaxObjVertices = 20'000'000;
constexpr std::size_t kMaxObjTriangles = 20'000'000;
// Counted in stored indices, lines and points together: a segment takes two, a point one.
constexpr std::size_t kMaxLineAndPointIndices = 40'000'000;

// The carriage return counts as a blank, so files with CRLF line ends leave none on their last
// token.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Cuts the next token off the front of the line, so repeated calls walk through it. An empty token
// means the line is used up.
std::string_view nextToken(std::string_view& line)
{
    std::size_t start = 0;
    while (start < line.size() && isSpace(line[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < line.size() && !isSpace(line[end])) {
        ++end;
    }
    const std::string_view token = line.substr(start, end - start);
    line.remove_prefix(end);
    return token;
}

// Locale-independent (the process locale may use a decimal comma).
bool parseObjFloat(std::string_view token, float& value)
{
    // std::from_chars does not accept a leading plus sign.
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
    }
    if (token.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc();
}

std::uint32_t channel(float value)
{
    // Infinities and NaN are caught first, because a NaN would pass through the clamp and has no
    // meaningful integer. 0.5 gives 127.5, which rounds to 128.
    return std::isfinite(value) ? static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)) : 0u;
}

std::uint32_t opaqueColour(float r, float g, float b)
{
    // The alpha is always 0xff, so even black differs from 0, the value that stands for "no
    // colour".
    return 0xff000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// The rest of the line after its keyword, without surrounding blanks.
QString restOfLine(std::string_view line)
{
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed();
}

// Vertex indices of an element ("f", "l", "p"); false when one is missing or
// there are more than any drawing may hold.
bool readIndices(std::string_view line, std::int64_t vertexCount, std::vector<std::int64_t>& out)
{
    out.clear();
    for (std::string_view token = nextToken(line); !token.empty(); token = nextToken(line)) {
        // "7/2/5" and "7//5" both give "7"; texture and normal indices are not used.
        const std::string_view first = token.substr(0, token.find('/'));
        std::int64_t index = 0;
        const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), index);
        // The whole part must be a number, and 0 is refused because OBJ counts from 1.
        if (error != std::errc() || end != first.data() + first.size() || index == 0) {
            return false;
        }
        // With 10 vertices read so far, 5 becomes 4 and -1 becomes 9, the latest vertex.
        index = index > 0 ? index - 1 : vertexCount + index;
        // A polygon of n corners gives n - 2 triangles, so the size test stops one endless line
        // from growing the list far past what a drawing may hold.
        if (index < 0 || index >= vertexCount || out.size() > kMaxObjTriangles + 2) {
            return false;
        }
        out.push_back(index);
    }
    return true;
}

} // namespace

QHash<QString, std::uint32_t> readObjMaterialColours(const QByteArray& text)
{
    QHash<QString, std::uint32_t> colours;
    std::string_view rest(text.constData(), static_cast<std::size_t>(text.size()));
    QString current;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        // The last line may lack its newline; then everything left is consumed and the loop ends.
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        const std::string_view keyword = nextToken(line);
        if (keyword == "newmtl") {
            current = restOfLine(line);
        } else if (keyword == "Kd" && !current.isEmpty()) {
            float rgb[3] = {0, 0, 0};
            bool ok = true;
            for (float& value : rgb) {
                // Once one number fails, the short circuit reads no further tokens, and the entry
                // is dropped as a whole.
                ok = ok && parseObjFloat(nextToken(line), value);
            }
            if (ok) {
                colours.insert(current, opaqueColour(rgb[0], rgb[1], rgb[2]));
            }
        }
    }
    return colours;
}

Mesh readObjMesh(const QByteArray& text, const ObjMaterialLibraryLoader& loadMaterialLibrary)
{
    Mesh mesh;
    std::string_view rest(text.constData(), static_cast<std::size_t>(text.size()));
    std::vector<std::int64_t> element;
    std::vector<std::uint32_t> vertexColours; // 0: the vertex has none
    std::vector<std::uint32_t> faceColours;
    QHash<QString, std::uint32_t> materials;
    std::uint32_t material = 0;
    bool anyColour = false;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);

        const std::string_view keyword = nextToken(line);
        if (keyword == "v") {
            // Refuses the whole file before storing, unlike a bad element, which costs only its
            // own line.
            if (mesh.vertexCount() >= kMaxObjVertices) {
                return {};
            }
            float xyz[3] = {0, 0, 0};
            bool ok = true;
            for (float& value : xyz) {
                ok = ok && parseObjFloat(nextToken(line), value);
            }
            if (!ok) {
                xyz[0] = xyz[1] = xyz[2] = 0; // keep the numbering of later vertices
            }
            mesh.positions.insert(mesh.positions.end(), xyz, xyz + 3);
            float rgb[3] = {0, 0, 0};
            // A colour needs three more numbers after a good position. "v 1 2 3 1.0" has just one,
            // so the vertex gets no colour.
            bool coloured = ok;
            for (float& value : rgb) {
                coloured = coloured && parseObjFloat(nextToken(line), value);
            }
            // Pushed for bad vertices too: this list must stay as long as the vertex list, since
            // faces look up both with the same index.
            vertexColours.push_back(coloured ? opaqueColour(rgb[0], rgb[1], rgb[2]) : 0u);
        } else if (keyword == "f") {
            if (!readIndices(line, static_cast<std::int64_t>(mesh.vertexCount()), element) || element.size() < 3) {
                continue;
            }
            // The material wins; corner colours count only when there is none.
            std::uint32_t colour = material;
            if (colour == 0) {
                // The mean of the corners' own colours, when they all have one.
                std::uint32_t sum[3] = {0, 0, 0};
                bool all = true;
                for (const std::int64_t index : element) {
                    const std::uint32_t c = vertexColours[static_cast<std::size_t>(index)];
                    all = all && c != 0;
                    sum[0] += (c >> 16) & 0xff;
                    sum[1] += (c >> 8) & 0xff;
                    sum[2] += c & 0xff;
                }
                if (all) {
                    const auto n = static_cast<std::uint32_t>(element.size());
                    // Whole-number division per channel: corners with red 255, 0 and 0 give 85.
                    colour = 0xff000000u | ((sum[0] / n) << 16) | ((sum[1] / n) << 8) | (sum[2] / n);
                }
            }
            if (mesh.triangleCount() + (element.size() - 2) > kMaxObjTriangles) {
                return {};
            }
            anyColour = anyColour || colour != 0;
            // A fan around the first corner: corners 0 1 2 3 give the triangles 0 1 2 and 0 2 3.
            // Each triangle gets its own colour entry, which keeps the two lists in step.
            for (std::size_t i = 1; i + 1 < element.size(); ++i) {
                mesh.indices.push_back(static_cast<std::uint32_t>(element[0]));
                mesh.indices.push_back(static_cast<std::uint32_t>(element[i]));
                mesh.indices.push_back(static_cast<std::uint32_t>(element[i + 1]));
                faceColours.push_back(colour);
            }
        } else if (keyword == "l") {
            if (readIndices(line, static_cast<std::int64_t>(mesh.vertexCount()), element)) {
                // An upper bound: a polyline of n corners stores 2 * (n - 1) indices.
                if (mesh.lines.size() + mesh.points.size() + 2 * element.size() > kMaxLineAndPointIndices) {
                    return {};
                }
                for (std::size_t i = 0; i + 1 < element.size(); ++i) {
                    mesh.lines.push_back(static_cast<std::uint32_t>(element[i]));
                    mesh.lines.push_back(static_cast<std::uint32_t>(element[i + 1]));
                }
            }
        } else if (keyword == "p") {
            if (readIndices(line, static_cast<std::int64_t>(mesh.vertexCount()), element)) {
                if (mesh.lines.size() + mesh.points.size() + element.size() > kMaxLineAndPointIndices) {
                    return {};
                }
                for (const std::int64_t index : element) {
                    mesh.points.push_back(static_cast<std::uint32_t>(index));
                }
            }
        } else if (keyword == "mtllib") {
            if (loadMaterialLibrary) {
                const QHash<QString, std::uint32_t> loaded = readObjMaterialColours(loadMaterialLibrary(restOfLine(line)));
                for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
                    // A later library replaces the colour of a material that an earlier one also
                    // named.
                    materials.insert(it.key(), it.value());
                }
            }
        } else if (keyword == "usemtl") {
            // Looked up at once, so the library must have been loaded before. An unknown name
            // gives 0 and leaves the following faces to their corners' colours.
            material = materials.value(restOfLine(line), 0u);
        }
    }
    // Without a single coloured face the list stays empty, which is how a mesh says that its
    // triangles carry no colours.
    if (anyColour) {
        mesh.colors = std::move(faceColours);
    }
    if (!mesh.indices.empty()) {
        mesh.lines.clear();
        mesh.points.clear();
    } else if (mesh.points.empty() && mesh.lines.empty()) {
        // A bare cloud of vertices is drawn as points too.
        mesh.points.resize(mesh.vertexCount());
        for (std::size_t i = 0; i < mesh.points.size(); ++i) {
            mesh.points[i] = static_cast<std::uint32_t>(i);
        }
    }
    // Vertex colours also tint the points and lines of a faceless file.
    if (mesh.indices.empty() && std::any_of(vertexColours.begin(), vertexColours.end(), [](std::uint32_t c) { return c != 0; })) {
        mesh.vertexColors = std::move(vertexColours);
    }
    return mesh;
}

} // namespace brimwell::helper
