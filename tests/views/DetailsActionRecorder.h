/*
 * Fills a DetailsActions with callbacks that append to one shared list in the order they are
 * called, while the image and description callbacks record nothing and work out an answer instead.
 * The recording callbacks hold the recorder's address and the image ones a reference to the
 * AppState, so both objects must outlive the actions and the recorder must not move.
 */
#pragma once

// Details column and sheet actions that record what they are asked to do,
// for the view tests.

#include "app/AppState.h"
#include "views/DetailsActions.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QStringList>
#include <QUrl>

#include <stdexcept>

namespace brimwell::test {

struct DetailsActionRecorder {
    // One line for each recorded call, the callback's name and then the item's id, such as
    // "openModel m1".
    QStringList calls;
    // What materializeRelatedFile gives for each file id; a missing id throws.
    QHash<QString, QUrl> materializedFiles;
    // While set, copies wait until released (to test late results).
    bool holdCopies = false;
    // Calls of materializeRelatedFile that are logged but still held: two calls made while
    // holdCopies is set leave 2 here, and it returns to 0 after the release, once their sleeps
    // end.
    int pendingCopies = 0;

    DetailsActions actions(AppState& state)
    {
        DetailsActions a;
        // Makes a callback for the given name. Only the pointer is captured, so the name has to be
        // a string literal or live as long as the callback.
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
            // The co_return makes the lambda a coroutine, which is what lets it return a Task
            // without waiting for anything.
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
        // The item is taken by value so that it stays valid across the sleeps. The captured
        // recorder pointer is read from the lambda itself, so the actions object must live until a
        // held call has finished.
        a.materializeRelatedFile = [this](RelatedFileItem file, RelatedFilesSheet, bool open) -> QCoro::Task<QUrl> {
            calls.append(QStringLiteral("materializeRelatedFile ") + file.id + (open ? " open" : ""));
            ++pendingCopies;
            while (holdCopies) {
                // Sleeping returns to the event loop, where the test can go on and clear
                // holdCopies.
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            }
            // Lowered before the look-up, so a call that throws is counted off as well.
            --pendingCopies;
            if (!materializedFiles.contains(file.id)) {
                // The exception is kept in the task and reaches the caller when it awaits the
                // result.
                throw std::runtime_error("Could not open related file.");
            }
            co_return materializedFiles.value(file.id);
        };
        a.openRelatedFile = [this](RelatedFileItem file, RelatedFilesSheet) -> QCoro::Task<void> {
            calls.append(QStringLiteral("openRelatedFile ") + file.id);
            co_return;
        };
        // The strip's images as the controller gives them: the model's own,
        // then those loaded for the selection.
        a.carouselImages = [&state](const ModelItem& m) {
            QList<ModelImageItem> images = m.displayImages();
            if (state.selectedModel() && state.selectedModel()->id == m.id) {
                for (const ModelImageItem& extra : state.selectedModelExtraImages()) {
                    // Images are matched by id, and the model's own one wins: own i1 and i2 with
                    // extras i2 and i3 give i1, i2, i3.
                    const bool known = std::any_of(images.cbegin(), images.cend(),
                                                   [&](const ModelImageItem& i) { return i.id == extra.id; });
                    if (!known) {
                        images.append(extra);
                    }
                }
            }
            return images;
        };
        // Takes a copy of carouselImages, so that one has to be assigned first, and replacing it
        // later does not change this callback.
        a.currentCarouselImage = [&state, images = a.carouselImages](const ModelItem& m) -> std::optional<ModelImageItem> {
            const QList<ModelImageItem> list = images(m);
            for (const ModelImageItem& image : list) {
                if (state.selectedCarouselImageID() && image.id == *state.selectedCarouselImageID()) {
                    return image;
                }
            }
            // A selected id that is not in this model's list falls back to the first image; only
            // an empty list gives none.
            return list.isEmpty() ? std::nullopt : std::optional<ModelImageItem>(list.first());
        };
        a.displayDescription = [](const ModelItem& m) {
            // A rich description of nothing but white space counts as missing. Otherwise it is
            // returned untrimmed.
            return m.richDescription.trimmed().isEmpty() ? m.description : m.richDescription;
        };
        return a;
    }
};

} // namespace brimwell::test
