#include "BuildInfo.h"
#include "app/state/AppState.h"
#include "app/state/ProgramWorkEnd.h"
#include "platform/ApplicationBundle.h"
#include "platform/DetachedTask.h"
#include "platform/QuitSignals.h"
#include "platform/WebEngineSandbox.h"
#include "views/browser/FirstGridProbe.h"
#include "views/browser/ModelBrowserView.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/MainWindowOpener.h"
#include "views/window/MainWindowView.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (brimwell::answerVersionOption(argc, argv, "brimwell")) {
        return 0;
    }
    // Before any web page: as root, the web engine would end the program.
    const bool webPagesUnsandboxed = brimwell::letWebPagesRunAsRoot();
    // Web views and OpenGL widgets share one set of GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimwell"));
    QApplication::setApplicationVersion(brimwell::ApplicationBundle::version());
    // Desktops match the windows to the installed desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("brimwell"));
    // A request to end from outside (the session, a terminal, kill) ends the
    // program as its Quit command does.
    const brimwell::QuitSignals quitSignals([] { QCoreApplication::quit(); });

    if (webPagesUnsandboxed) {
        brimwell::AppState::shared().log(QStringLiteral("app"),
                                         QStringLiteral("web pages run without the sandbox because the program runs as root"));
    }
    brimwell::MainWindowOpener scene(brimwell::AppState::shared());
    brimwell::BrimwellMainWindow* window = scene.openWindow();
    // The start-up benchmark's measuring point; nothing else sets it.
    if (qEnvironmentVariableIsSet("BRIMWELL_REPORT_FIRST_GRID")) {
        brimwell::reportFirstGridWhenDrawn(window->mainView()->modelBrowser()->grid());
    }
    const int status = app.exec();
    // Every way the program quits comes here. What the user had the program
    // do (a save and the runs queued behind it) finishes first; background
    // work reads what the return from main destroys (the application,
    // statics), so it ends too. What does not end in time (a helper command
    // held up, a picture's decode) is let go, and the log says what it was;
    // the process then ends without destroying what that work still uses.
    brimwell::endProgramWork(brimwell::AppState::shared());
    brimwell::endProcessIfDetachedWorkRuns(status);
    return status;
}
