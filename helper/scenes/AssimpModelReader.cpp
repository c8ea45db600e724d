#include "AssimpModelReader.h"

#include "HelperError.h"
#include "NamedFilesIOSystem.h"

#include <QFile>
#include <QFileInfo>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>

namespace brimwell::helper {

namespace {

// The readers load whole files into memory; larger ones are refused.
constexpr qint64 kMaxAssimpFileBytes = 2LL << 30;
constexpr int kMaxNodeDepth = 64;
constexpr std::size_t kMaxInstances = 100000;

std::array<double, 16> columnMajor(const aiMatrix4x4& m)
{
    // aiMatrix4x4 is row-major (a1..a4 is the first row).
    return {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
}

void addInstances(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, int depth, ImportedModel& model)
{
    if (depth > kMaxNodeDepth) {
        return;
    }
    const aiMatrix4x4 transform = parent * node.mTransformation;
    for (unsigned i = 0; i < node.mNumMeshes && model.instances.size() < kMaxInstances; ++i) {
        const unsigned mesh = node.mMeshes[i];
        if (mesh < scene.mNumMeshes) {
            model.instances.push_back(
                ImportedInstance{mesh, QString::fromUtf8(node.mName.C_Str()).left(200), 0, columnMajor(transform)});
        }
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
        if (node.mChildren[i]) {
            addInstances(scene, *node.mChildren[i], transform, depth + 1, model);
        }
    }
}

std::optional<PreviewSceneColor> materialColor(const aiScene& scene, unsigned index)
{
    if (index >= scene.mNumMaterials || !scene.mMaterials[index]) {
        return std::nullopt;
    }
    const aiMaterial& material = *scene.mMaterials[index];
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && std::string(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME) {
        return std::nullopt; // the reader's stand-in when a file has no material
    }
    aiColor4D color;
    if (material.Get(AI_MATKEY_BASE_COLOR, color) != AI_SUCCESS && material.Get(AI_MATKEY_COLOR_DIFFUSE, color) != AI_SUCCESS) {
        return std::nullopt;
    }
    const auto clamp = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.5f; };
    return PreviewSceneColor{clamp(color.r), clamp(color.g), clamp(color.b)};
}

// Whether the reader gave up for want of memory: it catches what it throws
// and keeps the exception, its text being only "std::bad_alloc".
bool ranOutOfMemory(const Assimp::Importer& importer)
{
    if (const std::exception_ptr failure = importer.GetException()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            return true;
        } catch (const std::length_error&) {
            return true;
        } catch (...) {
        }
    }
    return std::string_view(importer.GetErrorString()).find("bad_alloc") != std::string_view::npos;
}

// The unit an FBX file declares, in centimetres per unit, as the reader
// gives it (it leaves the coordinates as the file writes them); empty when
// the file says none.
QString fbxDeclaredUnit(const aiScene& scene)
{
    if (!scene.mMetaData) {
        return {};
    }
    // A float in this reader's versions so far; a double in later ones.
    double factor = 0;
    float single = 0;
    if (scene.mMetaData->Get("UnitScaleFactor", factor)) {
        return QString::number(factor, 'g', 15);
    }
    if (scene.mMetaData->Get("UnitScaleFactor", single)) {
        return QString::number(double(single), 'g', 7);
    }
    return {};
}

} // namespace

ImportedModel readModelWithAssimp(const QString& path, const QString& format, const QSet<QByteArray>& namedFiles,
                                  const QString& readRoot)
{
    const QFileInfo file(path);
    if (file.size() > kMaxAssimpFileBytes) {
        throw HelperError(QStringLiteral("The %1 file is too large to preview.").arg(format));
    }
    Assimp::Importer importer;
    // The reader is handed the file the model leads to (a model that is a
    // link inside the library is read as that file, from its folder, as its
    // named files are found), and opens it and the files it names, nothing else.
    const QString canonical = file.canonicalFilePath();
    const QString read = canonical.isEmpty() ? path : canonical;
    QSet<QByteArray> readable = namedFiles;
    readable.insert(QFile::encodeName(canonical));
    // A glTF names its files by URIs.
    const bool percentEncoded = format == QLatin1String("GLTF") || format == QLatin1String("GLB");
    // the importer owns it
    importer.SetIOHandler(new NamedFilesIOSystem(std::move(readable), read, readRoot, percentEncoded));
    // Points and lines are not drawn; leave them out before they cost anything.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene = importer.ReadFile(QFile::encodeName(read).constData(), aiProcess_Triangulate | aiProcess_SortByPType
                                                                            | aiProcess_ValidateDataStructure);
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        if (ranOutOfMemory(importer)) {
            throw std::bad_alloc(); // refused in the words every such file gets
        }
        throw HelperError(QStringLiteral("The %1 file could not be read: %2").arg(format, QString::fromUtf8(importer.GetErrorString())));
    }
    ImportedModel model;
    model.sourceFormat = format;
    if (format == QLatin1String("FBX")) {
        model.declaredUnit = fbxDeclaredUnit(*scene);
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        ImportedMesh imported;
        const aiMesh* mesh = scene->mMeshes[m];
        if (mesh) {
            imported.name = QString::fromUtf8(mesh->mName.C_Str()).left(200);
            imported.positions.resize(mesh->mNumVertices);
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                imported.positions[v] = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
            }
            if (mesh->mNormals) {
                imported.normals.resize(mesh->mNumVertices);
                for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                    imported.normals[v] = {mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z};
                }
            }
            imported.indices.reserve(std::size_t(mesh->mNumFaces) * 3);
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                if (face.mNumIndices == 3) {
                    imported.indices.insert(imported.indices.end(), {face.mIndices[0], face.mIndices[1], face.mIndices[2]});
                }
            }
            imported.color = materialColor(*scene, mesh->mMaterialIndex);
            if (imported.indices.empty()) {
                // A mesh of points or lines only: nothing to draw, but it keeps
                // its place so the node indices stay right.
                imported.positions.clear();
                imported.normals.clear();
            }
        }
        model.meshes.push_back(std::move(imported));
    }
    addInstances(*scene, *scene->mRootNode, aiMatrix4x4(), 0, model);
    bool anyTriangles = false;
    for (const ImportedInstance& instance : model.instances) {
        anyTriangles = anyTriangles || !model.meshes[instance.mesh].indices.empty();
    }
    if (!anyTriangles) {
        throw HelperError(QStringLiteral("The %1 file holds no triangles to show.").arg(format));
    }
    return model;
}

} // namespace brimwell::helper
