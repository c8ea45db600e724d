#pragma once

#include "preview/MeshPreviewTheme.h"

#include <QString>

#include <cstdint>
#include <stdexcept>

class QWidget;

namespace brimwell {

// The preview runtime's failures; description() is the user-facing text.
class FilamentPreviewRuntimeError : public std::runtime_error {
public:
    enum class Kind { runtimeUnavailable, symbolUnavailable, viewCreationFailed };

    FilamentPreviewRuntimeError(Kind kind, const QString& detail);

    Kind kind() const noexcept { return m_kind; }
    QString detail() const { return m_detail; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

// The preview runtime library (libBrimwellPreview.so), loaded into the
// process once, when the first preview through it is made, and never unloaded
// or retried. Its six C functions are bound by name; any but the view creator
// may be missing, and the matching control then does nothing.
class FilamentPreviewRuntime {
public:
    using CreateView = void* (*)(const char* scenePath, const char* materialFolder, bool imperialUnits,
        float backgroundRed, float backgroundGreen, float backgroundBlue, float modelRed, float modelGreen,
        float modelBlue);
    using ViewFunction = void (*)(void* view);
    using ViewIntFunction = void (*)(void* view, std::int32_t value);
    using LastError = const char* (*)();

    // The library in the frameworks folder, its material folder
    // "BrimwellPreview" in the resources folder.
    static FilamentPreviewRuntime& shared();
    static QString bundledLibraryPath();
    static QString bundledMaterialFolder();

    // Loads the library at `libraryPath` now (dlopen, RTLD_NOW | RTLD_LOCAL).
    FilamentPreviewRuntime(const QString& libraryPath, const QString& materialFolder);
    ~FilamentPreviewRuntime();
    FilamentPreviewRuntime(const FilamentPreviewRuntime&) = delete;
    FilamentPreviewRuntime& operator=(const FilamentPreviewRuntime&) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    QString materialFolder() const { return m_materialFolder; }

    // The library's view of a scene file, owned by the caller from then on.
    // Throws FilamentPreviewRuntimeError.
    QWidget* createPreviewRendererView(const QString& scenePath, const MeshPreviewTheme& theme, bool imperialUnits);

    // Calls into a view; each does nothing when the library lacks the function.
    bool canFit() const { return m_fitView; }
    bool canSelectPlate() const { return m_selectPlate; }
    bool canSetGcodeProgress() const { return m_setGcodeProgress; }
    bool canClearMeasurements() const { return m_clearMeasurements; }
    void fitView(QWidget* view) const;
    void selectPlate(QWidget* view, int index) const;
    void setGcodeProgress(QWidget* view, int percent) const;
    void clearMeasurements(QWidget* view) const;

private:
    void* m_handle = nullptr;
    QString m_loadError;
    QString m_materialFolder;
    CreateView m_createView = nullptr;
    ViewFunction m_fitView = nullptr;
    ViewIntFunction m_selectPlate = nullptr;
    ViewIntFunction m_setGcodeProgress = nullptr;
    ViewFunction m_clearMeasurements = nullptr;
    LastError m_lastError = nullptr;
};

} // namespace brimwell
