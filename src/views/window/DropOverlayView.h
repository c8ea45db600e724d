#pragma once

#include "views/window/FadingLayer.h"

namespace brimwell {

// What the main window shows while files are dragged over it: an accent-tinted
// rounded area with the card "Drop to Import" in its middle. It takes no
// mouse or drag events itself, and fades in and out.
class DropOverlayView : public FadingLayer {
    Q_OBJECT

public:
    explicit DropOverlayView(QWidget* parent = nullptr);

    static QString title() { return QStringLiteral("Drop to Import"); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace brimwell
