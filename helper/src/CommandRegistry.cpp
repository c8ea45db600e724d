/*
 * Ties each pair of command words to a handler and the option names it accepts, and looks entries
 * up by those words. The dispatcher uses the entry it finds twice: to parse the options, then to
 * choose which of the two kinds of handler to call. The lists say only which names are accepted
 * and whether they take a value. Whether an option is required or may be repeated is settled by
 * the ParsedArguments method that the command reads it with.
 */
#include "CommandRegistry.h"

#include "HelperError.h"
#include "archive/ArchiveCommands.h"
#include "edit/EditCommands.h"
#include "gcode/SlicerResultCommand.h"
#include "import/ImportCommands.h"
#include "modelpreview/PreviewCommands.h"
#include "related/RelatedFileCommands.h"
#include "scan/ScanCommands.h"

namespace brimwell::helper {

// The command table: register a command by adding one line here, with its
// value options and its bare flags (names without "--").
const std::vector<CommandSpec>& commandTable()
{
    // Built on the first call and kept until the program ends. The values follow the field order
    // of CommandSpec, and fields left out at the end keep their defaults. An entry with a writing
    // handler therefore spells out nullptr for the plain handler and a flag list, even an empty
    // one, to reach the last field. A name belongs to its command alone:
    // "archive-ignore-first-folder" takes a value in "library import" but is a bare flag in
    // "library archive-review". The "-file" forms are not listed, since parseArguments() derives
    // them from the value options.
    static const std::vector<CommandSpec> table = {
        // Scanning.
        {"library", "scan", runLibraryScan, {"library-root", "exclude-folder", "thumbnail-quality"}, {"no-thumbnails", "retry-set-aside"}},
        {"library", "scan-startup", runLibraryScanStartup, {"library-root", "exclude-folder", "thumbnail-quality"},
         {"no-thumbnails", "retry-set-aside"}},
        {"library", "scan-external", runLibraryScanExternal,
         {"library-root", "settings-folder", "step-quality", "thumbnail-quality", "up-axis"}, {"no-thumbnails", "retry-set-aside"}},

        // Imports, metadata and library edits.
        {"library", "import", runLibraryImport,
         {"library-root", "destination-folder", "path", "archive-mode", "archive-folder-handling", "archive-ignore-first-folder"}},
        {"library", "finish-imports", runLibraryFinishImports, {"library-root"}},
        {"library", "imported-metadata", runLibraryImportedMetadata,
         {"library-root", "relative-path", "title", "author", "author-url", "source-url", "source-site", "summary",
          "description", "tags", "print-settings", "package-info"}},
        {"library", "metadata", runLibraryMetadata,
         {"library-root", "id", "title", "author", "author-url", "folder", "source-url", "summary", "description", "tags",
          "project-type", "print-settings"}},
        {"library", "batch-metadata", runLibraryBatchMetadata,
         {"library-root", "id", "folder-scope", "move-folder", "set-author", "set-author-url", "set-source-url",
          "replace-tags", "set-project-type", "replace-summary", "replace-description", "replace-print-settings",
          "set-preview-up-axis"},
         {"save-folder-defaults"}},
        {"library", "printed-status", runLibraryPrintedStatus, {"library-root", "id", "status"}},
        {"library", "delete", runLibraryDelete, {"library-root", "id"}},
        {"library", "folder-create", runLibraryFolderCreate, {"library-root", "folder"}},
        {"library", "folder-rename", runLibraryFolderRename, {"library-root", "folder", "target-folder"}},
        {"library", "folder-delete", runLibraryFolderDelete, {"library-root", "folder"}},
        {"library", "folder-move-models", runLibraryFolderMoveModels, {"library-root", "folder", "id"}},
        {"library", "archive-review", runLibraryArchiveReview,
         {"library-root", "id", "archive-mode", "archive-folder-handling"}, {"archive-ignore-first-folder"}},

        // Archives and related files.
        {"archive", "inspect", nullptr, {"path", "model-id"}, {}, runArchiveInspect},
        {"archive", "extract", nullptr, {"path", "model-id", "entry"}, {"default-app"}, runArchiveExtract},
        {"library", "related-files", runLibraryRelatedFiles, {"library-root", "id", "external-settings-folder"}},
        {"library", "related-file-materialize", runLibraryRelatedFileMaterialize,
         {"library-root", "id", "related-id", "external-settings-folder"}, {"default-app"}},

        // Slicer results.
        {"library", "slicer-result", runLibrarySlicerResult,
         {"library-root", "model-id", "source-model-path", "output-path", "slicer-name", "external-settings-folder"}},

        // Previews.
        {"preview", "scene", runPreviewScene, {"path", "library-root", "cache-root", "step-quality", "model-color", "up-axis"},
         {"random-body-colors"}},
        {"preview", "html", runPreviewHtml,
         {"path", "library-root", "title", "step-quality", "background", "model-color", "measurement-units"},
         {"random-body-colors"}},
    };
    // Handed out by reference, because findCommand() returns pointers into this one table.
    return table;
}

// Both words must match exactly, case included. The first match wins, so a second entry with the
// same two words would not be reached. The dispatcher turns nullptr into an "Unknown command"
// answer.
const CommandSpec* findCommand(const QString& group, const QString& name)
{
    // The loop variable has to be a reference: with a copy, the returned address would die with
    // the loop.
    for (const CommandSpec& spec : commandTable()) {
        if (spec.group == group && spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

} // namespace brimwell::helper
