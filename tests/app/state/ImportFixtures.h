#pragma once

// A controller on a small library with its session started, whose dialogs
// and "Import Archive" windows are answered and recorded by the test.

#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "support/RecordingDialogs.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>

#include <memory>

namespace brimwell::test {

struct ImportSession {
    ConsoleCapture console;
    RecordingDialogs dialogs;
    // Whether the busy overlay showed while each alert was open.
    QList<bool> loadingWhileAlertOpen;
    QString library;
    std::unique_ptr<AppState> state;
    // The answer of each "Import Archive" window, by the archive's file name;
    // an archive without one is cancelled.
    QMap<QString, ArchiveImportOptionsResult> answers;
    QList<ArchiveImportWindowRequest> windows;

    explicit ImportSession(const QJsonObject& extraSettings = {}, const QString& libraryName = QStringLiteral("Library"))
    {
        library = makeDirectory(libraryName);
        writeFile(library + "/Printers/Existing.stl", stlModel("existing"));
        QJsonObject settings{{"libraryFolderPath", library}, {"scanOnStartup", true}};
        for (auto it = extraSettings.begin(); it != extraSettings.end(); ++it) {
            settings.insert(it.key(), it.value());
        }
        writeSessionSettings(settings);
        start();
    }

    // The program started again on the same library and settings.
    void restart()
    {
        state.reset();
        start();
    }

    void start()
    {
        state = std::make_unique<AppState>();
        state->localConnectorOptions.port = 0;
        state->localConnectorOptions.spoolFolder = testTempFolder() + "/spool";
        state->archiveImportWindowPresenter = [this](const ArchiveImportWindowRequest& request)
            -> std::optional<ArchiveImportOptionsResult> {
            windows << request;
            const auto answer = answers.constFind(QFileInfo(request.archive.archivePath).fileName());
            if (answer == answers.cend()) {
                return std::nullopt;
            }
            return *answer;
        };
        dialogs.whileAlertOpen = [this](const AlertRequest&) { loadingWhileAlertOpen << state->isLoadingLibrary(); };
        waitForTask(state->startLibrarySession());
    }

    // Selects the sidebar entry with `path` ("" for All Models).
    void selectFolderAt(const QString& path)
    {
        for (const LibraryFolder& folder : state->folders()) {
            if (folder.path == path && (path.isEmpty() ? folder.kind == LibraryFolder::Kind::all
                                                       : folder.kind == LibraryFolder::Kind::folder
                                                             || folder.kind == LibraryFolder::Kind::unsorted)) {
                state->setSelectedFolder(folder);
                return;
            }
        }
        ADD_FAILURE() << "no sidebar entry " << path.toStdString();
    }

    QStringList modelPaths() const
    {
        QStringList paths;
        for (const ModelItem& model : state->models()) {
            paths << model.relativePath;
        }
        return paths;
    }

    QStringList filesBelowLibrary() const
    {
        QStringList files;
        QDirIterator it(library, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next().mid(library.size() + 1);
        }
        files.sort();
        return files;
    }
};

} // namespace brimwell::test
