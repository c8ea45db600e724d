#pragma once

#include <QComboBox>

namespace brimwell {

// A pop-up menu whose value changes only when the user picks an item. Closed,
// it lets the mouse wheel pass to what lies around it (a scrolling form
// scrolls on), where a plain combo box would step through its items and
// report each as picked. It takes the keyboard focus by click and Tab only: a
// wheel turn passing over it leaves the focus where it was, so the next arrow
// key cannot change a value the user never chose.
class PopUpMenu : public QComboBox {
public:
    explicit PopUpMenu(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace brimwell
