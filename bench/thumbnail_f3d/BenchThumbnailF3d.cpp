// Times the Core helper's thumbnails against F3D rendering the same files to
// PNGs of the same size (256 px), in the same run, on generated files:
//   - a binary STL of 1,000,000 triangles (goal <= 0.25; the last line,
//     "ratio=", is this figure);
//   - a 3MF whose triangles carry colours from a colour group (goal <= 0.5;
//     F3D 1.3 reads no 3MF, so then only the helper's time is printed);
//   - an OBJ whose faces use materials of its material library (goal <= 0.5).
// The helper's time is a whole `library scan` of a library holding only that
// file, thumbnails at the "Balanced" quality (256 px); F3D's is a whole
// `f3d --output`. Each figure is the median of several runs.

#include "ProgramArguments.h"
#include "StlBenchData.h"

#include "platform/ApplicationBundle.h"
#include "support/ArchiveFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr int kSize = 256;

// The time a whole run took; -1 when the program failed.
double seconds(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start();
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_thumbnail_f3d: %s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        return -1;
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double median(const std::function<double()>& once)
{
    std::vector<double> values;
    for (int i = 0; i < kRounds; ++i) {
        values.push_back(once());
        if (values.back() < 0) {
            return -1;
        }
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A wavy grid of `columns` by `rows` quads, two triangles each.
struct Grid {
    int columns, rows;
    QByteArray vertex(int i, int j) const
    {
        const double x = i * 0.2, y = j * 0.2, z = 3.0 * std::sin(i * 0.05) * std::cos(j * 0.07) + j * 0.05;
        return QByteArray::number(x, 'f', 4) + ' ' + QByteArray::number(y, 'f', 4) + ' ' + QByteArray::number(z, 'f', 4);
    }
    int index(int i, int j) const { return j * (columns + 1) + i; }
};

// An OBJ of about `triangles` triangles in four material groups, with its
// material library beside it.
void writeObj(const QString& folder, int triangles)
{
    const int side = int(std::sqrt(triangles / 2.0));
    const Grid grid{side, side};
    QFile materials(folder + "/parts.mtl");
    materials.open(QIODevice::WriteOnly);
    const char* colours[] = {"0.8 0.1 0.1", "0.1 0.7 0.2", "0.1 0.3 0.9", "0.9 0.8 0.1"};
    for (int m = 0; m < 4; ++m) {
        materials.write("newmtl m" + QByteArray::number(m) + "\nKd " + colours[m] + "\nKa 0 0 0\nd 1\n\n");
    }
    QFile obj(folder + "/parts.obj");
    obj.open(QIODevice::WriteOnly);
    QByteArray text = "mtllib parts.mtl\n";
    for (int j = 0; j <= grid.rows; ++j) {
        for (int i = 0; i <= grid.columns; ++i) {
            text += "v " + grid.vertex(i, j) + '\n';
        }
    }
    for (int m = 0; m < 4; ++m) {
        text += "usemtl m" + QByteArray::number(m) + '\n';
        for (int j = grid.rows * m / 4; j < grid.rows * (m + 1) / 4; ++j) {
            for (int i = 0; i < grid.columns; ++i) {
                const int a = grid.index(i, j) + 1, b = grid.index(i + 1, j) + 1, c = grid.index(i + 1, j + 1) + 1,
                          d = grid.index(i, j + 1) + 1;
                text += "f " + QByteArray::number(a) + ' ' + QByteArray::number(b) + ' ' + QByteArray::number(c) + "\nf "
                        + QByteArray::number(a) + ' ' + QByteArray::number(c) + ' ' + QByteArray::number(d) + '\n';
            }
            if (text.size() > (8 << 20)) {
                obj.write(text);
                text.clear();
            }
        }
    }
    obj.write(text);
}

// A 3MF package of about `triangles` triangles whose colours come from a
// colour group, triangle by triangle, as the format's sample files do.
void writeThreeMf(const QString& path, int triangles)
{
    const int side = int(std::sqrt(triangles / 2.0));
    const Grid grid{side, side};
    QByteArray model = R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02">
<resources>
<m:colorgroup id="1"><m:color color="#D01A1AFF"/><m:color color="#1AB032FF"/><m:color color="#1A4CE6FF"/><m:color color="#E6CC1AFF"/></m:colorgroup>
<object id="2" type="model" pid="1" pindex="0"><mesh><vertices>
)";
    for (int j = 0; j <= grid.rows; ++j) {
        for (int i = 0; i <= grid.columns; ++i) {
            const QList<QByteArray> xyz = grid.vertex(i, j).split(' ');
            model += "<vertex x=\"" + xyz[0] + "\" y=\"" + xyz[1] + "\" z=\"" + xyz[2] + "\"/>\n";
        }
    }
    model += "</vertices><triangles>\n";
    for (int j = 0; j < grid.rows; ++j) {
        for (int i = 0; i < grid.columns; ++i) {
            const QByteArray colour = QByteArray::number((i / 16 + j / 16) % 4);
            const int a = grid.index(i, j), b = grid.index(i + 1, j), c = grid.index(i + 1, j + 1), d = grid.index(i, j + 1);
            model += "<triangle v1=\"" + QByteArray::number(a) + "\" v2=\"" + QByteArray::number(b) + "\" v3=\"" + QByteArray::number(c)
                     + "\" pid=\"1\" p1=\"" + colour + "\"/>\n<triangle v1=\"" + QByteArray::number(a) + "\" v2=\"" + QByteArray::number(c)
                     + "\" v3=\"" + QByteArray::number(d) + "\" pid=\"1\" p1=\"" + colour + "\"/>\n";
        }
    }
    model += "</triangles></mesh></object>\n</resources>\n<build><item objectid=\"2\"/></build>\n</model>\n";
    const QByteArray types = R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>
)";
    const QByteArray rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>
)";
    brimwell::test::writeFixtureArchive(path, brimwell::test::FixtureFormat::zip,
                                        {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"3D/3dmodel.model", model}});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    brimwell::ProgramArguments(QStringLiteral("The Core helper's thumbnails against f3d rendering the same files.")).process(application);
    const QString f3d = QStandardPaths::findExecutable(QStringLiteral("f3d"));
    if (f3d.isEmpty()) {
        std::fprintf(stderr, "bench_thumbnail_f3d: f3d is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "bench_thumbnail_f3d: no temporary folder\n");
        return 1;
    }
    const QString root = temporary.path();
    const QString helper = brimwell::ApplicationBundle::helperPath(QStringLiteral("BrimwellCoreHelper"));
    // Both programs get an empty home, so no settings of the user's count.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root + "/home");
    environment.insert("XDG_CONFIG_HOME", root + "/home/.config");
    environment.insert("XDG_DATA_HOME", root + "/home/.local/share");
    environment.insert("XDG_CACHE_HOME", root + "/home/.cache");
    QDir().mkpath(root + "/home");

    struct Case {
        const char* what;
        QString file;
        double goal;
        double ratio = 0;
    };
    std::vector<Case> cases;
    QDir().mkpath(root + "/stl");
    QDir().mkpath(root + "/3mf");
    QDir().mkpath(root + "/obj");
    if (!brimwell::bench::writeBinaryBenchStl(root + "/stl/mesh.stl", 1000000)) {
        std::fprintf(stderr, "bench_thumbnail_f3d: could not write the STL\n");
        return 1;
    }
    writeThreeMf(root + "/3mf/coloured.3mf", 200000);
    writeObj(root + "/obj", 200000);
    cases.push_back({"STL, 1,000,000 triangles", root + "/stl/mesh.stl", 0.25});
    cases.push_back({"3MF, 200,000 triangles coloured from a colour group", root + "/3mf/coloured.3mf", 0.5});
    cases.push_back({"OBJ, 200,000 triangles with four materials", root + "/obj/parts.obj", 0.5});

    int run = 0;
    for (Case& c : cases) {
        const QString folder = QFileInfo(c.file).absolutePath();
        const double ours = median([&] {
            QDir(folder + "/.brimwell").removeRecursively();
            return seconds(helper, {"library", "scan", "--library-root", folder, "--thumbnail-quality", "Balanced"}, environment);
        });
        const double theirs = median([&] {
            return seconds(f3d,
                           {"--output=" + root + "/f3d-" + QString::number(run++) + ".png",
                            QStringLiteral("--resolution=%1,%1").arg(kSize), c.file},
                           environment);
        });
        if (ours < 0) {
            return 1;
        }
        if (theirs < 0) {
            // F3D 1.3 reads no 3MF: the helper's time stands alone.
            std::printf("%s: helper scan with thumbnail %.4f s, f3d cannot read the file (no ratio)\n", c.what, ours);
            continue;
        }
        c.ratio = ours / theirs;
        std::printf("%s: helper scan with thumbnail %.4f s, f3d --output %.4f s, ratio %.3f (goal <= %.2f)\n", c.what, ours,
                    theirs, c.ratio, c.goal);
    }
    std::printf("ratio=%.3f\n", cases.front().ratio);
    return 0;
}
