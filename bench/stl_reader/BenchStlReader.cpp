// Reads a generated binary STL of 1,000,000 triangles and an ASCII STL of
// 200,000 with our reader, with assimp's importer (no post-processing) and
// with a plain read of the file's bytes, and prints the ratios. The last
// line, "ratio=", is our binary time over the plain read (goal: at most 3).

#include "ProgramArguments.h"
#include "StlBenchData.h"
#include "common/mesh/StlReader.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace brimwell;

namespace {

// The median of `runs` timed calls, after one untimed call that also warms the
// page cache. `run` returns the work to throw away after the clock stops.
double medianMilliseconds(int runs, const std::function<std::function<void()>()>& run)
{
    run()();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto cleanup = run();
        const auto stop = std::chrono::steady_clock::now();
        // Freeing here, outside the timed span, also means that the next round starts with the
        // previous result already gone, so two results never exist at once.
        cleanup();
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    // `runs` must be at least 1, since an empty list has no middle. With an odd count this is the
    // true middle value: 9 runs give index 4, the fifth smallest.
    return times[times.size() / 2];
}

// Reads the whole file into a buffer from `allocate`.
std::size_t plainRead(const QByteArray& path, const std::function<char*(std::size_t)>& allocate)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // `allocate` has not been called at this point, so the caller's buffer pointer keeps its
        // initial null.
        return 0;
    }
    // Seeking to the end yields the size. The offset must then go back to the start, or the first
    // read would meet the end of the file and return 0.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    char* const buffer = allocate(std::size_t(size));
    std::size_t done = 0;
    // One read may deliver fewer bytes than asked for, so the loop continues from `done` until the
    // whole size has arrived.
    while (done < std::size_t(size)) {
        const ssize_t n = ::read(fd, buffer + done, std::size_t(size) - done);
        // 0 is the end of the file and a negative value an error. Both end the loop, and the bytes
        // read so far are returned.
        if (n <= 0) {
            break;
        }
        done += std::size_t(n);
    }
    ::close(fd);
    return done;
}

// Median times in milliseconds for one file. `main` divides them by each other, so they must all
// keep the same unit.
struct Figures {
    double ours;
    double assimp;
    double plain;
    double plainHugePages;
};

// Each contender reads the file `runs` + 1 times, the first one untimed. `expectedTriangles`
// doesn't influence the reading; it is only printed and compared with the counts found.
Figures measure(const char* label, const QString& path, std::size_t expectedTriangles, int runs)
{
    const QByteArray nativePath = QFile::encodeName(path);
    std::size_t ourTriangles = 0;
    std::size_t assimpTriangles = 0;
    Figures f {};
    // The returned closure shares ownership of the mesh, so the mesh outlives this lambda and is
    // freed only after the clock has stopped. A shared pointer is used because std::function needs
    // a copyable callable, and `mutable` lets the closure reset its own copy.
    f.ours = medianMilliseconds(runs, [&] {
        auto mesh = std::make_shared<TriangleMesh>(readSTLFile(path));
        ourTriangles = mesh->triangleCount();
        return [mesh]() mutable { mesh.reset(); };
    });
    f.assimp = medianMilliseconds(runs, [&] {
        // The importer owns the scene it returns, so keeping the importer alive postpones freeing
        // the scene as well.
        auto importer = std::make_shared<Assimp::Importer>();
        const aiScene* scene = importer->ReadFile(nativePath.constData(), 0);
        // The count is summed over the meshes and this lambda runs many times; without the reset
        // the rounds would add up.
        assimpTriangles = 0;
        // A failed import gives a null scene, which leaves the count at 0 and leads to the warning
        // below.
        for (unsigned i = 0; scene && i < scene->mNumMeshes; ++i) {
            assimpTriangles += scene->mMeshes[i]->mNumFaces;
        }
        return [importer]() mutable { importer.reset(); };
    });
    f.plain = medianMilliseconds(runs, [&] {
        auto buffer = std::make_shared<std::unique_ptr<char[]>>();
        plainRead(nativePath, [&](std::size_t size) {
            // new char[size] leaves the bytes uninitialised. std::make_unique would zero them
            // first and add a pass over the memory to the timed read.
            buffer->reset(new char[size]);
            return buffer->get();
        });
        return [buffer]() mutable { buffer.reset(); };
    });
    // For reference: the same read into a buffer allocated like our mesh
    // buffers, where fresh memory costs less to fault in.
    f.plainHugePages = medianMilliseconds(runs, [&] {
        char* buffer = nullptr;
        std::size_t size = 0;
        plainRead(nativePath, [&](std::size_t n) {
            size = n;
            buffer = static_cast<char*>(detail::allocateMeshBuffer(n));
            return buffer;
        });
        // The size is captured with the pointer because freeMeshBuffer needs both.
        return [buffer, size] { detail::freeMeshBuffer(buffer, size); };
    });
    std::printf("%s STL, %zu triangles, %lld bytes (median of %d runs)\n", label, expectedTriangles,
        static_cast<long long>(QFileInfo(path).size()), runs);
    std::printf("  ours        %9.2f ms  (%zu triangles)\n", f.ours, ourTriangles);
    std::printf("  assimp      %9.2f ms  (%zu triangles)\n", f.assimp, assimpTriangles);
    std::printf("  plain read  %9.2f ms\n", f.plain);
    std::printf("  (plain read into a huge-page buffer %.2f ms, for reference)\n", f.plainHugePages);
    // The counts come from the last run of each reader. A mismatch only prints a warning: the
    // figures are still returned and the exit status stays the same.
    if (ourTriangles != expectedTriangles || assimpTriangles != expectedTriangles) {
        std::printf("  warning: triangle counts differ from the generated %zu\n", expectedTriangles);
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramArguments(QStringLiteral("Reading binary and ASCII STL files against a plain read and assimp.")).process(app);
    // The folder and the generated files in it are removed when this object goes out of scope, on
    // the error returns too.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    constexpr std::uint32_t binaryTriangles = 1000000;
    constexpr std::uint32_t asciiTriangles = 200000;
    const QString binaryPath = folder.filePath(QStringLiteral("surface-binary.stl"));
    const QString asciiPath = folder.filePath(QStringLiteral("surface-ascii.stl"));
    if (!bench::writeBinaryBenchStl(binaryPath, binaryTriangles) || !bench::writeAsciiBenchStl(asciiPath, asciiTriangles)) {
        std::fprintf(stderr, "cannot write the benchmark files\n");
        return 1;
    }

    // Odd run counts give the median a real middle value.
    const Figures binary = measure("binary", binaryPath, binaryTriangles, 9);
    const Figures ascii = measure("ASCII", asciiPath, asciiTriangles, 5);

    // A figure below 1 means that our reader is the faster one; 0.2 is a fifth of the other's
    // time.
    std::printf("binary: ours/assimp = %.3f (goal <= 0.2), ours/plain read = %.3f (goal <= 3), "
                "ours/huge-page read = %.3f\n",
        binary.ours / binary.assimp, binary.ours / binary.plain, binary.ours / binary.plainHugePages);
    std::printf("ASCII:  ours/assimp = %.3f, ours/plain read = %.3f\n", ascii.ours / ascii.assimp,
        ascii.ours / ascii.plain);
    std::printf("ratio=%.3f\n", binary.ours / binary.plain);
    return 0;
}
