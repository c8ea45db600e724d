#include "modelpreview/NamedFileReads.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

namespace brimwell::helper {

namespace {

// Descriptions of glTF models may embed their buffers: a batch keeps no
// more than this of them.
constexpr qint64 kMaxKeptBytes = 256LL << 20;

// The text of fileSignature for `status`.
QByteArray signatureText(const struct stat& status)
{
    char text[160];
    const int length = std::snprintf(
        text, sizeof text, "%llu:%llu:%lld:%lld.%09lld:%lld.%09lld", static_cast<unsigned long long>(status.st_dev),
        static_cast<unsigned long long>(status.st_ino), static_cast<long long>(status.st_size),
        static_cast<long long>(status.st_mtim.tv_sec), static_cast<long long>(status.st_mtim.tv_nsec),
        static_cast<long long>(status.st_ctim.tv_sec), static_cast<long long>(status.st_ctim.tv_nsec));
    return QByteArray(text, std::clamp(length, 0, int(sizeof text) - 1));
}

} // namespace

QByteArray fileSignature(const QByteArray& encodedPath, bool followLinks)
{
    struct stat status {};
    if ((followLinks ? ::stat(encodedPath.constData(), &status) : ::lstat(encodedPath.constData(), &status)) != 0) {
        return {};
    }
    return signatureText(status);
}

QByteArray NamedFileReads::bytes(const QString& path, const QString& kind, const std::function<QByteArray()>& read)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        m_looks.insert(path, QByteArray());
        return read();
    }
    const QByteArray signature = signatureText(status);
    m_looks.insert(path, signature);
    // A file renamed (moved) keeps all but its change time; one edited in
    // place keeps its path, and may keep all but its change time too.
    QByteArray key = kind.toUtf8();
    for (const qint64 part : {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size),
                              qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)}) {
        key += ':' + QByteArray::number(part);
    }
    if (const auto found = m_kept.find(key); found != m_kept.end()) {
        if (found->path != path || found->signature == signature) {
            found->path = path;
            found->signature = signature;
            return found->bytes;
        }
        m_keptBytes -= found->bytes.size();
        m_kept.erase(found);
    }
    QByteArray bytes = read();
    if (m_keptBytes + bytes.size() <= kMaxKeptBytes) {
        m_keptBytes += bytes.size();
        m_kept.insert(key, {bytes, path, signature});
    }
    return bytes;
}

QHash<QString, QByteArray> NamedFileReads::takeLooks()
{
    return std::exchange(m_looks, {});
}

} // namespace brimwell::helper
