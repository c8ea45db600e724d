#pragma once

#include "platform/Sqlite.h"

#include <QString>

namespace brimwell::helper {

// Notes that the archive entry model `modelId` was listed by today's rule of
// reading entry names (kArchiveEntryNameRule).
void noteArchiveEntryNameRule(SqliteDatabase& db, const QString& modelId);

// Lists again by today's rule the entries of kept archives that an earlier
// rule listed (an earlier program's, which kept no rule): each entry whose
// stored name is not a name the archive now gives takes the name of the one
// entry of the same content that no other row lists; its model keeps its id,
// and with it its metadata, pictures and everything else kept by id, and a
// title made from the old name follows the new one. An entry that matches no
// entry, or several, stays as it is. Only entries of the size of a row that
// lost its name are read for their content. An archive that cannot be read
// now is tried again at the next scan. Takes no write lock when every entry
// carries today's rule. Gives the archives (library paths) in which a model
// entry is left without a row: one an earlier rule could not list at all,
// for the caller to list.
QStringList relistArchiveEntries(const QString& root, SqliteDatabase& db);

} // namespace brimwell::helper
