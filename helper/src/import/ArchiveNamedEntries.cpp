#include "import/ArchiveNamedEntries.h"

#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "modelpreview/ModelNamedFiles.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace brimwell::helper {

namespace {

constexpr int kMaxWalks = 3;
constexpr qint64 kMaxMaterialLibraryBytes = 16LL << 20;

// One name the models ask for, under its matching form.
struct NamedKey {
    struct Namer {
        qsizetype request;
        QString reference; // as that model writes it
    };
    QList<Namer> namers;
    qsizetype entry = -1; // the entry that answered it, by its place in the archive; -1 before
    QString written;
    QSet<qsizetype> compared; // other entries of the name already compared with the answer
    bool conflicting = false;
};

// What the walks know of the names asked for.
class NamedKeys {
public:
    explicit NamedKeys(QList<NamedEntryRequest>& requests)
        : m_requests(requests)
    {
    }

    // Notes that `request` names `reference`; true when no model named
    // the file before.
    bool add(qsizetype request, const QString& reference)
    {
        const QString folder = m_requests.at(request).entryFolder;
        const QString name = archiveMatchingName(folder.isEmpty() ? reference : folder + QLatin1Char('/') + reference);
        auto index = m_index.constFind(name);
        const bool created = index == m_index.constEnd();
        if (created) {
            index = m_index.insert(name, m_keys.size());
            m_keys.emplace_back();
            ++m_unanswered;
        }
        NamedKey& key = m_keys[static_cast<size_t>(*index)];
        const bool known = std::any_of(key.namers.cbegin(), key.namers.cend(), [&](const NamedKey::Namer& namer) {
            return namer.request == request && namer.reference == reference;
        });
        if (!known) {
            key.namers.append({request, reference});
        }
        return created;
    }

    NamedKey* find(const QString& entryPath)
    {
        const auto index = m_index.constFind(archiveMatchingName(entryPath));
        return index == m_index.constEnd() ? nullptr : &m_keys[static_cast<size_t>(*index)];
    }

    void answered() { --m_unanswered; }
    qsizetype unanswered() const { return m_unanswered; }

    // Hands the outcome to the requests: found, conflicting or still pending.
    void report()
    {
        for (const NamedKey& key : m_keys) {
            for (const NamedKey::Namer& namer : key.namers) {
                NamedEntryRequest& request = m_requests[namer.request];
                if (key.entry < 0) {
                    if (!request.pending.contains(namer.reference)) {
                        request.pending.append(namer.reference);
                    }
                    continue;
                }
                request.pending.removeAll(namer.reference);
                if (key.conflicting) {
                    request.conflicting.append(namer.reference);
                } else {
                    request.found.append({namer.reference, key.written});
                }
            }
        }
    }

private:
    QList<NamedEntryRequest>& m_requests;
    QHash<QString, qsizetype> m_index;
    std::vector<NamedKey> m_keys; // by index: added keys leave the others where they are
    qsizetype m_unanswered = 0;
};

// Whether the reader's current entry holds what the file `path` holds; reads
// no more of the entry than the file's size and a chunk.
bool entryHoldsFile(ArchiveReader& reader, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool same = true;
    reader.readData([&](const char* data, qsizetype size) {
        same = file.read(size) == QByteArrayView(data, size);
        return same;
    });
    return same && file.atEnd();
}

} // namespace

QString archiveMatchingName(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C);
}

void extractNamedEntries(const QString& archivePath, QList<NamedEntryRequest>& requests,
                         const std::function<QString(qsizetype request, const QString& reference, ArchiveReader& reader)>& write)
{
    NamedKeys keys(requests);
    for (qsizetype r = 0; r < requests.size(); ++r) {
        for (const QString& reference : std::exchange(requests[r].pending, {})) {
            keys.add(r, reference);
        }
    }
    // A name added in the middle of a walk (a texture of a material library)
    // may have had entries before that point: the next walk sees them, to
    // find it or to compare them with what was found.
    bool added = keys.unanswered() > 0;
    for (int walk = 0; walk < kMaxWalks && added; ++walk) {
        added = false;
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        for (qsizetype ordinal = 0; reader.next(header); ++ordinal) {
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
            NamedKey* key = keys.find(components.join(QLatin1Char('/')));
            if (key == nullptr || key->namers.isEmpty() || key->entry == ordinal) {
                continue;
            }
            if (key->entry >= 0) {
                // The name again, further on or before: the same content is
                // the same file, another leaves the models without a choice.
                if (!key->conflicting && !key->written.isEmpty() && !key->compared.contains(ordinal)) {
                    key->compared.insert(ordinal);
                    key->conflicting = !entryHoldsFile(reader, key->written);
                }
                continue;
            }
            // The data is read once: the first model that names the entry
            // has it written, the others find it among what was written.
            key->entry = ordinal;
            keys.answered();
            const NamedKey::Namer first = key->namers.first();
            key->written = write(first.request, first.reference, reader);
            if (key->written.isEmpty() || !isMaterialLibraryName(first.reference)) {
                continue;
            }
            QFile library(key->written);
            if (!library.open(QIODevice::ReadOnly) || library.size() > kMaxMaterialLibraryBytes) {
                continue;
            }
            const QStringList textures = materialTextureFiles(library.readAll());
            // Every model that names the library needs its textures, looked
            // for beside the model and beside the library.
            const QList<NamedKey::Namer> namers = key->namers; // adding may move the key
            for (const NamedKey::Namer& namer : namers) {
                const QString libraryFolder = namer.reference.left(namer.reference.lastIndexOf(QLatin1Char('/')) + 1);
                for (const QString& texture : textures) {
                    added = keys.add(namer.request, texture) || added;
                    if (!libraryFolder.isEmpty()) {
                        added = keys.add(namer.request, libraryFolder + texture) || added;
                    }
                }
            }
        }
    }
    keys.report();
}

} // namespace brimwell::helper
