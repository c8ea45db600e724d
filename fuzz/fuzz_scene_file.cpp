// Preview scene files reach the preview runtime from the cache folder, where
// anything may have damaged or replaced them: the reader must refuse any
// bytes that are not a whole, consistent scene, without crashing or reading
// past the data, and what it accepts must be safe to draw.

#include "FuzzCheck.h"
#include "common/scene/PreviewSceneFile.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using brimwell::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace brimwell;
    try {
        const PreviewScene scene = decodePreviewScene(QByteArrayView(data, static_cast<qsizetype>(size)));
        // An accepted scene: every range the renderer draws lies inside its arrays.
        for (const PreviewSceneMesh& mesh : scene.layout.meshes) {
            check(std::uint64_t(mesh.firstIndex) + mesh.indexCount <= scene.indices.size());
            for (std::uint32_t k = mesh.firstIndex; k < mesh.firstIndex + mesh.indexCount; ++k) {
                check(scene.indices[k] < scene.vertexCount());
            }
            for (const PreviewSceneBody& body : mesh.bodies) {
                check(std::uint64_t(body.firstIndex) + body.indexCount <= scene.indices.size());
            }
        }
        for (const PreviewSceneInstance& instance : scene.layout.instances) {
            check(instance.mesh < scene.layout.meshes.size() && instance.plate < scene.layout.plates.size());
        }
        for (const PreviewSceneLayer& layer : scene.layout.layers) {
            check(std::uint64_t(layer.firstLineVertex) + layer.lineVertexCount <= scene.lineVertexCount());
        }
    } catch (const PreviewSceneFileError&) {
    }
    return 0;
}
