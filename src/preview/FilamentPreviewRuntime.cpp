/*
 * Loads the preview library with dlopen, binds its C functions by name and wraps them as calls on
 * QWidget views. The constructor keeps a load failure as text instead of throwing; the error
 * surfaces when createPreviewRendererView is called. That method reports failures as
 * FilamentPreviewRuntimeError, whose description() builds the text for the user. The remaining
 * view calls quietly do nothing when the function or the view is null.
 */
#include "preview/FilamentPreviewRuntime.h"

#include "platform/ApplicationBundle.h"

#include <QDir>
#include <QWidget>

#include <dlfcn.h>

namespace brimwell {

namespace {

// A missing name yields null, which the methods below test before a call. The cast checks nothing,
// so the given type must match the library's real C signature.
template <typename Function>
Function bind(void* handle, const char* name)
{
    return reinterpret_cast<Function>(dlsym(handle, name));
}

} // namespace

FilamentPreviewRuntimeError::FilamentPreviewRuntimeError(Kind kind, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

QString FilamentPreviewRuntimeError::description() const
{
    // The detail differs by kind: the loader's text, a bare function name, or a complete sentence
    // that is shown as it is.
    switch (m_kind) {
    case Kind::runtimeUnavailable:
        return QStringLiteral("The Filament preview runtime could not be loaded. ") + m_detail;
    case Kind::symbolUnavailable:
        return QStringLiteral("The Filament preview runtime is missing ") + m_detail + QStringLiteral(".");
    case Kind::viewCreationFailed:
        return m_detail;
    }
    return m_detail;
}

QString FilamentPreviewRuntime::bundledLibraryPath()
{
    return QDir(ApplicationBundle::librariesFolder()).filePath(QStringLiteral("libBrimwellPreview.so"));
}

QString FilamentPreviewRuntime::bundledMaterialFolder()
{
    return QDir(ApplicationBundle::resourcesFolder()).filePath(QStringLiteral("BrimwellPreview"));
}

FilamentPreviewRuntime& FilamentPreviewRuntime::shared()
{
    // A function-local static is initialised once, also under concurrent
    // first use; it lives until the process ends.
    static FilamentPreviewRuntime* instance = new FilamentPreviewRuntime(bundledLibraryPath(), bundledMaterialFolder());
    return *instance;
}

FilamentPreviewRuntime::FilamentPreviewRuntime(const QString& libraryPath, const QString& materialFolder)
    : m_materialFolder(materialFolder)
{
    dlerror();
    // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load instead
    // of a later call.
    m_handle = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // Kept now: the loader's text is gone after the next call into it,
        // and every later preview reports this same failure.
        const char* text = dlerror();
        m_loadError = text ? QString::fromLocal8Bit(text) : QStringLiteral("%1 could not be opened.").arg(libraryPath);
        return;
    }
    m_createView = bind<CreateView>(m_handle, "bw_filament_view_create");
    m_fitView = bind<ViewFunction>(m_handle, "bw_filament_view_fit");
    m_selectPlate = bind<ViewIntFunction>(m_handle, "bw_filament_view_select_plate");
    m_setGcodeProgress = bind<ViewIntFunction>(m_handle, "bw_filament_view_set_gcode_progress");
    m_clearMeasurements = bind<ViewFunction>(m_handle, "bw_filament_view_clear_measurements");
    m_lastError = bind<LastError>(m_handle, "bw_filament_last_error");
    // Clears the error a missing optional name leaves behind, so later loader code does not read
    // it as its own.
    dlerror();
}

// Does not run for the shared instance, which is never deleted. Views made by another instance
// must be gone first, because their code lives in the library.
FilamentPreviewRuntime::~FilamentPreviewRuntime()
{
    if (m_handle) {
        dlclose(m_handle);
    }
}

QWidget* FilamentPreviewRuntime::createPreviewRendererView(const QString& scenePath, const MeshPreviewTheme& theme,
    bool imperialUnits)
{
    if (!m_handle) {
        throw FilamentPreviewRuntimeError(FilamentPreviewRuntimeError::Kind::runtimeUnavailable, m_loadError);
    }
    if (!m_createView) {
        throw FilamentPreviewRuntimeError(FilamentPreviewRuntimeError::Kind::symbolUnavailable,
            QStringLiteral("bw_filament_view_create"));
    }
    const QColor background = theme.background.toRgb();
    const QColor model = theme.model.toRgb();
    void* view = m_createView(QFile::encodeName(scenePath).constData(), QFile::encodeName(m_materialFolder).constData(),
        imperialUnits, float(background.redF()), float(background.greenF()), float(background.blueF()),
        float(model.redF()), float(model.greenF()), float(model.blueF()));
    if (view) {
        // Valid only if the library made the void pointer from a QWidget pointer, since the cast
        // does no check.
        return static_cast<QWidget*>(view);
    }
    // Stays as the message when the library has no error function or that function returns null.
    QString message = QStringLiteral("Filament could not create the preview surface.");
    if (m_lastError) {
        if (const char* text = m_lastError()) {
            message = QString::fromUtf8(text);
        }
    }
    throw FilamentPreviewRuntimeError(FilamentPreviewRuntimeError::Kind::viewCreationFailed, message);
}

void FilamentPreviewRuntime::fitView(QWidget* view) const
{
    // A QPointer yields a null view once its widget is destroyed.
    if (m_fitView && view) {
        m_fitView(view);
    }
}

void FilamentPreviewRuntime::selectPlate(QWidget* view, int index) const
{
    if (m_selectPlate && view) {
        m_selectPlate(view, index);
    }
}

void FilamentPreviewRuntime::setGcodeProgress(QWidget* view, int percent) const
{
    if (m_setGcodeProgress && view) {
        m_setGcodeProgress(view, percent);
    }
}

void FilamentPreviewRuntime::clearMeasurements(QWidget* view) const
{
    if (m_clearMeasurements && view) {
        m_clearMeasurements(view);
    }
}

} // namespace brimwell
