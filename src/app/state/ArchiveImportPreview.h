#pragma once

#include "services/corehelper/ArchiveEntryItem.h"
#include "services/corehelper/ManualArchiveImportOptions.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace brimwell {

// One archive offered in the "Import Archive" window.
struct ArchiveImportPreview {
    QUuid id;
    // The archive's path on disk; only its file name is shown.
    QString archivePath;
    // Every entry the Core helper listed, in its order.
    QList<ArchiveEntryItem> entries;
};

// The user's answer in the "Import Archive" window.
struct ArchiveImportOptionsResult {
    ManualArchiveImportOptions options;
    bool applyToAll = false;

    bool operator==(const ArchiveImportOptionsResult&) const = default;
};

// What the window is opened with.
struct ArchiveImportWindowRequest {
    ArchiveImportPreview archive;
    // The number of archives offered in the whole run (the same in every window).
    int archiveCount = 1;
    // The choice the window starts from (the remembered defaults).
    ManualArchiveImportOptions initialOptions;
};

// Shows the "Import Archive" window modally and gives the answer, or nothing
// when the user cancelled. The views install the real window; tests answer.
using ArchiveImportWindowPresenter = std::function<std::optional<ArchiveImportOptionsResult>(const ArchiveImportWindowRequest&)>;

} // namespace brimwell
