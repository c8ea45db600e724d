/*
 * Gives a window a hidden OpenGL child, which it owns and which lets mouse events through.
 */
#include "views/window/WebViewWindowSurface.h"

#include <QOpenGLWidget>

namespace brimwell {

void prepareWindowForWebViews(QWidget* window)
{
    auto* surface = new QOpenGLWidget(window);
    surface->setObjectName(QStringLiteral("openGLSurface"));
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->hide();
}

} // namespace brimwell
