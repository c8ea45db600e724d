#include "import/ArchiveNamedEntries.h"

#include "common/ModelTypes.h"
#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace brimwell::helper {

namespace {

constexpr int kMaxWalks = 3;
constexpr qint64 kMaxMaterialLibraryBytes = 16LL << 20;

// A reference of `request` that leads to a file of this machine, never the
// archive's: whatever lies there once the model is taken out.
void noteReferenceOutsideArchive(NamedEntryRequest& request, const QString& reference)
{
    if (request.takenOut && !request.outside.contains(reference)) {
        request.outside.append(reference);
    }
}

// A reference through ".." of `request` that finds no file of the archive
// (above its top, or at a path it holds nothing at).
void noteReferenceAbsent(NamedEntryRequest& request, const QString& reference)
{
    if (request.takenOut && !request.absent.contains(reference)) {
        request.absent.append(reference);
    }
}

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
    // the file before. A reference through ".." names the file it leads to;
    // one that leads above the archive's top names no entry.
    bool add(qsizetype request, const QString& reference)
    {
        const QString folder = m_requests.at(request).entryFolder;
        QString path = folder.isEmpty() ? reference : folder + QLatin1Char('/') + reference;
        if (isClimbingReference(reference)) {
            path = QDir::cleanPath(path);
            if (path == QStringLiteral("..") || path.startsWith(QStringLiteral("../"))) {
                noteReferenceAbsent(m_requests[request], reference);
                return false;
            }
        }
        const QString name = archiveMatchingName(path);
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
                    // Through ".." to a file the archive lacks.
                    if (request.takenOut && isClimbingReference(namer.reference)) {
                        noteReferenceAbsent(request, namer.reference);
                    } else if (!request.pending.contains(namer.reference)) {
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

// The references through ".." of the requests, by the archive path they lead
// to (in matching form); one that leads above the archive's top names no entry.
class ClimbingReferences {
public:
    explicit ClimbingReferences(QList<NamedEntryRequest>& requests)
        : m_requests(requests)
    {
        for (qsizetype r = 0; r < requests.size(); ++r) {
            if (requests.at(r).climbingWritten) {
                continue; // looked for as the files they name
            }
            for (const QString& reference : requests.at(r).climbing) {
                add(r, reference);
            }
        }
    }

    // True when the reference is new.
    bool add(qsizetype request, const QString& reference)
    {
        const QString folder = m_requests.at(request).entryFolder;
        const QString path = QDir::cleanPath(folder.isEmpty() ? reference : folder + QLatin1Char('/') + reference);
        if (path == QStringLiteral("..") || path.startsWith(QStringLiteral("../"))) {
            noteReferenceAbsent(m_requests[request], reference);
            return false;
        }
        QList<std::pair<qsizetype, QString>>& namers = m_namers[archiveMatchingName(path)];
        if (namers.contains(std::pair{request, reference})) {
            return false;
        }
        namers.append({request, reference});
        if (!m_requests.at(request).climbing.contains(reference)) {
            m_requests[request].climbing.append(reference);
        }
        return true;
    }

    bool isEmpty() const { return m_namers.isEmpty(); }

    // Notes that the archive holds the file at `entryPath`.
    void held(const QString& entryPath)
    {
        const QString name = archiveMatchingName(entryPath);
        const auto found = m_namers.constFind(name);
        if (found == m_namers.constEnd()) {
            return;
        }
        m_held.insert(name);
        for (const auto& [request, reference] : *found) {
            noteOutside(request, reference);
        }
    }

    // Once the walks are done: a reference that leads to a file the archive
    // does not hold finds nothing there.
    void noteThoseNotHeld()
    {
        for (auto it = m_namers.cbegin(); it != m_namers.cend(); ++it) {
            if (m_held.contains(it.key())) {
                continue;
            }
            for (const auto& [request, reference] : *it) {
                noteReferenceAbsent(m_requests[request], reference);
            }
        }
    }

private:
    void noteOutside(qsizetype request, const QString& reference)
    {
        QStringList& outside = m_requests[request].outside;
        if (!outside.contains(reference)) {
            outside.append(reference);
        }
    }

    QList<NamedEntryRequest>& m_requests;
    QHash<QString, QList<std::pair<qsizetype, QString>>> m_namers;
    QSet<QString> m_held; // the names of m_namers the archive holds
};

} // namespace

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

bool followsClimbingReferences(const QString& fileType)
{
    return fileType != QStringLiteral("GLTF");
}

bool isClimbingReference(const QString& reference)
{
    return reference.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

QString archiveMatchingName(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C);
}

void extractNamedEntries(const QString& archivePath, QList<NamedEntryRequest>& requests,
                         const std::function<QString(qsizetype request, const QString& reference, ArchiveReader& reader)>& write)
{
    NamedKeys keys(requests);
    ClimbingReferences climbing(requests);
    for (qsizetype r = 0; r < requests.size(); ++r) {
        for (const QString& reference : std::exchange(requests[r].pending, {})) {
            keys.add(r, reference);
        }
        if (requests.at(r).climbingWritten) {
            for (const QString& reference : requests.at(r).climbing) {
                keys.add(r, reference);
            }
        }
    }
    // A name added in the middle of a walk (a texture of a material library)
    // may have had entries before that point: the next walk sees them, to
    // find it or to compare them with what was found.
    bool added = keys.unanswered() > 0 || !climbing.isEmpty();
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
            QString entryPath = archiveEntryBelowTop(header.path);
            entryPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QStringList components = entryPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (components.isEmpty() || std::any_of(components.begin(), components.end(), isJunkPathComponent)) {
                continue;
            }
            climbing.held(components.join(QLatin1Char('/')));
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
            QStringList climbingTextures;
            QStringList elsewhereTextures; // files of this machine, never the archive's
            const QStringList textures = materialTextureFiles(library.readAll(), &climbingTextures, &elsewhereTextures);
            // Every model that names the library needs its textures, looked
            // for beside the model and beside the library.
            const QList<NamedKey::Namer> namers = key->namers; // adding may move the key
            for (const NamedKey::Namer& namer : namers) {
                for (const QString& texture : std::as_const(elsewhereTextures)) {
                    noteReferenceOutsideArchive(requests[namer.request], texture);
                }
                const QString libraryFolder = namer.reference.left(namer.reference.lastIndexOf(QLatin1Char('/')) + 1);
                for (const QString& texture : textures) {
                    added = keys.add(namer.request, texture) || added;
                    if (!libraryFolder.isEmpty()) {
                        added = keys.add(namer.request, libraryFolder + texture) || added;
                    }
                }
                for (const QString& texture : std::as_const(climbingTextures)) {
                    if (!requests.at(namer.request).climbingWritten) {
                        added = climbing.add(namer.request, texture) || added;
                        continue;
                    }
                    added = keys.add(namer.request, texture) || added;
                    if (!libraryFolder.isEmpty()) {
                        added = keys.add(namer.request, libraryFolder + texture) || added;
                    }
                }
            }
        }
    }
    climbing.noteThoseNotHeld();
    keys.report();
}

std::optional<QString> namedEntryRefusal(const NamedEntryRequest& request)
{
    if (!request.conflicting.isEmpty()) {
        return QStringLiteral("the file it names, %1, is in the archive twice with different contents")
            .arg(request.conflicting.first());
    }
    if (!request.outside.isEmpty()) {
        return QStringLiteral("the file it names, %1, lies outside the model's folder").arg(request.outside.first());
    }
    return std::nullopt;
}

namespace {

QString uncheckedModelReason(const QString& failure)
{
    return QStringLiteral("it could not be checked: %1").arg(failure);
}

// The model entries of one name (in matching form), by their places in the
// archive and their paths.
using SameNamedModels = QList<std::pair<qsizetype, QString>>;

// Refuses every model of a name the archive gives more than once, unless
// all of them hold the same: read by its name, which one is meant cannot be
// told. One more walk, made only when some name is given twice.
void refuseModelsOfOneName(const QString& archivePath, const QHash<QString, SameNamedModels>& byName,
                           const std::function<QString(ArchiveReader& reader, QString& failure)>& stage,
                           QStringList& scratch, QHash<QString, QString>& refusals)
{
    QHash<qsizetype, QString> repeated; // place in the archive -> name in matching form
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (it->size() > 1) {
            for (const auto& model : *it) {
                repeated.insert(model.first, it.key());
            }
        }
    }
    if (repeated.isEmpty()) {
        return;
    }
    QHash<QString, QString> first;    // name -> the first one's scratch copy
    QHash<QString, QString> outcomes; // name -> why its models are refused
    {
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        for (qsizetype ordinal = 0; reader.next(header); ++ordinal) {
            const auto found = repeated.constFind(ordinal);
            if (found == repeated.constEnd() || outcomes.contains(*found)) {
                continue;
            }
            const auto copy = first.constFind(*found);
            if (copy == first.constEnd()) {
                QString failure;
                const QString staged = stage(reader, failure);
                if (staged.isEmpty()) {
                    outcomes.insert(*found, uncheckedModelReason(failure));
                    continue;
                }
                scratch.append(staged);
                first.insert(*found, staged);
            } else if (!entryHoldsFile(reader, *copy)) {
                outcomes.insert(*found, QStringLiteral("the archive holds another model of the same name with different contents"));
            }
        }
    }
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
        for (const auto& model : byName.value(it.key())) {
            refusals.insert(model.second, *it);
        }
    }
}

} // namespace

QHash<QString, QString> archiveModelRefusals(const QString& archivePath,
                                             const std::function<QString(ArchiveReader& reader, QString& failure)>& stage)
{
    QList<NamedEntryRequest> requests;
    QStringList models;
    QHash<QString, QString> refusals; // before what the models name is looked for
    QHash<QString, SameNamedModels> byName;
    QStringList scratch;
    const auto removeScratch = qScopeGuard([&] {
        for (const QString& file : std::as_const(scratch)) {
            QFile::remove(file);
        }
    });
    {
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        for (qsizetype ordinal = 0; reader.next(header); ++ordinal) {
            if (header.kind != ArchiveEntryHeader::Kind::file) {
                continue;
            }
            QStringList components;
            try {
                components = archiveEntryComponents(header.path);
            } catch (const LibraryPathError&) {
                continue;
            }
            if (components.isEmpty() || std::any_of(components.begin(), components.end(), isJunkPathComponent)) {
                continue;
            }
            const QString name = components.last();
            const QString path = components.join(QLatin1Char('/'));
            if (isModelFileName(name)) {
                byName[archiveMatchingName(path)].append({ordinal, path});
            }
            const auto type = modelFileTypeForName(name);
            if (!type || !canNameFiles(type->fileType)) {
                continue;
            }
            QString failure;
            const QString staged = stage(reader, failure);
            if (staged.isEmpty()) {
                refusals.insert(path, uncheckedModelReason(failure));
                continue;
            }
            scratch.append(staged);
            QStringList climbing;
            QStringList named;
            try {
                named = namedFilesOfModelFile(staged, type->fileType, &climbing);
            } catch (const NamedFilesBoundError& error) {
                // Naming more files than are read.
                refusals.insert(path, error.message());
                continue;
            }
            // A model that names itself has itself.
            named.removeIf([&](const QString& reference) { return archiveMatchingName(reference) == archiveMatchingName(name); });
            if (named.isEmpty() && climbing.isEmpty()) {
                continue;
            }
            requests.append({parentOfLibraryPath(path), named, {}, {}, climbing, {}, followsClimbingReferences(type->fileType)});
            models.append(path);
        }
    }
    QString namedFailure;
    extractNamedEntries(archivePath, requests, [&](qsizetype, const QString&, ArchiveReader& reader) {
        QString failure;
        const QString staged = stage(reader, failure);
        if (staged.isEmpty()) {
            namedFailure = failure;
        } else {
            scratch.append(staged);
        }
        return staged;
    });
    for (qsizetype r = 0; r < requests.size(); ++r) {
        const NamedEntryRequest& request = requests.at(r);
        if (const std::optional<QString> reason = namedEntryRefusal(request)) {
            refusals.insert(models.at(r), *reason);
            continue;
        }
        // A file it names that could not be read could not be compared with
        // another of its name either.
        for (const FoundNamedEntry& found : request.found) {
            if (found.written.isEmpty()) {
                refusals.insert(models.at(r), QStringLiteral("the file it names, %1, could not be checked: %2")
                                                   .arg(found.reference, namedFailure));
                break;
            }
        }
    }
    refuseModelsOfOneName(archivePath, byName, stage, scratch, refusals);
    return refusals;
}

} // namespace brimwell::helper
