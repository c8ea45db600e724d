/*
 * Copies one archive entry to a uniquely named scratch file in a single pass, taking hash and size
 * from the same pieces that are written.
 */
#include "import/StagedEntry.h"

#include "import/ArchiveReader.h"
#include "import/InflatedBudget.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

namespace brimwell::helper {

StagedEntry stageEntry(ArchiveReader& reader, InflatedBudget& budget, const QString& folder, const QString& suffix)
{
    StagedEntry entry;
    entry.path = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.path += suffix;
    QFile out(entry.path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        entry.openFailure = out.errorString();
        return entry;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    try {
        reader.readData([&](const char* data, qsizetype length) {
            // A spent budget ends the read with `written` still true: false there means a short
            // write, not a spent budget.
            if (!budget.take(length)) {
                return false;
            }
            hash.addData(QByteArrayView(data, length));
            entry.size += length;
            entry.written = out.write(data, length) == length;
            return entry.written;
        });
    } catch (...) {
        // The caller gets no entry when this throws, so it could not know which path to remove.
        out.remove();
        throw;
    }
    out.close();
    entry.contentHash = QString::fromLatin1(hash.result().toHex());
    return entry;
}

} // namespace brimwell::helper
