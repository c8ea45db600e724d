/*
 * Builds the helper's argument list with one list element per argument, so a path with spaces
 * stays one argument without quoting.
 */
#include "app/rules/RelatedFileCommand.h"

namespace brimwell {

QStringList relatedFileMaterializeArguments(const RelatedFileCommandContext& context, const QString& relatedId,
                                            bool defaultApplication)
{
    QStringList arguments{QStringLiteral("library"),        QStringLiteral("related-file-materialize"),
                          QStringLiteral("--library-root"), context.libraryRoot,
                          QStringLiteral("--id"),           context.modelId,
                          QStringLiteral("--related-id"),   relatedId};
    if (defaultApplication) {
        arguments << QStringLiteral("--default-app");
    }
    // The flag and its value are added together or not at all; a folder that is set but empty is
    // still passed on.
    if (context.externalSettingsFolder) {
        arguments << QStringLiteral("--external-settings-folder") << *context.externalSettingsFolder;
    }
    return arguments;
}

} // namespace brimwell
