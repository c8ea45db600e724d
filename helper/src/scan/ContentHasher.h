#pragma once

#include <QString>

namespace brimwell::helper {

struct FileHash {
    bool ok = false;
    QString sha256;        // lower-case hex
    qint64 sizeBytes = 0;  // as seen on the open file
    qint64 modifiedNs = 0;
    bool missing = false;  // the file was gone (not an error of its own)
    QString error;
};

// SHA-256 of a file's contents. Reads through the open descriptor and takes
// size and modification time from it, so the three describe the same version
// of the file. Symbolic links are not followed.
FileHash hashFile(const QString& absolutePath);

} // namespace brimwell::helper
