#pragma once

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace brimwell {

// Why an action leaves a model of a watched folder alone.
inline constexpr QLatin1StringView watchedFolderReadOnlyText{
    "Watched folders are indexed in place. Use the original folder to edit, move or delete these files."};

// Why folder changes, moves and deletes are refused while the library comes
// from a Brimwell Server: they would change the local library instead.
inline constexpr QLatin1StringView remoteLibraryReadOnlyText{
    "The Brimwell Server library cannot be organised from here. Turn off the remote library to change folders, "
    "move or delete models."};

// What the status line says while a move (or a save or batch update that
// moves) waits for a library scan to read what changed on disk.
inline constexpr QLatin1StringView libraryScanWaitText{"Waiting for the library scan to finish"};

// Whether the remote library is in use: switched on, with a server address.
bool isRemoteLibraryActive(bool useRemoteLibrary, const QString& remoteServerUrl);

// Archives that wait for a manual import choice, in library order.
QList<ModelItem> modelsNeedingArchiveReview(const QList<ModelItem>& models);
// How many models modelsNeedingArchiveReview gives, without copying them.
qsizetype modelsNeedingArchiveReviewCount(const QList<ModelItem>& models);
// How many models lie in the "Imports to Review" folder or below it.
qsizetype importsToReviewCount(const QList<ModelItem>& models);
// The imports that wait for review: archives waiting for an import choice
// and models in the "Imports to Review" folder, each model once (an upload
// kept for review is often both).
qsizetype importsAwaitingReviewCount(const QList<ModelItem>& models);

// The counts the subtitle of the selected sidebar entry may need.
struct FolderSubtitleCounts {
    qsizetype loadedModels = 0;
    qsizetype recentModels = 0;
    qsizetype favouriteModels = 0;
};
QString folderSubtitle(const std::optional<LibraryFolder>& selectedFolder, const FolderSubtitleCounts& counts);

// What the browser's status line is built from. The visible count is asked
// only when the line shows it.
struct BrowserStatusInput {
    QString statusText;
    bool isSelectionMode = false;
    qsizetype selectedModelCount = 0;
    qsizetype loadedModelCount = 0;
    int activeFilterCount = 0;
    QString searchText;
    std::function<qsizetype()> visibleModelCount;
};
QString browserStatusLine(const BrowserStatusInput& input);

// The busy overlay's title, picked from what is running by keywords.
QString busyTitle(const QString& operationStatusText);
// The busy overlay's detail line.
QString busyDetail(const QString& operationStatusText, bool remoteLibraryActive);

// A flag as the log lines write it: "true" or "false".
QString flagText(bool value);

} // namespace brimwell
