#pragma once

#include <QString>
#include <QStringList>

namespace brimwell {

// What the controller tells the local connector about the open library. The
// connector asks for it (through its state provider) at the moment a route
// needs it; no state means that no local library can take uploads.
struct LocalConnectorState {
    QString libraryRoot;  // the library folder's path
    QString databasePath; // the library database's path
    QStringList folders;  // sub-folders offered to the browser as upload targets

    bool operator==(const LocalConnectorState&) const = default;
};

} // namespace brimwell
