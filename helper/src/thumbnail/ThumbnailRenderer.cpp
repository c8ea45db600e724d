/*
 * Maps quality names to pixel sizes and passes thumbnail requests to a painter function that is
 * looked up in a shared library at run time. The lookup happens once per process, at the first
 * availability check or the first drawing, and both use its kept result, so a failed load is not
 * tried again. Without a painter, drawing gives empty bytes.
 */
#include "thumbnail/ThumbnailRenderer.h"

#include "thumbnail/ThumbnailModuleInterface.h"

#include "platform/ApplicationBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

#include <cstdio>

namespace brimwell::helper {

namespace {

// The painter lives in a module of its own, beside the program, so only runs
// that draw something load the image libraries.
PaintThumbnailFunction loadPainter()
{
    const QString fileName = QString::fromLatin1(kThumbnailModuleFileName);
    QStringList folders{QCoreApplication::applicationDirPath()};
    if (!folders.contains(ApplicationBundle::helpersFolder())) {
        folders.append(ApplicationBundle::helpersFolder());
    }
    // Holds the error of the last module file that was found but gave no entry point. It stays
    // empty when no folder has the file, and the message then ends without a colon.
    QString failure;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        if (!QFile::exists(path)) {
            continue;
        }
        auto* library = new QLibrary(path); // stays loaded for the life of the process
        if (auto paint = reinterpret_cast<PaintThumbnailFunction>(library->resolve(kThumbnailModuleEntryPoint))) {
            return paint;
        }
        failure = library->errorString();
        delete library;
    }
    std::fprintf(stderr, "thumbnails: the thumbnail module could not be loaded%s%s\n", failure.isEmpty() ? "" : ": ",
                 failure.toLocal8Bit().constData());
    return nullptr;
}

PaintThumbnailFunction painter()
{
    // C++ initialises a local static once even when several threads arrive together; the others
    // wait for the result.
    static const PaintThumbnailFunction paint = loadPainter();
    return paint;
}

} // namespace

std::optional<int> thumbnailSizeForQuality(const QString& quality)
{
    if (quality == QLatin1String("Fast")) {
        return 160;
    }
    if (quality == QLatin1String("Detailed")) {
        return 384;
    }
    if (quality == QLatin1String("Full")) {
        return 512;
    }
    if (quality == QLatin1String("Balanced")) {
        return 256;
    }
    // Names are compared exactly, so "fast" in small letters also ends here.
    return std::nullopt;
}

bool thumbnailRendererAvailable()
{
    return painter() != nullptr;
}

QByteArray renderThumbnailPng(const QString& absolutePath, const ModelFileType& type, int size, const QString& readRoot)
{
    const PaintThumbnailFunction paint = painter();
    if (!paint) {
        return {};
    }
    QByteArray png;
    // The UTF-8 buffers are temporaries that live until this statement ends, so the pointers are
    // valid for the call only.
    paint(absolutePath.toUtf8().constData(), type.fileType.toUtf8().constData(), size, readRoot.toUtf8().constData(), &png);
    return png;
}

} // namespace brimwell::helper
