#include "thumbnail/ThreeMfReader.h"

#include "thumbnail/ArchiveMembers.h"

#include <QHash>
#include <QList>
#include <QXmlStreamReader>

#include <array>
#include <limits>
#include <optional>

namespace brimwell::helper {

namespace {

constexpr qint64 kMaxPictureBytes = 32LL << 20;
constexpr qint64 kMaxModelBytes = 768LL << 20;
constexpr std::size_t kMaxTriangles = 40'000'000;
constexpr int kMaxNesting = 16;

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
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")
            && xml.attributes().value(QLatin1String("Type")) == type) {
            return xml.attributes().value(QLatin1String("Target")).toString();
        }
    }
    return {};
}

bool isPicture(const QString& key)
{
    return key.endsWith(QLatin1String(".png")) || key.endsWith(QLatin1String(".jpg")) || key.endsWith(QLatin1String(".jpeg"));
}

// 3MF transforms are 3x4 matrices applied to row vectors: p' = [x y z 1] * M.
using Transform = std::array<double, 12>;
constexpr Transform kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

std::optional<Transform> parseTransform(QStringView text)
{
    if (text.trimmed().isEmpty()) {
        return kIdentity;
    }
    const QList<QStringView> parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 12) {
        return std::nullopt;
    }
    Transform transform{};
    for (int i = 0; i < 12; ++i) {
        bool ok = false;
        transform[i] = parts[i].toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    return transform;
}

// Applies `inner` first, then `outer`.
Transform compose(const Transform& inner, const Transform& outer)
{
    Transform result{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            double value = row == 3 ? outer[9 + column] : 0.0;
            for (int k = 0; k < 3; ++k) {
                value += inner[row * 3 + k] * outer[k * 3 + column];
            }
            result[row * 3 + column] = value;
        }
    }
    return result;
}

struct Component {
    QString part; // model part holding the object (empty: the same part)
    QString objectId;
    Transform transform = kIdentity;
};

struct ObjectDefinition {
    Mesh mesh;
    QList<Component> components;
};

struct ModelPart {
    QHash<QString, ObjectDefinition> objects;
    QList<Component> buildItems;
    bool hasBuild = false;
};

QString pathAttribute(const QXmlStreamAttributes& attributes)
{
    for (const QXmlStreamAttribute& attribute : attributes) {
        if (attribute.name() == QLatin1String("path")) {
            return partKey(attribute.value().toString());
        }
    }
    return {};
}

ModelPart parseModelPart(const QByteArray& xmlText)
{
    ModelPart part;
    QXmlStreamReader xml(xmlText);
    ObjectDefinition* current = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("object")) {
            current = nullptr;
            continue;
        }
        if (!xml.isStartElement()) {
            continue;
        }
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == QLatin1String("object")) {
            current = &part.objects[attributes.value(QLatin1String("id")).toString()];
        } else if (name == QLatin1String("vertex") && current) {
            bool okX = false, okY = false, okZ = false;
            const float x = attributes.value(QLatin1String("x")).toFloat(&okX);
            const float y = attributes.value(QLatin1String("y")).toFloat(&okY);
            const float z = attributes.value(QLatin1String("z")).toFloat(&okZ);
            // A bad vertex still takes its place so later indices stay right.
            current->mesh.positions.insert(current->mesh.positions.end(), {okX ? x : 0.f, okY ? y : 0.f, okZ ? z : 0.f});
        } else if (name == QLatin1String("triangle") && current) {
            bool ok1 = false, ok2 = false, ok3 = false;
            const uint v1 = attributes.value(QLatin1String("v1")).toUInt(&ok1);
            const uint v2 = attributes.value(QLatin1String("v2")).toUInt(&ok2);
            const uint v3 = attributes.value(QLatin1String("v3")).toUInt(&ok3);
            if (ok1 && ok2 && ok3) {
                current->mesh.indices.insert(current->mesh.indices.end(), {v1, v2, v3});
            }
        } else if (name == QLatin1String("component") && current) {
            if (const std::optional<Transform> transform = parseTransform(attributes.value(QLatin1String("transform")))) {
                current->components.append({pathAttribute(attributes), attributes.value(QLatin1String("objectid")).toString(), *transform});
            }
        } else if (name == QLatin1String("build")) {
            part.hasBuild = true;
        } else if (name == QLatin1String("item")) {
            if (const std::optional<Transform> transform = parseTransform(attributes.value(QLatin1String("transform")))) {
                part.buildItems.append({pathAttribute(attributes), attributes.value(QLatin1String("objectid")).toString(), *transform});
            }
        }
    }
    return part;
}

class MeshAssembler {
public:
    explicit MeshAssembler(const QHash<QString, ModelPart>& parts)
        : m_parts(parts)
    {
    }

    void add(const QString& partName, const QString& objectId, const Transform& transform, int depth = 0)
    {
        if (depth > kMaxNesting) {
            return;
        }
        const auto partIt = m_parts.constFind(partName);
        if (partIt == m_parts.constEnd()) {
            return;
        }
        const auto objectIt = partIt->objects.constFind(objectId);
        if (objectIt == partIt->objects.constEnd()) {
            return;
        }
        addMesh(objectIt->mesh, transform);
        for (const Component& component : objectIt->components) {
            add(component.part.isEmpty() ? partName : component.part, component.objectId, compose(component.transform, transform),
                depth + 1);
        }
    }

    void addMesh(const Mesh& source, const Transform& t)
    {
        if (source.empty() || m_mesh.triangleCount() + source.triangleCount() > kMaxTriangles) {
            return;
        }
        const auto base = static_cast<std::uint32_t>(m_mesh.vertexCount());
        const std::size_t count = source.vertexCount();
        m_mesh.positions.reserve(m_mesh.positions.size() + count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            const double x = source.positions[i * 3], y = source.positions[i * 3 + 1], z = source.positions[i * 3 + 2];
            m_mesh.positions.push_back(static_cast<float>(x * t[0] + y * t[3] + z * t[6] + t[9]));
            m_mesh.positions.push_back(static_cast<float>(x * t[1] + y * t[4] + z * t[7] + t[10]));
            m_mesh.positions.push_back(static_cast<float>(x * t[2] + y * t[5] + z * t[8] + t[11]));
        }
        m_mesh.indices.reserve(m_mesh.indices.size() + source.indices.size());
        for (const std::uint32_t index : source.indices) {
            // Out-of-range indices stay out of range; the rasteriser skips them.
            m_mesh.indices.push_back(index < count ? base + index : std::numeric_limits<std::uint32_t>::max());
        }
    }

    Mesh take() { return std::move(m_mesh); }

private:
    const QHash<QString, ModelPart>& m_parts;
    Mesh m_mesh;
};

} // namespace

QByteArray readThreeMfThumbnail(const QString& packagePath)
{
    const QHash<QString, QByteArray> members = keyedByPart(readArchiveMembers(
        packagePath,
        [](const QString& name) {
            const QString key = partKey(name);
            return key == QLatin1String("_rels/.rels") || (key.startsWith(QLatin1String("metadata/")) && isPicture(key));
        },
        kMaxPictureBytes));

    QStringList candidates;
    const QString target = relationshipTarget(members.value(QStringLiteral("_rels/.rels")), kThumbnailRelationship);
    if (!target.isEmpty()) {
        candidates.append(partKey(target));
    }
    candidates << QStringLiteral("metadata/thumbnail.png") << QStringLiteral("metadata/plate_1.png")
               << QStringLiteral("metadata/thumbnail.jpg") << QStringLiteral("metadata/thumbnail.jpeg");
    for (const QString& candidate : candidates) {
        const QByteArray bytes = members.value(candidate);
        if (!bytes.isEmpty()) {
            return bytes;
        }
    }
    return {};
}

Mesh readThreeMfMesh(const QString& packagePath)
{
    const QHash<QString, QByteArray> members = keyedByPart(readArchiveMembers(
        packagePath,
        [](const QString& name) {
            const QString key = partKey(name);
            return key == QLatin1String("_rels/.rels") || key.endsWith(QLatin1String(".model"));
        },
        kMaxModelBytes));

    QString mainPart = partKey(relationshipTarget(members.value(QStringLiteral("_rels/.rels")), kModelRelationship));
    if (mainPart.isEmpty() || !members.contains(mainPart)) {
        mainPart = QStringLiteral("3d/3dmodel.model");
    }
    QHash<QString, ModelPart> parts;
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (it.key().endsWith(QLatin1String(".model"))) {
            parts.insert(it.key(), parseModelPart(it.value()));
        }
    }
    if (!parts.contains(mainPart)) {
        return {};
    }

    MeshAssembler assembler(parts);
    const ModelPart& main = *parts.constFind(mainPart);
    if (main.hasBuild) {
        for (const Component& item : main.buildItems) {
            assembler.add(item.part.isEmpty() ? mainPart : item.part, item.objectId, item.transform);
        }
    } else {
        for (auto it = main.objects.cbegin(); it != main.objects.cend(); ++it) {
            assembler.addMesh(it->mesh, kIdentity);
        }
    }
    return assembler.take();
}

} // namespace brimwell::helper
