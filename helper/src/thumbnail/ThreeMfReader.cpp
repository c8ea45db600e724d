/*
 * Gets a picture or a mesh out of a 3MF package. For the picture it tries the part the package
 * names, then well-known names, and returns the first non-empty one. For the mesh it streams the
 * main model part through an XML parser, queues the parts its components and build items name, and
 * repeats until all are held. Only then are the build items placed, since an object may refer to
 * any part. Parsing and placing have separate limits: one budget is shared by all parsers, and the
 * assembler counts what it places. Going past a limit gives an empty mesh and a reason.
 */
#include "thumbnail/ThreeMfReader.h"

#include "thumbnail/ArchiveMembers.h"

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QXmlStreamReader>

#include <expat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace brimwell::helper {

namespace {

constexpr qint64 kMaxPictureBytes = 32LL << 20;
// All that reading a package's picture may inflate, over every candidate.
constexpr qint64 kMaxPictureReadBytes = 2 * kMaxPictureBytes;
constexpr qint64 kMaxRelationshipBytes = 1LL << 20;
// What a real print file needs, with room to spare: model XML of a few
// hundred megabytes, tens of millions of triangles, thousands of instances.
// A package past these is refused rather than unpacked.
constexpr qint64 kMinModelBudgetBytes = 256LL << 20;
// The inflate budget grows with the package between the two bounds: 1 MiB times 200 is 200 MiB and
// is raised to 256, 5 MiB gives 1000 MiB, and 11 MiB would give 2200 and is held at 2048.
constexpr qint64 kMaxModelBudgetBytes = 2LL << 30;
constexpr qint64 kModelBytesPerPackageByte = 200; // far above what XML compresses to
constexpr std::size_t kMaxThreeMfTriangles = 20'000'000;
// Vertices of the whole package, and again of what its build places: real
// meshes share their vertices, so this is room for the triangles above.
constexpr std::size_t kMaxThreeMfVertices = 20'000'000;
// Objects, components and build items of the whole package, and the colours
// of its colour groups: each costs memory long before anything is placed.
constexpr std::size_t kMaxStructures = 1'000'000;
constexpr std::size_t kMaxColours = 20'000'000;
constexpr std::size_t kMaxInstances = 100'000;
// Real assemblies nest a few levels; the walk is bounded far above that.
constexpr std::size_t kMaxComponentDepth = 64;
constexpr int kMaxModelParts = 256;
// Each beam costs two rings of 8 vertices and 8 sides of two triangles: 16 vertices and 16
// triangles.
constexpr int kBeamSides = 8;

const QString kThumbnailRelationship = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail");
const QString kModelRelationship = QStringLiteral("http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel");

// Member names compared the way package part names are: without a leading
// "/" and without regard to case.
QString partKey(QString name)
{
    while (name.startsWith(QLatin1Char('/'))) {
        name.remove(0, 1);
    }
    return name.toCaseFolded();
}

// Rekeys the members so that they are found by part name whatever their spelling. Of names that
// differ only in case or leading slashes, one remains.
QHash<QString, QByteArray> keyedByPart(const QHash<QString, QByteArray>& members)
{
    QHash<QString, QByteArray> keyed;
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        keyed.insert(partKey(it.key()), it.value());
    }
    return keyed;
}

// Relationship targets of the package's root relationships, by type.
QString relationshipTarget(const QByteArray& rels, const QString& type)
{
    QXmlStreamReader xml(rels);
    // Ill-formed XML also ends this loop, because the reader reports atEnd after an error; the
    // result is then an empty target.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")
            && xml.attributes().value(QLatin1String("Type")) == type) {
            return xml.attributes().value(QLatin1String("Target")).toString();
        }
    }
    return {};
}

// Expects a name that went through partKey, since it compares lower-case endings only.
bool isPicture(const QString& key)
{
    return key.endsWith(QLatin1String(".png")) || key.endsWith(QLatin1String(".jpg")) || key.endsWith(QLatin1String(".jpeg"));
}

// 3MF transforms are 3x4 matrices applied to row vectors: p' = [x y z 1] * M.
using Transform = std::array<double, 12>;
// Four rows of three: the first three rows hold rotation and scale, and entries 9 to 11 hold the
// translation.
constexpr Transform kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// The name without its namespace prefix ("m:color" -> "color").
std::string_view localName(const char* name)
{
    const std::string_view text(name);
    const std::size_t colon = text.rfind(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// Expat passes names and values in turn, ended by a null name, hence the steps of two. Prefixes
// are ignored, so "p:path" is found as "path".
const char* attribute(const char** attributes, std::string_view name)
{
    for (const char** a = attributes; a[0]; a += 2) {
        if (localName(a[0]) == name) {
            return a[1];
        }
    }
    return nullptr;
}

// Skips blanks and a plus sign by hand, as std::from_chars accepts neither. On failure the value
// keeps what the caller put in, so a caller's default survives.
bool parseAttributeFloat(const char* text, float& value)
{
    if (!text) {
        return false;
    }
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') {
        ++text;
    }
    if (*text == '+') {
        ++text;
    }
    const char* end = text + std::strlen(text);
    return std::from_chars(text, end, value).ec == std::errc();
}

// Being unsigned, this refuses "-1", and a number too large for 32 bits fails instead of wrapping.
bool parseIndex(const char* text, std::uint32_t& value)
{
    if (!text) {
        return false;
    }
    while (*text == ' ') {
        ++text;
    }
    const char* end = text + std::strlen(text);
    return std::from_chars(text, end, value).ec == std::errc();
}

// A missing or blank attribute means identity. Anything else must be exactly 12 finite numbers;
// otherwise there is no transform, and the callers leave out that component or item instead of
// placing it wrongly.
std::optional<Transform> parseTransform(const char* text)
{
    if (!text) {
        return kIdentity;
    }
    Transform transform{};
    std::string_view rest(text);
    int count = 0;
    for (;;) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r')) {
            rest.remove_prefix(1);
        }
        if (rest.empty()) {
            break;
        }
        // Tested before the store below, because a thirteenth number would land past the end of
        // the array.
        if (count == 12) {
            return std::nullopt;
        }
        if (rest.front() == '+') {
            rest.remove_prefix(1);
        }
        double value = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (error != std::errc() || !std::isfinite(value)) {
            return std::nullopt;
        }
        transform[count++] = value;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    }
    if (count == 0) {
        return kIdentity;
    }
    return count == 12 ? std::optional<Transform>(transform) : std::nullopt;
}

// "#RRGGBB" or "#RRGGBBAA" as an ARGB colour; 0 when it is neither.
std::uint32_t parseColour(const char* text)
{
    if (!text || text[0] != '#') {
        return 0;
    }
    const std::size_t length = std::strlen(text + 1);
    if (length != 6 && length != 8) {
        return 0;
    }
    std::uint32_t value = 0;
    if (std::from_chars(text + 1, text + 1 + length, value, 16).ec != std::errc()) {
        return 0;
    }
    // "#FF8000" gives 0xFFFF8000. "#FF800080" carries its alpha last, so the colour is shifted
    // down by 8 bits and the alpha moved to the front: 0x80FF8000.
    const std::uint32_t rgb = length == 6 ? value : value >> 8;
    const std::uint32_t alpha = length == 6 ? 0xff : (value & 0xff);
    // A fully transparent colour would vanish; it is drawn opaque.
    return ((alpha == 0 ? 0xffu : alpha) << 24) | rgb;
}

// Applies `inner` first, then `outer`.
Transform compose(const Transform& inner, const Transform& outer)
{
    Transform result{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The fourth column of a 3x4 matrix is implied: 0 in the first three rows and 1 in the
            // last, so only the last row takes up outer's translation. Moving by 5 in x, then
            // scaling by 2 and moving by 1, gives 5 * 2 + 1 = 11.
            double value = row == 3 ? outer[9 + column] : 0.0;
            for (int k = 0; k < 3; ++k) {
                value += inner[row * 3 + k] * outer[k * 3 + column];
            }
            result[row * 3 + column] = value;
        }
    }
    return result;
}

// A reference to an object with its placement. Build items use the same type as components,
// because both are resolved the same way.
struct Component {
    QString part; // model part holding the object (empty: the same part)
    QString objectId;
    Transform transform = kIdentity;
};

// Geometry of its own, references to other objects, or both; the placing handles the two
// independently.
struct ObjectDefinition {
    Mesh mesh;
    QList<Component> components;
    QString name;
};

struct ModelPart {
    QHash<QString, ObjectDefinition> objects;
    QList<Component> buildItems;
    // Tells a part with an empty build, which places nothing, from one without a build element,
    // whose objects are all placed.
    bool hasBuild = false;
    // The unit the part's model element declares, as written; empty when it
    // declares none.
    QString unit;
};

// Held back until the mesh element ends, because it names vertices by index and carries a radius
// for each end.
struct Beam {
    std::uint32_t v1 = 0, v2 = 0;
    float r1 = 0, r2 = 0;
};

// Appends a beam as an open prism of kBeamSides sides between its two ends.
void appendBeam(Mesh& mesh, const Beam& beam)
{
    const std::size_t vertexCount = mesh.vertexCount();
    // A beam with an unknown end or with both ends on one vertex has no direction and adds
    // nothing.
    if (beam.v1 >= vertexCount || beam.v2 >= vertexCount || beam.v1 == beam.v2) {
        return;
    }
    const float* a = &mesh.positions[beam.v1 * 3];
    const float* b = &mesh.positions[beam.v2 * 3];
    const double axis[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Written as a negation so that a NaN length is caught as well as zero.
    if (!(length > 0) || !std::isfinite(length)) {
        return;
    }
    const double d[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
    // Two directions across the beam.
    const double helper[3] = {std::fabs(d[0]) < 0.9 ? 1.0 : 0.0, std::fabs(d[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    // The cross product of the beam's direction with an axis it does not run along. Switching axes
    // at 0.9 keeps this vector clear of zero length, so the division below is sound. A beam along
    // x uses the y axis.
    double u[3] = {d[1] * helper[2] - d[2] * helper[1], d[2] * helper[0] - d[0] * helper[2], d[0] * helper[1] - d[1] * helper[0]};
    const double uLength = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& value : u) {
        value /= uLength;
    }
    // Direction and u are perpendicular unit vectors, so their cross product already has unit
    // length.
    const double v[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    const auto base = static_cast<std::uint32_t>(vertexCount);
    // The ends are copied here because the push_back calls below may move the vertex array and
    // leave a and b dangling.
    const float ends[2][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    const float radii[2] = {beam.r1, beam.r2};
    for (int end = 0; end < 2; ++end) {
        for (int side = 0; side < kBeamSides; ++side) {
            const double angle = 2.0 * M_PI * side / kBeamSides;
            const double c = std::cos(angle) * radii[end], s = std::sin(angle) * radii[end];
            for (int k = 0; k < 3; ++k) {
                mesh.positions.push_back(static_cast<float>(ends[end][k] + u[k] * c + v[k] * s));
            }
        }
    }
    for (std::uint32_t side = 0; side < kBeamSides; ++side) {
        const std::uint32_t next = (side + 1) % kBeamSides;
        // The first ring starts at base, the second 8 later. The last side wraps round: side 7
        // joins corner 7 to corner 0. Each side is a quad split into a0 a1 b1 and a0 b1 b0.
        const std::uint32_t a0 = base + side, a1 = base + next, b0 = base + kBeamSides + side, b1 = base + kBeamSides + next;
        mesh.indices.insert(mesh.indices.end(), {a0, a1, b1, a0, b1, b0});
    }
}

// What the parts of one package have taken so far, counted before each
// addition is stored.
struct PackageBudget {
    // One instance is handed to all part parsers in turn, so many small parts meet the same limits
    // as one large part.
    std::size_t vertices = 0;
    std::size_t triangles = 0;
    std::size_t structures = 0;
    std::size_t colours = 0;
};

// Reads one model part as a stream of XML: objects with their meshes,
// components and colours, and the build items. Nothing of the XML text is
// kept; counts are checked against the package's limits as they grow.
class ModelPartParser {
public:
    explicit ModelPartParser(PackageBudget& budget)
        : m_budget(budget)
        , m_parser(XML_ParserCreate(nullptr))
    {
        // Expat calls plain functions, so the object's own address travels as user data and the
        // static handlers cast it back.
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &ModelPartParser::onStart, &ModelPartParser::onEnd);
    }
    ~ModelPartParser() { XML_ParserFree(m_parser); }
    // A copy would free the same Expat parser twice, and its user data would still point at the
    // first object.
    ModelPartParser(const ModelPartParser&) = delete;
    ModelPartParser& operator=(const ModelPartParser&) = delete;

    // Takes the XML in pieces of any size. After the last piece it must be called once with `last`
    // set; only then can Expat report a document that stops too early. After a failure it refuses
    // further input.
    bool feed(const char* data, qsizetype size, bool last)
    {
        if (m_failed) {
            return false;
        }
        if (XML_Parse(m_parser, data, static_cast<int>(size), last ? 1 : 0) != XML_STATUS_OK) {
            // When a handler has stopped the parser, XML_Parse fails as well; the handler's reason
            // is kept instead of Expat's general one.
            if (!m_failed) {
                m_failed = true;
                m_error = QStringLiteral("the model XML is not well formed: %1")
                              .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))));
            }
            return false;
        }
        return true;
    }

    bool failed() const { return m_failed; }
    const QString& error() const { return m_error; }
    // Moves the result out, so it is meant to be called once, after the final feed has succeeded.
    ModelPart take() { return std::move(m_part); }

private:
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<ModelPartParser*>(self)->start(localName(name), attributes);
    }
    static void XMLCALL onEnd(void* self, const XML_Char* name)
    {
        static_cast<ModelPartParser*>(self)->end(localName(name));
    }

    void stop(const QString& reason)
    {
        m_failed = true;
        m_error = reason;
        // XML_FALSE makes the stop final rather than a pause. The handler that got here still runs
        // on, so the count methods return false and their callers leave at once.
        XML_StopParser(m_parser, XML_FALSE);
    }

    bool countTriangles(std::size_t added)
    {
        // Added before the caller stores anything. Beams count in bulk, since their geometry is
        // built later.
        m_budget.triangles += added;
        if (m_budget.triangles > kMaxThreeMfTriangles) {
            stop(QStringLiteral("the package holds more than %1 triangles").arg(kMaxThreeMfTriangles));
            return false;
        }
        return true;
    }

    bool countVertices(std::size_t added)
    {
        m_budget.vertices += added;
        if (m_budget.vertices > kMaxThreeMfVertices) {
            stop(QStringLiteral("the package holds more than %1 vertices").arg(kMaxThreeMfVertices));
            return false;
        }
        return true;
    }

    bool countStructure()
    {
        if (++m_budget.structures > kMaxStructures) {
            stop(QStringLiteral("the package names more than %1 objects, components and build items").arg(kMaxStructures));
            return false;
        }
        return true;
    }

    bool countColour()
    {
        if (++m_budget.colours > kMaxColours) {
            stop(QStringLiteral("the package holds more than %1 colours").arg(kMaxColours));
            return false;
        }
        return true;
    }

    void start(std::string_view name, const char** attributes)
    {
        if (!m_sawRoot) {
            // The document's own element: a model part's says its unit.
            m_sawRoot = true;
            if (name == "model") {
                // Cut to 40 characters, so an overlong attribute is not carried along.
                m_part.unit = QString::fromUtf8(attributeOr(attributes, "unit")).left(40);
            }
        }
        if (name == "vertex") {
            // Vertices outside an object have no mesh to go to.
            if (!m_current) {
                return;
            }
            float x = 0, y = 0, z = 0;
            // A bad vertex still takes its place so later indices stay right.
            if (!parseAttributeFloat(attribute(attributes, "x"), x)) x = 0;
            if (!parseAttributeFloat(attribute(attributes, "y"), y)) y = 0;
            if (!parseAttributeFloat(attribute(attributes, "z"), z)) z = 0;
            if (!countVertices(1)) {
                return;
            }
            std::vector<float>& positions = m_current->mesh.positions;
            positions.push_back(x);
            positions.push_back(y);
            positions.push_back(z);
        } else if (name == "triangle") {
            if (!m_current) {
                return;
            }
            std::uint32_t v1 = 0, v2 = 0, v3 = 0;
            const char* p1 = nullptr;
            const char* pid = nullptr;
            bool ok1 = false, ok2 = false, ok3 = false;
            // One pass picks up all five attributes, instead of one search through the list for
            // each name.
            for (const char** a = attributes; a[0]; a += 2) {
                const std::string_view key = localName(a[0]);
                if (key == "v1") ok1 = parseIndex(a[1], v1);
                else if (key == "v2") ok2 = parseIndex(a[1], v2);
                else if (key == "v3") ok3 = parseIndex(a[1], v3);
                else if (key == "p1") p1 = a[1];
                else if (key == "pid") pid = a[1];
            }
            // A triangle without three readable indices is dropped before it is counted. Whether
            // the indices name existing vertices is settled later, when the mesh is placed.
            if (!(ok1 && ok2 && ok3) || !countTriangles(1)) {
                return;
            }
            Mesh& mesh = m_current->mesh;
            mesh.indices.push_back(v1);
            mesh.indices.push_back(v2);
            mesh.indices.push_back(v3);
            // A triangle's own pid wins over the object's. p1 alone picks from the object's group,
            // pid alone takes that group's first colour, and with neither the object's colour
            // applies.
            const std::uint32_t colour = (p1 || pid) ? colourOf(pid ? QString::fromUtf8(pid) : m_objectPid, p1) : m_objectColour;
            // The colour list starts with the first triangle that has a colour. If that is the
            // fifth, its indices are already stored, so 5 - 1 = 4 entries are filled in for those
            // before it and the fifth is pushed below.
            if (colour != 0 && mesh.colors.empty()) {
                mesh.colors.assign(mesh.triangleCount() - 1, m_objectColour);
            }
            if (!mesh.colors.empty()) {
                mesh.colors.push_back(colour);
            }
        } else if (name == "object") {
            if (!countStructure()) {
                return;
            }
            // Points into the hash, where an insertion could move entries. Objects are inserted
            // only here, and the pointer is replaced in the same step. An id used twice starts
            // afresh, so the later object stands.
            m_current = &m_part.objects[QString::fromUtf8(attribute(attributes, "id") ? attribute(attributes, "id") : "")];
            m_current->mesh = {};
            m_current->components.clear();
            m_current->name = QString::fromUtf8(attributeOr(attributes, "name")).left(200);
            const char* pid = attribute(attributes, "pid");
            m_objectPid = pid ? QString::fromUtf8(pid) : QString();
            // Resolved at once, so the colour group must stand before the object in the XML.
            // Without a pindex the group's first colour is taken.
            m_objectColour = pid ? colourOf(m_objectPid, attribute(attributes, "pindex")) : 0;
        } else if (name == "component") {
            if (!m_current || !countStructure()) {
                return;
            }
            if (const std::optional<Transform> transform = parseTransform(attribute(attributes, "transform"))) {
                // The object id is stored as text and not looked up yet: the object may stand
                // later or in another part.
                m_current->components.append({pathOf(attributes), QString::fromUtf8(attributeOr(attributes, "objectid")), *transform});
            }
        } else if (name == "build") {
            m_part.hasBuild = true;
            m_inBuild = true;
        } else if (name == "item") {
            // Items count only inside the build element.
            if (!m_inBuild || !countStructure()) {
                return;
            }
            if (const std::optional<Transform> transform = parseTransform(attribute(attributes, "transform"))) {
                m_part.buildItems.append({pathOf(attributes), QString::fromUtf8(attributeOr(attributes, "objectid")), *transform});
            }
        } else if (name == "basematerials" || name == "colorgroup") {
            if (!countStructure()) {
                return;
            }
            // Stays valid while the group is open, because only this line inserts into the hash. A
            // repeated id is emptied and filled again.
            m_group = &m_colourGroups[QString::fromUtf8(attributeOr(attributes, "id"))];
            m_group->clear();
        } else if (name == "base") {
            if (m_group && countColour()) {
                // An unreadable colour is stored as 0 rather than skipped, since triangles pick
                // colours by position and the later ones would otherwise shift.
                m_group->push_back(parseColour(attribute(attributes, "displaycolor")));
            }
        } else if (name == "color") {
            if (m_group && countColour()) {
                m_group->push_back(parseColour(attribute(attributes, "color")));
            }
        } else if (name == "beamlattice") {
            m_inBeams = true;
            // Starts again at 1 for each lattice. A radius that is missing, not positive or not
            // finite leaves this default in place.
            m_beamRadius = 1.0f;
            float radius = 0;
            if (parseAttributeFloat(attribute(attributes, "radius"), radius) && radius > 0 && std::isfinite(radius)) {
                m_beamRadius = radius;
            }
        } else if (name == "beam") {
            if (!m_current || !m_inBeams) {
                return;
            }
            Beam beam;
            if (!parseIndex(attribute(attributes, "v1"), beam.v1) || !parseIndex(attribute(attributes, "v2"), beam.v2)) {
                return;
            }
            beam.r1 = m_beamRadius;
            float radius = 0;
            if (parseAttributeFloat(attribute(attributes, "r1"), radius) && radius > 0 && std::isfinite(radius)) {
                beam.r1 = radius;
            }
            // A beam with only r1 has the same thickness at both ends; r2 overrides this for a
            // tapered one.
            beam.r2 = beam.r1;
            if (parseAttributeFloat(attribute(attributes, "r2"), radius) && radius > 0 && std::isfinite(radius)) {
                beam.r2 = radius;
            }
            // Charged now, though the prism is built when the mesh ends, so the list of waiting
            // beams is bounded too. Each beam counts as 16 triangles and 16 vertices, even if it
            // is later found to have no length.
            if (!countTriangles(2 * kBeamSides) || !countVertices(2 * kBeamSides)) {
                return;
            }
            m_beams.push_back(beam);
        }
    }

    void end(std::string_view name)
    {
        if (name == "object") {
            // Whatever stands between two objects is then ignored, and not added to the previous
            // one.
            m_current = nullptr;
        } else if (name == "build") {
            m_inBuild = false;
        } else if (name == "basematerials" || name == "colorgroup") {
            m_group = nullptr;
        } else if (name == "beamlattice") {
            m_inBeams = false;
        } else if (name == "mesh" && m_current) {
            // Beams refer to the mesh's vertices, which are all known now.
            Mesh& mesh = m_current->mesh;
            for (const Beam& beam : m_beams) {
                const std::size_t before = mesh.triangleCount();
                appendBeam(mesh, beam);
                if (!mesh.colors.empty()) {
                    // Fills up only the triangles this beam has added; a beam that added none
                    // changes nothing.
                    mesh.colors.resize(mesh.triangleCount(), m_objectColour);
                } else if (m_objectColour != 0 && mesh.triangleCount() > before) {
                    // No list exists yet but the object has a colour: all triangles so far take
                    // it, so the list starts at full length.
                    mesh.colors.assign(mesh.triangleCount(), m_objectColour);
                }
            }
            // The parser keeps one list for the whole part, so the next mesh must find it empty.
            m_beams.clear();
        }
    }

    static const char* attributeOr(const char** attributes, std::string_view name)
    {
        const char* value = attribute(attributes, name);
        return value ? value : "";
    }

    static QString pathOf(const char** attributes)
    {
        const char* path = attribute(attributes, "path");
        // Goes through partKey so that it matches the keys under which parts are stored; an empty
        // path means the part being read.
        return path ? partKey(QString::fromUtf8(path)) : QString();
    }

    // Gives 0, "no colour", for an unknown group, an unreadable index or an index past the group's
    // end. A missing index stands for the first entry.
    std::uint32_t colourOf(const QString& groupId, const char* indexText) const
    {
        const auto group = m_colourGroups.constFind(groupId);
        if (group == m_colourGroups.constEnd()) {
            return 0;
        }
        std::uint32_t index = 0;
        if (indexText && !parseIndex(indexText, index)) {
            return 0;
        }
        return index < group->size() ? (*group)[index] : 0;
    }

    // Held by reference, so the budget must outlive the parser.
    PackageBudget& m_budget;
    XML_Parser m_parser;
    ModelPart m_part;
    // Points into m_part and is null outside an object; the handlers for geometry and components
    // test it first.
    ObjectDefinition* m_current = nullptr;
    QString m_objectPid;
    std::uint32_t m_objectColour = 0;
    // Belongs to one parser, so colour groups are found only by objects of the same model part.
    QHash<QString, std::vector<std::uint32_t>> m_colourGroups;
    std::vector<std::uint32_t>* m_group = nullptr;
    bool m_sawRoot = false;
    bool m_inBuild = false;
    bool m_inBeams = false;
    float m_beamRadius = 1.0f;
    std::vector<Beam> m_beams;
    bool m_failed = false;
    QString m_error;
};

// Places objects with their components into one mesh. The components are
// walked with a stack of our own, never deeper than kMaxComponentDepth, so a
// long chain of nested objects cannot exhaust the thread's stack. Components
// that lead back to an object being placed (a cycle) refuse the package, and
// the number of placed instances is bounded, so nesting cannot multiply the
// work.
class MeshAssembler {
public:
    // Keeps a reference to the parts and pointers to their objects, so the caller must neither
    // change nor destroy them while placing.
    explicit MeshAssembler(const QHash<QString, ModelPart>& parts)
        : m_parts(parts)
    {
    }

    // Walks depth first: an object's mesh is placed when it is entered, then its components one
    // after the other. Called once for each build item, all adding to the same mesh. False means
    // that a limit or a cycle was met and error() says which.
    bool add(const QString& partName, const QString& objectId, const Transform& transform)
    {
        // A failure is final: later calls add nothing and the first reason stays.
        if (!m_error.isEmpty()) {
            return false;
        }
        std::vector<Placing> stack;
        if (!enter(stack, partName, objectId, transform)) {
            return false;
        }
        while (!stack.empty()) {
            Placing& top = stack.back();
            if (top.nextComponent == top.object->components.size()) {
                // Only objects still on the stack count towards a cycle. Once finished, the same
                // object may be placed again elsewhere, as when two components share one part.
                m_placing.remove(top.key);
                stack.pop_back();
                continue;
            }
            // The counter moves on before enter is called, because `top` may no longer be used
            // after it. The component itself lies in the parts, not on the stack, so its reference
            // holds.
            const Component& component = top.object->components[top.nextComponent++];
            // Entering may grow the stack, which moves `top`.
            const QString part = component.part.isEmpty() ? top.part : component.part;
            // The component's own transform applies first, then the placement of the object around
            // it.
            const Transform placed = compose(component.transform, top.transform);
            if (!enter(stack, part, component.objectId, placed)) {
                return false;
            }
        }
        return true;
    }

    // Appends a placed copy of the mesh. Both limits are tested before anything grows, and sharing
    // does not help here: an object of a million triangles placed 21 times goes past 20 million.
    bool addMesh(const Mesh& source, const Transform& t)
    {
        if (source.empty()) {
            return true;
        }
        if (m_mesh.triangleCount() + source.triangleCount() > kMaxThreeMfTriangles) {
            m_error = QStringLiteral("the placed objects hold more than %1 triangles").arg(kMaxThreeMfTriangles);
            return false;
        }
        if (m_mesh.vertexCount() + source.vertexCount() > kMaxThreeMfVertices) {
            m_error = QStringLiteral("the placed objects hold more than %1 vertices").arg(kMaxThreeMfVertices);
            return false;
        }
        // Taken before the vertices are added: the copy's indices are shifted by this amount.
        const auto base = static_cast<std::uint32_t>(m_mesh.vertexCount());
        const std::size_t count = source.vertexCount();
        // Plain growth: reserving the exact size per instance would copy the
        // whole mesh again for every build item.
        const std::size_t firstPosition = m_mesh.positions.size();
        m_mesh.positions.resize(firstPosition + count * 3);
        float* out = m_mesh.positions.data() + firstPosition;
        // An exact comparison: unplaced meshes are copied without a detour through double.
        const bool identity = t == kIdentity;
        for (std::size_t i = 0; i < count; ++i) {
            const float* in = &source.positions[i * 3];
            if (identity) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            } else {
                const double x = in[0], y = in[1], z = in[2];
                out[0] = static_cast<float>(x * t[0] + y * t[3] + z * t[6] + t[9]);
                out[1] = static_cast<float>(x * t[1] + y * t[4] + z * t[7] + t[10]);
                out[2] = static_cast<float>(x * t[2] + y * t[5] + z * t[8] + t[11]);
            }
            out += 3;
        }
        const std::size_t firstIndex = m_mesh.indices.size();
        m_mesh.indices.resize(firstIndex + source.indices.size());
        std::uint32_t* indices = m_mesh.indices.data() + firstIndex;
        // Without the range test, index 8 of an 8-vertex mesh placed at base 100 would become 108
        // and name a corner of whichever mesh is placed next.
        for (const std::uint32_t index : source.indices) {
            // Out-of-range indices stay out of range; the rasteriser skips them.
            *indices++ = index < count ? base + index : std::numeric_limits<std::uint32_t>::max();
        }
        if (!source.colors.empty() || !m_mesh.colors.empty()) {
            // Once one mesh has colours, the list must hold one entry per triangle. With 12
            // uncoloured triangles placed first, this adds 12 zeros so that the new colours line
            // up with their own triangles.
            m_mesh.colors.resize(firstIndex / 3, 0u);
            if (source.colors.empty()) {
                m_mesh.colors.resize(m_mesh.triangleCount(), 0u);
            } else {
                m_mesh.colors.insert(m_mesh.colors.end(), source.colors.begin(), source.colors.end());
                // A source list shorter than its triangles is filled up with 0 and a longer one
                // cut, which keeps the following meshes aligned.
                m_mesh.colors.resize(m_mesh.triangleCount(), 0u);
            }
        }
        return true;
    }

    const QString& error() const { return m_error; }
    const Mesh& mesh() const { return m_mesh; }
    // Empty both for an unknown object and for one without a name.
    QString objectName(const QString& partName, const QString& objectId) const
    {
        const auto partIt = m_parts.constFind(partName);
        if (partIt == m_parts.constEnd()) {
            return {};
        }
        const auto objectIt = partIt->objects.constFind(objectId);
        return objectIt == partIt->objects.constEnd() ? QString() : objectIt->name;
    }
    Mesh take() { return std::move(m_mesh); }

private:
    // An object being placed, and the next of its components to place.
    struct Placing {
        // Points into the parts, which stay unchanged during placing.
        const ObjectDefinition* object = nullptr;
        QString part;
        QString key;
        Transform transform;
        // Where to go on when the walk returns to this object.
        qsizetype nextComponent = 0;
    };

    // Places the object's own mesh and puts it on the stack for its
    // components; an object that is not there places nothing.
    bool enter(std::vector<Placing>& stack, const QString& partName, const QString& objectId, const Transform& transform)
    {
        const auto partIt = m_parts.constFind(partName);
        if (partIt == m_parts.constEnd()) {
            return true;
        }
        const auto objectIt = partIt->objects.constFind(objectId);
        if (objectIt == partIt->objects.constEnd()) {
            return true;
        }
        // Part and id together, since different parts may use the same object ids.
        QString key = partName + QLatin1Char('#') + objectId;
        if (m_placing.contains(key)) {
            m_error = QStringLiteral("the object %1 contains itself").arg(objectId);
            return false;
        }
        // Tested before the mesh is copied, as is the instance count below, so a refused object
        // costs no geometry.
        if (stack.size() >= kMaxComponentDepth) {
            m_error = QStringLiteral("the objects nest more than %1 components deep").arg(kMaxComponentDepth);
            return false;
        }
        // Objects without a mesh count too, because nested component lists alone can multiply the
        // walk.
        if (++m_instances > kMaxInstances) {
            m_error = QStringLiteral("the package places more than %1 objects").arg(kMaxInstances);
            return false;
        }
        if (!addMesh(objectIt->mesh, transform)) {
            return false;
        }
        m_placing.insert(key);
        stack.push_back({&*objectIt, partName, std::move(key), transform, 0});
        return true;
    }

    const QHash<QString, ModelPart>& m_parts;
    Mesh m_mesh;
    // The keys of the objects now on the stack, for finding cycles without searching it.
    QSet<QString> m_placing;
    // Runs over all build items, not one.
    std::size_t m_instances = 0;
    QString m_error;
};

QString failureText(MemberRead read, const QString& part)
{
    switch (read) {
    case MemberRead::tooLarge:
        return QStringLiteral("the model data unpacks to more than a print file needs (%1)").arg(part);
    case MemberRead::missing:
        return QStringLiteral("the package has no model part %1").arg(part);
    default:
        return QStringLiteral("the package could not be read (%1)").arg(part);
    }
}

} // namespace

QByteArray readThreeMfThumbnail(const QString& packagePath)
{
    // The candidates are read one at a time, in order, and the first one
    // there is kept: a package of many large pictures costs at most one
    // picture's memory, and all the reads of the package together inflate no
    // more than its picture budget.
    qint64 packageBudget = kMaxPictureReadBytes;
    // Reads one member within its own limit and what is left for the package. Bytes of a read that
    // fails or is cut off are charged as well, so repeated failures cannot exceed the total; the
    // partial bytes are thrown away.
    const auto readMember = [&](const QString& key, qint64 maxBytes) -> QByteArray {
        qint64 budget = std::min(maxBytes, packageBudget);
        const qint64 allowed = budget;
        QByteArray bytes;
        const MemberRead read = streamArchiveMember(
            packagePath, [&key](const QString& name) { return partKey(name) == key; },
            [&bytes](const char* data, qsizetype size) {
                bytes.append(data, size);
                return true;
            },
            budget);
        packageBudget -= allowed - budget;
        return read == MemberRead::complete ? bytes : QByteArray();
    };

    QStringList candidates;
    const QString target = relationshipTarget(readMember(QStringLiteral("_rels/.rels"), kMaxRelationshipBytes), kThumbnailRelationship);
    if (!target.isEmpty()) {
        // Goes first, so the picture the package names itself is preferred to the usual names
        // below.
        candidates.append(partKey(target));
    }
    candidates << QStringLiteral("metadata/thumbnail.png") << QStringLiteral("metadata/plate_1.png")
               << QStringLiteral("metadata/thumbnail.jpg") << QStringLiteral("metadata/thumbnail.jpeg");
    // The named picture is often one of the usual ones and would otherwise be read twice when it
    // cannot be used.
    candidates.removeDuplicates();
    for (const QString& candidate : candidates) {
        if (packageBudget <= 0) {
            break;
        }
        // Applies to the named target too: one outside metadata/ or with another ending is passed
        // over, and the usual names still get their turn.
        if (!candidate.startsWith(QLatin1String("metadata/")) || !isPicture(candidate)) {
            continue;
        }
        const QByteArray bytes = readMember(candidate, kMaxPictureBytes);
        if (!bytes.isEmpty()) {
            return bytes;
        }
    }
    return {};
}

// The three pointers are optional outputs. The unit is set once the parts are read, before
// placing, and items are added as they are placed, so both may hold values even when the mesh
// comes back empty.
Mesh readThreeMfMesh(const QString& packagePath, QString* failure, std::vector<ThreeMfBuildItem>* items, QString* unit)
{
    const auto fail = [failure](const QString& reason) {
        if (failure) {
            *failure = reason;
        }
        return Mesh();
    };
    const QHash<QString, QByteArray> rels = keyedByPart(readArchiveMembers(
        packagePath, [](const QString& name) { return partKey(name) == QLatin1String("_rels/.rels"); }, kMaxRelationshipBytes));
    QString mainPart = partKey(relationshipTarget(rels.value(QStringLiteral("_rels/.rels")), kModelRelationship));
    // A package without a usable relationship is tried under the customary name, in the lower case
    // that partKey gives.
    if (mainPart.isEmpty()) {
        mainPart = QStringLiteral("3d/3dmodel.model");
    }

    // Only the parts the build reaches are read: the main part first, then
    // each part its objects name, each once.
    qint64 budget = std::clamp(QFileInfo(packagePath).size() * kModelBytesPerPackageByte, kMinModelBudgetBytes, kMaxModelBudgetBytes);
    PackageBudget counted;
    QHash<QString, ModelPart> parts;
    QStringList queue{mainPart};
    while (!queue.isEmpty()) {
        const QString name = queue.takeFirst();
        // The tests below look only at finished parts, so a name can be queued several times; the
        // repeats end here.
        if (parts.contains(name)) {
            continue;
        }
        if (parts.size() >= kMaxModelParts) {
            return fail(QStringLiteral("the package names more than %1 model parts").arg(kMaxModelParts));
        }
        ModelPartParser parser(counted);
        // The inflate budget is one variable for all parts, so what one part takes is gone for the
        // next.
        const MemberRead read = streamArchiveMember(
            packagePath, [&name](const QString& member) { return partKey(member) == name; },
            [&parser](const char* data, qsizetype size) { return parser.feed(data, size, false); }, budget);
        // Comes before the read's own result: a parser that refuses data also cuts the read short,
        // and its reason is the more exact one.
        if (parser.failed()) {
            return fail(parser.error());
        }
        if (read != MemberRead::complete) {
            if (read == MemberRead::missing && name != mainPart) {
                // The empty entry also marks the name as done, so further references do not search
                // the package again.
                parts.insert(name, {}); // a missing referenced part adds nothing
                continue;
            }
            return fail(failureText(read, name));
        }
        // The parser has seen all bytes but not the end; this call makes an incomplete document
        // fail.
        if (!parser.feed(nullptr, 0, true)) {
            return fail(parser.error());
        }
        ModelPart part = parser.take();
        for (const ObjectDefinition& object : part.objects) {
            // Objects the build may not use are followed as well, since their components are
            // queued before anything is placed.
            for (const Component& component : object.components) {
                if (!component.part.isEmpty() && !parts.contains(component.part)) {
                    queue.append(component.part);
                }
            }
        }
        for (const Component& item : part.buildItems) {
            if (!item.part.isEmpty() && !parts.contains(item.part)) {
                queue.append(item.part);
            }
        }
        parts.insert(name, std::move(part));
    }

    // From here on the parts must not change: the assembler refers to them directly.
    MeshAssembler assembler(parts);
    // Present for certain: the queue started with this part, and the loop either stored it or
    // returned.
    const ModelPart& main = *parts.constFind(mainPart);
    if (unit) {
        *unit = main.unit;
    }
    if (main.hasBuild) {
        for (const Component& item : main.buildItems) {
            const QString partName = item.part.isEmpty() ? mainPart : item.part;
            // Items are recorded as ranges of the joint mesh: 100 triangles before and 112 after
            // give first 100 and count 12. An item that adds no triangles gets no entry.
            const std::size_t firstVertex = assembler.mesh().vertexCount();
            const std::size_t firstTriangle = assembler.mesh().triangleCount();
            if (!assembler.add(partName, item.objectId, item.transform)) {
                return fail(assembler.error());
            }
            if (items && assembler.mesh().triangleCount() > firstTriangle) {
                items->push_back({item.objectId, assembler.objectName(partName, item.objectId), firstVertex,
                                  assembler.mesh().vertexCount() - firstVertex, firstTriangle,
                                  assembler.mesh().triangleCount() - firstTriangle});
            }
        }
    } else {
        // Without a build, each object's own mesh is placed once, untransformed. Components are
        // not followed, as an object used by another would then appear twice.
        for (auto it = main.objects.cbegin(); it != main.objects.cend(); ++it) {
            if (!assembler.addMesh(it->mesh, kIdentity)) {
                return fail(assembler.error());
            }
        }
    }
    return assembler.take();
}

} // namespace brimwell::helper
