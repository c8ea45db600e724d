#pragma once

#include <QComboBox>

namespace brimwell {

// A pop-up menu whose value changes only when the user picks an item. Closed,
// it lets the mouse wheel pass to what lies around it (a scrolling form
// scrolls on), where a plain combo box would step through its items and
// report each as picked.
class PopUpMenu : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace brimwell
