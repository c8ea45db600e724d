/*
 * Starts the Qt application, opens one scene on the shared AppState and runs the event loop until
 * it ends.
 */
#include "app/AppState.h"
#include "views/BrimwellScene.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimwell"));
    QApplication::setApplicationVersion(QStringLiteral(BRIMWELL_VERSION));

    brimwell::BrimwellScene scene(brimwell::AppState::shared());
    scene.openWindow();
    return app.exec();
}
