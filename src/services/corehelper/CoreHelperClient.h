#pragma once

#include "platform/Console.h"
#include "services/corehelper/ArchiveEntryItem.h"
#include "services/corehelper/BatchMetadataEditorValues.h"
#include "services/corehelper/CoreHelperClientError.h"
#include "services/corehelper/CoreHelperLibraryResults.h"
#include "services/corehelper/CoreHelperPreviewResults.h"
#include "services/corehelper/CoreHelperRequests.h"
#include "services/corehelper/HelperInvocation.h"
#include "services/corehelper/ManualArchiveImportOptions.h"
#include "services/corehelper/RelatedFileItem.h"
#include "services/library/LibraryRecords.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brimwell {

// The application's one way to the Core helper program. Every command starts
// one helper process off the main thread, reads the one JSON object it prints
// and decodes it into the command's result record. A plain value: copies share
// nothing, and several commands may run at once, one process each. Awaiting
// callers' cancellation does not reach a running helper.
class CoreHelperClient {
public:
    explicit CoreHelperClient(DiagnosticLogger diagnosticLogger = {});

    const DiagnosticLogger& diagnosticLogger() const { return m_diagnosticLogger; }

    // Told, on the thread that awaits the command, when a command starts and
    // when it has ended (either way), so its owner can tell the files the
    // helper writes from other programs' changes.
    using CommandObserver = std::function<void(const QStringList& arguments, bool ended)>;
    void setCommandObserver(CommandObserver observer) { m_commandObserver = std::move(observer); }

    // How long one run may take before the helper is killed and the command
    // fails. A hung helper must not keep the controller's scan or import state
    // busy for good, but a scan or import of a large library (hashing, thumbnail
    // rendering, archive extraction) legitimately takes many minutes:
    //   - library scan, scan-startup, scan-external, import, archive-review: 30 minutes;
    //   - archive and preview commands, related-file-materialize: 10 minutes
    //     (large archives and meshes);
    //   - every other library command (metadata, folders, moves, deletes,
    //     printed status, related files, slicer results): 5 minutes.
    static std::chrono::milliseconds timeLimitFor(const QStringList& arguments);
    // Replaces the bound for every command (tests use a short one).
    void setTimeLimitOverride(std::optional<std::chrono::milliseconds> limit) { m_timeLimitOverride = limit; }

    // The helper inside the installed tree; by default the "BrimwellCoreHelper"
    // program in the application's helpers folder.
    void setBundleHelperPath(const QString& path) { m_bundleHelperPath = path; }
    QString bundleHelperPath() const;

    // Finds the program for a command from the current environment; throws
    // helperUnavailable.
    HelperInvocation resolveInvocation(const QStringList& arguments) const;

    // Runs one command and decodes its record. Does not test `ok`.
    template <typename Record>
    QCoro::Task<Record> runCommand(QStringList arguments) const
    {
        auto record = std::make_shared<std::optional<Record>>();
        // The task is made outside the co_await expression (see runWith).
        QCoro::Task<> running = run(std::move(arguments), [record](const QByteArray& utf8) {
            *record = decodeCoreHelperRecord<Record>(utf8);
        });
        co_await std::move(running);
        co_return std::move(**record);
    }

    // Library commands: the whole record comes back; callers test `ok`.
    QCoro::Task<CoreHelperScanResult> scanLibrary(QString libraryRoot, bool startup, QStringList excludedFolders,
                                                  bool retrySetAside = false) const;
    QCoro::Task<CoreHelperScanResult> scanExternalFolder(QString watchedFolder, QString settingsFolder,
                                                         CoreHelperSettings settings, bool retrySetAside = false) const;
    QCoro::Task<CoreHelperPrintedStatusResult> setPrintedStatus(QString libraryRoot, QString modelId,
                                                                ModelItem::PrintedStatus status) const;
    QCoro::Task<CoreHelperDeleteResult> deleteModels(QString libraryRoot, QStringList modelIds) const;
    QCoro::Task<CoreHelperFolderResult> createFolder(QString libraryRoot, QString folder) const;
    QCoro::Task<CoreHelperFolderResult> renameFolder(QString libraryRoot, QString folder, QString targetFolder) const;
    QCoro::Task<CoreHelperFolderResult> deleteFolder(QString libraryRoot, QString folder) const;
    QCoro::Task<CoreHelperFolderMoveResult> moveModels(QString libraryRoot, QStringList modelIds,
                                                       QString targetFolder) const;
    QCoro::Task<CoreHelperImportResult> importFiles(QString libraryRoot, std::optional<QString> destinationFolder,
                                                    QStringList filePaths,
                                                    QMap<QString, ManualArchiveImportOptions> archiveOptions) const;
    QCoro::Task<CoreHelperMetadataUpdateResult> updateImportedMetadata(QString libraryRoot,
                                                                       CoreHelperImportedMetadataUpdate update) const;
    QCoro::Task<CoreHelperArchiveReviewResult> reviewArchive(QString libraryRoot, QString modelId,
                                                             ManualArchiveImportOptions options) const;
    QCoro::Task<CoreHelperMetadataUpdateResult> updateMetadata(QString libraryRoot, CoreHelperMetadataUpdate update) const;
    QCoro::Task<CoreHelperBatchMetadataResult> updateBatchMetadata(QString libraryRoot,
                                                                   BatchMetadataEditorValues values) const;

    // Archive, related-file and preview commands: a record that reports failure
    // becomes commandFailed with its error, or the command's own text.
    QCoro::Task<CoreHelperArchiveInspectResult> inspectArchive(QString archivePath, QString modelId) const;
    QCoro::Task<QList<RelatedFileItem>> relatedFiles(QString libraryRoot, QString modelId,
                                                     std::optional<QString> externalSettingsFolder) const;
    // `libraryRoot`: the folder the application lists the model in
    // (commandline::previewScene).
    QCoro::Task<CoreHelperPreviewSceneResult> previewScene(QString modelPath, std::optional<QString> libraryRoot,
                                                           CoreHelperSettings settings,
                                                           std::optional<QString> upAxis) const;
    // Gives the path of the prepared page.
    QCoro::Task<QString> previewHtml(QString modelPath, std::optional<QString> libraryRoot, QString title,
                                     CoreHelperSettings settings) const;
    QCoro::Task<> saveModelUpAxis(QString libraryRoot, QString modelId, std::optional<QString> upAxis) const;

    // "library scan": the first two arguments joined by one space.
    static QString commandName(const QStringList& arguments);

private:
    struct RunContext {
        DiagnosticLogger logger;
        QString bundleHelperPath;
        std::optional<std::chrono::milliseconds> timeLimitOverride;
        CommandObserver observer;
    };
    using Decode = std::function<void(const QByteArray& utf8)>;

    // Starts the run at once; everything it needs is copied, so the client may
    // go away while the command runs.
    QCoro::Task<> run(QStringList arguments, Decode decode) const;
    static HelperInvocation resolveWith(const QString& bundleHelperPath, const QStringList& arguments);
    static QCoro::Task<> runWith(RunContext context, QStringList arguments, Decode decode);

    DiagnosticLogger m_diagnosticLogger;
    QString m_bundleHelperPath;
    std::optional<std::chrono::milliseconds> m_timeLimitOverride;
    CommandObserver m_commandObserver;
};

} // namespace brimwell
