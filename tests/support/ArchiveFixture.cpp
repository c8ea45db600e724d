/*
 * Builds archives and a small STL model for tests. The archive is written by libarchive into a
 * buffer of fixed size, worked out beforehand from the entries, and cut to the length used once
 * the writer has closed; the file variant puts those same bytes on disk. Entries go in as given
 * and in the order given. A writer that cannot open, a refused entry header and a failed file
 * write are thrown as std::runtime_error.
 */
#include "support/ArchiveFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace brimwell::test {

QByteArray fixtureArchiveBytes(FixtureFormat format, const QList<FixtureEntry>& entries)
{
    struct archive* writer = archive_write_new();
    // Format and filter must be set before the writer is opened. A tarGz is the same tar with a
    // gzip filter over it.
    switch (format) {
    case FixtureFormat::zip:
        archive_write_set_format_zip(writer);
        break;
    case FixtureFormat::tar:
        archive_write_set_format_pax_restricted(writer);
        break;
    case FixtureFormat::tarGz:
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
        break;
    case FixtureFormat::sevenZip:
        archive_write_set_format_7zip(writer);
        break;
    }
    // Room for every member's bytes plus headers; compression only shrinks them.
    size_t capacity = 64 * 1024;
    // The memory writer cannot grow its buffer. A 10-character path with 100 bytes of data adds
    // 100 + 1024 + 40 to the base of 65536.
    for (const FixtureEntry& fixture : entries) {
        capacity += static_cast<size_t>(fixture.data.size()) + 1024 + static_cast<size_t>(fixture.path.size()) * 4;
    }
    QByteArray bytes(static_cast<qsizetype>(capacity), Qt::Uninitialized);
    size_t used = 0;
    // The writer keeps pointers to the buffer and to the count, so neither may move or go away
    // before it is freed.
    if (archive_write_open_memory(writer, bytes.data(), capacity, &used) != ARCHIVE_OK) {
        // The text belongs to the writer and is copied before the writer is freed.
        const std::string reason = archive_error_string(writer);
        archive_write_free(writer);
        throw std::runtime_error("cannot write fixture archive: " + reason);
    }
    for (const FixtureEntry& fixture : entries) {
        struct archive_entry* entry = archive_entry_new();
        const QByteArray name = fixture.path.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, 1700000000, 0);
        const QByteArray target = fixture.linkTarget.toUtf8();
        switch (fixture.kind) {
        case FixtureEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, fixture.data.size());
            break;
        case FixtureEntry::Kind::directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            // Replaces the 0644 set above for all kinds.
            archive_entry_set_perm(entry, 0755);
            break;
        case FixtureEntry::Kind::symbolicLink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, target.constData());
            break;
        case FixtureEntry::Kind::hardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, target.constData());
            // A hard link only names its target; the data of such an entry is ignored, as only
            // files have theirs written below.
            archive_entry_set_size(entry, 0);
            break;
        case FixtureEntry::Kind::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        // libarchive's codes fall as they get worse, so a mere warning passes and only real
        // failures throw.
        if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
            const std::string reason = archive_error_string(writer);
            archive_entry_free(entry);
            archive_write_free(writer);
            throw std::runtime_error("cannot write fixture entry: " + reason);
        }
        if (fixture.kind == FixtureEntry::Kind::file && !fixture.data.isEmpty()) {
            archive_write_data(writer, fixture.data.constData(), static_cast<size_t>(fixture.data.size()));
        }
        archive_entry_free(entry);
    }
    // Closing writes what is still pending, such as the end of the archive, so the count is final
    // only after it.
    archive_write_close(writer);
    archive_write_free(writer);
    bytes.truncate(static_cast<qsizetype>(used));
    return bytes;
}

void writeFixtureArchive(const QString& path, FixtureFormat format, const QList<FixtureEntry>& entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // The bytes are built only once the file is open, so an entry that cannot be written leaves an
    // empty file behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(fixtureArchiveBytes(format, entries)) < 0) {
        throw std::runtime_error("cannot write fixture archive " + path.toStdString());
    }
}

QByteArray stlText(const QString& name)
{
    // One arg() call fills both places marked %1, the first and the last line.
    return QStringLiteral("solid %1\n"
                          "  facet normal 0 0 1\n"
                          "    outer loop\n"
                          "      vertex 0 0 0\n"
                          "      vertex 1 0 0\n"
                          "      vertex 0 1 0\n"
                          "    endloop\n"
                          "  endfacet\n"
                          "endsolid %1\n")
        .arg(name)
        .toUtf8();
}

} // namespace brimwell::test
