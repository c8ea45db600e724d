// Folder actions of the sidebar: create, rename and delete a folder through
// the Core helper, and hide a folder from library scans.

#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/FolderPaths.h"
#include "app/rules/LibraryTexts.h"
#include "app/rules/SidebarSections.h"
#include "platform/Collation.h"
#include "platform/ShownTextCut.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace brimwell {

namespace {

// Asks for a folder name over the active window; the cleaned name, or nothing
// when the user cancelled or no window can show the prompt.
std::optional<QString> promptForFolderName(const QString& title, const QString& message, const QString& value)
{
    TextPromptRequest request;
    request.message = title;
    request.informativeText = message;
    // The first button's label is chosen by comparing the title, so the title passed by
    // promptAndRenameFolder() must stay exactly "Rename Folder", or the button reads "Create".
    request.buttons = {title == QLatin1String("Rename Folder") ? QStringLiteral("Rename") : QStringLiteral("Create"),
                       QStringLiteral("Cancel")};
    request.value = value;
    const std::optional<QString> answer = UserDialogs::current().runTextPrompt(request);
    if (!answer) {
        return std::nullopt;
    }
    return sanitizedFolderName(*answer);
}

// The files on disk that deleting the folder at `path` takes away: every file
// and link below it, hidden ones too; links are counted, never followed, and a
// folder that is itself a link loses only the link.
qsizetype countFilesBelow(const QString& path)
{
    const QFileInfo folder(path);
    // A missing path or a plain file gives 0 as well.
    if (folder.isSymLink() || !folder.isDir()) {
        return 0;
    }
    qsizetype count = 0;
    // System is needed for dangling links to be listed. Folders themselves are not counted: a
    // folder holding one file, one hidden file and a subfolder with one more file gives 3.
    QDirIterator files(path, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

// The sidebar id is derived from the path, "toys/cars" giving "folder:toys/cars", so a renamed
// folder gets a new id and anything stored under the old one must be moved.
QString folderID(const QString& path)
{
    return QStringLiteral("folder:") + path;
}

} // namespace

// Returns true when the edit is refused, with the reason already in the status text, so callers
// just return. The run methods ask again because the mode may have changed while a prompt or alert
// was open.
bool AppState::refuseLocalEditInRemoteMode()
{
    if (!isRemoteLibraryActive()) {
        return false;
    }
    setStatusText(QString(remoteLibraryReadOnlyText));
    return true;
}

void AppState::createFolder(const std::optional<LibraryFolder>& parent)
{
    if (refuseLocalEditInRemoteMode()) {
        return;
    }
    // Without a parent, or with an entry that is no disk folder, the path stays empty and the new
    // folder goes to the top level.
    const QString parentPath = parent && isLibraryDiskFolder(*parent) ? parent->path : QString();
    // The prompt is modal; the caller (a button or a menu) returns first.
    QPointer<AppState> self(this);
    QTimer::singleShot(0, this, [self, parentPath] {
        if (self) {
            self->promptAndCreateFolder(parentPath);
        }
    });
}

// Started from a timer and not awaited there, so it takes its parameter by value: a reference
// could dangle once the coroutine is suspended.
QCoro::Task<void> AppState::promptAndCreateFolder(QString parentPath)
{
    const QString message = parentPath.isEmpty() ? QStringLiteral("Folder name")
                                                 : QStringLiteral("Folder name under %1").arg(cutToQuotedLine(parentPath));
    const std::optional<QString> name = promptForFolderName(QStringLiteral("Create Folder"), message,
                                                            QStringLiteral("New Folder"));
    if (!name) {
        co_return;
    }
    const QString newPath = joinedFolderPath(parentPath, *name);
    auto creating = runCreateFolder(newPath);
    co_await std::move(creating);
}

QCoro::Task<void> AppState::runCreateFolder(QString newPath)
{
    if (refuseLocalEditInRemoteMode()) {
        co_return;
    }
    // The AppState may be destroyed while the coroutine is suspended. The guarded pointer then
    // turns null, and it is tested after each co_await before any member is used.
    QPointer<AppState> self(this);
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Creating folder"));
    std::optional<CoreHelperFolderResult> result;
    QString failure;
    try {
        const QString root = libraryRootPath();
        auto creating = coreHelper().createFolder(root, newPath);
        result = co_await std::move(creating);
    } catch (...) {
        // A catch handler may not contain co_await, so only the text is kept here and the reload
        // waits until after the block.
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (result) {
        const QString status = result->statusText();
        // The path reported by the helper wins over the requested one, which is used only when the
        // helper names none.
        const QString created = result->folder.value_or(newPath);
        auto loading = loadLibrarySnapshot(status, std::nullopt, created);
        co_await std::move(loading);
    } else {
        // The library is reloaded after a failure too, so the list shown follows what is really on
        // disk, and the failure text is handed to the reload as its status.
        setStatusText(failure);
        auto loading = loadLibrarySnapshot(failure);
        co_await std::move(loading);
    }
    // Ends the loading state begun above, for success and failure alike. The reload was another
    // suspension, so the pointer is tested once more.
    if (self) {
        setIsLoadingLibrary(false);
    }
}

void AppState::renameFolder(const LibraryFolder& folder)
{
    // The kind is tested first, so an entry of another kind is ignored silently, while a real
    // folder in remote mode gets the read-only text.
    if (folder.kind != LibraryFolder::Kind::folder || refuseLocalEditInRemoteMode()) {
        return;
    }
    QPointer<AppState> self(this);
    // The folder is captured by copy, since the caller's reference may be gone when the timer
    // fires.
    QTimer::singleShot(0, this, [self, folder] {
        if (self) {
            self->promptAndRenameFolder(folder);
        }
    });
}

QCoro::Task<void> AppState::promptAndRenameFolder(LibraryFolder folder)
{
    const std::optional<QString> name = promptForFolderName(QStringLiteral("Rename Folder"),
                                                            QStringLiteral("Folder name"), folder.name);
    // A change of letter case alone is no rename.
    if (!name || name->isEmpty() || localizedCaseInsensitiveCompare(*name, folder.name) == 0) {
        co_return;
    }
    // Only the last part of the path changes: the folder keeps its parent and gets the new name
    // below it.
    const QString newPath = joinedFolderPath(parentFolderPath(folder.path), *name);
    auto renaming = runRenameFolder(folder.path, newPath);
    co_await std::move(renaming);
}

QCoro::Task<void> AppState::runRenameFolder(QString oldPath, QString newPath)
{
    if (refuseLocalEditInRemoteMode()) {
        co_return;
    }
    QPointer<AppState> self(this);
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Renaming folder"));
    std::optional<CoreHelperFolderResult> result;
    QString failure;
    try {
        const QString root = libraryRootPath();
        auto renaming = coreHelper().renameFolder(root, oldPath, newPath);
        result = co_await std::move(renaming);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (result) {
        const QString target = result->targetFolder.value_or(newPath);
        // Done before the reload, so the collapsed state already sits under the new id when the
        // folder list is loaded again.
        rekeyCollapsedFolderID(oldPath, target);
        const QString status = result->statusText();
        auto loading = loadLibrarySnapshot(status, std::nullopt, target);
        co_await std::move(loading);
    } else {
        setStatusText(failure);
        auto loading = loadLibrarySnapshot(failure);
        co_await std::move(loading);
    }
    if (self) {
        setIsLoadingLibrary(false);
    }
}

// Carries a folder's collapsed state over to its new path: for "a" renamed to "b", "folder:a"
// leaves the set and "folder:b" enters it, but only if "folder:a" was there. An expanded folder
// stays expanded.
void AppState::rekeyCollapsedFolderID(const QString& oldPath, const QString& newPath)
{
    QSet<QString> collapsed = collapsedFolderIDs();
    const bool wasCollapsed = collapsed.remove(folderID(oldPath));
    // Each assignment persists the set.
    setCollapsedFolderIDs(collapsed);
    if (wasCollapsed) {
        collapsed.insert(folderID(newPath));
        setCollapsedFolderIDs(collapsed);
    }
}

qsizetype AppState::countModelsInFolder(const LibraryFolder& folder) const
{
    return brimwell::countModelsInFolder(models(), folder.path);
}

void AppState::deleteFolder(const LibraryFolder& folder)
{
    if (folder.kind != LibraryFolder::Kind::folder || refuseLocalEditInRemoteMode()) {
        return;
    }
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = QStringLiteral("Delete Folder");
    // The two numbers have different sources: models are counted in the loaded list, files on
    // disk. The folder path is relative to the library, so it is resolved against the root before
    // counting.
    alert.informativeText = deleteFolderConfirmationText(folder.path, countModelsInFolder(folder),
                                                         countFilesBelow(QDir(libraryRootPath()).filePath(folder.path)));
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // Return answers Cancel: deleting takes a click on Delete.
    alert.defaultButton = 1;
    // The result is the index of the pressed button: 0 is Delete, and anything else leaves the
    // folder alone.
    if (UserDialogs::current().runAlert(alert) != 0) {
        return;
    }
    runDeleteFolder(folder);
}

QCoro::Task<void> AppState::runDeleteFolder(LibraryFolder folder)
{
    if (refuseLocalEditInRemoteMode()) {
        co_return;
    }
    QPointer<AppState> self(this);
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Deleting folder"));
    std::optional<CoreHelperFolderResult> result;
    QString failure;
    try {
        const QString root = libraryRootPath();
        auto deleting = coreHelper().deleteFolder(root, folder.path);
        result = co_await std::move(deleting);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (result) {
        // The id is dropped from the set so that a folder created later at the same path does not
        // start out collapsed.
        QSet<QString> collapsed = collapsedFolderIDs();
        collapsed.remove(folder.id);
        setCollapsedFolderIDs(collapsed);
        // A top-level folder's parent is the empty path: All Models.
        const QString status = result->statusText();
        const QString parent = parentFolderPath(folder.path);
        auto loading = loadLibrarySnapshot(status, std::nullopt, parent);
        co_await std::move(loading);
    } else {
        setStatusText(failure);
        auto loading = loadLibrarySnapshot(failure);
        co_await std::move(loading);
    }
    if (self) {
        setIsLoadingLibrary(false);
    }
}

// Adds the folder to the excluded list in the settings; nothing on disk is deleted. Entries that
// are not plain folders, have an empty path or belong to a watched folder are ignored without a
// message.
void AppState::hideFolderFromScans(const LibraryFolder& folder)
{
    if (folder.kind != LibraryFolder::Kind::folder || folder.path.isEmpty() || isWatchedFolderEntry(folder)) {
        return;
    }
    if (refuseLocalEditInRemoteMode()) {
        return;
    }
    // The normalized form is used for the check, the alert and the stored entry alike, so a folder
    // already listed is recognised and not added twice.
    const QString path = normalizedExcludedFolderPath(folder.path);
    if (isExcludedFolderListed(settings().excludedLibraryFolders(), path)) {
        setStatusText(QStringLiteral("Folder is already hidden"));
        return;
    }
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = QStringLiteral("Hide Folder");
    alert.informativeText = hideFolderConfirmationText(path);
    alert.buttons = {QStringLiteral("Hide"), QStringLiteral("Cancel")};
    if (UserDialogs::current().runAlert(alert) != 0) {
        return;
    }
    // The list is read again after the alert instead of reusing the earlier value, so a change
    // made while the alert was open is kept.
    settings().setExcludedLibraryFolders(settings().excludedLibraryFolders() << path);
    setStatusText(QStringLiteral("Folder hidden from scans"));
    QPointer<AppState> self(this);
    // The rescan starts from the event loop, after this method has returned, and by then the new
    // exclusion is in the settings.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->refreshLibraryManually();
        }
    });
}

} // namespace brimwell
