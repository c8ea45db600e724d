#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace brimwell {

// The desktop's workspace: opening files with their default application and
// showing them in the file manager. Tests replace the handler to record what
// would have been opened.
class Workspace {
public:
    enum class Action { open, reveal, openWebAddress };
    using Handler = std::function<bool(Action action, const QString& path)>;

    // Opens a file with the desktop's default application through the
    // desktop's opener (xdg-open). True once the opener has said it succeeded,
    // or is still running after `settleTime` (a desktop without a session
    // service runs the application in the opener's place, so a running opener
    // means a running application); false when it ended with a failure (no
    // application for the type, the file is missing) or could not start.
    // The main thread never waits: the answer arrives through the task.
    static QCoro::Task<bool> openFile(const QString& path);
    // Shows a file selected in the file manager (its D-Bus ShowItems), else
    // opens the folder that holds it as openFile does. True when a file
    // manager took the request; false when none did.
    static QCoro::Task<bool> revealFile(const QString& path);
    // What the user is told when no file manager took a reveal of the file `name`.
    static QString revealRefusedText(const QString& name);
    // What the user is told when no application took an open of the file `name`.
    static QString openRefusedText(const QString& name);

    // Opens an http or https address in the browser, a mailto address in the
    // mail program (the handler gets it as text); anything else is refused
    // with false.
    static bool openWebAddress(const QUrl& url);

    // nullptr restores the desktop.
    static void setHandler(Handler handler);

    // How long a still-running opener is waited for before it counts as a
    // started application. An opener that finds nothing for the file ends
    // well within it even on a busy machine (tests change it).
    static std::chrono::milliseconds settleTime;
};

} // namespace brimwell
