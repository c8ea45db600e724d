#pragma once

#include <QWidget>

class QVariantAnimation;

namespace brimwell {

// A layer of the main window that draws itself and fades: in when it is
// shown, out before it hides. Subclasses paint at `fade()` (0 to 1).
class FadingLayer : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMs = 180;

    explicit FadingLayer(QWidget* parent = nullptr);

    // Fades in (and shows) or fades out (and then hides).
    void setPresent(bool present);
    bool isPresent() const { return m_present; }
    double fade() const { return m_fade; }
    // Ends a running fade at its end.
    void finishFade();

protected:
    virtual void presentChanged(bool) {}

private:
    bool m_present = false;
    double m_fade = 0;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace brimwell
