/*
 * Turns a window's move, resize and close events into two callbacks. Moves and resizes restart one
 * timer that saves; a close stops that timer and queues the close callback, with m_isClosing
 * letting this happen once.
 */
#include "preview/PreviewWindowDelegate.h"

#include <QEvent>
#include <QPointer>

namespace brimwell {

PreviewWindowDelegate::PreviewWindowDelegate(std::function<void()> onSave, std::function<void()> onClose,
    QObject* parent)
    : QObject(parent)
    , m_onSave(std::move(onSave))
    , m_onClose(std::move(onClose))
{
    m_pendingSave.setSingleShot(true);
    m_pendingSave.setInterval(200);
    connect(&m_pendingSave, &QTimer::timeout, this, [this] {
        if (m_onSave) {
            m_onSave();
        }
    });
}

void PreviewWindowDelegate::schedulePreviewFrameSave()
{
    m_pendingSave.start(); // restarts a pending save
}

void PreviewWindowDelegate::windowWillClose()
{
    if (m_isClosing) {
        return;
    }
    m_isClosing = true;
    m_pendingSave.stop();
    QPointer<PreviewWindowDelegate> self(this);
    // Queued so that the callback runs only after the close event's handling has returned; self
    // covers the delegate being destroyed before then.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_onClose) {
                self->m_onClose();
            }
        },
        Qt::QueuedConnection);
}

bool PreviewWindowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // Moves or resizes that arrive after the close must not restart the timer windowWillClose
        // stopped.
        if (!m_isClosing) {
            schedulePreviewFrameSave();
        }
        break;
    case QEvent::Close:
        windowWillClose();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brimwell
