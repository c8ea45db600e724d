// Times the Core helper's `library import` of a zip of OBJ models, each
// naming its own material library, taken out of the archive with its
// folders, at two sizes (10,000 and 40,000 models by default), and the bare
// limit beside each: `unzip` of the same archive into a folder (every entry
// taken out once, nothing indexed). The import draws thumbnails as it always
// does (the command has no option against it).
//
// Goal: the import grows in step with the archive: 40,000 models in at most
// 5 times the time of 10,000. The last line, "ratio=<large / small>", is the
// goal figure.

#include "ProgramArguments.h"
#include "TimedProgram.h"

#include "platform/ApplicationBundle.h"
#include "platform/Sqlite.h"
#include "support/ArchiveFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using brimwell::bench::secondsToRun;

namespace {

struct ImportFigures {
    double unzipSeconds = 0;
    double importSeconds = 0;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A zip of `models` small OBJ models, each of its own content and naming
// its own material library, which lies beside it.
QByteArray modelArchive(int models)
{
    QList<brimwell::test::FixtureEntry> entries;
    entries.reserve(2 * models);
    for (int i = 0; i < models; ++i) {
        const QByteArray name = "part-" + QByteArray::number(i);
        const QByteArray n = QByteArray::number(i);
        entries.append({QStringLiteral("Parts/") + QString::fromLatin1(name + ".obj"),
                        "mtllib " + name + ".mtl\nusemtl paint\nv 0 0 0\nv " + n + " 0 0\nv 0 10 0\nv 0 0 10\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n"});
        entries.append({QStringLiteral("Parts/") + QString::fromLatin1(name + ".mtl"),
                        "newmtl paint\nKd 0.8 0.1 0." + n + "\n"});
    }
    return brimwell::test::fixtureArchiveBytes(brimwell::test::FixtureFormat::zip, entries);
}

int modelRows(const QString& root)
{
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(root + QStringLiteral("/.brimwell/brimwell.db"));
    brimwell::SqliteStatement count = db.prepare("SELECT COUNT(*) FROM Models WHERE upper(FileType) = 'OBJ';");
    return count.step() ? static_cast<int>(count.columnInt64(0)) : 0;
}

// Imports an archive of `models` models into an empty library; false when
// the import did not bring every model with its material library.
bool timeImport(const QString& base, const QString& helper, int models, ImportFigures& figures)
{
    const QString folder = base + QStringLiteral("/") + QString::number(models);
    const QString archive = folder + QStringLiteral("/parts.zip");
    const QString root = folder + QStringLiteral("/Library");
    if (!QDir().mkpath(root) || !QDir().mkpath(folder + QStringLiteral("/unzipped")) || !writeFile(archive, modelArchive(models))) {
        return false;
    }
    figures.unzipSeconds = secondsToRun(QStringLiteral("unzip"), {"-qq", archive, "-d", folder + QStringLiteral("/unzipped")});
    figures.importSeconds = secondsToRun(helper, {"library", "import", "--library-root", root, "--path", archive, "--archive-mode",
                                                  archive + QStringLiteral("=ExtractModelsPreservingFolders"),
                                                  "--archive-folder-handling", archive + QStringLiteral("=CurrentFolder")});
    const QString last = QStringLiteral("/Parts/part-") + QString::number(models - 1) + QStringLiteral(".mtl");
    return modelRows(root) == models && QFileInfo::exists(root + last);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    brimwell::ProgramArguments arguments(
        QStringLiteral("The Core helper importing a zip of OBJ models at two sizes, against unzip of the same archives."));
    arguments.addPositional(QStringLiteral("small"), QStringLiteral("Models in the small archive (default 10000)."), QStringLiteral("[small]"));
    arguments.addPositional(QStringLiteral("large"), QStringLiteral("Models in the large archive (default 40000)."), QStringLiteral("[large]"));
    arguments.process(application);
    const int small = arguments.count(0, 10000);
    const int large = arguments.count(1, 40000);

    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "bench_helper_archive_import: no temporary folder\n");
        return 1;
    }
    const QString helper = brimwell::ApplicationBundle::helperPath(QStringLiteral("BrimwellCoreHelper"));
    ImportFigures smallFigures;
    ImportFigures largeFigures;
    for (const auto& [models, figures] : {std::pair{small, &smallFigures}, std::pair{large, &largeFigures}}) {
        if (!timeImport(temporary.path(), helper, models, *figures)) {
            std::fprintf(stderr, "bench_helper_archive_import: the import of %d models did not bring them all whole\n", models);
            return 1;
        }
        std::printf("models=%d unzip_seconds=%.3f import_seconds=%.3f import/unzip=%.1f\n", models, figures->unzipSeconds,
                    figures->importSeconds, figures->importSeconds / figures->unzipSeconds);
        std::fflush(stdout);
    }
    std::printf("growth of unzip=%.2f (for %.1f times the models)\n", largeFigures.unzipSeconds / smallFigures.unzipSeconds,
                double(large) / double(small));
    std::printf("import_seconds small=%.3f large=%.3f (goal: large <= 5 x small)\n", smallFigures.importSeconds,
                largeFigures.importSeconds);
    std::printf("ratio=%.3f\n", largeFigures.importSeconds / smallFigures.importSeconds);
    return 0;
}
