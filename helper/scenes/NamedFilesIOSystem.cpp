#include "NamedFilesIOSystem.h"

#include "modelpreview/ModelNamedFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace brimwell::helper {

NamedFilesIOSystem::NamedFilesIOSystem(QSet<QByteArray> canonicalPaths, const QString& modelPath, QString readRoot,
                                       bool percentEncoded)
    : m_canonicalPaths(std::move(canonicalPaths))
    , m_modelPath(modelPath)
    , m_modelFolder(QFile::encodeName(QFileInfo(modelPath).absolutePath()))
    , m_readRoot(std::move(readRoot))
    , m_percentEncoded(percentEncoded)
{
}

QByteArray NamedFilesIOSystem::allowedCanonical(const QByteArray& file) const
{
    // Links and ".." resolved, a relative name against the working folder,
    // as opening it would: only where it leads counts.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file.constData(), nullptr), &std::free);
    if (!resolved) {
        return {};
    }
    QByteArray canonical(resolved.get());
    return m_canonicalPaths.contains(canonical) ? canonical : QByteArray();
}

QByteArray NamedFilesIOSystem::allowedPath(const char* file) const
{
    if (!file || !*file) {
        return {};
    }
    const QByteArray name(file);
    if (QByteArray canonical = allowedCanonical(name); !canonical.isEmpty()) {
        return canonical;
    }
    // The reader asks for a name as the model gives it, behind the model's folder.
    const QByteArray prefix = m_modelFolder + '/';
    if (m_modelFolder.isEmpty() || !name.startsWith(prefix) || name.size() == prefix.size()) {
        return {};
    }
    const QString here = namedFilePathHere(m_modelPath, QFile::decodeName(name.mid(prefix.size())), m_percentEncoded, m_readRoot);
    return here.isEmpty() ? QByteArray() : allowedCanonical(QFile::encodeName(here));
}

bool NamedFilesIOSystem::Exists(const char* file) const
{
    return !allowedPath(file).isEmpty();
}

Assimp::IOStream* NamedFilesIOSystem::Open(const char* file, const char* mode)
{
    // The readers only read.
    if (!mode || std::strpbrk(mode, "wa+")) {
        return nullptr;
    }
    const QByteArray canonical = allowedPath(file);
    // Opened where the check found it, so no other spelling is followed again.
    return canonical.isEmpty() ? nullptr : Assimp::DefaultIOSystem::Open(canonical.constData(), mode);
}

} // namespace brimwell::helper
