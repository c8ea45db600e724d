/*
 * Keeps incoming bytes in a temporary file and makes them readable through a memory map. The calls
 * go in order: create opens the file, append adds to it, finish flushes and maps it, and share
 * hands it to readers. The map pointer doubles as the mark that writing is over. The folder
 * helpers stand apart and hold no state.
 */
#include "LocalConnectorSpoolFile.h"

#include "platform/DetachedTask.h"
#include "platform/StandardFolders.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace brimwell {

LocalConnectorSpoolFile::~LocalConnectorSpoolFile()
{
    // Unmapping comes first, while the file object still exists; the member's own destructor then
    // closes and removes the file.
    if (m_map) {
        m_file.unmap(reinterpret_cast<uchar*>(const_cast<char*>(m_map)));
    }
}

std::unique_ptr<LocalConnectorSpoolFile> LocalConnectorSpoolFile::create(const QString& folder)
{
    std::unique_ptr<LocalConnectorSpoolFile> file(new LocalConnectorSpoolFile);
    file->m_file.setFileTemplate(QDir(folder).filePath(QStringLiteral("upload-XXXXXX.part")));
    file->m_file.setAutoRemove(true);
    if (!file->m_file.open()) {
        return nullptr;
    }
    return file;
}

std::shared_ptr<const LocalConnectorSpoolFile> LocalConnectorSpoolFile::share(std::unique_ptr<LocalConnectorSpoolFile> file)
{
    // Null passes through as null, so the deleter below is not set up for a file that never
    // existed.
    if (!file) {
        return nullptr;
    }
    return std::shared_ptr<const LocalConnectorSpoolFile>(file.release(), [](const LocalConnectorSpoolFile* released) {
        runDetached(TaskPriority::utility, [released] { delete released; });
    });
}

bool LocalConnectorSpoolFile::append(QByteArrayView bytes)
{
    if (m_map) {
        return false;
    }
    // A short write counts as failure and leaves m_size as it was, so m_size counts only fully
    // accepted appends.
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool LocalConnectorSpoolFile::finish()
{
    if (m_map) {
        return true;
    }
    // Buffered bytes must reach the file first, or the map would miss them.
    if (!m_file.flush()) {
        return false;
    }
    // An empty range cannot be mapped, so an empty file succeeds with no map and bytes() stays
    // empty.
    if (m_size == 0) {
        return true;
    }
    uchar* mapped = m_file.map(0, m_size);
    if (!mapped) {
        return false;
    }
    m_map = reinterpret_cast<const char*>(mapped);
    return true;
}

QString LocalConnectorSpoolFile::defaultFolder()
{
    return QDir(StandardFolders::temporary()).filePath(QStringLiteral("brimwell-connector-%1").arg(::getuid()));
}

QString LocalConnectorSpoolFile::preparePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // An existing path is accepted here and judged by the checks below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return QStringLiteral("Could not create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link fails the folder test that follows.
    if (::lstat(path.constData(), &info) != 0) {
        return QStringLiteral("Could not inspect %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("%1 is not a folder").arg(folder);
    }
    if (info.st_uid != ::getuid()) {
        return QStringLiteral("%1 belongs to another user").arg(folder);
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        return QStringLiteral("Could not restrict %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

} // namespace brimwell
