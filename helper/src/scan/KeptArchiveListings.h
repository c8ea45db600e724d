#pragma once

#include "platform/Sqlite.h"
#include "thumbnail/ThumbnailOptions.h"

#include <QString>
#include <QStringList>

namespace brimwell::helper {

class ReadingJournal;

struct RelistedArchives {
    qint64 listedCount = 0; // entries listed that had no row
    QStringList failures;   // entries not listed, archives not read, each with why
};

// Lists again by today's rule the entries of kept archives that an earlier
// rule listed (an earlier program's, which kept no rule), one archive at a
// time. Each entry whose stored name is not a name the archive now gives
// takes the name of the entry of the same content that no other row lists;
// where several entries hold that content, of the one an earlier program
// read under the stored name. Its model keeps its id, and with it its
// metadata, pictures and everything else kept by id, and a title made from
// the old name follows the new one. An entry that matches no entry, or
// several, stays as it is. Then the model entries no row lists (those an
// earlier rule could not list at all) are listed, as their import would
// list them (KeptArchiveLister). The archive's rows take today's rule only
// once all of that is done: a run cut anywhere on the way leaves the
// archive to the next scan, which takes it up where it was left. An archive
// that cannot be read now is tried again at the next scan. Only entries of
// the size of a row that lost its name are read for their content. Takes no
// write lock when every entry carries today's rule.
RelistedArchives relistArchiveEntries(const QString& root, SqliteDatabase& db, ReadingJournal& journal,
                                      const ThumbnailOptions& thumbnails);

} // namespace brimwell::helper
