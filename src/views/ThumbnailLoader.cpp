/*
 * Decodes thumbnails in the background and hands them out through the thumbnail cache. image()
 * answers from the cache, or queues the key and returns nothing; when a decode ends, imageReady()
 * tells the caller to ask again. Requests made between beginFrame() and endFrame() mark what is in
 * view, and those still queued but unmarked are dropped at the end of the frame.
 */
#include "views/ThumbnailLoader.h"

#include "platform/DetachedTask.h"
#include "services/library/ThumbnailImageCache.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace brimwell {

ThumbnailLoader::ThumbnailLoader(QObject* parent)
    : QObject(parent)
    , m_maximumRunning(qMax(2, QThread::idealThreadCount() / 2))
    , m_alive(std::make_shared<bool>(true))
{
}

ThumbnailLoader::~ThumbnailLoader()
{
    *m_alive = false;
}

std::optional<QImage> ThumbnailLoader::image(const QString& key, const QString& base64, int pixelSize)
{
    if (std::optional<QImage> cached = findCachedThumbnailImage(key)) {
        return cached;
    }
    if (m_failedKeys.contains(key)) {
        return std::nullopt;
    }
    // Noted before the check for pending keys, so a request queued in an earlier frame survives
    // endFrame() while it is still in view.
    if (m_inFrame) {
        m_frameKeys.insert(key);
    }
    if (m_runningKeys.contains(key) || m_queuedKeys.contains(key)) {
        return std::nullopt;
    }
    // Goes to the front, so the latest request is decoded first.
    m_waiting.prepend(Request{key, base64, pixelSize});
    m_queuedKeys.insert(key);
    startWaiting();
    return std::nullopt;
}

void ThumbnailLoader::beginFrame()
{
    m_inFrame = true;
    m_frameKeys.clear();
}

void ThumbnailLoader::endFrame()
{
    m_inFrame = false;
    // What scrolled out of view before its turn came is not decoded.
    for (qsizetype i = m_waiting.size() - 1; i >= 0; --i) {
        if (!m_frameKeys.contains(m_waiting.at(i).key)) {
            m_queuedKeys.remove(m_waiting.at(i).key);
            m_waiting.removeAt(i);
        }
    }
    m_frameKeys.clear();
}

// Moves a key from queued to running in one go, so image() sees it as pending throughout.
void ThumbnailLoader::startWaiting()
{
    while (m_running < m_maximumRunning && !m_waiting.isEmpty()) {
        Request request = m_waiting.takeFirst();
        m_queuedKeys.remove(request.key);
        m_runningKeys.insert(request.key);
        ++m_running;
        std::shared_ptr<bool> alive = m_alive;
        runDetached(TaskPriority::userInitiated,
                    [request] { return cachedThumbnailImage(request.base64, request.key, request.pixelSize).has_value(); })
            .then(this, [this, alive, key = request.key](bool decoded) {
                if (!*alive) {
                    return;
                }
                --m_running;
                m_runningKeys.remove(key);
                if (!decoded) {
                    // Remembered so that image() does not queue a failed key again.
                    m_failedKeys.insert(key);
                }
                startWaiting();
                Q_EMIT imageReady(key);
            });
    }
}

bool ThumbnailLoader::waitUntilIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while ((m_running > 0 || !m_waiting.isEmpty()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return m_running == 0 && m_waiting.isEmpty();
}

} // namespace brimwell
