/*
 * Turns a glTF description whose collections are objects keyed by name into one with arrays and
 * numeric references. GltfCollectionIndex first copies the keyed collections into arrays and notes
 * the position of each name. gltfInIndexedForm then edits those arrays in place, swapping names
 * for positions, and at the end writes them over the keyed objects in a copy of the root. The
 * edits stay invisible in the description until that last step. Each reference may be rewritten
 * only once, because a second pass would find a number where it expects a name and give -1.
 */
#include "modelpreview/GltfIndexedForm.h"

#include <QHash>
#include <QJsonArray>
#include <QString>

#include <functional>

namespace brimwell::helper {

namespace {

// Every collection a description may key by name.
constexpr const char* kGltfCollections[] = {"accessors", "animations", "buffers", "bufferViews", "cameras", "images",
                                            "materials", "meshes",     "nodes",   "programs",    "samplers", "scenes",
                                            "shaders",   "skins",      "techniques", "textures"};

// The collections of one description as arrays, and the index of each name.
class GltfCollectionIndex {
public:
    // Takes only collections that are objects; one that is already an array, or is missing, gets
    // no entry in either map and is left as it stands in the root.
    explicit GltfCollectionIndex(const QJsonObject& root)
    {
        for (const char* name : kGltfCollections) {
            const QJsonValue value = root.value(QLatin1String(name));
            if (!value.isObject()) {
                continue;
            }
            QJsonArray& members = m_arrays[QLatin1String(name)];
            QHash<QString, qint64>& indices = m_indices[QLatin1String(name)];
            const QJsonObject byName = value.toObject();
            for (auto member = byName.constBegin(); member != byName.constEnd(); ++member) {
                // The size before the append is the position the member is about to take: with
                // members "a" and "b", "a" is noted as 0 and "b" as 1.
                indices.insert(member.key(), members.size());
                members.append(member.value());
            }
        }
    }

    bool isEmpty() const { return m_arrays.isEmpty(); }

    // The index a reference comes to: -1 for a name no member has (and for
    // anything that is not a name).
    QJsonValue indexOf(const char* collection, const QJsonValue& reference) const
    {
        const auto indices = m_indices.constFind(QLatin1String(collection));
        if (!reference.isString() || indices == m_indices.constEnd()) {
            return qint64(-1);
        }
        return indices->value(reference.toString(), -1);
    }

    // Replaces the reference under `key`, when there is one.
    void rewrite(QJsonObject& object, const QString& key, const char* collection) const
    {
        // Without this check an optional reference that the file leaves out would appear as -1,
        // turning "none given" into a reference that fails.
        if (object.contains(key)) {
            object.insert(key, indexOf(collection, object.value(key)));
        }
    }

    // Replaces each reference of an array or of an object's members under `key`.
    void rewriteEach(QJsonObject& object, const QString& key, const char* collection) const
    {
        // An array of names becomes an array of indices in the same order, while an object keeps
        // its keys and only its values change: {"POSITION": "acc"} becomes {"POSITION": 0} when
        // "acc" is the first accessor. A missing key gives an undefined value, which is neither,
        // so nothing is added.
        const QJsonValue value = object.value(key);
        if (value.isArray()) {
            QJsonArray indices;
            for (const QJsonValue reference : value.toArray()) {
                indices.append(indexOf(collection, reference));
            }
            object.insert(key, indices);
        } else if (value.isObject()) {
            QJsonObject indices = value.toObject();
            for (auto member = indices.begin(); member != indices.end(); ++member) {
                member.value() = indexOf(collection, member.value());
            }
            object.insert(key, indices);
        }
    }

    // Edits each member of a collection that is an object.
    void editMembers(const char* collection, const std::function<void(QJsonObject&)>& edit)
    {
        const auto members = m_arrays.find(QLatin1String(collection));
        if (members == m_arrays.end()) {
            return;
        }
        // Qt hands out JSON objects by value, so the edited copy has to be put back. Members that
        // are not objects are passed over but keep their place, as removing one would shift the
        // indices already noted.
        for (qsizetype i = 0; i < members->size(); ++i) {
            if (members->at(i).isObject()) {
                QJsonObject member = members->at(i).toObject();
                edit(member);
                members->replace(i, member);
            }
        }
    }

    // The members of a collection that was keyed by name, or null.
    QJsonArray* members(const char* collection)
    {
        // The pointer stays good while no collection is added to the map, and after the
        // constructor none is; appending to the array it points to does not move the array object
        // itself.
        const auto found = m_arrays.find(QLatin1String(collection));
        return found == m_arrays.end() ? nullptr : &found.value();
    }

    void storeIn(QJsonObject& root) const
    {
        for (auto collection = m_arrays.constBegin(); collection != m_arrays.constEnd(); ++collection) {
            root.insert(collection.key(), collection.value());
        }
    }

private:
    // Both maps get the same keys in the constructor. An array may later grow at its end, which
    // leaves the noted positions right; inserting or removing further forward would not.
    QHash<QString, QJsonArray> m_arrays;
    QHash<QString, QHash<QString, qint64>> m_indices;
};

} // namespace

QJsonObject gltfInIndexedForm(const QJsonObject& root)
{
    GltfCollectionIndex index(root);
    // No collection was keyed by name, so there are no names to resolve, and numeric references
    // must not go through rewrite, which would make them -1.
    if (index.isEmpty()) {
        return root;
    }
    const auto key = [](const char* name) { return QString::fromLatin1(name); };
    index.editMembers("scenes", [&](QJsonObject& scene) { index.rewriteEach(scene, key("nodes"), "nodes"); });
    index.editMembers("nodes", [&](QJsonObject& node) {
        index.rewriteEach(node, key("children"), "nodes");
        index.rewriteEach(node, key("skeletons"), "nodes");
        index.rewriteEach(node, key("meshes"), "meshes");
        index.rewrite(node, key("skin"), "skins");
        index.rewrite(node, key("camera"), "cameras");
    });
    index.editMembers("meshes", [&](QJsonObject& mesh) {
        QJsonArray primitives = mesh.value(key("primitives")).toArray();
        // The primitives are a nested array and not a collection of their own, so they are copied
        // out, edited and put back by hand. The check after the loop keeps a mesh without the key
        // from gaining an empty list.
        for (qsizetype p = 0; p < primitives.size(); ++p) {
            QJsonObject primitive = primitives.at(p).toObject();
            index.rewriteEach(primitive, key("attributes"), "accessors");
            index.rewrite(primitive, key("indices"), "accessors");
            index.rewrite(primitive, key("material"), "materials");
            primitives.replace(p, primitive);
        }
        if (mesh.contains(key("primitives"))) {
            mesh.insert(key("primitives"), primitives);
        }
    });
    index.editMembers("bufferViews", [&](QJsonObject& view) { index.rewrite(view, key("buffer"), "buffers"); });
    index.editMembers("skins", [&](QJsonObject& skin) { index.rewrite(skin, key("inverseBindMatrices"), "accessors"); });
    index.editMembers("textures", [&](QJsonObject& texture) {
        index.rewrite(texture, key("source"), "images");
        index.rewrite(texture, key("sampler"), "samplers");
    });
    index.editMembers("materials", [&](QJsonObject& material) { index.rewrite(material, key("technique"), "techniques"); });
    index.editMembers("techniques", [&](QJsonObject& technique) { index.rewrite(technique, key("program"), "programs"); });
    index.editMembers("programs", [&](QJsonObject& program) {
        index.rewrite(program, key("vertexShader"), "shaders");
        index.rewrite(program, key("fragmentShader"), "shaders");
    });
    index.editMembers("animations", [&](QJsonObject& animation) {
        // The parameters are an object whose values name accessors. The names a channel uses for
        // the animation's own samplers are left alone, since they do not refer to a top-level
        // collection.
        index.rewriteEach(animation, key("parameters"), "accessors");
        QJsonArray channels = animation.value(key("channels")).toArray();
        for (qsizetype c = 0; c < channels.size(); ++c) {
            QJsonObject channel = channels.at(c).toObject();
            QJsonObject target = channel.value(key("target")).toObject();
            index.rewrite(target, key("id"), "nodes");
            channel.insert(key("target"), target);
            channels.replace(c, channel);
        }
        if (animation.contains(key("channels"))) {
            animation.insert(key("channels"), channels);
        }
    });
    // An accessor here gives its own stride; in the indexed form its view
    // does, so each such accessor reads through a copy of its view.
    QJsonArray* views = index.members("bufferViews");
    // The reference is rewritten first because the stride step needs a numeric view. With two
    // views, an accessor on view 0 with stride 12 gets a copy of view 0 as view 2, carrying that
    // stride; a second accessor on view 0 with stride 24 gets view 3. View 0 itself stays
    // unchanged for accessors that give no stride.
    index.editMembers("accessors", [&](QJsonObject& accessor) {
        index.rewrite(accessor, key("bufferView"), "bufferViews");
        const qint64 view = accessor.value(key("bufferView")).toInteger(-1);
        if (!views || !accessor.contains(key("byteStride")) || view < 0 || view >= views->size()) {
            return;
        }
        QJsonObject own = views->at(view).toObject();
        own.insert(key("byteStride"), accessor.value(key("byteStride")));
        accessor.remove(key("byteStride"));
        // The size is read before the append, so it is the index the copy will have; swapping the
        // two lines would point one past the end.
        accessor.insert(key("bufferView"), views->size());
        views->append(own);
    });

    QJsonObject indexed = root;
    index.rewrite(indexed, key("scene"), "scenes");
    // Has to follow all the edits, since it copies the arrays as they are now, the added views
    // included.
    index.storeIn(indexed);
    return indexed;
}

} // namespace brimwell::helper
