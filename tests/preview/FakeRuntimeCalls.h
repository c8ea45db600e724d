#pragma once

#include <QString>
#include <QStringList>

#include <dlfcn.h>

namespace brimwell::test {

// The path of one build of the stand-in runtime library.
inline QString fakeRuntimePath(const char* variant)
{
    return QStringLiteral(FAKE_RUNTIMES_DIR "/libfake_runtime_%1.so").arg(QLatin1String(variant));
}

// The calls a loaded stand-in library has received (it is opened again here,
// which gives the same handle), and forgetting them.
inline QStringList fakeRuntimeCalls(const char* variant)
{
    void* handle = dlopen(fakeRuntimePath(variant).toUtf8().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) {
        return {QStringLiteral("<not loaded>")};
    }
    using Calls = const char* (*)();
    const QString text = QString::fromUtf8(reinterpret_cast<Calls>(dlsym(handle, "fake_runtime_calls"))());
    dlclose(handle);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

inline void resetFakeRuntimeCalls(const char* variant)
{
    if (void* handle = dlopen(fakeRuntimePath(variant).toUtf8().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        reinterpret_cast<void (*)()>(dlsym(handle, "fake_runtime_reset"))();
        dlclose(handle);
    }
}

} // namespace brimwell::test
