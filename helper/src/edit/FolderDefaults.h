#pragma once

#include "platform/Sqlite.h"

#include <QHash>
#include <QString>

#include <optional>

namespace brimwell::helper {

// Metadata a folder gives to models imported into it. An absent field is no
// default; a saved empty text also counts as none.
struct FolderDefaultValues {
    std::optional<QString> author;
    std::optional<QString> authorUrl;
    std::optional<QString> sourceUrl;
    std::optional<QString> tags;
    std::optional<QString> projectType;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<QString> printSettings;
    std::optional<QString> previewUpAxis;

    bool isEmpty() const;
};

// Stores the given fields as the folder's defaults, keeping earlier defaults
// of the fields not given.
void saveFolderDefaults(SqliteDatabase& db, const QString& folder, const FolderDefaultValues& values);

// The defaults that apply in `folder`: per field, the folder's own, else its
// nearest parent's (the library root last).
FolderDefaultValues effectiveFolderDefaults(SqliteDatabase& db, const QString& folder);

// Fills the model's empty fields from the defaults of its folder; never
// overwrites metadata the model already has. Gives true when anything changed.
bool applyFolderDefaults(SqliteDatabase& db, const QString& modelId, const QString& folder);

// Moves the defaults of a renamed folder (and of the folders below it). A
// target's own defaults are replaced, or kept when `replaceTargets` is false.
void renameFolderDefaults(SqliteDatabase& db, const QString& folder, const QString& targetFolder, bool replaceTargets = true);

// The folder renames that files moved outside the program show (old path to
// new path, as a scan found them): a file "A/B/x.stl" now at "C/B/x.stl"
// says folder "A" became "C". A folder whose files went to different
// places is left out.
QHash<QString, QString> folderRenamesOf(const QHash<QString, QString>& movedFiles);
void deleteFolderDefaults(SqliteDatabase& db, const QString& folder);

} // namespace brimwell::helper
