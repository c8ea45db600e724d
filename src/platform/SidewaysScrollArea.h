#pragma once

#include <QScrollArea>

namespace brimwell {

// A strip that scrolls only sideways: an up-and-down wheel (or touchpad
// swipe) scrolls it sideways too, since a plain mouse has no other way to
// reach what lies past its edge. With nothing to scroll, the wheel goes on to
// the widgets around it.
class SidewaysScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace brimwell
