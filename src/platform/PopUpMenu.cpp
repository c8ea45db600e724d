#include "platform/PopUpMenu.h"

#include <QWheelEvent>

namespace brimwell {

PopUpMenu::PopUpMenu(QWidget* parent)
    : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void PopUpMenu::wheelEvent(QWheelEvent* event)
{
    // An open menu takes the wheel in its own list, never here.
    event->ignore();
}

} // namespace brimwell
