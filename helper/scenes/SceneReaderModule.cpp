// The scene reader module: loaded by BrimwellCoreHelper only when a preview
// scene is made from a file that needs assimp or OpenCASCADE, so that every
// other command starts without loading those libraries.

#include "AssimpModelReader.h"
#include "HelperError.h"
#include "StepModelReader.h"
#include "preview/SceneReaderModuleInterface.h"

#include <exception>
#include <new>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) int brimwellReadModelForScene(const char* pathUtf8, const char* format,
                                                                                const char* stepQuality,
                                                                                brimwell::helper::ImportedModel* model,
                                                                                QString* error)
{
    using namespace brimwell::helper;
    if (!pathUtf8 || !format || !stepQuality || !model || !error) {
        return 0;
    }
    const QString path = QString::fromUtf8(pathUtf8);
    const QString type = QString::fromUtf8(format);
    try {
        if (type == QLatin1String("STEP") || type == QLatin1String("STP") || type == QLatin1String("IGES")
            || type == QLatin1String("IGS")) {
            *model = readModelWithOpenCascade(path, type, QString::fromUtf8(stepQuality));
        } else {
            *model = readModelWithAssimp(path, type);
        }
        return 1;
    } catch (const HelperError& failure) {
        *error = failure.message();
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("The %1 file is too large to preview.").arg(type);
    } catch (const std::exception& failure) {
        *error = QStringLiteral("The %1 file could not be read: %2").arg(type, QString::fromUtf8(failure.what()));
    } catch (...) {
        *error = QStringLiteral("The %1 file could not be read.").arg(type);
    }
    return 0;
}

// The loader resolves the entry point by this signature.
static_assert(std::is_same_v<decltype(&brimwellReadModelForScene), brimwell::helper::ReadModelForSceneFunction>);
