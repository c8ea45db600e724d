#pragma once

#include <QString>

namespace brimwell {

// Takes the lock of a working folder (its ".lock" file, made when `create`)
// without waiting: the descriptor that holds it, or -1 when another process
// holds it or it cannot be had. The lock ends when the descriptor is closed or
// the process ends, however it ends; the descriptor is not passed on to child
// processes. On -1, errno says why: EWOULDBLOCK when another process holds
// the lock, what opening the lock file met otherwise.
int lockFolderWithoutWaiting(const QString& folder, bool create);

} // namespace brimwell
