#include "render/ThumbnailPainter.h"

#include "modelpreview/ContainedSceneReader.h"
#include "modelpreview/ModelNamedFiles.h"
#include "modelpreview/SceneReaderBudget.h"
#include "thumbnail/ContainedModelMesh.h"
#include "thumbnail/GcodeThumbnail.h"
#include "render/MeshRasterizer.h"
#include "thumbnail/ObjReader.h"
#include "thumbnail/StlMesh.h"
#include "thumbnail/ThreeMfReader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <exception>
#include <optional>

namespace brimwell::helper {

namespace {

// Text meshes larger than this are not drawn (the scan would stall on them).
constexpr qint64 kMaxObjBytes = 512LL << 20;
// Text STL files larger than this are not drawn: the shared reader holds the
// whole mesh (binary files of any size are drawn a slice at a time).
constexpr qint64 kMaxAsciiStlBytes = 256LL << 20;
// Material libraries are small; only colours are read from them.
constexpr qint64 kMaxMaterialLibraryBytes = 4LL << 20;
// Qt's PNG quality: 100 - 91 * zlib level / 9; this gives level 2.
constexpr int kPngQuality = 70;

QByteArray encodePng(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Light compression: thumbnails are flat colours that pack well anyway,
    // and the default level spends most of a scan's drawing time in zlib.
    if (!image.save(&buffer, "PNG", kPngQuality)) {
        return {};
    }
    return png;
}

// An embedded picture as PNG, no larger than `size` on either side.
QByteArray pictureAsPng(const QByteArray& bytes, int size)
{
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull()) {
        return {};
    }
    if (image.width() > size || image.height() > size) {
        return encodePng(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        return bytes; // already a PNG of the right size
    }
    return encodePng(image);
}

Mesh readObjFile(const QString& path, const QString& readRoot)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxObjBytes) {
        return {};
    }
    // Material libraries are read as the preview reads them: those the reader
    // of named files finds for the model, beside it, below it or reached
    // through "..", as long as they lie below the root. Asked once, when the
    // model names its first library.
    std::optional<QSet<QString>> readable;
    // A library is read once however often, and however spelt, the model
    // names it: the colours it gave the first time are all it has.
    QSet<QString> read;
    // A name given again gives nothing more, and is not looked up again: a
    // model may repeat one line a million times. As many names are
    // remembered as a model may name files.
    QSet<QString> asked;
    return readObjMesh(file.readAll(), [&](const QString& name) -> QByteArray {
        if (asked.contains(name)) {
            return {};
        }
        if (asked.size() < kMaxNamedFiles) {
            asked.insert(name);
        }
        // Where the name leads, as the model's record reads it.
        const QString here = namedFilePathHere(path, name, false, readRoot);
        if (here.isEmpty()) {
            return {};
        }
        if (!readable) {
            readable.emplace();
            try {
                const QStringList named = readableNamedFiles(path, QStringLiteral("OBJ"), readRoot);
                readable.emplace(named.cbegin(), named.cend());
            } catch (const NamedFilesBoundError&) {
                // More than a model can name: drawn without its materials.
            }
        }
        const QString resolved = QFileInfo(here).canonicalFilePath();
        if (resolved.isEmpty() || !readable->contains(resolved) || read.contains(resolved) || !QFileInfo(resolved).isFile()) {
            return {};
        }
        read.insert(resolved);
        QFile library(resolved);
        if (!library.open(QIODevice::ReadOnly)) {
            return {};
        }
        return library.read(kMaxMaterialLibraryBytes);
    });
}

QByteArray render(const QString& path, const QString& kind, int size, const QString& readRoot)
{
    QByteArray picture;
    if (kind == QLatin1String("3MF")) {
        picture = readThreeMfThumbnail(path);
    } else if (kind == QLatin1String("GCODE") || kind == QLatin1String("GCO") || kind == QLatin1String("BGCODE")) {
        picture = readGcodeThumbnail(path);
    }
    if (!picture.isEmpty()) {
        const QByteArray png = pictureAsPng(picture, size);
        if (!png.isEmpty()) {
            return png;
        }
    }

    Mesh mesh;
    if (kind == QLatin1String("STL")) {
        BinaryStlSlices slices(path);
        if (slices.triangleCount() > 0) {
            const QImage image = rasterizeTriangleSlices(
                [&slices](const std::function<bool(std::span<const float>)>& take) { return slices.forEach(take); },
                slices.triangleCount(), size);
            return image.isNull() ? QByteArray() : encodePng(image);
        }
        if (QFileInfo(path).size() > kMaxAsciiStlBytes) {
            return {};
        }
        mesh = readStlMesh(path);
    } else if (kind == QLatin1String("OBJ")) {
        mesh = readObjFile(path, readRoot);
    } else if (kind == QLatin1String("3MF")) {
        mesh = readThreeMfMesh(path);
    } else if (drawsThumbnailThroughSceneReader(kind)) {
        // The reader, the mesh made of what it gave and the drawing share
        // one place in the readers' memory budget, held until drawn.
        const SceneReaderPlace place(SceneReaderLimits{}.addressSpaceBytes);
        const QImage image = rasterizeMesh(readMeshThroughSceneReader(place, path, kind, readRoot), size);
        return image.isNull() ? QByteArray() : encodePng(image);
    }
    const QImage image = rasterizeMesh(mesh, size);
    return image.isNull() ? QByteArray() : encodePng(image);
}

} // namespace

QByteArray paintThumbnailPng(const QString& absolutePath, const QString& fileType, int size, const QString& readRoot)
{
    try {
        return render(absolutePath, fileType, size, readRoot);
    } catch (const std::exception&) {
        return {}; // a file that cannot be drawn simply has no thumbnail
    }
}

} // namespace brimwell::helper
