#include "modelpreview/NamedFileReads.h"

#include <QFile>

#include <sys/stat.h>

namespace brimwell::helper {

namespace {

// Descriptions of glTF models may embed their buffers: a batch keeps no
// more than this of them.
constexpr qint64 kMaxKeptBytes = 256LL << 20;

} // namespace

QByteArray NamedFileReads::bytes(const QString& path, const QString& kind, const std::function<QByteArray()>& read)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return read();
    }
    QByteArray key = kind.toUtf8();
    for (const qint64 part : {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size),
                              qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)}) {
        key += ':' + QByteArray::number(part);
    }
    if (const auto found = m_kept.constFind(key); found != m_kept.cend()) {
        return *found;
    }
    QByteArray bytes = read();
    if (m_keptBytes + bytes.size() <= kMaxKeptBytes) {
        m_keptBytes += bytes.size();
        m_kept.insert(key, bytes);
    }
    return bytes;
}

} // namespace brimwell::helper
