// Times the Core helper's `library scan` of a generated library of small model
// files (first scan without thumbnails, then an unchanged rescan) against
// `find <root> -type f -exec sha256sum {} +` over the same tree, in one run;
// the rescan also against `find <root> -printf '%s %T@\n'` (one stat per
// file, the least a rescan must do).
//
// Goals: first scan / sha256sum <= 1.5; rescan / first scan <= 0.1;
// rescan / find -printf <= 1.0.
// The last line, "ratio=<first scan / sha256sum>", is the headline figure.

#include "ModelLibraryGenerator.h"
#include "ProgramArguments.h"
#include "TimedProgram.h"

#include "platform/ApplicationBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using brimwell::bench::secondsToRun;

namespace {

constexpr int kRounds = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    brimwell::ProgramArguments arguments(QStringLiteral("The Core helper's library scan against sha256sum and find over the same tree."));
    arguments.addPositional(QStringLiteral("files"), QStringLiteral("How many model files (default 10000)."), QStringLiteral("[files]"));
    arguments.process(application);
    const int fileCount = arguments.count(0, 10000);

    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "bench_helper_scan: no temporary folder\n");
        return 1;
    }
    const QString root = temporary.path() + QStringLiteral("/Library");
    const brimwell::bench::GeneratedLibrary library = brimwell::bench::generateModelLibrary(root, fileCount);
    const QString helper = brimwell::ApplicationBundle::helperPath(QStringLiteral("BrimwellCoreHelper"));
    const QStringList scanArguments = {"library", "scan", "--library-root", root, "--no-thumbnails"};

    std::vector<double> hashing, firstScans, rescans, stats;
    for (int round = 0; round < kRounds; ++round) {
        // The bare limit: read and hash every file of the tree once.
        QDir(root + QStringLiteral("/.brimwell")).removeRecursively();
        hashing.push_back(secondsToRun(QStringLiteral("find"), {root, "-type", "f", "-exec", "sha256sum", "{}", "+"}));
        firstScans.push_back(secondsToRun(helper, scanArguments));
        rescans.push_back(secondsToRun(helper, scanArguments));
        stats.push_back(secondsToRun(QStringLiteral("find"), {root, "-printf", "%s %T@\n"}));
    }

    const double sha = median(hashing);
    const double first = median(firstScans);
    const double rescan = median(rescans);
    const double stat = median(stats);
    std::printf("files=%d bytes=%lld rounds=%d (medians)\n", library.fileCount, static_cast<long long>(library.totalBytes), kRounds);
    std::printf("sha256sum_seconds=%.4f\n", sha);
    std::printf("first_scan_seconds=%.4f\n", first);
    std::printf("rescan_seconds=%.4f\n", rescan);
    std::printf("rescan_over_first_scan=%.4f (goal <= 0.1)\n", rescan / first);
    std::printf("rescan_over_sha256sum=%.4f\n", rescan / sha);
    std::printf("find_printf_seconds=%.4f\n", stat);
    std::printf("rescan_over_find_printf=%.4f (goal <= 1.0)\n", rescan / stat);
    std::printf("first_scan_over_sha256sum=%.4f (goal <= 1.5)\n", first / sha);
    std::printf("ratio=%.4f\n", first / sha);
    return 0;
}
