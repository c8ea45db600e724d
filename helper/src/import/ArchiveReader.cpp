#include "import/ArchiveReader.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

namespace brimwell::helper {

ArchiveReadError::ArchiveReadError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString ArchiveReadError::message() const
{
    return QString::fromStdString(what());
}

ArchiveReader::ArchiveReader(const QString& path)
    : m_path(path)
    , m_names(path)
{
    m_archive = archive_read_new();
    if (m_archive == nullptr) {
        throw ArchiveReadError(QStringLiteral("Could not read archive: out of memory"));
    }
    // Only the formats the library imports: other formats libarchive knows
    // include file-list manifests that name files on disk by path, and "all"
    // filters may start outside programs.
    archive_read_support_filter_gzip(m_archive);
    archive_read_support_filter_bzip2(m_archive);
    archive_read_support_filter_xz(m_archive);
    archive_read_support_filter_lzma(m_archive);
    archive_read_support_filter_zstd(m_archive);
    archive_read_support_format_zip(m_archive);
    archive_read_support_format_7zip(m_archive);
    archive_read_support_format_rar(m_archive);
    archive_read_support_format_rar5(m_archive);
    archive_read_support_format_tar(m_archive);
    const QByteArray encoded = QFile::encodeName(path);
    if (archive_read_open_filename(m_archive, encoded.constData(), 64 * 1024) != ARCHIVE_OK) {
        const char* error = archive_error_string(m_archive);
        const QString reason = error != nullptr ? QString::fromUtf8(error) : QStringLiteral("unreadable");
        archive_read_free(m_archive);
        m_archive = nullptr;
        throw ArchiveReadError(QStringLiteral("Could not open archive ") + QFile(path).fileName().section(QLatin1Char('/'), -1)
                               + QStringLiteral(": ") + reason);
    }
}

ArchiveReader::~ArchiveReader()
{
    if (m_archive != nullptr) {
        archive_read_free(m_archive);
    }
}

void ArchiveReader::fail(const QString& what) const
{
    throw ArchiveReadError(QStringLiteral("Could not read archive ") + m_path.section(QLatin1Char('/'), -1)
                           + QStringLiteral(": ") + what);
}

bool ArchiveReader::next(ArchiveEntryHeader& header)
{
    struct archive_entry* entry = nullptr;
    m_entry = nullptr;
    const int rc = archive_read_next_header(m_archive, &entry);
    if (rc == ARCHIVE_EOF) {
        return false;
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        const char* reason = archive_error_string(m_archive);
        fail(reason != nullptr ? QString::fromUtf8(reason) : QStringLiteral("damaged entry"));
    }
    m_entry = entry;
    header.path = m_names.nameOf(m_archive, entry);
    header.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    if (archive_entry_hardlink(entry) != nullptr) {
        header.kind = ArchiveEntryHeader::Kind::hardLink;
    } else {
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            header.kind = ArchiveEntryHeader::Kind::file;
            break;
        case AE_IFDIR:
            header.kind = ArchiveEntryHeader::Kind::directory;
            break;
        case AE_IFLNK:
            header.kind = ArchiveEntryHeader::Kind::symbolicLink;
            break;
        default:
            header.kind = ArchiveEntryHeader::Kind::special;
            break;
        }
    }
    return true;
}

QByteArray ArchiveReader::storedPath() const
{
    const char* stored = m_entry != nullptr ? archive_entry_pathname(m_entry) : nullptr;
    return stored != nullptr ? QByteArray(stored) : QByteArray();
}

bool ArchiveReader::readData(const std::function<bool(const char*, qsizetype)>& sink)
{
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t got = archive_read_data(m_archive, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            const char* reason = archive_error_string(m_archive);
            fail(reason != nullptr ? QString::fromUtf8(reason) : QStringLiteral("damaged data"));
        }
        if (!sink(buffer, static_cast<qsizetype>(got))) {
            return false;
        }
    }
}

} // namespace brimwell::helper
