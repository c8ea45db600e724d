/*
 * Makes a model's base64 PNG, after checks that come before the file is rendered: a known type
 * that is no archive, pictures switched on, and content the journal does not call unreadable.
 */
#include "thumbnail/JournaledThumbnail.h"

#include "common/ModelTypes.h"
#include "safety/LibraryPaths.h"
#include "scan/ReadingJournal.h"
#include "thumbnail/ThumbnailRenderer.h"

namespace brimwell::helper {

std::optional<QString> journaledThumbnail(ReadingJournal& journal, const ThumbnailOptions& options, const QString& absolutePath,
                                          const QString& relativePath, const QString& contentHash, const QString& readRoot)
{
    const auto type = modelFileTypeForName(lastComponentOfLibraryPath(relativePath));
    if (!type || type->isArchive) {
        return std::nullopt;
    }
    if (!options.enabled || journal.isUnreadable(contentHash)) {
        return std::nullopt;
    }
    QByteArray png;
    {
        // Scoped to this block, so the journal's Read object exists for exactly as long as the
        // rendering runs.
        const ReadingJournal::Read reading(journal, relativePath, contentHash);
        png = renderThumbnailPng(absolutePath, *type, options.size, readRoot);
    }
    if (png.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromLatin1(png.toBase64());
}

} // namespace brimwell::helper
