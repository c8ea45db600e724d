#pragma once

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace brimwell {

// A dimming layer of black at an opacity that fades in when it is shown and
// out before it hides. It takes every click so nothing under it is reached; a
// click runs the tap action, when there is one.
class ScrimView : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMs = 180;

    ScrimView(double opacity, std::function<void()> tapAction, QWidget* parent = nullptr);

    // Fades in (and shows) or fades out (and then hides).
    void setPresent(bool present);
    bool isPresent() const { return m_present; }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double m_opacity;
    std::function<void()> m_tapAction;
    bool m_present = false;
    bool m_pressed = false;
    double m_fade = 0;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace brimwell
