#pragma once

#include "app/state/PresentationStates.h"
#include "services/library/LibraryRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <functional>

namespace brimwell {

class AppState;

// What the details column and its two sheets call on the controller. Each is
// a call of the controller's action of the same name; an action that is not
// set is offered disabled. Tests replace them with recorders.
struct DetailsActions {
    using ModelAction = std::function<void(const ModelItem&)>;

    // The details column's buttons.
    ModelAction openModel;
    ModelAction openModelInDefaultApplication;
    ModelAction previewModel;
    ModelAction showDescription;
    ModelAction showRelatedFiles;
    std::function<QCoro::Task<void>(ModelItem)> loadArchiveContents;

    // The archive contents sheet.
    std::function<QCoro::Task<void>(ArchiveEntryItem, ArchiveContentsSheet)> openArchiveEntry;
    std::function<QCoro::Task<void>(ArchiveEntryItem, ArchiveContentsSheet)> previewArchiveSheetEntry;
    std::function<void(const ArchiveEntryItem&, const ArchiveContentsSheet&)> sendArchiveEntryToSlicer;

    // The related files sheet: the path of a local copy of a file (opened
    // with its default application as well when the flag is set; throws when
    // there is none), and opening one.
    std::function<QCoro::Task<QString>(RelatedFileItem, RelatedFilesSheet, bool)> materializeRelatedFile;
    std::function<QCoro::Task<void>(RelatedFileItem, RelatedFilesSheet)> openRelatedFile;

    // What the column reads of the controller besides its published state:
    // the text of a model's full description (empty when it has none).
    std::function<QString(const ModelItem&)> displayDescription;

    // The controller's actions, as far as it has them.
    static DetailsActions forAppState(AppState& appState);
};

} // namespace brimwell
