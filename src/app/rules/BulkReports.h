#pragma once

// The alerts that sum up a bulk operation which partly failed: count lines,
// then at most eight of the failed items and how many more there were.

#include "platform/UserDialogs.h"
#include "services/corehelper/CoreHelperLibraryResults.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The informative text of an issue alert: `countLines`, then, when there are
// failed items, an empty line, "- <item>" for the first eight and
// "...and <n> more." for the rest.
QString issueReportText(const QStringList& countLines, const QStringList& failedItems);

// A warning with one "OK" button, titled `title`, showing `text`.
AlertRequest issueReportAlert(const QString& title, const QString& text);

// The alert after a move: only when a model failed or had no record.
std::optional<AlertRequest> moveReportAlert(const CoreHelperFolderMoveResult& result);
// The alert at a start after a quit that ended before moves the user asked
// for were made: `notMoved` names each model left where it was.
AlertRequest unfinishedMovesAlert(const QStringList& notMoved);
// The alert at a start that met stopped imports it could not finish:
// `unfinished` says of each what it held and why.
AlertRequest unfinishedImportsAlert(const QStringList& unfinished);
// The alert after a delete: only when a deletion failed.
std::optional<AlertRequest> deleteReportAlert(const CoreHelperDeleteResult& result);

} // namespace brimwell
