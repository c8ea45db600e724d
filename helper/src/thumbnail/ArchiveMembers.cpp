/*
 * Reads archives through libarchive in three ways: chosen members into memory, one member streamed
 * to a callback, or just the sizes the headers declare. Each function opens its own reader and
 * walks the headers from the front; the unique_ptr frees the reader on every return. The two that
 * unpack data check their limit against the declared size first and then against the bytes that
 * really come out, because a header may give no size or a wrong one.
 */
#include "thumbnail/ArchiveMembers.h"

#include "import/ArchiveEntryName.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace brimwell::helper {

QHash<QString, QByteArray> readArchiveMembers(const QString& archivePath,
                                              const std::function<bool(const QString& name)>& wanted, qint64 maxBytes)
{
    QHash<QString, QByteArray> members;
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        return members;
    }
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK) {
        return members;
    }
    ArchiveEntryNames names(archivePath);
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) {
            break;
        }
        // A header read with a warning is still usable; any other status that is not the end or
        // fatal costs only this entry.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            continue;
        }
        if (archive_entry_filetype(entry) != AE_IFREG) {
            continue;
        }
        const QString name = names.nameOf(reader.get(), entry);
        // Asked before any data is read; libarchive passes over the data of a skipped member at
        // the next header.
        if (!wanted(name)) {
            continue;
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxBytes) {
            continue;
        }
        QByteArray data;
        char buffer[1 << 16];
        bool damaged = false;
        bool tooLarge = false;
        for (;;) {
            const la_ssize_t count = archive_read_data(reader.get(), buffer, sizeof(buffer));
            if (count < 0) {
                damaged = true;
                break;
            }
            if (count == 0) {
                break;
            }
            // With a limit of 100,000 bytes a first full chunk of 65,536 fits, but a second would
            // make 131,072: the member is dropped whole, never stored cut short, and the walk goes
            // on.
            if (data.size() + count > maxBytes) {
                tooLarge = true; // larger than its header said
                break;
            }
            data.append(buffer, count);
        }
        // Damage inside a member ends the whole walk; this member is lost, the earlier ones are
        // returned.
        if (damaged) {
            break;
        }
        if (!tooLarge) {
            // A later member of the same name replaces the earlier one.
            members.insert(name, data);
        }
    }
    return members;
}

// The first member that `wanted` accepts decides the result; later ones are not tried. The sink
// gets chunks as they are unpacked, so after any result but complete it may already hold part of
// the member.
MemberRead streamArchiveMember(const QString& archivePath, const std::function<bool(const QString& name)>& wanted,
                               const std::function<bool(const char* data, qsizetype size)>& sink, qint64& budget)
{
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        return MemberRead::damaged;
    }
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK) {
        return MemberRead::damaged;
    }
    ArchiveEntryNames names(archivePath);
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return MemberRead::missing;
        }
        if (status == ARCHIVE_FATAL) {
            return MemberRead::damaged;
        }
        if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) || archive_entry_filetype(entry) != AE_IFREG) {
            continue;
        }
        if (!wanted(names.nameOf(reader.get(), entry))) {
            continue;
        }
        // Refused by the header alone: the sink is not called and the budget stays as it was.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > budget) {
            return MemberRead::tooLarge;
        }
        char buffer[1 << 16];
        for (;;) {
            const la_ssize_t count = archive_read_data(reader.get(), buffer, sizeof(buffer));
            if (count < 0) {
                return MemberRead::damaged;
            }
            // An empty member is complete without a single call to the sink.
            if (count == 0) {
                return MemberRead::complete;
            }
            // With a budget of 70,000 a first chunk of 65,536 leaves 4,464; a next chunk of 5,000
            // sets the budget to 0 and is not handed on.
            if (count > budget) {
                budget = 0;
                return MemberRead::tooLarge; // larger than its header said
            }
            // Charged before the sink runs, so a chunk the sink refuses still counts as unpacked.
            budget -= count;
            if (!sink(buffer, count)) {
                return MemberRead::damaged;
            }
        }
    }
}

// An archive that cannot be opened gives 0, the same as an empty one, and one damaged midway gives
// the sum up to there.
qint64 declaredUnpackedSize(const QString& archivePath)
{
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        return 0;
    }
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK) {
        return 0;
    }
    qint64 total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) {
            return total;
        }
        // Members without a declared size add nothing, so the archive may unpack to more than this
        // total.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            total += archive_entry_size(entry);
        }
    }
}

} // namespace brimwell::helper
