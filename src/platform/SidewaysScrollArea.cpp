/*
 * Turns purely vertical wheel movement into sideways scrolling.
 */
#include "platform/SidewaysScrollArea.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

namespace brimwell {

void SidewaysScrollArea::wheelEvent(QWheelEvent* event)
{
    QScrollBar* bar = horizontalScrollBar();
    const QPoint angle = event->angleDelta();
    if (bar->maximum() > 0 && angle.x() == 0 && angle.y() != 0) {
        const int pixels = event->pixelDelta().y();
        // With a single step of 20 and 3 scroll lines, an angle of -120 adds 60 to the value.
        bar->setValue(bar->value()
            - (pixels != 0 ? pixels : angle.y() * bar->singleStep() * QApplication::wheelScrollLines() / 120));
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

} // namespace brimwell
