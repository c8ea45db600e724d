#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <optional>

class QWidget;

namespace brimwell {

class AppSettings;

// Whether a window frame overlaps some screen's usable area by at least
// min(width / 3, 240) by min(height / 3, 180); true when there is no screen.
bool windowFrameIsOnScreen(const QRectF& frame, const QList<QRectF>& screenAreas);

// The least size of a window on a screen whose usable area (without its
// panels and docks) is `available` and whose frame around the window is
// `frame`: the `wanted` least size where it fits, else what fits, so that a
// window at its least size (or maximised) always shows all of itself.
QSize windowMinimumOnScreen(const QSize& wanted, const QRect& available, const QMargins& frame = {});

// The saved frame of the main window.
struct SavedWindowFrame {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
};

// The frame to restore from the saved values, on the main screen's usable
// area: sizes clamped to the screen and the window's minimum, the saved
// origin kept only while the window stays on some screen, centred otherwise.
// None when nothing usable is saved (the window keeps its frame).
// `minimumSize` is the whole window's (its content's and its menu bar's).
std::optional<QRectF> restoredWindowFrame(const SavedWindowFrame& saved, const QRectF& mainScreenArea,
                                          const QList<QRectF>& screenAreas,
                                          const QSizeF& minimumSize = QSizeF(1240, 720));

// Keeps the main window's frame in the settings: restores it once when it
// attaches to a window, saves it 0.2 seconds after the last move or resize
// and at once when the window closes.
class MainWindowFrameCoordinator : public QObject {
    Q_OBJECT

public:
    static constexpr int saveDelayMs = 200;

    MainWindowFrameCoordinator(AppSettings& settings, QObject* parent = nullptr);
    ~MainWindowFrameCoordinator() override;

    void attach(QWidget* window);
    void saveFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreFrame();
    void scheduleSave();

    QPointer<QWidget> m_window;
    QPointer<AppSettings> m_settings;
    QTimer m_pendingSave;
    bool m_didRestore = false;
    bool m_isRestoring = false;
};

} // namespace brimwell
