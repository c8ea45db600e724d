// Times the Core helper's `library folder-move-models` of a folder of OBJ
// models of 2 MB each, every one naming its own material library, moved in
// one command to another folder and back, against the bare limit measured
// in the same run: `cat` of the same model files once (every move has to
// pass over each model for the libraries it names, at least once).
//
// Goal: 90 models in at most 10 s, the time growing in step with the models'
// bytes, so the ratio stays the same for more models. The last line,
// "ratio=<batch move / bare read>", is the goal figure.
//
// With --sharers N it times instead a batch of small models that all name
// one material library beside them, which N models of the library name in
// all (the others from another folder, through ".."), against the same
// batch in a library where only the moved models name it, in the same run.
// Goal: a move costs the same however many models share a file; the last
// line, "ratio=<with N sharers / with only the moved ones>", stays within 2.

#include "ProgramArguments.h"
#include "TimedProgram.h"

#include "platform/ApplicationBundle.h"
#include "platform/Sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using brimwell::bench::secondsToRun;

namespace {

constexpr qint64 kModelBytes = 2LL << 20;

// Processor time of the finished child processes so far: steadier than the
// clock on a busy machine, where every move's commits wait for the disk.
double childProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A mesh of about kModelBytes that names `library` at its top.
QByteArray objModel(const QByteArray& library)
{
    QByteArray obj = "mtllib " + library + "\nusemtl paint\n";
    obj.reserve(kModelBytes + 64);
    for (int i = 0; obj.size() < kModelBytes; ++i) {
        obj += "v " + QByteArray::number(i % 1000) + ".125000 " + QByteArray::number(i / 1000) + ".250000 0.500000\n";
    }
    obj += "f 1 2 3\n";
    return obj;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The ids of the OBJ models the library's database holds below `folder`.
QStringList modelIdArguments(const QString& root, const QString& folder)
{
    QStringList ids;
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(root + QStringLiteral("/.brimwell/brimwell.db"));
    brimwell::SqliteStatement select =
        db.prepare("SELECT Id FROM Models WHERE upper(FileType) = 'OBJ' AND RelativePath LIKE ?1 || '/%';");
    select.bind(1, folder);
    while (select.step()) {
        ids << QStringLiteral("--id") << select.columnText(0);
    }
    return ids;
}

// The median seconds of moving `modelCount` small models, all naming
// common.mtl beside them, from Parts to Shelf and back, `rounds` times each
// way, in a library where `sharers` models in all name that library (the
// others name both folders' copies, so each way finds as many sharers).
// Negative when the library could not be made or a move left a model behind.
// `processorSeconds` takes the median processor time of the moves.
double sharedFileMoveSeconds(const QString& helper, int modelCount, int sharers, int rounds, double& processorSeconds)
{
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        return -1;
    }
    const QString root = temporary.path() + QStringLiteral("/Library");
    const QByteArray triangle = "v 0 0 0\nv 10 0 0\nv 0 10 0\nusemtl paint\nf 1 2 3\n";
    const QByteArray library = "newmtl paint\nKd 0.8 0.1 0.1\n";
    for (const char* folder : {"Parts", "Shelf", "Others"}) {
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    }
    bool written = writeFile(root + QStringLiteral("/Parts/common.mtl"), library)
        && writeFile(root + QStringLiteral("/Shelf/common.mtl"), library);
    for (int i = 0; written && i < modelCount; ++i) {
        written = writeFile(root + QStringLiteral("/Parts/m-%1.obj").arg(i), "mtllib common.mtl\n" + triangle);
    }
    for (int i = 0; written && i < sharers - modelCount; ++i) {
        written = writeFile(root + QStringLiteral("/Others/o-%1.obj").arg(i),
                            "mtllib ../Parts/common.mtl\nmtllib ../Shelf/common.mtl\n" + triangle);
    }
    if (!written) {
        return -1;
    }
    secondsToRun(helper, {"library", "scan", "--library-root", root, "--no-thumbnails"});
    const QStringList ids = modelIdArguments(root, QStringLiteral("Parts"));
    if (ids.size() != 2 * modelCount) {
        std::fprintf(stderr, "bench_helper_move: the scan found %lld of %d models\n", static_cast<long long>(ids.size() / 2),
                     modelCount);
        return -1;
    }
    const QString folders[] = {QStringLiteral("Parts"), QStringLiteral("Shelf")};
    std::vector<double> moves, processor;
    for (int round = 0; round < rounds; ++round) {
        for (int way = 0; way < 2; ++way) {
            const double processorBefore = childProcessorSeconds();
            moves.push_back(secondsToRun(helper, QStringList{"library", "folder-move-models", "--library-root", root, "--folder",
                                                             folders[1 - way]}
                                                     + ids));
            processor.push_back(childProcessorSeconds() - processorBefore);
            if (!QFileInfo::exists(root + QLatin1Char('/') + folders[1 - way] + QStringLiteral("/m-0.obj"))
                || (sharers > modelCount
                    && !QFileInfo::exists(root + QLatin1Char('/') + folders[way] + QStringLiteral("/common.mtl")))) {
                return -1;
            }
        }
    }
    processorSeconds = median(processor);
    return median(moves);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    brimwell::ProgramArguments arguments(
        QStringLiteral("The Core helper moving a folder of OBJ models in one command against reading them once."));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models of 2 MB (default 90)."), QStringLiteral("[models]"));
    arguments.addPositional(QStringLiteral("rounds"), QStringLiteral("Moves each way (default 3)."), QStringLiteral("[rounds]"));
    arguments.addValueOption(QStringLiteral("sharers"),
                             QStringLiteral("Time instead small models (default 200) sharing one material library with "
                                            "<count> models of the library in all."),
                             QStringLiteral("count"));
    arguments.process(application);
    const QString helper = brimwell::ApplicationBundle::helperPath(QStringLiteral("BrimwellCoreHelper"));
    if (arguments.isSet(QStringLiteral("sharers"))) {
        const int modelCount = arguments.count(0, 200);
        const int rounds = arguments.count(1, 3);
        bool ok = false;
        const int sharers = arguments.value(QStringLiteral("sharers")).toInt(&ok);
        if (!ok || sharers < modelCount) {
            std::fprintf(stderr, "bench_helper_move: --sharers takes a count of at least the models moved (%d)\n", modelCount);
            return 2;
        }
        double aloneProcessor = 0;
        double sharedProcessor = 0;
        const double alone = sharedFileMoveSeconds(helper, modelCount, modelCount, rounds, aloneProcessor);
        const double shared = sharedFileMoveSeconds(helper, modelCount, sharers, rounds, sharedProcessor);
        if (alone <= 0 || shared <= 0) {
            std::fprintf(stderr, "bench_helper_move: a model did not move, or its shared library did not stay\n");
            return 1;
        }
        std::printf("models=%d sharers=%d moves=%d (medians)\n", modelCount, sharers, 2 * rounds);
        std::printf("batch_move_processor_seconds_only_moved_sharing=%.4f\n", aloneProcessor);
        std::printf("batch_move_processor_seconds_shared=%.4f\n", sharedProcessor);
        std::printf("batch_move_seconds_only_moved_sharing=%.4f\n", alone);
        std::printf("batch_move_seconds_shared=%.4f (goal: at most twice the other)\n", shared);
        std::printf("ratio=%.3f\n", shared / alone);
        return 0;
    }
    const int modelCount = arguments.count(0, 90);
    const int rounds = arguments.count(1, 3);

    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "bench_helper_move: no temporary folder\n");
        return 1;
    }
    const QString root = temporary.path() + QStringLiteral("/Library");
    const QString folders[] = {QStringLiteral("Parts"), QStringLiteral("Shelf")};
    QDir().mkpath(root + QLatin1Char('/') + folders[0]);
    qint64 totalBytes = 0;
    for (int i = 0; i < modelCount; ++i) {
        const QByteArray name = "part-" + QByteArray::number(i);
        const QByteArray obj = objModel(name + ".mtl");
        totalBytes += obj.size();
        if (!writeFile(root + "/Parts/" + name + ".obj", obj)
            || !writeFile(root + "/Parts/" + name + ".mtl", "newmtl paint\nKd 0.8 0.1 0.1\n")) {
            std::fprintf(stderr, "bench_helper_move: could not write the models\n");
            return 1;
        }
    }
    secondsToRun(helper, {"library", "scan", "--library-root", root, "--no-thumbnails"});
    const QStringList ids = modelIdArguments(root, folders[0]);
    if (ids.size() != 2 * modelCount) {
        std::fprintf(stderr, "bench_helper_move: the scan found %lld of %d models\n", static_cast<long long>(ids.size() / 2),
                     modelCount);
        return 1;
    }

    std::vector<double> bare, moves, moveProcessor;
    for (int round = 0; round < rounds; ++round) {
        for (int way = 0; way < 2; ++way) {
            // The bare limit: the same model files, read once, where they lie now.
            QStringList files;
            for (const QString& name : QDir(root + QLatin1Char('/') + folders[way]).entryList({QStringLiteral("*.obj")})) {
                files << root + QLatin1Char('/') + folders[way] + QLatin1Char('/') + name;
            }
            bare.push_back(secondsToRun(QStringLiteral("cat"), files));
            const double processorBefore = childProcessorSeconds();
            moves.push_back(secondsToRun(helper, QStringList{"library", "folder-move-models", "--library-root", root, "--folder",
                                                         folders[1 - way]}
                                                 + ids));
            moveProcessor.push_back(childProcessorSeconds() - processorBefore);
            if (!QFileInfo::exists(root + QLatin1Char('/') + folders[1 - way] + QStringLiteral("/part-0.mtl"))) {
                std::fprintf(stderr, "bench_helper_move: a model did not move with its material library\n");
                return 1;
            }
        }
    }
    const double read = median(bare);
    const double move = median(moves);
    std::printf("models=%d bytes=%lld moves=%zu (medians)\n", modelCount, static_cast<long long>(totalBytes), moves.size());
    std::printf("bare_read_seconds=%.4f\n", read);
    std::printf("batch_move_processor_seconds=%.4f\n", median(moveProcessor));
    std::printf("batch_move_seconds=%.4f (goal: 90 models <= 10 s)\n", move);
    std::printf("ratio=%.3f\n", move / read);
    return 0;
}
