#pragma once

#include "platform/Sqlite.h"

#include <QString>

namespace brimwell::helper {

// Notes that the archive entry model `modelId` was listed by today's rule of
// reading entry names (kArchiveEntryNameRule).
void noteArchiveEntryNameRule(SqliteDatabase& db, const QString& modelId);

// Lists again by today's rule the entries of kept archives that an earlier
// rule listed (an earlier program's, which kept no rule): each entry whose
// stored name is not the name the archive now gives takes that name when
// exactly one entry of the archive was read so by an earlier rule; its model
// keeps its id, and with it its metadata, pictures and everything else kept
// by id, and a title made from the old name follows the new one. An entry
// that matches no name, or several, stays as it is. An archive that cannot be
// read now is tried again at the next scan. Takes no write lock when every
// entry carries today's rule. Gives how many entries took a new name.
int relistArchiveEntries(const QString& root, SqliteDatabase& db);

} // namespace brimwell::helper
