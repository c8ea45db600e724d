/*
 * Reads a mesh file into an ImportedModel, choosing the reader by the upper-case format text. STL
 * and 3MF are read in this process; the formats of kModuleFormats go through
 * readModelInChildProcess, once ReaderTimeLimitMemory has shown no earlier refusal for them. A 3MF
 * takes two passes over the package: first the triangles and build items, then the plates of the
 * slicer's settings, joined by object id. The plate lists of the model and the local lists of
 * object ids share one index, which instances use to name their plate.
 */
#include "modelpreview/ModelSceneReaders.h"

#include "HelperError.h"
#include "modelpreview/ContainedSceneReader.h"
#include "modelpreview/ModelFilePrechecks.h"
#include "modelpreview/ReaderTimeLimitMemory.h"
#include "thumbnail/ArchiveMembers.h"
#include "thumbnail/ThreeMfReader.h"

#include "common/mesh/MeshPreviewError.h"
#include "common/mesh/StlReader.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>

namespace brimwell::helper {

namespace {

// Compared case-sensitively, so callers pass upper-case types. Both isSceneMeshFormat and
// readModelForScene consult this list, so an entry added here is accepted by the one and sent to
// the child process by the other.
const QStringList kModuleFormats = {QStringLiteral("OBJ"),  QStringLiteral("AMF"), QStringLiteral("PLY"),
                                    QStringLiteral("GLTF"), QStringLiteral("GLB"), QStringLiteral("DAE"),
                                    QStringLiteral("FBX"),  QStringLiteral("STEP"), QStringLiteral("STP"),
                                    QStringLiteral("IGES"), QStringLiteral("IGS")};

// Gives one mesh with one instance of it, named after the file. Only positions and normals are
// filled; the index list stays empty. Both error types of the STL reader become HelperError, the
// type readModelForScene promises.
ImportedModel readStl(const QString& path)
{
    TriangleMesh mesh;
    try {
        mesh = readSTLFile(path);
    } catch (const MeshPreviewError& error) {
        throw HelperError(error.description());
    } catch (const MeshFileError& error) {
        throw HelperError(error.description());
    }
    ImportedModel model;
    model.sourceFormat = QStringLiteral("STL");
    ImportedMesh imported;
    imported.name = QFileInfo(path).completeBaseName();
    imported.positions = std::move(mesh.positions);
    imported.normals = std::move(mesh.normals);
    model.meshes.push_back(std::move(imported));
    // The name comes from the stored mesh because `imported` has been moved from by now.
    model.instances.push_back(ImportedInstance{0, model.meshes.front().name});
    return model;
}

// The plates of a slicer project inside a 3MF package (its model settings
// part): each plate's number, name and object count.
// `plateObjects` receives, per plate, the object id of each of its instances.
void readThreeMfPlates(const QString& path, ImportedModel& model, std::vector<QStringList>& plateObjects)
{
    const QHash<QString, QByteArray> members = readArchiveMembers(
        path, [](const QString& name) { return name.compare(QLatin1String("Metadata/model_settings.config"), Qt::CaseInsensitive) == 0; },
        16LL << 20);
    // A package without slicer settings is no error: the model simply gets no plates.
    if (members.isEmpty()) {
        return;
    }
    QXmlStreamReader xml(members.cbegin().value());
    PreviewScenePlate plate;
    int instances = 0;
    QStringList objects;
    // Counts the open elements, the root being 1. For a plate directly below the root, its own
    // metadata is at depth 3 and the metadata of its model_instance elements at depth 4, which is
    // how the two kinds are told apart below.
    int depth = 0;
    bool inPlate = false;
    // Malformed markup ends the loop too, without an error. Plates closed before that point are
    // kept, and an unfinished one is dropped, since a plate is stored only at its end tag.
    while (!xml.atEnd() && model.plates.size() < 1000) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("plate")) {
                inPlate = true;
                // The number starts as the plate's position, so the third plate is 3 unless a
                // plater_id above zero replaces it. A plater_id that is zero, negative or no
                // number leaves the position in place.
                plate = PreviewScenePlate{int(model.plates.size()) + 1, QString()};
                instances = 0;
                objects.clear();
            } else if (inPlate && xml.name() == QLatin1String("model_instance")) {
                ++instances;
            } else if (inPlate && depth == 4 && xml.name() == QLatin1String("metadata")
                       && xml.attributes().value(QLatin1String("key")) == QLatin1String("object_id")) {
                // An id is appended once for each instance, duplicates included: readThreeMf uses
                // up one entry for each item it places.
                objects.append(xml.attributes().value(QLatin1String("value")).toString());
            } else if (inPlate && depth == 3 && xml.name() == QLatin1String("metadata")) {
                const auto key = xml.attributes().value(QLatin1String("key"));
                const auto value = xml.attributes().value(QLatin1String("value"));
                if (key == QLatin1String("plater_id")) {
                    bool ok = false;
                    const int number = value.toInt(&ok);
                    if (ok && number > 0) {
                        plate.number = number;
                    }
                } else if (key == QLatin1String("plater_name")) {
                    plate.name = value.toString().left(200);
                }
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("plate") && inPlate) {
                inPlate = false;
                // These three lists grow together, so one index means the same plate in all of
                // them.
                model.plates.push_back(plate);
                model.declaredPlateInstanceCounts.push_back(instances);
                plateObjects.push_back(objects);
            }
        }
    }
}

ImportedModel readThreeMf(const QString& path)
{
    QString failure;
    std::vector<ThreeMfBuildItem> items;
    QString unit;
    const Mesh mesh = readThreeMfMesh(path, &failure, &items, &unit);
    if (mesh.empty()) {
        throw HelperError(failure.isEmpty() ? QStringLiteral("The 3MF file holds no printable triangles, or it cannot be read.")
                                            : QStringLiteral("The 3MF file cannot be shown: %1").arg(failure));
    }
    ImportedModel model;
    model.sourceFormat = QStringLiteral("3MF");
    model.declaredUnit = unit;
    std::vector<QStringList> plateObjects;
    readThreeMfPlates(path, model, plateObjects);
    if (items.empty()) {
        // Objects drawn without a build section: the package as one piece.
        items.push_back({QString(), QString(), 0, mesh.vertexCount(), 0, mesh.triangleCount()});
    }
    const QString fileName = QFileInfo(path).completeBaseName();
    // Colours are used only when there is exactly one for each triangle; otherwise the triangle
    // range copied per item below could run past their end.
    const bool colored = mesh.colors.size() == mesh.triangleCount();
    // One mesh and one instance per build item, its placement already in its
    // vertices; the slicer's project settings say which plate it stands on.
    for (const ThreeMfBuildItem& item : items) {
        ImportedMesh imported;
        imported.name = !item.name.isEmpty() ? item.name
            : items.size() == 1             ? fileName
                                            : QStringLiteral("%1 %2").arg(fileName).arg(model.meshes.size() + 1);
        imported.positions.resize(item.vertexCount);
        for (std::size_t v = 0; v < item.vertexCount; ++v) {
            // Positions lie flat, three floats to a vertex, so vertex 2 of an item whose
            // firstVertex is 100 starts at element 306.
            const float* p = &mesh.positions[3 * (item.firstVertex + v)];
            imported.positions[v] = {p[0], p[1], p[2]};
        }
        imported.indices.resize(item.triangleCount * 3);
        for (std::size_t i = 0; i < imported.indices.size(); ++i) {
            const std::uint32_t index = mesh.indices[item.firstTriangle * 3 + i];
            // Indices outside the item stay outside (dropped when the scene is built).
            imported.indices[i] = index >= item.firstVertex && index - item.firstVertex < item.vertexCount
                ? std::uint32_t(index - item.firstVertex)
                : std::numeric_limits<std::uint32_t>::max();
        }
        if (colored) {
            imported.triangleColors.assign(mesh.colors.begin() + std::ptrdiff_t(item.firstTriangle),
                                           mesh.colors.begin() + std::ptrdiff_t(item.firstTriangle + item.triangleCount));
        }
        // Must come before the push_back calls: the current mesh count is the index this mesh is
        // about to get, and the name is copied before `imported` is moved away.
        ImportedInstance instance{std::uint32_t(model.meshes.size()), imported.name};
        for (std::size_t p = 0; p < plateObjects.size() && !item.objectId.isEmpty(); ++p) {
            // Taking the id out lets repeated objects spread over plates. If id 7 is listed once
            // on each of two plates, the first item with id 7 goes to index 0 and the second to
            // index 1. An item whose id is not listed, or has been used up, keeps the instance's
            // default plate.
            if (plateObjects[p].removeOne(item.objectId)) {
                instance.plate = std::uint32_t(p);
                break;
            }
        }
        model.meshes.push_back(std::move(imported));
        model.instances.push_back(std::move(instance));
    }
    // When every instance the project lists was placed, the plates count what
    // the scene holds; a project that lists more than its build places keeps
    // its own counts.
    if (std::all_of(plateObjects.begin(), plateObjects.end(), [](const QStringList& ids) { return ids.isEmpty(); })) {
        // Without declared counts, meshSceneFacts counts the instances on each plate itself. A
        // single id left over on one plate keeps the declared counts of all plates.
        model.declaredPlateInstanceCounts.clear();
    }
    return model;
}

} // namespace

bool isSceneMeshFormat(const QString& fileType)
{
    return fileType == QLatin1String("STL") || fileType == QLatin1String("3MF") || kModuleFormats.contains(fileType);
}

bool isSceneToolpathFormat(const QString& fileType)
{
    return fileType == QLatin1String("GCODE") || fileType == QLatin1String("GCO") || fileType == QLatin1String("BGCODE");
}

QString sceneFormatForPath(const QString& path)
{
    // Only the text after the last dot counts: "part.gcode.3mf" gives "3MF", and a name without a
    // dot gives an empty string.
    return QFileInfo(path).suffix().toUpper();
}

// `limits`, `readable`, `readRoot` and `stepQuality` matter only to the formats read in the child
// process; the STL and 3MF readers take the path alone.
ImportedModel readModelForScene(const QString& path, const QString& format, const QString& stepQuality,
                                const SceneReaderLimits& limits, const std::optional<QStringList>& readable,
                                const QString& readRoot)
{
    if (format == QLatin1String("STL")) {
        return readStl(path);
    }
    if (format == QLatin1String("3MF")) {
        return readThreeMf(path);
    }
    if (!kModuleFormats.contains(format)) {
        throw HelperError(QStringLiteral("Preview scenes cannot be made from %1 files.").arg(format));
    }
    // The third-party readers run in a process of their own, under limits.
    const ReaderTimeLimitMemory stopped(path, format, stepQuality);
    // Asked before the child process is started, so content refused earlier costs no second run up
    // to the limit.
    if (const auto refusal = stopped.refusal()) {
        throw HelperError(*refusal);
    }
    ImportedModel model;
    try {
        model = readModelInChildProcess(path, format, stepQuality, limits, readable, readRoot);
    } catch (const ReaderTimeLimitError& error) {
        // Only a time limit is remembered; after another kind of failure the next call reads the
        // file again. The error is then passed on unchanged, so the caller sees its own type.
        stopped.remember(error.message());
        throw;
    }
    // Set after the read, so the requested format replaces whatever the child's model carried. The
    // AMF unit is likewise fetched separately, and only once the read has succeeded.
    model.sourceFormat = format;
    if (format == QLatin1String("AMF")) {
        model.declaredUnit = amfDeclaredUnit(path);
    }
    return model;
}

} // namespace brimwell::helper
