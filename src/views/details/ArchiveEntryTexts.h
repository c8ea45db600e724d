#pragma once

// The texts and icon choices of the archive contents sheet, as pure functions.

#include "services/corehelper/ArchiveEntryItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// "cube" for an entry that can be previewed; else by its type (any case):
// "photo" for pictures, "doc.richtext" for PDF, "doc.text" for plain text
// formats, "doc" for anything else.
QString archiveEntryIconName(const ArchiveEntryItem& entry);

// The parts of an entry's detail line, in order: the type as stored, the
// size ("-" when unknown), then "Preview" and "Slicer" when they apply.
QStringList archiveEntryDetailTexts(const ArchiveEntryItem& entry);

// "<n> files", plural for every count.
QString fileCountText(qsizetype count);

// The archive sheet's count: its listed files, then each count of files that
// could not be listed with why: "4 files · 2 not listed: path leads outside
// the archive".
QString archiveFileCountText(qsizetype listed, const QList<UnlistedArchiveFiles>& unlisted);

// The entry the sheet's buttons act on: the one with `selectedID`, else the
// first; none only for an empty list.
std::optional<ArchiveEntryItem> selectedArchiveEntry(const QList<ArchiveEntryItem>& entries,
                                                     const std::optional<QString>& selectedID);

} // namespace brimwell
