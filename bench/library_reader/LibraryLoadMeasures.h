#pragma once

#include "services/library/LibraryRecords.h"

#include <QString>

namespace brimwell::bench {

// What the library benchmarks measure a snapshot load against.

// A field of /proc/<pid>/status in kilobytes ("VmRSS:", "VmHWM:"), 0 when absent.
quint64 procStatusKilobytes(const char* key, const QString& statusFile = QStringLiteral("/proc/self/status"));

// Lets the peak resident size start again from the current one.
bool resetPeakResidentSize();

// The statements of a snapshot load (the stored thumbnails apart from the
// model rows, as the reader reads them), stepping every row and touching
// every column, and nothing else; the sum it gives lets callers check that two
// reads saw the same rows.
quint64 bareRead(const QString& databasePath);

struct TextSize {
    quint64 utf16Bytes = 0;
    quint64 utf8Bytes = 0;
    void add(const QString& text);
};

// The text the snapshot holds; a thumbnail shared between two fields counts once.
TextSize loadedText(const LibrarySnapshot& snapshot);

} // namespace brimwell::bench
