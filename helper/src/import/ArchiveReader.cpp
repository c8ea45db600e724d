#include "import/ArchiveReader.h"

#include <QFile>

#include "import/ImportFiles.h"
#include "safety/LibraryPaths.h"

#include <memory>

#include <archive.h>
#include <archive_entry.h>

namespace brimwell::helper {

namespace {

// The names of the archive at `path` that it stores as UTF-8, up to a bound
// of what is read.
QSet<QString> namesStoredInUtf8(const QString& path)
{
    constexpr qsizetype kMaxNameBytes = 1 << 20;
    QSet<QString> names;
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        return names;
    }
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) {
        return names;
    }
    qsizetype total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) {
            return names;
        }
        const char* stored = status == ARCHIVE_OK || status == ARCHIVE_WARN ? archive_entry_pathname(entry) : nullptr;
        if (stored == nullptr) {
            continue;
        }
        const QByteArrayView bytes(stored);
        total += bytes.size();
        if (total > kMaxNameBytes) {
            return names;
        }
        if (bytes.isValidUtf8()) {
            names.insert(QString::fromUtf8(bytes));
        }
    }
}

} // namespace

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
    if (header.kind == ArchiveEntryHeader::Kind::file) {
        header.path = toldApart(header.path, storedPath());
    }
    return true;
}

QString ArchiveReader::toldApart(const QString& name, const QByteArray& stored)
{
    // A zip may hold one name twice in two spellings: with the UTF-8 flag,
    // and in the code page of a tool that wrote it without. Both are files of
    // their own, each a model that opens: the one read from a code page is
    // told apart by a number, as an import tells apart two files of one
    // name, whichever comes first, so every pass over the archive gives each
    // entry the same name.
    if (stored.isEmpty() || stored == name.toUtf8() || !isModelFileName(lastComponentOfLibraryPath(name))) {
        return name;
    }
    if (!m_utf8Names) {
        m_utf8Names = namesStoredInUtf8(m_path);
    }
    const auto givenBefore = m_codePageNames.constFind(name);
    QString told = name;
    if (m_utf8Names->contains(name) || (givenBefore != m_codePageNames.constEnd() && *givenBefore != stored)) {
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        const QString folder = name.left(slash + 1);
        told = folder + freeFileName(name.mid(slash + 1), [&](const QString& candidate) {
                   return m_utf8Names->contains(folder + candidate) || m_codePageNames.contains(folder + candidate);
               });
    }
    m_codePageNames.insert(told, stored);
    return told;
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
