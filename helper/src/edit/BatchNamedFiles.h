#pragma once

#include "modelpreview/NamedFileReads.h"
#include "platform/Sqlite.h"

namespace brimwell::helper {

class LibraryRoot;

// What one batch of moves shares of the files that the library's models
// name: the record of them (ModelNamedFiles) made whole once, before the
// first move asks it, and the bytes read of the moving models and the files
// they name, so that no file is read again for each model that moves.
class BatchNamedFiles {
public:
    // Reads and records, once a batch, the models the record has not read yet.
    void completeRecord(const LibraryRoot& root, SqliteDatabase& db);

    // The bytes read of models and the files they name, kept by file identity.
    NamedFileReads& reads() { return m_reads; }

private:
    NamedFileReads m_reads;
    bool m_recordComplete = false;
};

} // namespace brimwell::helper
