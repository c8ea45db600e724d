#include "import/ArchiveNamedEntries.h"

#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"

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
            QStringList components;
            try {
                components = libraryPathComponents(header.path, QStringLiteral("Archive entry"));
            } catch (const LibraryPathError&) {
                continue;
            }
            if (components.isEmpty() || std::any_of(components.begin(), components.end(), isJunkPathComponent)) {
                continue;
            }
            const QString entryPath = components.join(QLatin1Char('/'));
            // The data is read once: every request that names the entry has
            // it from the first (requests of one archive folder share a destination).
            qsizetype taker = -1;
            QString reference;
            for (qsizetype r = 0; r < requests.size(); ++r) {
                NamedEntryRequest& request = requests[r];
                const QString prefix = request.entryFolder.isEmpty() ? QString() : request.entryFolder + QLatin1Char('/');
                if (!entryPath.startsWith(prefix) || !request.pending.contains(entryPath.mid(prefix.size()))) {
                    continue;
                }
                request.pending.removeAll(entryPath.mid(prefix.size()));
                request.found.append(entryPath.mid(prefix.size()));
                if (taker < 0) {
                    taker = r;
                    reference = entryPath.mid(prefix.size());
                }
            }
            if (taker < 0) {
                continue;
            }
            const QString written = write(taker, reference, reader);
            if (!written.isEmpty() && isMaterialLibraryName(reference)) {
                QFile library(written);
                if (library.open(QIODevice::ReadOnly) && library.size() <= kMaxMaterialLibraryBytes) {
                    NamedEntryRequest& request = requests[taker];
                    for (const QString& texture : materialTextureFiles(library.readAll())) {
                        if (!request.found.contains(texture) && !request.pending.contains(texture)) {
                            request.pending.append(texture);
                            added = true;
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
