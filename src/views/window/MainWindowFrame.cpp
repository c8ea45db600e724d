/*
 * Turns four optional saved numbers into a window frame that fits the present screens, and writes
 * the window's frame back as it changes. Free functions do the geometry without touching a window;
 * the coordinator feeds them from the settings and the screens. Attaching sets the least size,
 * restores the frame and then starts listening, in that order. From then on moves and resizes
 * restart a timer whose end saves, and closing saves without waiting.
 */
#include "views/window/MainWindowFrame.h"

#include "services/library/AppSettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace brimwell {

namespace {

constexpr double defaultWidth = 1280;
constexpr double defaultHeight = 820;
// These two cap a restored size on very large screens: on one 5120 wide the saved width is limited
// to 3200.
constexpr double maximumUsableWidth = 3200;
constexpr double maximumUsableHeight = 2160;
constexpr double minimumWidth = 1240;
constexpr double minimumHeight = 720;

// False for a missing value as well as for NaN and infinity.
bool isFinite(const std::optional<double>& value)
{
    return value && std::isfinite(*value);
}

QList<QRectF> screenAreas()
{
    QList<QRectF> areas;
    for (QScreen* screen : QGuiApplication::screens()) {
        areas.append(QRectF(screen->availableGeometry()));
    }
    return areas;
}

QRectF mainScreenArea()
{
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        return QRectF(primary->availableGeometry());
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        return QRectF(screens.first()->availableGeometry());
    }
    // With no screen at all a fixed area stands in, so the clamping and centring still have real
    // numbers to work with.
    return QRectF(0, 0, 1440, 900);
}

} // namespace

bool windowFrameIsOnScreen(const QRectF& frame, const QList<QRectF>& areas)
{
    if (areas.isEmpty()) {
        return true;
    }
    // A 1280 by 820 frame must show 240 by 180, a 600 by 300 one 200 by 100. Both must be met on
    // the same screen; parts on different screens are not added up.
    const double needWidth = std::min(frame.width() / 3.0, 240.0);
    const double needHeight = std::min(frame.height() / 3.0, 180.0);
    for (const QRectF& area : areas) {
        const QRectF overlap = area.intersected(frame);
        if (overlap.width() >= needWidth && overlap.height() >= needHeight) {
            return true;
        }
    }
    return false;
}

QSize windowMinimumOnScreen(const QSize& wanted, const QRect& available, const QMargins& frame)
{
    if (available.isEmpty()) {
        return wanted;
    }
    // The room is kept at 1 or more, so wide margins cannot make the least size zero or negative.
    // Wanting 1240 by 720 on a usable area of 1366 by 700 without margins gives 1240 by 700.
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    return wanted.boundedTo(room);
}

std::optional<QRectF> restoredWindowFrame(const SavedWindowFrame& saved, const QRectF& area, const QList<QRectF>& areas,
                                          const QSizeF& minimumSize)
{
    // Never more than the screen holds: a small screen's window has a
    // smaller least size (windowMinimumOnScreen).
    double leastWidth = std::max(minimumWidth, minimumSize.width());
    double leastHeight = std::max(minimumHeight, minimumSize.height());
    if (!area.isEmpty()) {
        leastWidth = std::min(leastWidth, area.width());
        leastHeight = std::min(leastHeight, area.height());
    }
    // One finite value is enough to go on; the missing ones then take their defaults, so a saved x
    // alone still gives a 1280 by 820 window where that fits.
    if (!isFinite(saved.x) && !isFinite(saved.y) && !isFinite(saved.width) && !isFinite(saved.height)) {
        return std::nullopt;
    }
    // The upper bound is raised to the least size where needed, because std::clamp requires its
    // low bound not to exceed its high one.
    const double usableWidth = std::clamp(area.width(), leastWidth, std::max(leastWidth, maximumUsableWidth));
    const double usableHeight = std::clamp(area.height(), leastHeight, std::max(leastHeight, maximumUsableHeight));
    const double wantedWidth = saved.width.value_or(defaultWidth);
    const double wantedHeight = saved.height.value_or(defaultHeight);
    // NaN would pass through the clamp unchanged, so a saved value that is not finite falls back
    // to the least size first.
    const double width = std::isfinite(wantedWidth) ? std::clamp(wantedWidth, leastWidth, usableWidth) : leastWidth;
    const double height
        = std::isfinite(wantedHeight) ? std::clamp(wantedHeight, leastHeight, usableHeight) : leastHeight;
    // A saved 5000 by 900 on a 1920 by 1040 area becomes 1920 by 900 and is centred 70 below the
    // area's top.
    const QPointF centred(area.left() + std::max((area.width() - width) / 2.0, 0.0),
                          area.top() + std::max((area.height() - height) / 2.0, 0.0));
    QPointF origin = centred;
    if (isFinite(saved.x) && isFinite(saved.y)) {
        const QPointF candidate(*saved.x, *saved.y);
        // The clamped size is tested, and against every screen, so an origin on a second screen is
        // kept.
        if (windowFrameIsOnScreen(QRectF(candidate, QSizeF(width, height)), areas)) {
            origin = candidate;
        }
    }
    return QRectF(origin, QSizeF(width, height));
}

MainWindowFrameCoordinator::MainWindowFrameCoordinator(AppSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(&settings)
{
    m_pendingSave.setSingleShot(true);
    m_pendingSave.setInterval(saveDelayMs);
    connect(&m_pendingSave, &QTimer::timeout, this, &MainWindowFrameCoordinator::saveFrame);
}

MainWindowFrameCoordinator::~MainWindowFrameCoordinator()
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

void MainWindowFrameCoordinator::attach(QWidget* window)
{
    if (!window || window == m_window) {
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    // A save still pending from the former window would otherwise write the new window's frame.
    m_pendingSave.stop();
    m_window = window;
    m_didRestore = false;
    // The window may need more than the content's least size (its menu bar),
    // but never more than its screen holds.
    const QSize least = window->minimumSize().expandedTo(QSize(int(minimumWidth), int(minimumHeight)));
    window->setMinimumSize(window->screen() ? windowMinimumOnScreen(least, window->screen()->availableGeometry()) : least);
    // The restore reads the minimum size set just above, and the event filter follows it so that
    // the restored geometry does not count as a move to be saved.
    restoreFrame();
    window->installEventFilter(this);
}

void MainWindowFrameCoordinator::restoreFrame()
{
    if (m_didRestore || !m_window || !m_settings) {
        return;
    }
    // Set before the settings are read, so finding nothing usable also counts as the one attempt
    // for this window.
    m_didRestore = true;
    const SavedWindowFrame saved{m_settings->mainWindowX(), m_settings->mainWindowY(), m_settings->mainWindowWidth(),
                                 m_settings->mainWindowHeight()};
    const std::optional<QRectF> frame
        = restoredWindowFrame(saved, mainScreenArea(), screenAreas(), QSizeF(m_window->minimumSize()));
    if (!frame) {
        return;
    }
    m_isRestoring = true;
    m_window->setGeometry(frame->toRect());
    m_isRestoring = false;
}

bool MainWindowFrameCoordinator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            scheduleSave();
            break;
        case QEvent::Close:
            m_pendingSave.stop();
            saveFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowFrameCoordinator::scheduleSave()
{
    if (m_isRestoring) {
        return;
    }
    // Starting a running timer begins its wait again, so a drag with many moves ends in one save.
    m_pendingSave.start();
}

void MainWindowFrameCoordinator::saveFrame()
{
    if (m_isRestoring || !m_window || !m_settings) {
        return;
    }
    // Geometry leaves out the window's own frame, as does setGeometry in the restore; the two must
    // stay a pair or the window would shift from launch to launch.
    const QRect frame = m_window->geometry();
    if (frame.width() <= 0 || frame.height() <= 0) {
        return;
    }
    m_settings->setBatchingSettingsUpdate(true);
    m_settings->setMainWindowX(double(frame.x()));
    m_settings->setMainWindowY(double(frame.y()));
    m_settings->setMainWindowWidth(double(frame.width()));
    m_settings->setMainWindowHeight(double(frame.height()));
    m_settings->setBatchingSettingsUpdate(false);
    m_settings->saveSettings();
}

} // namespace brimwell
