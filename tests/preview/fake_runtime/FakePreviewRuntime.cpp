// A stand-in for the preview runtime library: the loader's and the runtime
// window's tests load builds of this file that lack one function or another,
// fail in the ways a library can, and record every call they receive.

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

namespace {

QStringList& calls()
{
    static QStringList list;
    return list;
}

QByteArray& lastError()
{
    static QByteArray text;
    return text;
}

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef FAKE_UNRESOLVED
extern "C" void bw_fake_dependency_that_is_nowhere();
FAKE_EXPORT void bw_fake_uses_missing_dependency()
{
    bw_fake_dependency_that_is_nowhere();
}
#endif

#ifndef FAKE_NO_CREATE
FAKE_EXPORT void* bw_filament_view_create(const char* scenePath, const char* materialFolder, bool imperialUnits,
    float br, float bg, float bb, float mr, float mg, float mb)
{
    calls().append(QStringLiteral("create %1 %2 %3 %4 %5 %6 %7 %8 %9")
                       .arg(QString::fromUtf8(scenePath), QString::fromUtf8(materialFolder))
                       .arg(imperialUnits ? 1 : 0)
                       .arg(double(br), 0, 'f', 3)
                       .arg(double(bg), 0, 'f', 3)
                       .arg(double(bb), 0, 'f', 3)
                       .arg(double(mr), 0, 'f', 3)
                       .arg(double(mg), 0, 'f', 3)
                       .arg(double(mb), 0, 'f', 3));
#ifdef FAKE_CREATE_FAILS
    lastError() = QByteArray("The scene file could not be read: ") + scenePath;
    return nullptr;
#else
    if (!QFileInfo::exists(QString::fromUtf8(scenePath))) {
        lastError() = QByteArray("No scene file at ") + scenePath;
        return nullptr;
    }
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("fake renderer"));
    return view;
#endif
}
#endif

#ifdef FAKE_VIEW_FUNCTIONS
FAKE_EXPORT void bw_filament_view_fit(void*)
{
    calls().append(QStringLiteral("fit"));
}

FAKE_EXPORT void bw_filament_view_select_plate(void*, std::int32_t index)
{
    calls().append(QStringLiteral("plate %1").arg(index));
}

FAKE_EXPORT void bw_filament_view_set_gcode_progress(void*, std::int32_t percent)
{
    calls().append(QStringLiteral("progress %1").arg(percent));
}

FAKE_EXPORT void bw_filament_view_clear_measurements(void*)
{
    calls().append(QStringLiteral("clear"));
}
#endif

#ifndef FAKE_NO_LAST_ERROR
FAKE_EXPORT const char* bw_filament_last_error()
{
#ifdef FAKE_LAST_ERROR_NULL
    return nullptr;
#else
    return lastError().isEmpty() ? nullptr : lastError().constData();
#endif
}
#endif

// For the tests: the calls received so far, one a line, and forgetting them.
FAKE_EXPORT const char* fake_runtime_calls()
{
    static QByteArray text;
    text = calls().join(QLatin1Char('\n')).toUtf8();
    return text.constData();
}

FAKE_EXPORT void fake_runtime_reset()
{
    calls().clear();
}
