/*
 * Settles the thumbnail options from the command line when it names a quality or turns thumbnails
 * off, and otherwise from the settings file. The two are not mixed: a quality on the command line
 * turns thumbnails on even where the settings turn them off.
 */
#include "thumbnail/ThumbnailSettings.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "thumbnail/ThumbnailRenderer.h"

#include "services/library/SettingsFile.h"

namespace brimwell::helper {

ThumbnailOptions thumbnailOptionsFor(const ParsedArguments& arguments)
{
    ThumbnailOptions options;
    const std::optional<QString> quality = arguments.optionalValue(QStringLiteral("thumbnail-quality"));
    const bool disabled = arguments.hasFlag(QStringLiteral("no-thumbnails"));
    if (quality || disabled) {
        options.enabled = !disabled;
        if (quality) {
            // Checked even when thumbnails are disabled, so an unknown name throws in that case
            // too.
            const std::optional<int> size = thumbnailSizeForQuality(*quality);
            if (!size) {
                throw HelperError(
                    QStringLiteral("Unknown thumbnail quality \"%1\"; expected Fast, Balanced, Detailed or Full.").arg(*quality));
            }
            options.size = *size;
        }
        return options;
    }
    // The application keeps a quality it does not know as "Balanced".
    const SettingsData held = heldSettings(readSettingsFile().value_or(SettingsData()));
    options.enabled = held.generateThumbnailOnImport.value_or(true);
    // The fallback is evaluated on every call, so "Balanced" must stay a name that
    // thumbnailSizeForQuality knows.
    options.size = thumbnailSizeForQuality(held.thumbnailRenderQuality.value_or(QString()))
                       .value_or(*thumbnailSizeForQuality(QStringLiteral("Balanced")));
    return options;
}

} // namespace brimwell::helper
