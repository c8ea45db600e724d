#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace brimwell {

// Watches one preview window: saves its frame 0.2 seconds after the last move
// or resize, and on the first close drops a pending save and, one turn of the
// event loop later, runs the close callback.
class PreviewWindowDelegate : public QObject {
    Q_OBJECT

public:
    PreviewWindowDelegate(std::function<void()> onSave, std::function<void()> onClose, QObject* parent = nullptr);

    bool isClosing() const { return m_isClosing; }
    bool hasPendingSave() const { return m_pendingSave.isActive(); }
    // Tests lengthen the pause so a slow machine cannot split one burst of moves.
    void setSaveDelay(int milliseconds) { m_pendingSave.setInterval(milliseconds); }

    void schedulePreviewFrameSave();
    void windowWillClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onSave;
    std::function<void()> m_onClose;
    QTimer m_pendingSave;
    bool m_isClosing = false;
};

} // namespace brimwell
