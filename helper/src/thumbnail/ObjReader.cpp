#include "thumbnail/ObjReader.h"

#include <charconv>
#include <string_view>

namespace brimwell::helper {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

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
bool parseFloat(std::string_view token, float& value)
{
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
    }
    if (token.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc();
}

} // namespace

Mesh readObjMesh(const QByteArray& text)
{
    Mesh mesh;
    std::string_view rest(text.constData(), static_cast<std::size_t>(text.size()));
    std::vector<std::int64_t> face;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);

        const std::string_view keyword = nextToken(line);
        if (keyword == "v") {
            float xyz[3] = {0, 0, 0};
            bool ok = true;
            for (float& value : xyz) {
                ok = ok && parseFloat(nextToken(line), value);
            }
            if (!ok) {
                xyz[0] = xyz[1] = xyz[2] = 0; // keep the numbering of later vertices
            }
            mesh.positions.insert(mesh.positions.end(), xyz, xyz + 3);
        } else if (keyword == "f") {
            face.clear();
            const auto vertexCount = static_cast<std::int64_t>(mesh.vertexCount());
            bool valid = true;
            for (std::string_view token = nextToken(line); !token.empty(); token = nextToken(line)) {
                const std::string_view first = token.substr(0, token.find('/'));
                std::int64_t index = 0;
                const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), index);
                if (error != std::errc() || end != first.data() + first.size() || index == 0) {
                    valid = false;
                    break;
                }
                index = index > 0 ? index - 1 : vertexCount + index;
                if (index < 0 || index >= vertexCount) {
                    valid = false;
                    break;
                }
                face.push_back(index);
            }
            if (!valid || face.size() < 3) {
                continue;
            }
            for (std::size_t i = 1; i + 1 < face.size(); ++i) {
                mesh.indices.push_back(static_cast<std::uint32_t>(face[0]));
                mesh.indices.push_back(static_cast<std::uint32_t>(face[i]));
                mesh.indices.push_back(static_cast<std::uint32_t>(face[i + 1]));
            }
        }
    }
    return mesh;
}

} // namespace brimwell::helper
