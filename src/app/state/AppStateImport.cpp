// Manual import: files and folders chosen in a panel or dropped on the window,
// the "Import Archive" choice for every archive among them, one Core helper
// import, its report and the reload.

#include "app/state/AppState.h"

#include "app/rules/ArchiveImportFiles.h"
#include "app/state/ErrorDescription.h"
#include "app/rules/ImportTexts.h"
#include "platform/UserDialogs.h"
#include "services/corehelper/CoreHelperCommandLines.h"
#include "services/library/AppSettings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace brimwell {

namespace {

// Turns paths picked in a panel or dropped on the window into one helper import. importItems()
// starts runImportItems(), which first gathers the options for the archives and then passes paths
// and options to runManualImport(), which runs the helper, reloads the library and reports issues.
// A cancelled archive window ends the run before anything is imported. The coroutines are
// suspended while the helper works and the AppState may be destroyed meanwhile, so they hold a
// QPointer and test it after an await before they touch members again.
const QString importCategory = QStringLiteral("import");
// The model id the Core helper is given for an archive that is not in the library yet.
const QString manualImportPreviewModelID = QStringLiteral("__manual-import-preview");

QString itemName(QString path)
{
    // QFileInfo::fileName() is empty for a path that ends in a slash, so "/a/parts/" is cut to
    // "/a/parts" and gives "parts". The size test stops the loop at a lone "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return QFileInfo(path).fileName();
}

// Asks for files or for folders, then imports what was chosen on the next
// turn of the event loop, once the panel is gone.
void importFromOpenPanel(AppState& state, const QString& title, bool files)
{
    OpenPanelRequest request;
    request.title = title;
    request.prompt = QStringLiteral("Import");
    // One flag sets both switches in opposite ways, so a panel offers either files or folders.
    request.canChooseFiles = files;
    request.canChooseDirectories = !files;
    request.allowsMultipleSelection = true;
    const QStringList chosen = UserDialogs::current().runOpenPanel(request);
    if (chosen.isEmpty()) {
        return;
    }
    QPointer<AppState> self(&state);
    // The list is captured by value because this function has returned by the time the timer
    // fires.
    QTimer::singleShot(0, &state, [self, chosen] {
        if (self) {
            self->importItems(chosen);
        }
    });
}

} // namespace

void AppState::importFiles()
{
    importFromOpenPanel(*this, QStringLiteral("Import Files"), true);
}

void AppState::importFolder()
{
    importFromOpenPanel(*this, QStringLiteral("Import Folder"), false);
}

bool AppState::importDroppedItems(const QMimeData& data)
{
    // Only a drag that carries no formats at all is refused.
    if (data.formats().isEmpty()) {
        return false;
    }
    // Taken even when it names no local file; then nothing is imported.
    importItems(localFilesFromUriList(data.data(QStringLiteral("text/uri-list"))));
    return true;
}

void AppState::importItems(const QStringList& itemPaths)
{
    if (itemPaths.isEmpty()) {
        return;
    }
    // The task is not awaited. A QCoro task starts at once and goes on after its task object is
    // dropped, so this call returns at the first suspension, before the import is done.
    runImportItems(itemPaths);
}

// The list is taken by value so that the coroutine frame owns it; a reference could dangle after
// the first suspension.
QCoro::Task<void> AppState::runImportItems(QStringList itemPaths)
{
    QPointer<AppState> self(this);
    auto choosing = chooseArchiveImportOptions(itemPaths);
    const std::optional<QMap<QString, ManualArchiveImportOptions>> archiveOptions = co_await std::move(choosing);
    if (!self) {
        co_return;
    }
    // No value means cancelled and stops here. An empty map is different: no archive needed a
    // choice, as with plain model files, and the import goes on.
    if (!archiveOptions) {
        setStatusText(QStringLiteral("Import cancelled"));
        co_return;
    }
    auto importing = runManualImport(itemPaths, *archiveOptions);
    co_await std::move(importing);
}

std::optional<QString> AppState::manualImportDestinationFolder() const
{
    // The namespace qualifier is needed: inside the class the bare name finds this member, which
    // takes no argument, and hides the free function.
    return brimwell::manualImportDestinationFolder(selectedFolder());
}

QString AppState::manualImportProgressText(const QStringList& itemPaths,
                                           const QMap<QString, ManualArchiveImportOptions>& archiveOptions) const
{
    return brimwell::manualImportProgressText(itemPaths, manualImportDestinationFolder(), archiveOptions.size());
}

QCoro::Task<void> AppState::runManualImport(QStringList itemPaths, QMap<QString, ManualArchiveImportOptions> archiveOptions)
{
    QPointer<AppState> self(this);
    // Stays set until the end of the function, where both outcomes of the import clear it. The
    // early returns skip that only when the state itself is gone.
    setIsLoadingLibrary(true);
    setStatusText(QStringLiteral("Importing"));
    QElapsedTimer elapsed;
    elapsed.start();
    QStringList names;
    for (const QString& item : itemPaths) {
        names << itemName(item);
    }
    log(importCategory, QStringLiteral("manual import started items=%1 destination=%2 archiveModes=%3 paths=%4")
                            .arg(itemPaths.size())
                            .arg(manualImportDestinationFolder().value_or(QStringLiteral("library-root")))
                            .arg(archiveOptions.size())
                            .arg(names.join(QLatin1Char(','))));
    setOperationStatusText(manualImportProgressText(itemPaths, archiveOptions));

    // Root and destination are locals of the coroutine, so they outlive the await below however
    // importFiles() takes its arguments.
    const QString root = libraryRootPath();
    const std::optional<QString> destination = manualImportDestinationFolder();
    // The outcome is carried out of the try block in these two because C++ does not allow co_await
    // inside a catch handler, and the reload after a failure has to be awaited. An empty result
    // marks the failure.
    std::optional<CoreHelperImportResult> result;
    QString failure;
    try {
        auto importing = coreHelper().importFiles(root, destination, itemPaths, archiveOptions);
        result = co_await std::move(importing);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }

    // Having a result means that the call did not throw. A result with ok=false also takes this
    // branch; its flag goes into the log and its issues into the report.
    if (result) {
        const QString status = result->statusText();
        log(importCategory, QStringLiteral("manual import succeeded elapsed=%1ms ok=%2 imported=%3 status=%4")
                                .arg(elapsed.elapsed())
                                .arg(result->ok ? QStringLiteral("true") : QStringLiteral("false"))
                                .arg(result->importedCount ? QString::number(*result->importedCount) : QStringLiteral("nil"))
                                .arg(status));
        setOperationStatusText(manualImportSuccessText(*result));
        auto loading = loadLibrarySnapshot(status);
        co_await std::move(loading);
        if (!self) {
            co_return;
        }
        // Comes after the awaited reload and a second test of self, since the state can go away
        // during the reload too.
        showImportReport(*result);
    } else {
        setStatusText(failure);
        log(importCategory, QStringLiteral("manual import failed elapsed=%1ms error=%2").arg(elapsed.elapsed()).arg(failure));
        setOperationStatusText(QStringLiteral("Reloading the library after the import error."));
        // Read back after setStatusText(failure), so the reload is handed the error text as its
        // status.
        const QString shown = statusText();
        auto loading = loadLibrarySnapshot(shown);
        co_await std::move(loading);
        if (!self) {
            co_return;
        }
    }
    setIsLoadingLibrary(false);
    setOperationStatusText(QString());
}

void AppState::showImportReport(const CoreHelperImportResult& result)
{
    const ImportIssueCounts counts = importIssueCounts(result);
    // An import without issues ends with no alert.
    if (!counts.any()) {
        return;
    }
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = QStringLiteral("Import Finished With Issues");
    alert.informativeText = importReportText(counts, result);
    alert.buttons = {QStringLiteral("OK")};
    showRunReport(importCategory, alert);
}

// Returns a preview only for archives that the helper could inspect and that hold at least one
// importable entry. The others get no window and no entry in the options map, but their paths stay
// in the caller's list and are still imported. With a.zip good, b.zip failing and c.zip holding no
// model, the result is a.zip alone, and its window is told of one archive.
QCoro::Task<QList<ArchiveImportPreview>> AppState::inspectArchivesForImport(QStringList itemPaths)
{
    QPointer<AppState> self(this);
    const QStringList archives = findArchiveFiles(itemPaths);
    QList<ArchiveImportPreview> previews;
    if (archives.isEmpty()) {
        co_return previews;
    }
    setStatusText(QStringLiteral("Inspecting archives"));
    // Archives are inspected one after another, each awaited before the next starts, so the
    // previews keep the order of findArchiveFiles().
    for (const QString& archive : archives) {
        std::optional<CoreHelperArchiveInspectResult> inspected;
        try {
            auto inspecting = coreHelper().runCommand<CoreHelperArchiveInspectResult>(
                commandline::inspectArchive(archive, manualImportPreviewModelID));
            inspected = co_await std::move(inspecting);
        } catch (...) {
            // The client logged the failed run; the archive is imported without a choice.
        }
        // The partial list is never used: chooseArchiveImportOptions() finds its own pointer null
        // as well and gives up.
        if (!self) {
            co_return previews;
        }
        if (!inspected || !inspected->ok) {
            continue;
        }
        const bool hasModel = std::any_of(inspected->entries.cbegin(), inspected->entries.cend(),
                                          [](const ArchiveEntryItem& entry) { return isImportableArchiveEntry(entry); });
        if (!hasModel) {
            continue;
        }
        previews.append(ArchiveImportPreview{QUuid::createUuid(), archive, inspected->entries});
    }
    co_return previews;
}

ManualArchiveImportOptions AppState::archiveImportDefaults() const
{
    return initialManualArchiveImportOptions(settings().manualArchiveImportMode(), settings().manualArchiveFolderHandling(),
                                             settings().manualArchiveImportIgnoreFirstFolder());
}

// The counterpart of archiveImportDefaults(): the enums are stored as raw values and read back
// from the same three settings. It is called right after an answer, so the next window is already
// given these choices as its defaults.
void AppState::storeArchiveImportDefaults(const ManualArchiveImportOptions& options)
{
    settings().setManualArchiveImportMode(rawValue(options.mode));
    settings().setManualArchiveFolderHandling(rawValue(options.folderHandling));
    settings().setManualArchiveImportIgnoreFirstFolder(options.ignoreFirstFolderWhenPreservingFolders);
}

// Returns no value when the app is ending, when no presenter is installed or when the presenter
// gives none. Callers can't tell these apart and treat each as a cancel. The archive review uses
// this function as well.
std::optional<ArchiveImportOptionsResult> AppState::runArchiveImportOptionsModal(const ArchiveImportPreview& archive,
                                                                                 int archiveCount)
{
    // Once the end has begun nobody can answer the window: the archive is
    // left as if it was cancelled, and nothing of it is begun.
    if (detachedWorkEnding().isCancelled()) {
        log(importCategory, QStringLiteral("archive import window not shown at the end archive=%1").arg(archive.archivePath));
        return std::nullopt;
    }
    if (!archiveImportWindowPresenter) {
        consoleMessage(QStringLiteral("Brimwell import: no archive import window is installed"));
        return std::nullopt;
    }
    return archiveImportWindowPresenter(ArchiveImportWindowRequest{archive, archiveCount, archiveImportDefaults()});
}

// Asks archive by archive until an answer applies to all. With three previews and "apply to all"
// given on the second, two windows are shown, the first archive keeps its own options and the
// third gets a copy of the second's.
QCoro::Task<std::optional<QMap<QString, ManualArchiveImportOptions>>> AppState::chooseArchiveImportOptions(QStringList itemPaths)
{
    QPointer<AppState> self(this);
    auto inspecting = inspectArchivesForImport(itemPaths);
    const QList<ArchiveImportPreview> previews = co_await std::move(inspecting);
    QMap<QString, ManualArchiveImportOptions> chosen;
    if (!self) {
        co_return std::nullopt;
    }
    std::optional<ManualArchiveImportOptions> appliedToAll;
    for (const ArchiveImportPreview& preview : previews) {
        if (appliedToAll) {
            chosen.insert(preview.archivePath, *appliedToAll);
            continue;
        }
        const std::optional<ArchiveImportOptionsResult> answer
            = runArchiveImportOptionsModal(preview, static_cast<int>(previews.size()));
        if (!answer) {
            // A cancel also discards the choices made for earlier archives, so nothing is
            // imported; the defaults stored from those answers remain.
            co_return std::nullopt;
        }
        storeArchiveImportDefaults(answer->options);
        chosen.insert(preview.archivePath, answer->options);
        if (answer->applyToAll) {
            appliedToAll = answer->options;
        }
    }
    co_return chosen;
}

} // namespace brimwell
