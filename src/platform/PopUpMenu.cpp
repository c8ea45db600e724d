#include "platform/PopUpMenu.h"

#include <QWheelEvent>

namespace brimwell {

void PopUpMenu::wheelEvent(QWheelEvent* event)
{
    // An open menu takes the wheel in its own list, never here.
    event->ignore();
}

} // namespace brimwell
