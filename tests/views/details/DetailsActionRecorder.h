/*
 * Supplies a full set of view actions that do no real work, so a test can drive a view and then
 * read what it asked for. Each recorded request becomes one text line in a shared list, in the
 * order of the calls. Related file copies can also be held back or made to fail, which lets a test
 * check late results and errors.
 */
#pragma once

// Details column and sheet actions that record what they are asked to do,
// for the view tests.

#include "app/state/AppState.h"
#include "views/details/DetailsActions.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QStringList>
#include <QUrl>

#include <stdexcept>

namespace brimwell::test {

struct DetailsActionRecorder {
    QStringList calls;
    // What materializeRelatedFile gives for each file id; a missing id throws.
    QHash<QString, QString> materializedFiles;
    // While set, copies wait until released (to test late results).
    bool holdCopies = false;
    // Copies begun but not yet finished or failed; a test can wait for this to rise before it acts
    // on a held copy.
    int pendingCopies = 0;

    // The lambdas capture this recorder, so it must stay in place and outlive the actions returned
    // here.
    DetailsActions actions()
    {
        DetailsActions a;
        // Makes the handlers that take just a model; a call on model m1 is noted as "openModel
        // m1", for example.
        auto model = [this](const char* name) {
            return [this, name](const ModelItem& m) { calls.append(QString::fromLatin1(name) + QLatin1Char(' ') + m.id); };
        };
        a.openModel = model("openModel");
        a.openModelInDefaultApplication = model("openModelInDefaultApplication");
        a.previewModel = model("previewModel");
        a.showDescription = model("showDescription");
        a.showRelatedFiles = model("showRelatedFiles");
        a.loadArchiveContents = [this](ModelItem m) -> QCoro::Task<void> {
            calls.append(QStringLiteral("loadArchiveContents ") + m.id);
            co_return;
        };
        a.openArchiveEntry = [this](ArchiveEntryItem entry, ArchiveContentsSheet) -> QCoro::Task<void> {
            calls.append(QStringLiteral("openArchiveEntry ") + entry.id);
            co_return;
        };
        a.previewArchiveSheetEntry = [this](ArchiveEntryItem entry, ArchiveContentsSheet) -> QCoro::Task<void> {
            calls.append(QStringLiteral("previewArchiveSheetEntry ") + entry.id);
            co_return;
        };
        a.sendArchiveEntryToSlicer = [this](const ArchiveEntryItem& entry, const ArchiveContentsSheet&) {
            calls.append(QStringLiteral("sendArchiveEntryToSlicer ") + entry.id);
        };
        a.materializeRelatedFile = [this](RelatedFileItem file, RelatedFilesSheet, bool open) -> QCoro::Task<QString> {
            calls.append(QStringLiteral("materializeRelatedFile ") + file.id + (open ? " open" : ""));
            ++pendingCopies;
            // Sleeping in short steps gives the event loop back to the test, which can then clear
            // holdCopies; the copy goes on at the next wake-up.
            while (holdCopies) {
                const std::chrono::milliseconds pause(5);
                auto pausing = QCoro::sleepFor(pause);
                co_await std::move(pausing);
            }
            // Lowered before the lookup, so a copy that throws is no longer counted. The lookup
            // itself uses the map as it stands after the release.
            --pendingCopies;
            if (!materializedFiles.contains(file.id)) {
                throw std::runtime_error("Could not open related file.");
            }
            co_return materializedFiles.value(file.id);
        };
        a.openRelatedFile = [this](RelatedFileItem file, RelatedFilesSheet) -> QCoro::Task<void> {
            calls.append(QStringLiteral("openRelatedFile ") + file.id);
            co_return;
        };
        // Answers without recording. Rich text made only of white space counts as missing and
        // gives way to the plain description.
        a.displayDescription = [](const ModelItem& m) {
            return m.richDescription.trimmed().isEmpty() ? m.description : m.richDescription;
        };
        return a;
    }
};

} // namespace brimwell::test
