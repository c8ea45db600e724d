#include "NamedFilesIOSystem.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace brimwell::helper {

NamedFilesIOSystem::NamedFilesIOSystem(QSet<QByteArray> canonicalPaths)
    : m_canonicalPaths(std::move(canonicalPaths))
{
}

QByteArray NamedFilesIOSystem::allowedPath(const char* file) const
{
    if (!file || !*file) {
        return {};
    }
    // Links and ".." resolved, a relative name against the working folder,
    // as opening it would: only where it leads counts.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file, nullptr), &std::free);
    if (!resolved) {
        return {};
    }
    QByteArray canonical(resolved.get());
    return m_canonicalPaths.contains(canonical) ? canonical : QByteArray();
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
