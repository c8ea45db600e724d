/*
 * Fills a folder tree with small binary STL and 3MF files for timing library scans. One random
 * engine, seeded once, is passed by reference through every builder, so each file's content
 * depends on the draws made for the files before it. With the same seed, a smaller library
 * therefore has the same files as the start of a larger one. Bytes are built in memory, written
 * out and added to the returned totals.
 */
#include "ModelLibraryGenerator.h"

#include "support/ArchiveFixture.h"
#include <QDir>
#include <QFile>
#include <QtEndian>


#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace brimwell::bench {

namespace {

// The layout is an 80-byte header, a 4-byte little-endian count and 50 bytes per triangle, so 20
// triangles give 1,084 bytes and 400 give 20,084. The header is blank because text STL files start
// with "solid".
QByteArray binaryStl(std::mt19937& random, int triangles)
{
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    QByteArray data(80, ' ');
    char count[4];
    qToLittleEndian<quint32>(static_cast<quint32>(triangles), count);
    data.append(count, 4);
    data.reserve(84 + triangles * 50);
    for (int t = 0; t < triangles; ++t) {
        for (int i = 0; i < 12; ++i) {
            char bytes[4];
            // The first three of the twelve floats are the normal, left at zero; the other nine
            // are the corners.
            qToLittleEndian<float>(i < 3 ? 0.0f : coordinate(random), bytes);
            data.append(bytes, 4);
        }
        data.append(2, '\0');
    }
    return data;
}

QByteArray zip(const QList<std::pair<QByteArray, QByteArray>>& members)
{
    QList<test::FixtureEntry> entries;
    for (const auto& [name, bytes] : members) {
        entries.push_back(test::FixtureEntry{QString::fromUtf8(name), bytes});
    }
    return test::fixtureArchiveBytes(test::FixtureFormat::zip, entries);
}

QByteArray threeMf(std::mt19937& random, int triangles)
{
    std::uniform_real_distribution<float> coordinate(0.0f, 80.0f);
    QByteArray model = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" "
                       "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>"
                       "<object id=\"1\" type=\"model\"><mesh><vertices>\n";
    // The triangles form a strip in which triangle t uses vertices t, t + 1 and t + 2. The last
    // one ends at index triangles + 1, hence two vertices more than triangles.
    const int vertices = triangles + 2;
    for (int v = 0; v < vertices; ++v) {
        model += "<vertex x=\"" + QByteArray::number(coordinate(random)) + "\" y=\"" + QByteArray::number(coordinate(random))
            + "\" z=\"" + QByteArray::number(coordinate(random)) + "\"/>\n";
    }
    model += "</vertices><triangles>\n";
    for (int t = 0; t < triangles; ++t) {
        model += "<triangle v1=\"" + QByteArray::number(t) + "\" v2=\"" + QByteArray::number(t + 1) + "\" v3=\""
            + QByteArray::number(t + 2) + "\"/>\n";
    }
    model += "</triangles></mesh></object></resources><build><item objectid=\"1\"/></build></model>\n";
    // The relationship's target must keep naming the model member's path, or a reader that follows
    // it finds no mesh.
    return zip({
        {"[Content_Types].xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types/>"},
        {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                        "Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
                        "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>"},
        {"3D/3dmodel.model", model},
    });
}

} // namespace

GeneratedLibrary generateModelLibrary(const QString& root, int fileCount, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> stlTriangles(20, 400); // about 1 to 20 KB
    std::uniform_int_distribution<int> threeMfTriangles(10, 150);
    GeneratedLibrary library;
    constexpr int kFilesPerFolder = 100;
    for (int i = 0; i < fileCount; ++i) {
        const int folder = i / kFilesPerFolder;
        // File 12,345 is in folder 123, which gives Makers 4, Set 4, Batch 3.
        const QString folderPath = QStringLiteral("%1/Makers %2/Set %3/Batch %4")
                                       .arg(root)
                                       .arg(folder / 25)
                                       .arg((folder / 5) % 5)
                                       .arg(folder % 5);
        // Only the first file of each hundred creates the folder; the next 99 rely on it.
        if (i % kFilesPerFolder == 0 && !QDir().mkpath(folderPath)) {
            throw std::runtime_error("could not create the library folders");
        }
        const bool stl = i % 3 != 2; // two STL for each 3MF
        const QByteArray bytes = stl ? binaryStl(random, stlTriangles(random)) : threeMf(random, threeMfTriangles(random));
        QFile file(QStringLiteral("%1/part %2.%3").arg(folderPath).arg(i).arg(stl ? "stl" : "3mf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("could not write a library file");
        }
        library.totalBytes += bytes.size();
        ++library.fileCount;
    }
    return library;
}

} // namespace brimwell::bench
