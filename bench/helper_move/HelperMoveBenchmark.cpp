// Times the Core helper's `library folder-move-models` of a folder of OBJ
// models of 2 MB each, every one naming its own material library, moved in
// one command to another folder and back, against the bare limit measured
// in the same run: `cat` of the same model files once (every move has to
// pass over each model for the libraries it names, at least once).
//
// Goal: 90 models in at most 10 s, the time growing in step with the models'
// bytes, so the ratio stays the same for more models. The last line,
// "ratio=<batch move / bare read>", is the goal figure.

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    brimwell::ProgramArguments arguments(
        QStringLiteral("The Core helper moving a folder of OBJ models in one command against reading them once."));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models of 2 MB (default 90)."), QStringLiteral("[models]"));
    arguments.addPositional(QStringLiteral("rounds"), QStringLiteral("Moves each way (default 3)."), QStringLiteral("[rounds]"));
    arguments.process(application);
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
    const QString helper = brimwell::ApplicationBundle::helperPath(QStringLiteral("BrimwellCoreHelper"));
    secondsToRun(helper, {"library", "scan", "--library-root", root, "--no-thumbnails"});
    QStringList ids;
    {
        brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(root + QStringLiteral("/.brimwell/brimwell.db"));
        brimwell::SqliteStatement select = db.prepare("SELECT Id FROM Models WHERE upper(FileType) = 'OBJ';");
        while (select.step()) {
            ids << QStringLiteral("--id") << select.columnText(0);
        }
    }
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
