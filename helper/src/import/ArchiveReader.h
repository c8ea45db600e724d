#pragma once

#include "import/ArchiveEntryName.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

struct archive;
struct archive_entry;

namespace brimwell::helper {

// An archive that cannot be opened or read.
class ArchiveReadError : public std::runtime_error {
public:
    explicit ArchiveReadError(const QString& message);
    QString message() const;
};

// One entry of an archive as the archive names it.
struct ArchiveEntryHeader {
    enum class Kind { file, directory, symbolicLink, hardLink, special };
    QString path; // as stored (may be hostile: absolute, "..", backslashes)
    Kind kind = Kind::file;
    qint64 size = -1; // -1 when the archive does not say
};

// Streams through a zip, rar, 7z or tar archive (compressed tars included)
// one entry at a time with libarchive. Move-free, one pass.
class ArchiveReader {
public:
    explicit ArchiveReader(const QString& path);
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ~ArchiveReader();

    // Advances to the next entry; false at the end.
    bool next(ArchiveEntryHeader& header);

    // The current entry's name as the archive holds it, byte for byte
    // (empty where libarchive cannot give it).
    QByteArray storedPath() const;

    // Feeds the current entry's data to `sink` in chunks. A sink that returns
    // false stops the read (and the call then returns false).
    bool readData(const std::function<bool(const char* data, qsizetype size)>& sink);

private:
    [[noreturn]] void fail(const QString& what) const;
    // `name`, or a name told apart from it (freeFileName) for a model entry
    // read from a code page (its bytes are not its name in UTF-8) whose
    // reading is the name of another entry: one the archive names in UTF-8,
    // or one of other bytes met before.
    QString toldApart(const QString& name, const QByteArray& stored);

    QString m_path;
    ArchiveEntryNames m_names;
    struct archive* m_archive = nullptr;
    struct archive_entry* m_entry = nullptr; // the current entry, valid until the next
    std::optional<QSet<QString>> m_utf8Names;      // the names the archive stores in UTF-8, read when first asked
    QHash<QString, QByteArray> m_codePageNames;    // names given to entries read from a code page, with their bytes
};

} // namespace brimwell::helper
