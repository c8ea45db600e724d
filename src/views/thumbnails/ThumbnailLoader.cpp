/*
 * Answers picture requests from memory where it can and queues the rest for a limited number of
 * background decodes. Both entry points end in request, which files the work under an id;
 * startWaiting moves queued requests into free slots, and the handler of a finished task updates
 * the bookkeeping, fills the next slot and announces the result. The background task works on its
 * own copy of the request and touches no member, so the queue, key sets and counter have no lock
 * and belong to the loader's thread.
 */
#include "views/thumbnails/ThumbnailLoader.h"

#include "platform/DetachedTask.h"
#include "services/library/LocalLibraryReader.h"
#include "services/library/ThumbnailImageCache.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace brimwell {

namespace {

// Finished pictures are tile-sized: this keeps several screens of them.
constexpr qsizetype finishedCostLimit = 24 * 1024 * 1024;

// The text itself, or the stored one read now; a thumbnail that cannot be
// read gives the empty text, which is no picture.
QString thumbnailText(const ThumbnailText& text)
{
    if (const QString* base64 = std::get_if<QString>(&text)) {
        return *base64;
    }
    try {
        return readUnreadThumbnail(std::get<UnreadThumbnail>(text)).value_or(QString());
    } catch (const std::exception&) {
        return {};
    }
}

// A file of the thumbnail cache on disk, and it is gone.
bool isMissingCacheFile(const ThumbnailText& text)
{
    // A stored thumbnail without a cache file path does not count as missing, so a failed read of
    // it becomes a lasting failure that retryMissing does not clear.
    const UnreadThumbnail* stored = std::get_if<UnreadThumbnail>(&text);
    return stored && !stored->cacheFilePath.isEmpty() && !QFileInfo::exists(stored->cacheFilePath);
}

enum class ThumbnailOutcome { decoded, failed, fileMissing };

} // namespace

// Half the machine's threads may decode at once, with two as the floor: 8 threads give 4, while 1
// or 2 threads still give 2.
ThumbnailLoader::ThumbnailLoader(QObject* parent)
    : QObject(parent)
    , m_finished(finishedCostLimit)
    , m_maximumRunning(qMax(2, QThread::idealThreadCount() / 2))
    , m_alive(std::make_shared<bool>(true))
{
}

// Running tasks are not waited for; the flag shared with their handlers tells them that the
// members are gone.
ThumbnailLoader::~ThumbnailLoader()
{
    *m_alive = false;
}

std::optional<QImage> ThumbnailLoader::image(const QString& key, const ThumbnailText& base64, int pixelSize)
{
    if (std::optional<QImage> cached = findCachedThumbnailImage(key)) {
        return cached;
    }
    if (hasFailed(key)) {
        return std::nullopt;
    }
    request(Request{key, key, base64, pixelSize, {}});
    return std::nullopt;
}

std::optional<QImage> ThumbnailLoader::finishedImage(const QString& finishedKey, const QString& key,
                                                     const ThumbnailText& base64, int pixelSize, const Finish& finish)
{
    if (const QImage* finished = m_finished.object(finishedKey)) {
        return *finished;
    }
    // Failure is looked up by the source key, not the finished one, so one unreadable text blocks
    // every finished form of it.
    if (hasFailed(key)) {
        return std::nullopt;
    }
    request(Request{finishedKey, key, base64, pixelSize, finish});
    return std::nullopt;
}

void ThumbnailLoader::request(Request request)
{
    if (m_runningKeys.contains(request.id) || m_queuedKeys.contains(request.id)) {
        return;
    }
    // Must come before the move below, which may leave the request's id empty.
    m_queuedKeys.insert(request.id);
    m_waiting.prepend(std::move(request));
    startWaiting();
}

void ThumbnailLoader::dropWaiting(const std::function<bool(const QString& key)>& isWanted)
{
    // Walks from the back so that a removal does not shift the entries still to be checked.
    for (qsizetype i = m_waiting.size() - 1; i >= 0; --i) {
        if (!isWanted(m_waiting.at(i).key)) {
            m_queuedKeys.remove(m_waiting.at(i).id);
            m_waiting.removeAt(i);
        }
    }
}

void ThumbnailLoader::startWaiting()
{
    while (m_running < m_maximumRunning && !m_waiting.isEmpty()) {
        Request request = m_waiting.takeFirst();
        m_queuedKeys.remove(request.id);
        m_runningKeys.insert(request.id);
        ++m_running;
        // The handler needs its own share of the flag, since it may outlive the loader.
        std::shared_ptr<bool> alive = m_alive;
        runDetached(TaskPriority::userInitiated,
                    [request]() -> std::pair<ThumbnailOutcome, QImage> {
                        // A stored thumbnail is read only when its picture is not decoded yet.
                        std::optional<QImage> decoded = findCachedThumbnailImage(request.key);
                        if (!decoded) {
                            const QString text = thumbnailText(request.base64);
                            if (text.isEmpty() && isMissingCacheFile(request.base64)) {
                                return {ThumbnailOutcome::fileMissing, {}};
                            }
                            decoded = cachedThumbnailImage(text, request.key, request.pixelSize);
                        }
                        if (!decoded) {
                            return {ThumbnailOutcome::failed, {}};
                        }
                        return {ThumbnailOutcome::decoded, request.finish ? request.finish(*decoded) : QImage()};
                    })
            .then(this, [this, alive, id = request.id, key = request.key,
                         finishing = bool(request.finish)](const std::pair<ThumbnailOutcome, QImage>& result) {
                if (!*alive) {
                    return;
                }
                --m_running;
                m_runningKeys.remove(id);
                if (result.first == ThumbnailOutcome::fileMissing) {
                    m_missingKeys.insert(key);
                } else if (result.first == ThumbnailOutcome::failed) {
                    m_failedKeys.insert(key);
                } else if (finishing && !result.second.isNull()) {
                    // The cache owns the copy and evicts by bytes: a 256 by 256 picture at 4 bytes
                    // a pixel costs 262,144, so 96 of them fill the limit.
                    const qsizetype cost = qMax<qsizetype>(1, result.second.sizeInBytes());
                    m_finished.insert(id, new QImage(result.second), cost);
                }
                startWaiting();
                // The key is already marked missing here, so a directly connected listener may
                // call retryMissing and have the mark cleared before imageReady goes out.
                if (result.first == ThumbnailOutcome::fileMissing) {
                    Q_EMIT pictureFileMissing(key);
                }
                Q_EMIT imageReady(key);
            });
    }
}

bool ThumbnailLoader::waitUntilIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while ((m_running > 0 || !m_waiting.isEmpty()) && !deadline.hasExpired()) {
        // The count of running tasks falls only in their handlers, which need the event loop;
        // sleeping alone would never reach idle.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return m_running == 0 && m_waiting.isEmpty();
}

} // namespace brimwell
