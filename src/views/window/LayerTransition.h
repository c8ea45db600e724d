#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace brimwell {

// A picture of one of the main window's layers that plays the layer's coming
// or going over the live window: it is drawn moved, scaled about its centre
// and faded from one look to another, then it goes. The layer itself is never
// half there. On its way in it stays hidden until the picture has arrived
// (`arrived` shows it); on its way out it is gone at once and only its
// picture leaves, so opening the layer again meets nothing of the old one.
// A picture of the area as it was, fading out over the live layer, plays a
// plain fade of a layer in or out.
class LayerTransition : public QWidget {
    Q_OBJECT

public:
    // How the picture is drawn: at `opacity`, scaled by `scale` about the
    // centre of its frame and moved sideways by `offsetX`.
    struct Look {
        double opacity = 1;
        double scale = 1;
        double offsetX = 0;
    };

    // Plays `picture`, drawn over `frame` (parent coordinates), from `from`
    // to `to` in `durationMs`. A transition that `blocksClicks` takes the
    // clicks on its area; otherwise they reach what lies under it.
    LayerTransition(QWidget* parent, const QPixmap& picture, const QRect& frame, Look from, Look to, int durationMs,
                    bool blocksClicks, std::function<void()> arrived = {});

    // How the picture is drawn at a point of the transition (0 to 1).
    static Look lookAt(const Look& from, const Look& to, double progress);
    double progress() const { return m_progress; }
    Look look() const { return lookAt(m_from, m_to, m_progress); }
    // Shows the transition at `progress` (the animation's own steps).
    void setProgress(double progress);
    // Ends it now: the layer is told it arrived, and the picture goes.
    void finish();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF pictureRect(const Look& look) const;

    QPixmap m_picture;
    QRect m_frame;
    Look m_from;
    Look m_to;
    double m_progress = 0;
    bool m_finished = false;
    std::function<void()> m_arrived;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace brimwell
