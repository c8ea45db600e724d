/*
 * Sets up the disk, settings and controller for a test and offers lookups and waits on them.
 * SetUp() makes only the library folder; the test puts its files there and then calls start(),
 * which creates `state` and waits for the first scan. Until then `state` is null, so the lookups
 * and waitForOutcome() cannot be used. Work goes on in the event loop, so a test asks for
 * something, waits, and then looks up its models and folders again.
 */
#pragma once

// A library on disk indexed by the real Core helper, a controller on it and
// dialogs that answer for the user: the setting of the organising tests.

#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "support/ConsoleCapture.h"
#include "support/RecordingDialogs.h"
#include "support/TaskWait.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace brimwell::test {

// The condition is tried before the first pause and then about every 10 ms. qWait() keeps the
// event loop running, without which the awaited work could not finish. False means the time ran
// out.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

class OrganiseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = makeDirectory(QStringLiteral("Library"));
    }

    // Writes the settings (over `values`), makes the controller and indexes
    // the library with one scan.
    void start(const QJsonObject& values = {})
    {
        QJsonObject settings = values;
        // Inserted after the caller's values, so the library path always wins over one given
        // there.
        settings.insert(QStringLiteral("libraryFolderPath"), library);
        writeSessionSettings(settings);
        state = std::make_unique<AppState>();
        // Port 0 lets the system choose a free port, so tests running at the same time do not
        // collide.
        state->localConnectorOptions.port = 0;
        waitForTask(state->refreshLibrary(true, false));
    }

    void addModelFile(const QString& relativePath)
    {
        writeFile(library + QLatin1Char('/') + relativePath, stlModel(relativePath.toUtf8()));
    }

    // Returns a copy of the first match, which does not follow later changes. Without a match the
    // test is marked as failed but runs on with an empty item.
    ModelItem model(const QString& title) const
    {
        for (const ModelItem& item : state->models()) {
            if (item.title == title) {
                return item;
            }
        }
        ADD_FAILURE() << "no model titled " << title.toStdString();
        return {};
    }

    bool hasModel(const QString& title) const
    {
        return std::any_of(state->models().cbegin(), state->models().cend(),
                           [&](const ModelItem& item) { return item.title == title; });
    }

    LibraryFolder folder(const QString& path) const
    {
        for (const LibraryFolder& item : state->folders()) {
            if (item.path == path) {
                return item;
            }
        }
        ADD_FAILURE() << "no folder " << path.toStdString();
        return {};
    }

    bool hasFolder(const QString& path) const
    {
        return std::any_of(state->folders().cbegin(), state->folders().cend(),
                           [&](const LibraryFolder& item) { return item.path == path; });
    }

    QString selectedFolderPath() const
    {
        return state->selectedFolder() ? state->selectedFolder()->path : QStringLiteral("<none>");
    }

    // Waits for the status line to show `text` with nothing busy.
    bool waitForOutcome(const QString& text, int timeoutMs = 20000)
    {
        return waitUntil([&] { return state->statusText() == text && !state->isLoadingLibrary(); }, timeoutMs);
    }

    QString library;
    ConsoleCapture console;
    RecordingDialogs dialogs;
    // Declared last and so destroyed first: the controller is gone before the dialogs and the
    // console capture.
    std::unique_ptr<AppState> state;
};

} // namespace brimwell::test
