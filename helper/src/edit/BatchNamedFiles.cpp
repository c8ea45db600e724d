/*
 * Completes the named-files record behind a per-batch flag, so later calls return at once.
 */
#include "edit/BatchNamedFiles.h"

#include "import/NamedFilesRecord.h"
#include "safety/LibraryPaths.h"

namespace brimwell::helper {

void BatchNamedFiles::completeRecord(const LibraryRoot& root, SqliteDatabase& db)
{
    if (!m_recordComplete) {
        completeNamedFilesRecord(root.listedPath(), db, &m_reads);
        // Set last: if completing throws, the next call tries again.
        m_recordComplete = true;
    }
}

} // namespace brimwell::helper
