#include "import/ArchiveNamedEntries.h"

#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "modelpreview/ModelNamedFiles.h"

#include <QFile>

#include <algorithm>

namespace brimwell::helper {

namespace {

constexpr int kMaxWalks = 3;
constexpr qint64 kMaxMaterialLibraryBytes = 16LL << 20;

bool anyPending(const QList<NamedEntryRequest>& requests)
{
    return std::any_of(requests.cbegin(), requests.cend(), [](const NamedEntryRequest& r) { return !r.pending.isEmpty(); });
}

} // namespace

void extractNamedEntries(const QString& archivePath, QList<NamedEntryRequest>& requests,
                         const std::function<QString(qsizetype request, const QString& reference, ArchiveReader& reader)>& write)
{
    for (int walk = 0; walk < kMaxWalks && anyPending(requests); ++walk) {
        bool added = false;
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        while (reader.next(header) && anyPending(requests)) {
            if (header.kind != ArchiveEntryHeader::Kind::file) {
                continue;
            }
            // Matched by the pieces of its path as they stand: a reference
            // holds no "..", so no entry whose path leaves its folder can
            // match, and one whose name cannot be a file name here (a
            // control character, an over-long name) reaches `write`, which
            // refuses it by name rather than passing over it.
            QString entryPath = header.path;
            entryPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QStringList components = entryPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (components.isEmpty() || std::any_of(components.begin(), components.end(), isJunkPathComponent)) {
                continue;
            }
            entryPath = components.join(QLatin1Char('/'));
            // The data is read once: the first request that names the entry
            // has it written, the others find it among what was written.
            QList<qsizetype> namers;
            QString reference;
            for (qsizetype r = 0; r < requests.size(); ++r) {
                NamedEntryRequest& request = requests[r];
                const QString prefix = request.entryFolder.isEmpty() ? QString() : request.entryFolder + QLatin1Char('/');
                if (!entryPath.startsWith(prefix) || !request.pending.contains(entryPath.mid(prefix.size()))) {
                    continue;
                }
                request.pending.removeAll(entryPath.mid(prefix.size()));
                request.found.append(entryPath.mid(prefix.size()));
                if (namers.isEmpty()) {
                    reference = entryPath.mid(prefix.size());
                }
                namers.append(r);
            }
            if (namers.isEmpty()) {
                continue;
            }
            const QString written = write(namers.first(), reference, reader);
            if (!written.isEmpty() && isMaterialLibraryName(reference)) {
                QFile library(written);
                if (library.open(QIODevice::ReadOnly) && library.size() <= kMaxMaterialLibraryBytes) {
                    const QStringList textures = materialTextureFiles(library.readAll());
                    // Every model that names the library needs its textures.
                    for (const qsizetype r : std::as_const(namers)) {
                        NamedEntryRequest& request = requests[r];
                        for (const QString& texture : textures) {
                            if (!request.found.contains(texture) && !request.pending.contains(texture)) {
                                request.pending.append(texture);
                                added = true;
                            }
                        }
                    }
                }
            }
        }
        if (!added) {
            break; // what is still pending is not in the archive
        }
    }
}

} // namespace brimwell::helper
