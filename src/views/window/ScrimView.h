#pragma once

#include "views/window/FadingLayer.h"

#include <functional>

namespace brimwell {

// A dimming layer of black at an opacity that fades in when it is shown and
// out before it hides. It takes every click so nothing under it is reached; a
// click runs the tap action, when there is one.
class ScrimView : public FadingLayer {
    Q_OBJECT

public:
    ScrimView(double opacity, std::function<void()> tapAction, QWidget* parent = nullptr);

    double opacity() const { return m_opacity; }

protected:
    void presentChanged(bool present) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double m_opacity;
    std::function<void()> m_tapAction;
    bool m_pressed = false;
};

} // namespace brimwell
