#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace brimwell {

// The desktop's workspace: opening files with their default application and
// showing them in the file manager. Tests replace the handler to record what
// would have been opened.
class Workspace {
public:
    enum class Action { open, reveal, openWebAddress };
    using Handler = std::function<bool(Action action, const QString& path)>;

    // Opens a file with the desktop's default application; true when the
    // desktop accepted the request.
    static bool openFile(const QString& path);
    // Shows a file selected in the file manager (its D-Bus ShowItems), else
    // opens the folder that holds it.
    static bool revealFile(const QString& path);

    // Opens an http or https address in the browser (the handler gets it as
    // text); anything else is refused with false.
    static bool openWebAddress(const QUrl& url);

    // nullptr restores the desktop.
    static void setHandler(Handler handler);
};

} // namespace brimwell
