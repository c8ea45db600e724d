#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "services/library/LibraryRecords.h"

#include <functional>
#include <optional>
#include <variant>

namespace brimwell {

// Gives the browser its decoded thumbnails without decoding on the main
// thread: a picture already in the shared thumbnail cache is returned at once;
// any other is decoded in the background and announced by imageReady.
// A view drops the requests still waiting for rows that left its viewport, so
// only pictures of visible rows are decoded; a request is never dropped for
// merely not being asked again, since one tile's repaint asks for one picture.
// A thumbnail's text, or the stored thumbnail to read it from (read where it
// is decoded, off the main thread).
using ThumbnailText = std::variant<QString, UnreadThumbnail>;

class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    explicit ThumbnailLoader(QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // The cached picture under `key`; otherwise starts (or keeps) its decode
    // and gives nothing. A text that failed to decode is not tried again.
    std::optional<QImage> image(const QString& key, const ThumbnailText& base64, int pixelSize);

    // Turns a decoded picture into what a view draws (scaled, framed...); runs
    // off the main thread.
    using Finish = std::function<QImage(const QImage& decoded)>;

    // The picture of `key` as `finish` makes it, remembered under
    // `finishedKey` (which must change whenever the result would); otherwise
    // starts (or keeps) decoding and finishing it off the main thread and
    // gives nothing. Only the most recently finished pictures are kept.
    std::optional<QImage> finishedImage(const QString& finishedKey, const QString& key, const ThumbnailText& base64,
                                        int pixelSize, const Finish& finish);

    // Whether the text under `key` was tried and is no picture (or, for now,
    // its file is gone).
    bool hasFailed(const QString& key) const { return m_failedKeys.contains(key) || m_missingKeys.contains(key); }

    // Tries again the pictures whose files were gone (pictureFileMissing),
    // when they are next asked for: their owner may have fetched them again.
    void retryMissing() { m_missingKeys.clear(); }

    // Drops the requests still waiting whose picture `isWanted` no longer
    // wants (given the request's key); those already running finish.
    void dropWaiting(const std::function<bool(const QString& key)>& isWanted);

    // Requests started and not finished, and requests waiting for a slot.
    int runningCount() const { return m_running; }
    int waitingCount() const { return int(m_waiting.size()); }
    // Waits (running the event loop) until nothing runs or waits; for tests
    // and benchmarks.
    bool waitUntilIdle(int timeoutMs = 5000);

Q_SIGNALS:
    void imageReady(const QString& key);
    // The picture of `key` is a file of the thumbnail cache on disk that is
    // gone (the cache cleared, or the file evicted). It is not asked for
    // again until retryMissing.
    void pictureFileMissing(const QString& key);

private:
    struct Request {
        QString id; // what the request is known by: the finished key, or the key
        QString key;
        ThumbnailText base64;
        int pixelSize = 0;
        Finish finish;
    };

    void request(Request request);
    void startWaiting();

    QList<Request> m_waiting; // newest first
    QSet<QString> m_queuedKeys;
    QSet<QString> m_runningKeys;
    QSet<QString> m_failedKeys;
    QSet<QString> m_missingKeys;
    QCache<QString, QImage> m_finished; // cost in bytes
    int m_running = 0;
    int m_maximumRunning = 2;
    std::shared_ptr<bool> m_alive;
};

} // namespace brimwell
