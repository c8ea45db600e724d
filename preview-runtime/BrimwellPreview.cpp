// The C interface of the preview runtime library. The application binds these
// six functions by name; everything else in the library stays hidden.

#include "RuntimePreviewView.h"

#include "common/scene/PreviewSceneFile.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <new>
#include <string>

#define BW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The last failure, for bw_filament_last_error; the library is used from the
// application's main thread only.
std::string& lastError()
{
    static std::string text;
    return text;
}

brimwell::RuntimePreviewView* viewOf(void* view)
{
    return static_cast<brimwell::RuntimePreviewView*>(static_cast<QWidget*>(view));
}

QColor colorFromComponents(float r, float g, float b)
{
    auto unit = [](float v) { return v >= 0 && v <= 1 ? v : (v > 1 ? 1.f : 0.f); }; // not-a-number becomes 0
    return QColor::fromRgbF(unit(r), unit(g), unit(b));
}

} // namespace

// The material folder is the application's to give; this renderer needs no
// materials from disk.
BW_EXPORT void* bw_filament_view_create(const char* scenePath, const char* /*materialFolder*/, bool imperialUnits,
    float backgroundRed, float backgroundGreen, float backgroundBlue, float modelRed, float modelGreen, float modelBlue)
{
    if (!scenePath) {
        lastError() = "No preview scene file was given.";
        return nullptr;
    }
    try {
        brimwell::PreviewScene scene = brimwell::readPreviewSceneFile(QString::fromUtf8(scenePath));
        auto* view = new brimwell::RuntimePreviewView(std::move(scene), imperialUnits,
            colorFromComponents(backgroundRed, backgroundGreen, backgroundBlue), colorFromComponents(modelRed, modelGreen, modelBlue));
        lastError().clear();
        return static_cast<QWidget*>(view);
    } catch (const brimwell::PreviewSceneFileError& error) {
        lastError() = "The preview scene could not be read: " + error.message().toStdString();
    } catch (const std::bad_alloc&) {
        lastError() = "The preview scene is too large to show.";
    }
    return nullptr;
}

BW_EXPORT void bw_filament_view_fit(void* view)
{
    if (view) {
        viewOf(view)->fit();
    }
}

BW_EXPORT void bw_filament_view_select_plate(void* view, std::int32_t index)
{
    if (view) {
        viewOf(view)->selectPlate(index);
    }
}

BW_EXPORT void bw_filament_view_set_gcode_progress(void* view, std::int32_t percent)
{
    if (view) {
        viewOf(view)->setGcodeProgress(percent);
    }
}

BW_EXPORT void bw_filament_view_clear_measurements(void* view)
{
    if (view) {
        viewOf(view)->clearMeasurements();
    }
}

BW_EXPORT const char* bw_filament_last_error()
{
    return lastError().empty() ? nullptr : lastError().c_str();
}
