// 3MF packages come from anywhere: the mesh reader must refuse what it cannot
// read with a reason, and what it gives must be safe to draw. The input is
// either a whole package (a zip) or model XML that is packed into one here,
// so the fuzzer reaches the XML and the assembly without having to keep the
// zip's own checksums right: parts separated by a line "====" become the
// main model part and /3D/p1.model, /3D/p2.model, ...

#include "FuzzCheck.h"
#include "thumbnail/ThreeMfReader.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One scratch file per process, removed when the run ends.
std::string scratchFile;

const QString& packagePath()
{
    static const QString path = [] {
        const QString name = QDir::tempPath() + QStringLiteral("/brimwell-fuzz-%1.3mf").arg(::getpid());
        scratchFile = name.toStdString();
        std::atexit([] { std::remove(scratchFile.c_str()); });
        return name;
    }();
    return path;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file) == std::size_t(bytes.size());
    return std::fclose(file) == 0 && written;
}

bool writePackage(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& members)
{
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_set_options(zip, "zip:compression=store");
    bool ok = archive_write_open_filename(zip, path.toLocal8Bit().constData()) == ARCHIVE_OK;
    for (const auto& [name, bytes] : members) {
        if (!ok) {
            break;
        }
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, bytes.size());
        ok = archive_write_header(zip, entry) == ARCHIVE_OK
            && (bytes.isEmpty() || archive_write_data(zip, bytes.constData(), std::size_t(bytes.size())) == bytes.size());
        archive_entry_free(entry);
    }
    ok = archive_write_close(zip) == ARCHIVE_OK && ok;
    archive_write_free(zip);
    return ok;
}

} // namespace

using brimwell::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace brimwell::helper;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = packagePath();
    if (input.startsWith("PK")) {
        if (!writeFile(path, input)) {
            return 0;
        }
        (void)readThreeMfThumbnail(path);
    } else {
        QList<std::pair<QByteArray, QByteArray>> members;
        qsizetype start = 0;
        for (int part = 0; start <= input.size() && part < 4; ++part) {
            qsizetype end = input.indexOf("\n====\n", start);
            if (end < 0 || part == 3) {
                end = input.size();
            }
            const QByteArray name = part == 0 ? QByteArray("3D/3dmodel.model") : "3D/p" + QByteArray::number(part) + ".model";
            members.append({name, input.mid(start, end - start)});
            start = end + 6;
        }
        if (!writePackage(path, members)) {
            return 0;
        }
    }

    QString failure;
    std::vector<ThreeMfBuildItem> items;
    const Mesh mesh = readThreeMfMesh(path, &failure, &items);
    if (mesh.empty()) {
        return 0;
    }
    check(failure.isEmpty());
    check(mesh.positions.size() % 3 == 0 && mesh.indices.size() % 3 == 0);
    check(mesh.colors.empty() || mesh.colors.size() == mesh.triangleCount());
    // Build items lie one after another in the mesh.
    std::size_t vertexEnd = 0, triangleEnd = 0;
    for (const ThreeMfBuildItem& item : items) {
        check(item.firstVertex == vertexEnd && item.firstTriangle == triangleEnd);
        vertexEnd += item.vertexCount;
        triangleEnd += item.triangleCount;
    }
    check(vertexEnd <= mesh.vertexCount() && triangleEnd <= mesh.triangleCount());
    return 0;
}
