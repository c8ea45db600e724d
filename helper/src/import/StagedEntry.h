#pragma once

#include <QString>

namespace brimwell::helper {

class ArchiveReader;
class InflatedBudget;

// An archive's entry copied to a scratch file.
struct StagedEntry {
    QString path;
    QString contentHash;
    qint64 size = 0;
    bool written = true;  // false: the scratch file did not take all of it
    QString openFailure;  // set when the scratch file could not be made
};

// The archive's current entry copied to a new scratch file in `folder`,
// hashed and counted on the way, for as long as `budget` lasts. The caller
// removes the scratch file unless it keeps it. A scratch file that is read
// as a model ends in its type's `suffix` (".glb"): some readers tell the
// format by the name alone (a binary glTF is not taken for one without it).
StagedEntry stageEntry(ArchiveReader& reader, InflatedBudget& budget, const QString& folder, const QString& suffix = {});

} // namespace brimwell::helper
