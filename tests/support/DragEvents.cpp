/*
 * Builds the Qt event for the requested drag step on the stack and delivers it with sendEvent(),
 * which returns after the handlers have run, so the accepted flag can be read straight away.
 */
#include "support/DragEvents.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QWidget>

namespace brimwell::test {

bool sendDragEvent(QWidget* target, QEvent::Type type, const QMimeData* data, QPoint at, Qt::DropAction action)
{
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(at, action, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    if (type == QEvent::DragMove) {
        QDragMoveEvent event(at, action, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    if (type == QEvent::Drop) {
        QDropEvent event(at, action, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    // Types other than the three above end here as a leave event, which has no data, position or
    // action, so those arguments go unused.
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace brimwell::test
