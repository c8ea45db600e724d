#pragma once

#include <QString>

namespace brimwell {

// The user's folders as the desktop defines them (XDG on Linux).
class StandardFolders {
public:
    // The per-user data home (XDG_DATA_HOME, else ~/.local/share); empty when
    // the platform reports none.
    static QString userDataHome();
    // The user's Documents folder; empty when the platform reports none.
    static QString documents();
    static QString home();
    static QString temporary();
};

} // namespace brimwell
