// What a scan's thumbnails may cost: instanced scenes are placed in time
// linear in what is drawn, the contained readers share one memory budget,
// no reader outlives its helper (nor its folder the next run), and one slow
// file holds back no other file's picture.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "HelperError.h"
#include "modelpreview/ContainedSceneReader.h"
#include "modelpreview/SceneReaderBudget.h"
#include "thumbnail/ContainedModelMesh.h"

#include "platform/DetachedTask.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Sets an environment variable for a scope (for this process and the helpers
// it starts), and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) {
            m_previous = qgetenv(name);
        }
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_previous) {
            qputenv(m_name, *m_previous);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_previous;
};

struct ProcessState {
    qint64 parent = 0;
    char state = 0;
    QByteArray name;
};

std::optional<ProcessState> processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // "pid (name) state parent ...", the name itself may hold anything.
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[0].isEmpty()) {
        return std::nullopt;
    }
    return ProcessState{rest[1].toLongLong(), rest[0][0], line.mid(open + 1, close - open - 1)};
}

// The scene reader processes (alive) that `parent` started.
QList<qint64> readersOf(qint64 parent)
{
    QList<qint64> readers;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        const std::optional<ProcessState> state = processState(pid);
        // The name as the system keeps it: the program's first 15 characters.
        if (state && state->parent == parent && state->state != 'Z'
            && QByteArray(helper::kSceneReaderProgramName).startsWith(state->name)) {
            readers.append(pid);
        }
    }
    return readers;
}

bool isGone(qint64 pid)
{
    const std::optional<ProcessState> state = processState(pid);
    return !state || state->state == 'Z';
}

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// Ends a reader this test made the helper start, should it still be there.
struct ReaderReaper {
    QList<qint64> pids;
    ~ReaderReaper()
    {
        for (const qint64 pid : pids) {
            if (!isGone(pid)) {
                ::kill(pid_t(pid), SIGKILL);
            }
        }
    }
};

QStringList readerFolders(const QString& temporaryFolder)
{
    return QDir(temporaryFolder).entryList({"brimwell-model-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

void setAge(const QString& path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

int thumbnailCount(const TestLibrary& library, const QString& folder)
{
    try {
        int count = 0;
        for (const StoredModel& model : library.models()) {
            count += model.folder == folder && model.hasThumbnail ? 1 : 0;
        }
        return count;
    } catch (const std::exception&) {
        return 0; // no database yet
    }
}

// A mesh of `triangles` triangles over `vertices` corners.
helper::ImportedMesh sheet(std::size_t vertices, std::size_t triangles)
{
    helper::ImportedMesh mesh;
    for (std::size_t v = 0; v < vertices; ++v) {
        mesh.positions.push_back({float(v % 25), float(v / 25), float(std::sin(double(v)))});
    }
    for (std::size_t t = 0; t < triangles; ++t) {
        mesh.indices.insert(mesh.indices.end(), {std::uint32_t(t % vertices), std::uint32_t((t + 1) % vertices),
                                                 std::uint32_t((t + 25) % vertices)});
    }
    return mesh;
}

} // namespace

TEST(ThumbnailWorkBounds, AnInstancedSceneIsPlacedInTimeLinearInItsTrianglesWithinTheCap)
{
    helper::ImportedModel model;
    model.meshes.push_back(sheet(525, 960));
    for (int n = 0; n < 4000; ++n) {
        helper::ImportedInstance instance;
        instance.transform[12] = 30.0 * (n % 64);
        instance.transform[13] = 30.0 * (n / 64);
        model.instances.push_back(instance);
    }
    QElapsedTimer timer;
    timer.start();
    const helper::Mesh placed = helper::flattenImportedModel(model, false, 8'000'000, 8'000'000);
    // Growing the mesh instance by instance took tens of seconds here.
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_EQ(placed.triangleCount(), 4000u * 960u);
    EXPECT_EQ(placed.vertexCount(), 4000u * 525u);
    EXPECT_FLOAT_EQ(placed.positions[3 * 525 * 65], 30.0f); // the 66th instance's first corner: one over, one up
    EXPECT_FLOAT_EQ(placed.positions[3 * 525 * 65 + 1], 30.0f);

    // Past either cap the remaining placements are left out, whole.
    const helper::Mesh capped = helper::flattenImportedModel(model, false, 960 * 10 + 959, 8'000'000);
    EXPECT_EQ(capped.triangleCount(), 960u * 10u);
    const helper::Mesh cornersCapped = helper::flattenImportedModel(model, false, 8'000'000, 525 * 7 + 524);
    EXPECT_EQ(cornersCapped.vertexCount(), 525u * 7u);
    EXPECT_EQ(cornersCapped.triangleCount(), 960u * 7u);
    // Out of time: no picture rather than a stalled scan.
    EXPECT_TRUE(helper::flattenImportedModel(model, false, 8'000'000, 8'000'000, QDeadlineTimer(0)).empty());
}

TEST(ThumbnailWorkBounds, AnInstancingSceneOfManyCornersAndFewTrianglesStaysWithinTheThumbnailsMemory)
{
    // One triangle over 20,000 corners, placed 500 times by a file of 250 KB:
    // every placement brings all its corners, ten million in all.
    constexpr int kCorners = 20'000;
    constexpr int kPlacements = 500;
    QByteArray buffer;
    for (int v = 0; v < kCorners; ++v) {
        for (const float c : {float(v % 100), float(v / 100), 0.0f}) {
            buffer.append(reinterpret_cast<const char*>(&c), 4);
        }
    }
    for (const std::uint32_t index : {0u, 1u, 100u}) {
        buffer.append(reinterpret_cast<const char*>(&index), 4);
    }
    QByteArray nodes = "[";
    for (int n = 0; n < kPlacements; ++n) {
        nodes += R"({"mesh":0,"translation":[)" + QByteArray::number(200 * (n % 25)) + "," + QByteArray::number(200 * (n / 25)) + ",0]},";
    }
    QByteArray rootChildren;
    for (int n = 0; n < kPlacements; ++n) {
        rootChildren += (n > 0 ? "," : "") + QByteArray::number(n);
    }
    nodes += R"({"children":[)" + rootChildren + "]}]";
    const QByteArray json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[)" + QByteArray::number(kPlacements) + R"(]}],"nodes":)"
        + nodes + R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"buffers":[{"byteLength":)"
        + QByteArray::number(buffer.size()) + R"(,"uri":"corners.bin"}],"bufferViews":[{"buffer":0,"byteLength":)"
        + QByteArray::number(kCorners * 12) + R"(},{"buffer":0,"byteOffset":)" + QByteArray::number(kCorners * 12)
        + R"(,"byteLength":12}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" + QByteArray::number(kCorners)
        + R"(,"type":"VEC3","min":[0,0,0],"max":[99,199,0]},{"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}]})";
    const QString path = testTempFolder() + "/corners.gltf";
    writeFile(path, json);
    writeFile(testTempFolder() + "/corners.bin", buffer);

    // Drawn from the placements that fit, not from all of them: within the
    // thumbnail's bound, and within the share of the reader's place in the
    // memory budget that the mesh may take, when that is less.
    for (const std::uint64_t wanted : {helper::SceneReaderLimits{}.addressSpaceBytes, std::uint64_t(256) << 20}) {
        SCOPED_TRACE(wanted);
        const helper::SceneReaderPlace place(wanted);
        const helper::Mesh mesh = helper::readMeshThroughSceneReader(place, path, "GLTF", QFileInfo(path).absolutePath());
        EXPECT_GT(mesh.triangleCount(), 0u);
        EXPECT_LE(mesh.vertexCount(), helper::kMaxThumbnailVertices);
        EXPECT_LE(mesh.vertexCount() * 3 * sizeof(float), place.bytes() / 4);
    }
}

TEST(ThumbnailWorkBounds, ALibraryOfInstancedScenesScansInBoundedTime)
{
    const TestLibrary library;
    // A legitimate assembly: 4,000 nodes placing one 960-triangle part.
    const GltfFiles assembly = gltfAssembly(4000, 24, 20, "assembly.bin");
    writeFile(library.path("assembly4000.gltf"), assembly.json);
    writeFile(library.path("assembly.bin"), assembly.buffer);
    // A few kilobytes placing a box 2^18 times.
    writeFile(library.path("doubling.dae"), colladaDoublingNodes(18));
    writeFile(library.path("part.stl"), asciiStlTetrahedron("part"));

    QElapsedTimer timer;
    timer.start();
    const HelperRun run = library.run("scan");
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(library.requireModel("assembly4000.gltf").hasThumbnail);
    EXPECT_TRUE(library.requireModel("part.stl").hasThumbnail);
    EXPECT_FALSE(library.requireModel("doubling.dae").hasThumbnail);
}

TEST(ThumbnailWorkBounds, ReadersAtOnceShareOneMemoryBudget)
{
    constexpr std::uint64_t GiB = 1ULL << 30;
    const struct {
        std::uint64_t machine;
        int readers;
        std::uint64_t each;
    } cases[] = {
        {1 * GiB, 1, GiB / 2},        // one reader, within half the machine
        {8 * GiB, 1, 4 * GiB},
        {24'000'000'000ULL, 2, 4 * GiB},
        {64 * GiB, 4, 4 * GiB},
        {1024 * GiB, 4, 4 * GiB},     // a few at most, however large the machine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        const helper::SceneReaderShares shares = helper::sceneReaderShares(c.machine, 4 * GiB);
        EXPECT_EQ(shares.readersAtOnce, c.readers);
        EXPECT_EQ(shares.bytesEach, c.each);
        EXPECT_LE(shares.bytesEach * std::uint64_t(shares.readersAtOnce), c.machine / 2);
    }

    // Many threads asking at once: only the machine's share of readers runs.
    const ScopedVariable temporary("TMPDIR", testTempFolder().toUtf8());
    const ScopedVariable fault("BRIMWELL_SCENE_READER_FAULT", "spin");
    const QString path = testTempFolder() + "/box.ply";
    writeFile(path, plyBox(1, 1, 1));
    helper::SceneReaderLimits limits;
    limits.cpuSeconds = 1;
    std::atomic<int> stopped{0};
    QList<int> reads(6);
    QFuture<void> reading = QtConcurrent::map(&detachedTaskPool(), reads, [&](int) {
        try {
            helper::readModelInChildProcess(path, "PLY", "Balanced", limits);
        } catch (const helper::ReaderTimeLimitError&) {
            ++stopped;
        } catch (const helper::HelperError&) {
        }
    });
    ReaderReaper reaper;
    int most = 0;
    while (!reading.isFinished()) {
        const QList<qint64> running = readersOf(::getpid());
        most = std::max(most, int(running.size()));
        reaper.pids += running;
        QThread::msleep(10);
    }
    EXPECT_EQ(stopped, 6);
    EXPECT_GE(most, 1);
    EXPECT_LE(most, helper::machineSceneReaderShares(helper::SceneReaderLimits{}.addressSpaceBytes).readersAtOnce);
}

TEST(ThumbnailWorkBounds, AReaderEndsWithItsHelperAndTheNextRunClearsWhatItLeft)
{
    const QString temporaryFolder = testTempFolder() + "/temporary";
    QDir().mkpath(temporaryFolder);
    const ScopedVariable temporary("TMPDIR", temporaryFolder.toUtf8());
    const TestLibrary library;
    writeFile(library.path("slow.ply"), plyBox(1, 1, 1));
    ReaderReaper reaper;
    {
        const ScopedVariable fault("BRIMWELL_SCENE_READER_FAULT", "spin");
        const std::unique_ptr<QProcess> scan = startHelper({"library", "scan", "--library-root", library.root()});
        ASSERT_TRUE(waitFor([&] { return !readersOf(scan->processId()).isEmpty(); }, 20000));
        reaper.pids = readersOf(scan->processId());
        scan->kill();
        scan->waitForFinished();
    }
    EXPECT_TRUE(waitFor([&] { return isGone(reaper.pids.front()); }, 5000)) << "the reader outlived its helper";

    // The killed run's folder stays behind; once it is older than any read,
    // the next run clears it. A folder whose helper holds it, and one just
    // made, stay.
    const QStringList leftOver = readerFolders(temporaryFolder);
    ASSERT_EQ(leftOver.size(), 1);
    setAge(temporaryFolder + "/" + leftOver.front(), 3600);
    const QString held = temporaryFolder + "/brimwell-model-heldby";
    const QString fresh = temporaryFolder + "/brimwell-model-justmade";
    QDir().mkpath(held);
    QDir().mkpath(fresh);
    setAge(held, 3600);
    const int lock = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    const auto unlock = qScopeGuard([lock] { ::close(lock); });
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    const HelperRun next = library.run("scan");
    ASSERT_EQ(next.exitCode, 0) << next.standardError.toStdString();
    EXPECT_TRUE(library.requireModel("slow.ply").hasThumbnail);
    EXPECT_EQ(readerFolders(temporaryFolder).join(' ').toStdString(), "brimwell-model-heldby brimwell-model-justmade");
}

TEST(ThumbnailWorkBounds, ThumbnailsAreStoredAsTheyAreDrawnBesideASlowFile)
{
    const ScopedVariable temporary("TMPDIR", testTempFolder().toUtf8());
    const TestLibrary library;
    for (int i = 0; i < 20; ++i) {
        writeFile(library.path(QStringLiteral("Parts/part-%1.stl").arg(i)), asciiStlTetrahedron(QByteArray::number(i)));
    }
    writeFile(library.path("slow.ply"), plyBox(1, 1, 1));
    ReaderReaper reaper;
    const ScopedVariable fault("BRIMWELL_SCENE_READER_FAULT", "spin");
    const std::unique_ptr<QProcess> scan = startHelper({"library", "scan", "--library-root", library.root()});
    const auto stopScan = qScopeGuard([&] {
        reaper.pids += readersOf(scan->processId());
        scan->kill();
        scan->waitForFinished();
    });
    // While the slow file is still being read, every other picture is stored.
    EXPECT_TRUE(waitFor([&] { return thumbnailCount(library, "Parts") == 20; }, 15000)) << thumbnailCount(library, "Parts");
    EXPECT_EQ(scan->state(), QProcess::Running);
    EXPECT_FALSE(readersOf(scan->processId()).isEmpty());
}
