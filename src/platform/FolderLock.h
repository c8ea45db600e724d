#pragma once

#include <QString>

namespace brimwell {

// Takes the lock of a working folder (its ".lock" file, made when `create`)
// without waiting: the descriptor that holds it, or -1 when another process
// holds it or it cannot be had. The lock ends when the descriptor is closed or
// the process ends, however it ends; the descriptor is not passed on to child
// processes.
int lockFolderWithoutWaiting(const QString& folder, bool create);

} // namespace brimwell
