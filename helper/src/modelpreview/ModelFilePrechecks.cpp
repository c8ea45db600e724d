#include "modelpreview/ModelFilePrechecks.h"

#include "modelpreview/GltfIndexedForm.h"
#include "modelpreview/ModelNamedFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace brimwell::helper {

std::optional<QString> readXmlToken(QXmlStreamReader& xml)
{
    xml.readNext();
    // The internal subset is the part in brackets; a bracket in a quoted
    // identifier is refused along with it, as no model file has one.
    if (xml.tokenType() == QXmlStreamReader::DTD
        && (xml.text().contains(QLatin1Char('[')) || !xml.entityDeclarations().isEmpty())) {
        return QStringLiteral("its XML carries a document type with declarations of its own.");
    }
    return std::nullopt;
}

namespace {

constexpr qint64 kChunkBytes = 1 << 20;
// A glTF JSON part (or a .gltf file with its buffers inline) larger than this
// is not a preview's business.
constexpr qint64 kMaxGltfJsonBytes = 256LL << 20;
// Accessors without a buffer view are zeros the reader makes up.
constexpr qint64 kMaxImplicitAccessorBytes = 64LL << 20;
constexpr qint64 kMaxPlyHeaderBytes = 64 * 1024;

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

// --- STEP: parentheses and list items, outside strings and comments --------

std::optional<QString> stepRefusal(QFile& file)
{
    std::array<qint64, kMaxStepNesting + 1> items{};
    int depth = 0;
    bool inString = false, inComment = false;
    char previous = 0;
    QByteArray chunk;
    while (!(chunk = file.read(kChunkBytes)).isEmpty()) {
        for (const char c : std::as_const(chunk)) {
            if (inComment) {
                inComment = !(previous == '*' && c == '/');
                previous = inComment ? c : 0;
                continue;
            }
            if (inString) {
                // A quote inside a string is written twice: leaving and
                // entering again at once comes to the same.
                inString = c != '\'';
                previous = c;
                continue;
            }
            switch (c) {
            case '\'':
                inString = true;
                break;
            case '*':
                if (previous == '/') {
                    inComment = true;
                    previous = 0;
                    continue;
                }
                break;
            case '(':
                if (++depth > kMaxStepNesting) {
                    return QStringLiteral("its lists nest deeper than %1 levels.").arg(kMaxStepNesting);
                }
                items[std::size_t(depth)] = 1;
                break;
            case ')':
                depth = depth > 0 ? depth - 1 : 0;
                break;
            case ',':
                if (depth > 0 && ++items[std::size_t(depth)] > kMaxStepListItems) {
                    return QStringLiteral("one of its lists holds more than %1 items.").arg(kMaxStepListItems);
                }
                break;
            case ';':
                depth = 0; // an entity ends whatever its parentheses said
                break;
            default:
                break;
            }
            previous = c;
        }
    }
    return std::nullopt;
}

// --- glTF and GLB ------------------------------------------------------------

qint64 componentBytes(int componentType)
{
    switch (componentType) {
    case 5120:
    case 5121:
        return 1;
    case 5122:
    case 5123:
        return 2;
    case 5125:
    case 5126:
        return 4;
    default:
        return 0;
    }
}

qint64 componentsOf(const QString& type)
{
    static const QHash<QString, qint64> counts{{QStringLiteral("SCALAR"), 1}, {QStringLiteral("VEC2"), 2},
                                               {QStringLiteral("VEC3"), 3},   {QStringLiteral("VEC4"), 4},
                                               {QStringLiteral("MAT2"), 4},   {QStringLiteral("MAT3"), 9},
                                               {QStringLiteral("MAT4"), 16}};
    return counts.value(type, 0);
}

// A non-negative whole number of a JSON member, or -1.
qint64 wholeNumber(const QJsonObject& object, const QString& key, qint64 missing = -1)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) {
        return missing;
    }
    const double number = value.toDouble(-1);
    return number >= 0 && number <= 9e15 && number == double(qint64(number)) ? qint64(number) : -1;
}

// The size of the file a buffer's URI names, as the model's reader reaches it.
using BufferFileBytes = std::function<qint64(const QString& uri)>;

// The bytes a buffer's source really holds.
qint64 bufferSourceBytes(const QJsonObject& buffer, qint64 index, std::optional<qint64> binaryChunk,
                         const BufferFileBytes& bufferFiles)
{
    const QString uri = buffer.value(QStringLiteral("uri")).toString();
    if (uri.isEmpty()) {
        return index == 0 && binaryChunk ? *binaryChunk : 0;
    }
    if (uri.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = uri.indexOf(QLatin1Char(','));
        if (comma < 0) {
            return 0;
        }
        const qint64 encoded = uri.size() - comma - 1;
        return uri.left(comma).endsWith(QLatin1String(";base64")) ? encoded / 4 * 3 + 3 : encoded;
    }
    return bufferFiles(uri);
}

// The key read from the JSON string that starts at `at` (just past its
// opening quote), escapes decoded as any JSON parser decodes them, so that
// "a" and "\u0061" come out the same; `at` ends past the closing quote.
QString decodedJsonKey(const QByteArray& json, qsizetype& at)
{
    QString key;
    qsizetype run = at; // the start of the bytes not yet taken over
    while (at < json.size()) {
        const char c = json.at(at);
        if (c == '"') {
            key += QString::fromUtf8(json.constData() + run, at - run);
            ++at;
            return key;
        }
        if (c != '\\') {
            ++at;
            continue;
        }
        key += QString::fromUtf8(json.constData() + run, at - run);
        const char escaped = at + 1 < json.size() ? json.at(at + 1) : '\0';
        at += 2;
        switch (escaped) {
        case 'b':
            key += QLatin1Char('\b');
            break;
        case 'f':
            key += QLatin1Char('\f');
            break;
        case 'n':
            key += QLatin1Char('\n');
            break;
        case 'r':
            key += QLatin1Char('\r');
            break;
        case 't':
            key += QLatin1Char('\t');
            break;
        case 'u': {
            // One UTF-16 unit: a pair written as two escapes comes out as
            // the same character written plainly.
            bool ok = false;
            const ushort unit = json.mid(at, 4).toUShort(&ok, 16);
            key += QChar(ok ? unit : 0xFFFD);
            at += 4;
            break;
        }
        default:
            key += QLatin1Char(escaped); // a quote, a backslash, a slash
            break;
        }
        run = at;
    }
    return key; // cut short: only in a text the parser refused
}

// The first key that one object of a JSON text (one the parser took) holds
// twice. Parsers differ in which of two equal keys they keep (Qt's the last,
// the model reader's the first), so such a text is two documents. One pass,
// each key hashed once.
std::optional<QString> repeatedJsonKey(const QByteArray& json)
{
    struct OpenContainer {
        bool object = false;
        bool keyNext = false;
        QSet<QString> keys;
    };
    std::vector<OpenContainer> open;
    qsizetype at = 0;
    while (at < json.size()) {
        const char c = json.at(at++);
        switch (c) {
        case '{':
            open.push_back(OpenContainer{true, true, {}});
            break;
        case '[':
            open.push_back(OpenContainer{});
            break;
        case '}':
        case ']':
            if (!open.empty()) {
                open.pop_back();
            }
            break;
        case ',':
            if (!open.empty() && open.back().object) {
                open.back().keyNext = true;
            }
            break;
        case '"':
            if (!open.empty() && open.back().keyNext) {
                OpenContainer& object = open.back();
                object.keyNext = false;
                const QString key = decodedJsonKey(json, at);
                if (object.keys.contains(key)) {
                    return key;
                }
                object.keys.insert(key);
            } else {
                // A value: skipped to its closing quote.
                while (at < json.size() && json.at(at) != '"') {
                    at += json.at(at) == '\\' ? 2 : 1;
                }
                ++at;
            }
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

std::optional<QString> gltfRefusal(const QByteArray& json, std::optional<qint64> binaryChunk, const BufferFileBytes& bufferFiles)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return QStringLiteral("its glTF description is not valid JSON.");
    }
    if (const std::optional<QString> key = repeatedJsonKey(json)) {
        return QStringLiteral("its glTF description gives the key \"%1\" twice in one object.").arg(key->left(80));
    }
    // Older descriptions name their parts where newer ones number them: both
    // are checked in the numbered form.
    const QJsonObject root = gltfInIndexedForm(document.object());
    const QJsonArray buffers = root.value(QStringLiteral("buffers")).toArray();
    const QJsonArray views = root.value(QStringLiteral("bufferViews")).toArray();
    const QJsonArray accessors = root.value(QStringLiteral("accessors")).toArray();
    const QJsonArray nodes = root.value(QStringLiteral("nodes")).toArray();

    std::vector<qint64> bufferBytes;
    for (qsizetype b = 0; b < buffers.size(); ++b) {
        const QJsonObject buffer = buffers.at(b).toObject();
        const qint64 claimed = wholeNumber(buffer, QStringLiteral("byteLength"));
        const qint64 there = bufferSourceBytes(buffer, b, binaryChunk, bufferFiles);
        if (claimed < 0 || claimed > there) {
            return QStringLiteral("buffer %1 claims %2 where there are %3.").arg(b).arg(sizeText(claimed), sizeText(there));
        }
        bufferBytes.push_back(claimed);
    }
    std::vector<qint64> viewBytes;
    for (qsizetype v = 0; v < views.size(); ++v) {
        const QJsonObject view = views.at(v).toObject();
        const qint64 buffer = wholeNumber(view, QStringLiteral("buffer"));
        const qint64 offset = wholeNumber(view, QStringLiteral("byteOffset"), 0);
        const qint64 length = wholeNumber(view, QStringLiteral("byteLength"));
        const qint64 stride = wholeNumber(view, QStringLiteral("byteStride"), 0);
        if (buffer < 0 || buffer >= qint64(bufferBytes.size()) || offset < 0 || length < 0 || stride < 0 || stride > 252
            || offset > bufferBytes[std::size_t(buffer)] || length > bufferBytes[std::size_t(buffer)] - offset) {
            return QStringLiteral("buffer view %1 lies outside its buffer.").arg(v);
        }
        viewBytes.push_back(length);
    }
    const auto viewFits = [&](const QJsonObject& object, qint64 count, qint64 elementBytes, qint64 stride) {
        const qint64 view = wholeNumber(object, QStringLiteral("bufferView"));
        const qint64 offset = wholeNumber(object, QStringLiteral("byteOffset"), 0);
        if (view < 0 || view >= qint64(viewBytes.size()) || offset < 0 || offset > viewBytes[std::size_t(view)]) {
            return false;
        }
        const qint64 room = viewBytes[std::size_t(view)] - offset;
        return count == 0 || (elementBytes <= room && (count - 1) <= (room - elementBytes) / std::max<qint64>(stride, 1));
    };
    for (qsizetype a = 0; a < accessors.size(); ++a) {
        const QJsonObject accessor = accessors.at(a).toObject();
        const qint64 count = wholeNumber(accessor, QStringLiteral("count"));
        const qint64 component = componentBytes(accessor.value(QStringLiteral("componentType")).toInt());
        const qint64 elementBytes = component * componentsOf(accessor.value(QStringLiteral("type")).toString());
        if (count < 0 || elementBytes == 0) {
            return QStringLiteral("accessor %1 is not valid.").arg(a);
        }
        if (accessor.contains(QStringLiteral("bufferView"))) {
            const qint64 view = wholeNumber(accessor, QStringLiteral("bufferView"));
            const qint64 stride = view >= 0 && view < views.size()
                ? wholeNumber(views.at(view).toObject(), QStringLiteral("byteStride"), 0)
                : 0;
            if (!viewFits(accessor, count, elementBytes, stride > 0 ? stride : elementBytes)) {
                return QStringLiteral("accessor %1 reads past the end of its data.").arg(a);
            }
        } else if (count > kMaxImplicitAccessorBytes / elementBytes) {
            return QStringLiteral("accessor %1 asks for %2 elements that the file does not hold.").arg(a).arg(count);
        }
        if (accessor.contains(QStringLiteral("sparse"))) {
            const QJsonObject sparse = accessor.value(QStringLiteral("sparse")).toObject();
            const qint64 sparseCount = wholeNumber(sparse, QStringLiteral("count"));
            const QJsonObject indices = sparse.value(QStringLiteral("indices")).toObject();
            const qint64 indexBytes = componentBytes(indices.value(QStringLiteral("componentType")).toInt());
            if (sparseCount < 0 || sparseCount > count || indexBytes == 0
                || !viewFits(indices, sparseCount, indexBytes, indexBytes)
                || !viewFits(sparse.value(QStringLiteral("values")).toObject(), sparseCount, elementBytes, elementBytes)) {
                return QStringLiteral("accessor %1's sparse part reads past the end of its data.").arg(a);
            }
        }
    }

    // The node hierarchy: a tree whose depth the reader can walk.
    const qsizetype nodeCount = nodes.size();
    std::vector<std::vector<qint64>> children(static_cast<std::size_t>(nodeCount));
    std::vector<int> parents(static_cast<std::size_t>(nodeCount), 0);
    for (qsizetype n = 0; n < nodeCount; ++n) {
        for (const QJsonValue child : nodes.at(n).toObject().value(QStringLiteral("children")).toArray()) {
            const double index = child.toDouble(-1);
            if (!(index >= 0 && index < double(nodeCount)) || index != double(qint64(index))) {
                return QStringLiteral("node %1 names a child that does not exist.").arg(n);
            }
            children[std::size_t(n)].push_back(qint64(index));
            if (++parents[std::size_t(index)] > 1 || qint64(index) == n) {
                return QStringLiteral("node %1 is reached twice in its node hierarchy.").arg(qint64(index));
            }
        }
    }
    std::vector<bool> seen(static_cast<std::size_t>(nodeCount), false);
    qsizetype reached = 0;
    for (qsizetype n = 0; n < nodeCount; ++n) {
        if (parents[std::size_t(n)] != 0) {
            continue;
        }
        std::vector<std::pair<qint64, int>> stack{{n, 1}};
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            if (seen[std::size_t(node)]) {
                return QStringLiteral("node %1 is reached twice in its node hierarchy.").arg(node);
            }
            seen[std::size_t(node)] = true;
            ++reached;
            if (depth > kMaxSceneNodeDepth) {
                return QStringLiteral("its node hierarchy is deeper than %1 levels.").arg(kMaxSceneNodeDepth);
            }
            for (const qint64 child : children[std::size_t(node)]) {
                stack.emplace_back(child, depth + 1);
            }
        }
    }
    if (reached != nodeCount) {
        return QStringLiteral("its node hierarchy runs in a circle.");
    }
    // A scene places each of its roots as a node places a child: a root
    // listed twice, or one that is some node's child as well, is placed
    // twice with all it holds. The reader reads one scene; each is checked.
    const QJsonArray scenes = root.value(QStringLiteral("scenes")).toArray();
    std::vector<qsizetype> rootOf(static_cast<std::size_t>(nodeCount), -1);
    for (qsizetype s = 0; s < scenes.size(); ++s) {
        for (const QJsonValue listed : scenes.at(s).toObject().value(QStringLiteral("nodes")).toArray()) {
            const double index = listed.toDouble(-1);
            if (!(index >= 0 && index < double(nodeCount)) || index != double(qint64(index))) {
                continue; // no node: the reader refuses the scene itself
            }
            if (parents[std::size_t(index)] != 0 || rootOf[std::size_t(index)] == s) {
                return QStringLiteral("node %1 is reached twice in its node hierarchy.").arg(qint64(index));
            }
            rootOf[std::size_t(index)] = s;
        }
    }
    return std::nullopt;
}

std::optional<QString> glbRefusal(QFile& file, const BufferFileBytes& bufferFiles)
{
    const qint64 fileBytes = file.size();
    std::array<char, 12> head{};
    if (file.read(head.data(), 12) != 12 || std::memcmp(head.data(), "glTF", 4) != 0) {
        return QStringLiteral("it is not a GLB file.");
    }
    std::uint32_t version = 0, total = 0;
    std::memcpy(&version, head.data() + 4, 4);
    std::memcpy(&total, head.data() + 8, 4);
    if (version != 2) {
        return QStringLiteral("it is a GLB file of version %1.").arg(version);
    }
    if (qint64(total) > fileBytes || total < 20) {
        return QStringLiteral("its header gives a length of %1; the file has %2.").arg(sizeText(total), sizeText(fileBytes));
    }
    QByteArray json;
    std::optional<qint64> binary;
    qint64 at = 12;
    while (at + 8 <= qint64(total)) {
        std::array<char, 8> chunkHead{};
        if (!file.seek(at) || file.read(chunkHead.data(), 8) != 8) {
            return QStringLiteral("it ends inside a chunk header.");
        }
        std::uint32_t length = 0, type = 0;
        std::memcpy(&length, chunkHead.data(), 4);
        std::memcpy(&type, chunkHead.data() + 4, 4);
        if (qint64(length) > qint64(total) - at - 8) {
            return QStringLiteral("a chunk gives a length of %1 where %2 are left.").arg(sizeText(length), sizeText(qint64(total) - at - 8));
        }
        if (at == 12) {
            if (type != 0x4E4F534Au) { // "JSON"
                return QStringLiteral("its first chunk is not its JSON part.");
            }
            if (qint64(length) > kMaxGltfJsonBytes) {
                return QStringLiteral("its JSON part is larger than %1.").arg(sizeText(kMaxGltfJsonBytes));
            }
            json = file.read(length);
        } else if (type == 0x004E4942u && !binary) { // "BIN\0"
            binary = qint64(length);
        }
        at += 8 + qint64(length);
    }
    if (json.isEmpty()) {
        return QStringLiteral("it has no JSON part.");
    }
    return gltfRefusal(json, binary, bufferFiles);
}

// --- XML (COLLADA, AMF) --------------------------------------------------------

// Why a look that stopped on an XML error refuses the file: the reader reads
// on past what stops the look (an entity it leaves as text, say), and
// whatever comes after would go unchecked. A file cut short the reader
// refuses itself.
std::optional<QString> xmlErrorRefusal(const QXmlStreamReader& xml)
{
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        return QStringLiteral("its XML cannot be read past line %1 (%2).").arg(xml.lineNumber()).arg(xml.errorString().left(200));
    }
    return std::nullopt;
}

// Reads an AMF file's prologue, where a document type stands, up to its
// root element.
std::optional<QString> readAmfPrologue(QXmlStreamReader& xml)
{
    while (!xml.atEnd() && !xml.isStartElement()) {
        if (auto refusal = readXmlToken(xml)) {
            return refusal;
        }
    }
    return std::nullopt;
}

// An AMF file: only its prologue.
std::optional<QString> amfRefusal(QFile& file)
{
    QXmlStreamReader xml(&file);
    if (auto refusal = readAmfPrologue(xml)) {
        return refusal;
    }
    return xmlErrorRefusal(xml);
}

// --- COLLADA -----------------------------------------------------------------

// A node as the reader keeps it: its nested nodes and the nodes it places by
// reference (the reference without its '#').
struct ColladaSceneNode {
    QString id;
    QString name;
    std::vector<qsizetype> children;
    std::vector<QString> placed;
};

// What the reader takes from a COLLADA file for its node graph, read the way
// it reads it: nodes directly inside a node, a visual scene or the node
// library, and references directly inside a node or a visual scene.
struct ColladaSceneGraph {
    std::vector<ColladaSceneNode> nodes;
    // Visual scenes and the node library's outermost nodes by id, the last
    // of an id winning.
    QHash<QString, qsizetype> library;
    // The visual scene the scene places: -1 when there is none (the reader
    // then reads nothing).
    qsizetype root = -1;

    // What each node brings in: its nested nodes, then the nodes its
    // references place, found as the reader finds them: by id among the
    // visual scenes and library nodes, else the first node of the placed
    // scene's own hierarchy (depth first) whose name or id the reference is.
    // A reference that finds none places nothing.
    std::vector<std::vector<qsizetype>> resolvedPlacements() const
    {
        QHash<QString, qsizetype> inScene;
        std::vector<qsizetype> walk{root};
        while (!walk.empty()) {
            const qsizetype node = walk.back();
            walk.pop_back();
            for (const QString& key : {nodes[std::size_t(node)].name, nodes[std::size_t(node)].id}) {
                if (!inScene.contains(key)) {
                    inScene.insert(key, node);
                }
            }
            const std::vector<qsizetype>& children = nodes[std::size_t(node)].children;
            walk.insert(walk.end(), children.rbegin(), children.rend());
        }
        std::vector<std::vector<qsizetype>> brings(nodes.size());
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            brings[n] = nodes[n].children;
            for (const QString& reference : nodes[n].placed) {
                const qsizetype target = library.value(reference, inScene.value(reference, -1));
                if (target >= 0) {
                    brings[n].push_back(target);
                }
            }
        }
        return brings;
    }
};

constexpr qsizetype kColladaIgnored = -1;
constexpr qsizetype kColladaDocument = -2;
constexpr qsizetype kColladaVisualScenes = -3;
constexpr qsizetype kColladaNodeLibrary = -4;
constexpr qsizetype kColladaScene = -5;

std::optional<QString> colladaRefusal(QFile& file)
{
    QXmlStreamReader xml(&file);
    ColladaSceneGraph graph;
    bool sceneRead = false;
    // For each open element, the node it is, or what else it is to the reader.
    std::vector<qsizetype> open;
    const auto attribute = [&xml](const char* name) { return xml.attributes().value(QLatin1String(name)).toString(); };
    const auto newNode = [&](const QString& unnamed) {
        const QString name = xml.attributes().hasAttribute(QLatin1String("name")) ? attribute("name") : unnamed;
        graph.nodes.push_back(ColladaSceneNode{attribute("id"), name, {}, {}});
        return qsizetype(graph.nodes.size()) - 1;
    };
    while (!xml.atEnd()) {
        if (auto refusal = readXmlToken(xml)) {
            return refusal;
        }
        if (xml.isEndElement()) {
            if (!open.empty()) {
                open.pop_back();
            }
            continue;
        }
        if (!xml.isStartElement()) {
            continue;
        }
        if (open.size() >= std::size_t(kMaxXmlElementDepth)) {
            return QStringLiteral("its elements nest deeper than %1 levels.").arg(kMaxXmlElementDepth);
        }
        // The reader knows elements by the name they are written with.
        const QStringView name = xml.qualifiedName();
        const qsizetype parent = open.empty() ? kColladaIgnored : open.back();
        qsizetype role = kColladaIgnored;
        if (open.empty()) {
            role = kColladaDocument;
        } else if (parent == kColladaDocument) {
            role = name == QLatin1String("library_visual_scenes") ? kColladaVisualScenes
                : name == QLatin1String("library_nodes")        ? kColladaNodeLibrary
                : name == QLatin1String("scene")                ? kColladaScene
                                                                : kColladaIgnored;
        } else if (parent == kColladaVisualScenes && name == QLatin1String("visual_scene")) {
            role = newNode(QStringLiteral("Scene"));
            graph.library.insert(graph.nodes.back().id, role);
        } else if (parent == kColladaNodeLibrary && name == QLatin1String("node")) {
            role = newNode({});
            graph.library.insert(graph.nodes.back().id, role);
        } else if (parent >= 0 && name == QLatin1String("node")) {
            role = newNode({});
            graph.nodes[std::size_t(parent)].children.push_back(role);
        } else if (parent >= 0 && name == QLatin1String("instance_node")) {
            const QString url = attribute("url");
            if (url.startsWith(QLatin1Char('#'))) {
                graph.nodes[std::size_t(parent)].placed.push_back(url.mid(1));
            }
        } else if (parent == kColladaScene && name == QLatin1String("instance_visual_scene") && !sceneRead) {
            // Only what is known by then; a second one ends the reading.
            sceneRead = true;
            const QString url = attribute("url");
            graph.root = url.startsWith(QLatin1Char('#')) ? graph.library.value(url.mid(1), -1) : -1;
        }
        open.push_back(role);
    }
    if (auto refusal = xmlErrorRefusal(xml)) {
        return refusal;
    }
    if (graph.root < 0) {
        return std::nullopt; // the reader builds no nodes
    }
    // The reader builds a node for the scene, then for each node it brings
    // in (nested or placed), once for each time: a node that brings itself
    // in, however far round, never ends, and a few nodes that each place the
    // next twice make millions. Walked from the scene with an explicit
    // stack, each node counted once, the count stopped just past the bound.
    const std::vector<std::vector<qsizetype>> brings = graph.resolvedPlacements();
    constexpr qint64 kPastBound = kMaxScenePlacements + 1;
    std::vector<qint64> placements(graph.nodes.size(), 0);
    std::vector<int> height(graph.nodes.size(), 0);
    std::vector<char> state(graph.nodes.size(), 0); // 1 on the path, 2 counted
    std::vector<std::pair<qsizetype, std::size_t>> path{{graph.root, 0}};
    state[std::size_t(graph.root)] = 1;
    while (!path.empty()) {
        auto& [node, next] = path.back();
        const std::vector<qsizetype>& own = brings[std::size_t(node)];
        if (next < own.size()) {
            const qsizetype child = own[next++];
            if (state[std::size_t(child)] == 1) {
                const ColladaSceneNode& looping = graph.nodes[std::size_t(child)];
                return QStringLiteral("its node \"%1\" contains itself.").arg((looping.id.isEmpty() ? looping.name : looping.id).left(80));
            }
            if (state[std::size_t(child)] == 0) {
                if (int(path.size()) >= kMaxSceneNodeDepth) {
                    return QStringLiteral("its node hierarchy is deeper than %1 levels.").arg(kMaxSceneNodeDepth);
                }
                state[std::size_t(child)] = 1;
                path.emplace_back(child, 0);
            }
            continue;
        }
        qint64 sum = 1;
        int below = 0;
        for (const qsizetype child : own) {
            sum = std::min(kPastBound, sum + placements[std::size_t(child)]);
            below = std::max(below, height[std::size_t(child)]);
        }
        if (below + 1 > kMaxSceneNodeDepth) {
            return QStringLiteral("its node hierarchy is deeper than %1 levels.").arg(kMaxSceneNodeDepth);
        }
        placements[std::size_t(node)] = sum;
        height[std::size_t(node)] = below + 1;
        state[std::size_t(node)] = 2;
        path.pop_back();
    }
    if (placements[std::size_t(graph.root)] > kMaxScenePlacements) {
        return QStringLiteral("its nodes are placed more than %1 times in all.").arg(kMaxScenePlacements);
    }
    return std::nullopt;
}

// --- PLY ---------------------------------------------------------------------

std::optional<QString> plyRefusal(QFile& file)
{
    const qint64 fileBytes = file.size();
    qint64 headerBytes = 0;
    while (!file.atEnd() && headerBytes < kMaxPlyHeaderBytes) {
        const QByteArray line = file.readLine(4096);
        headerBytes += line.size();
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.value(0) == "end_header") {
            return std::nullopt;
        }
        if (words.value(0) == "element" && words.size() >= 3) {
            bool ok = false;
            const qulonglong count = words.at(2).toULongLong(&ok);
            // Every element takes at least a byte of the file.
            if (!ok || count > qulonglong(fileBytes)) {
                return QStringLiteral("it announces %1 %2 elements in a file of %3.")
                    .arg(QString::fromLatin1(words.at(2).left(40)), QString::fromLatin1(words.at(1).left(40)), sizeText(fileBytes));
            }
        }
    }
    // A header that does not end where a header could (a damaged
    // "end_header" line) kept the reader busy until its time limit.
    return QStringLiteral("its header does not end within its first %1.").arg(sizeText(kMaxPlyHeaderBytes));
}

} // namespace

std::optional<QString> thirdPartyReaderRefusal(const QString& path, const QString& format, const QSet<QByteArray>& namedFiles,
                                               const QString& readRoot)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt; // the reader says why it cannot open it
    }
    // A buffer's file is where the model's record finds it, read below the
    // root as the reader reads the name; one the reader may not open holds
    // nothing, and the file is refused.
    const BufferFileBytes bufferFiles = [&](const QString& uri) -> qint64 {
        const QFileInfo there(QFileInfo(namedFilePathHere(path, uri, true, readRoot)).canonicalFilePath());
        return there.isFile() && namedFiles.contains(QFile::encodeName(there.filePath())) ? there.size() : 0;
    };
    if (format == QLatin1String("STEP") || format == QLatin1String("STP")) {
        return stepRefusal(file);
    }
    if (format == QLatin1String("GLB")) {
        return glbRefusal(file, bufferFiles);
    }
    if (format == QLatin1String("GLTF")) {
        if (file.size() > kMaxGltfJsonBytes) {
            return QStringLiteral("its glTF description is larger than %1.").arg(sizeText(kMaxGltfJsonBytes));
        }
        const QByteArray json = file.readAll();
        // A .gltf file may still be a GLB by its content.
        if (json.startsWith("glTF")) {
            file.seek(0);
            return glbRefusal(file, bufferFiles);
        }
        return gltfRefusal(json, std::nullopt, bufferFiles);
    }
    if (format == QLatin1String("DAE")) {
        return colladaRefusal(file);
    }
    if (format == QLatin1String("AMF")) {
        return amfRefusal(file);
    }
    if (format == QLatin1String("PLY")) {
        return plyRefusal(file);
    }
    return std::nullopt;
}

QString amfDeclaredUnit(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QXmlStreamReader xml(&file);
    if (readAmfPrologue(xml) || !xml.isStartElement()) {
        return {};
    }
    return xml.attributes().value(QLatin1String("unit")).toString().left(40);
}

} // namespace brimwell::helper
