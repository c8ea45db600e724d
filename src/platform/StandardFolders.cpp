/*
 * Looks the folders up through Qt on each call and keeps no copy. Where Qt can list several
 * locations, the first is taken, the user's own ahead of the system-wide ones.
 */
#include "StandardFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace brimwell {

QString StandardFolders::userDataHome()
{
    // GenericDataLocation lists XDG_DATA_HOME first, then the system folders.
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    return locations.isEmpty() ? QString() : locations.first();
}

QString StandardFolders::documents()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    return locations.isEmpty() ? QString() : locations.first();
}

QString StandardFolders::home()
{
    return QDir::homePath();
}

QString StandardFolders::temporary()
{
    return QDir::tempPath();
}

} // namespace brimwell
