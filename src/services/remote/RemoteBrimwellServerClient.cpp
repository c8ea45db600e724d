/*
 * Talks to a library server over HTTP: loads the model list, thumbnails, details and images,
 * downloads model files, posts the printed status and finds servers on the local network. Requests
 * go out through one shared transport, and their answers are checked before use. Heavy work such
 * as decoding, sorting and picture conversion runs as detached tasks that the coroutines await, so
 * the waiting thread stays free. Lists, details and status changes report failure by exception,
 * while pictures are optional and simply stay absent. Thumbnails are loaded apart from the
 * library: loadLibrary returns the ids still pending, and loadThumbnails takes such ids.
 */
#include "services/remote/RemoteBrimwellServerClient.h"

#include "platform/Collation.h"
#include "platform/Console.h"
#include "platform/DetachedTask.h"
#include "services/library/SettingsFile.h"
#include "services/library/ThumbnailDiskCache.h"
#include "services/remote/RemoteDownloadSink.h"
#include "services/remote/RemoteFileNames.h"
#include "services/remote/RemoteHttp.h"
#include "services/remote/RemoteModelMapping.h"
#include "services/remote/RemotePictureData.h"
#include "services/remote/RemoteRequests.h"
#include "services/remote/RemoteServerMulticastDiscoverySession.h"
#include "services/remote/RemoteSubnetProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <deque>
#include <vector>

namespace brimwell {

namespace {

const QString remoteLogCategory = QStringLiteral("remote-client");

QString elapsedText(const QElapsedTimer& timer)
{
    // Whole milliseconds, cut toward zero.
    return QStringLiteral("elapsed=%1ms").arg(timer.elapsed());
}

// "3.0", "2.5": always with a fractional part.
QString decimalWithFraction(double value)
{
    QString text = QString::number(value, 'g', 15);
    // The 'g' format writes 3.0 as "3", which gets ".0" here. The letters catch "1e+20", "nan" and
    // "inf", which must stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))
        && !text.contains(QLatin1Char('i'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs `work(i)` for every i below `count`, at most `limit` at a time, and
// returns when all have finished. `work` must not throw.
template <typename Work>
QCoro::Task<void> boundedWorker(std::shared_ptr<qsizetype> next, qsizetype count, Work* work)
{
    while (*next < count) {
        // Nothing suspends between the test of the counter and its increment, so workers resumed
        // on one thread cannot take the same index. The counter is not atomic and does not cover
        // workers on several threads.
        const qsizetype index = (*next)++;
        auto working = (*work)(index);
        co_await std::move(working);
    }
}

// The callable lives in this coroutine's frame and the workers hold a bare pointer to it, so all
// of them must be awaited before the frame ends. With a count of 10 and a limit of 4, four workers
// take indexes 0 to 3 and whichever finishes first takes 4; with a count of 0 no worker is made.
template <typename Work>
QCoro::Task<void> forEachBounded(qsizetype count, int limit, Work work)
{
    auto next = std::make_shared<qsizetype>(0);
    std::vector<QCoro::Task<void>> workers;
    const qsizetype workerCount = std::min<qsizetype>(limit, count);
    workers.reserve(workerCount);
    // Each worker starts at once and runs until its first request is sent.
    for (qsizetype w = 0; w < workerCount; ++w) {
        workers.push_back(boundedWorker(next, count, &work));
    }
    for (QCoro::Task<void>& worker : workers) {
        co_await std::move(worker);
    }
}

// A model list as the library shows it, with what its log lines count.
struct RemoteLibraryList {
    LibrarySnapshot snapshot;
    // Counts the rows that were decoded; refused rows are not part of it.
    qsizetype rows = 0;
    qsizetype rowsWithThumbnail = 0;
    QStringList refusedRows;
};

// The list body decoded, mapped, sorted by title (equal titles keep the
// server's order) and given its folder tree. The thumbnails are not in it:
// the ids of the models that have one are its pendingThumbnailIds.
RemoteLibraryList assembleRemoteLibrary(const QByteArray& body)
{
    RemoteModelList decoded = decodeRemoteModelSummaries(body);
    const QList<RemoteModelSummary>& rows = decoded.rows;
    RemoteLibraryList list;
    list.refusedRows = std::move(decoded.refusedRows);
    list.rows = rows.size();
    QSet<QString> withThumbnailIDs;
    QList<ModelItem> models;
    models.reserve(rows.size());
    for (const RemoteModelSummary& row : rows) {
        if (row.hasThumbnail) {
            withThumbnailIDs.insert(row.id);
            ++list.rowsWithThumbnail;
        }
        // Built from the summary alone, with no thumbnail, detail or images; those come from later
        // requests.
        models.push_back(makeRemoteModelItem(row, QString(), std::nullopt, {}));
    }

    const LibraryCollator collator;
    // Each title's sort key is made once and carries the index of its model, so the comparisons
    // stay cheap and no model moves while sorting. Titles "b", "a", "a" give the index order 1, 2,
    // 0; the stable sort is what keeps 1 before 2.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(models.size());
    for (qsizetype i = 0; i < models.size(); ++i) {
        keys.emplace_back(collator.sortKey(models.at(i).title), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    QList<ModelItem> sorted;
    sorted.reserve(models.size());
    for (const auto& key : keys) {
        // Each index occurs once among the keys, so no model is moved from twice. `models` holds
        // only moved-from items afterwards and must not be read.
        sorted.push_back(std::move(models[key.second]));
    }

    // The tree and the pending ids are read from `sorted`, so both must be made before it is moved
    // into the snapshot below.
    list.snapshot.folders = buildRemoteFolderTree(sorted);
    // Walking the sorted list puts the pending ids in display order, so a caller that passes them
    // on unchanged has the topmost thumbnails requested first.
    for (const ModelItem& model : sorted) {
        if (withThumbnailIDs.contains(model.id)) {
            list.snapshot.pendingThumbnailIds.append(model.id);
        }
    }
    list.snapshot.models = std::move(sorted);
    return list;
}

} // namespace

RemoteBrimwellServerClient::RemoteBrimwellServerClient(std::chrono::milliseconds requestTimeout,
                                                       std::chrono::milliseconds resourceTimeout)
    : m_requestTimeout(requestTimeout)
    , m_resourceTimeout(resourceTimeout)
    , m_maxThumbnailTotalBytes(maximumRemoteThumbnailTotalBytes)
    , m_maxThumbnailDiskBytes(thumbnailDiskCacheBytes)
    , m_transport(std::make_unique<RemoteHttpTransport>())
{
}

RemoteBrimwellServerClient::~RemoteBrimwellServerClient() = default;

void RemoteBrimwellServerClient::setDiagnosticLogger(DiagnosticLogger logger)
{
    m_logger = std::move(logger);
}

void RemoteBrimwellServerClient::log(const QString& message) const
{
    if (m_logger) {
        m_logger(remoteLogCategory, message);
    }
}

QString RemoteBrimwellServerClient::supportFolder() const
{
    return m_supportFolder.isEmpty() ? applicationSupportFolderPath() : m_supportFolder;
}

// The parameters are values because the coroutine's frame must own them across the suspension; a
// reference could dangle once the caller has gone on. Exceptions from sending or from checking the
// answer pass to the caller, unlike in fetchPictureBytes.
QCoro::Task<QByteArray> RemoteBrimwellServerClient::fetchBytes(QString serverAddress, std::optional<QString> token,
                                                             QString path, QList<std::pair<QString, QString>> query,
                                                             qint64 maxBytes)
{
    RemoteHttpRequest request = makeRemoteRequest(serverAddress, token, path, query);
    request.maxBodyBytes = maxBytes;
    auto sending = sendRemoteRequest(*m_transport, std::move(request), m_requestTimeout);
    const RemoteHttpResponse response = co_await std::move(sending);
    validateRemoteResponse(response.status, response.body);
    co_return response.body;
}

// Has three outcomes: no value when the request failed or the body does not begin like a picture,
// an empty array when the server answered without one, and otherwise the bytes as sent. The
// picture is not decoded here.
QCoro::Task<std::optional<QByteArray>> RemoteBrimwellServerClient::fetchPictureBytes(
    QString serverAddress, std::optional<QString> token, QString path, QList<std::pair<QString, QString>> query,
    qint64 maxBytes)
{
    // Thumbnails and images are optional: any failure only means there is none.
    try {
        RemoteHttpRequest request = makeRemoteRequest(serverAddress, token, path, query);
        request.maxBodyBytes = maxBytes;
        auto sending = sendRemoteRequest(*m_transport, std::move(request), m_requestTimeout);
        RemoteHttpResponse response = co_await std::move(sending);
        validateRemoteResponse(response.status, response.body);
        // An empty body is an answer without a picture, as before; anything
        // else must at least begin like one, or it is never kept nor decoded.
        if (!response.body.isEmpty() && !isRemotePictureData(response.body)) {
            co_return std::nullopt;
        }
        co_return std::move(response.body);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QFuture<QString> RemoteBrimwellServerClient::storingPicture(QByteArray bytes, PictureBudget budget,
                                                            RemotePictureKeeping keeping)
{
    // The task owns its bytes and does not capture the client, so it can finish even after the
    // client is gone. An empty string is its one sign of failure, and no exception derived from
    // std::exception leaves it.
    return runDetached(TaskPriority::utility, [bytes = std::move(bytes), budget, keeping]() {
        try {
            const std::optional<QByteArray> picture = storedRemotePicture(bytes, budget, keeping);
            return picture ? QString::fromLatin1(picture->toBase64()) : QString();
        } catch (const std::exception&) {
            return QString();
        }
    });
}

QCoro::Task<std::optional<QString>> RemoteBrimwellServerClient::fetchPicture(QString serverAddress,
                                                                             std::optional<QString> token, QString path,
                                                                             QList<std::pair<QString, QString>> query,
                                                                             qint64 maxBytes, PictureBudget budget,
                                                                             RemotePictureKeeping keeping)
{
    auto fetching = fetchPictureBytes(serverAddress, token, path, query, maxBytes);
    std::optional<QByteArray> bytes = co_await std::move(fetching);
    if (!bytes || bytes->isEmpty()) {
        // An empty answer is passed on as an empty string, and a failed request as no value, so
        // callers can tell "has no picture" from "could not be fetched".
        co_return bytes ? std::optional<QString>(QString()) : std::nullopt;
    }
    // (The work is made before it is awaited: no temporary lives across the
    // suspension.)
    auto decoded = awaitDetached(storingPicture(std::move(*bytes), budget, keeping));
    QString stored = co_await std::move(decoded);
    // Here an empty string means that the decoding failed. It becomes no value, or it would look
    // like the server's answer without a picture.
    if (stored.isEmpty()) {
        co_return std::nullopt;
    }
    co_return stored;
}

PictureBudget RemoteBrimwellServerClient::thumbnailBudget()
{
    PictureBudget budget;
    budget.maximumSide = remoteThumbnailMaximumSide;
    budget.maximumBytes = remoteThumbnailStoredBytes;
    return budget;
}

QCoro::Task<std::optional<QString>> RemoteBrimwellServerClient::fetchThumbnail(QString serverAddress,
                                                                               std::optional<QString> token,
                                                                               QString modelID)
{
    RemoteQueryItems query{{QStringLiteral("id"), std::move(modelID)}};
    const QString path = QStringLiteral("/api/model/thumbnail");
    const PictureBudget budget = thumbnailBudget();
    auto fetching = fetchPicture(std::move(serverAddress), std::move(token), path, std::move(query),
                                 maximumRemoteThumbnailBytes, budget, RemotePictureKeeping::asSentWithinBudget);
    co_return co_await std::move(fetching);
}

// ---- Library -------------------------------------------------------------

QCoro::Task<QList<RemoteModelSummary>> RemoteBrimwellServerClient::fetchModelSummaries(QString serverAddress,
                                                                                     std::optional<QString> token)
{
    const QString path = QStringLiteral("/api/models");
    auto fetching = fetchBytes(serverAddress, token, path, {}, maximumRemoteListBytes);
    const QByteArray body = co_await std::move(fetching);
    // Rows that could not be decoded are dropped here without a word; loadLibrary is the one that
    // logs them.
    co_return decodeRemoteModelSummaries(body).rows;
}

// The client must outlive this call: the transport is used while the request runs, and log() reads
// a member after the suspensions. Errors from the request or the decoding end the load and reach
// the caller.
QCoro::Task<LibrarySnapshot> RemoteBrimwellServerClient::loadLibrary(QString serverAddress,
                                                                    std::optional<QString> token)
{
    QElapsedTimer started;
    started.start();
    log(QStringLiteral("library load started server=") + serverAddress);

    const QString path = QStringLiteral("/api/models");
    auto fetching = fetchBytes(serverAddress, token, path, {}, maximumRemoteListBytes);
    QByteArray body = co_await std::move(fetching);
    // Decoding, mapping, sorting and the folder tree take a while for a large
    // list: none of it holds the thread that waits.
    QFuture<RemoteLibraryList> assembling = runDetached(
        TaskPriority::userInitiated, [body = std::move(body)]() { return assembleRemoteLibrary(body); });
    auto assembled = awaitDetached(std::move(assembling));
    RemoteLibraryList list = co_await std::move(assembled);
    // A refused row costs only that model; the rest of the library still loads.
    for (const QString& refusal : list.refusedRows) {
        log(QStringLiteral("model row refused ") + refusal);
    }
    log(QStringLiteral("model summaries loaded count=%1 thumbnails=%2").arg(list.rows).arg(list.rowsWithThumbnail));
    logFolderTree(list.snapshot.folders);
    log(QStringLiteral("library load finished %1 models=%2 folders=%3 thumbnailsPending=%4")
            .arg(elapsedText(started))
            .arg(list.snapshot.models.size())
            .arg(list.snapshot.folders.size())
            .arg(list.snapshot.pendingThumbnailIds.size()));
    // The move is written out because a member of a local, unlike the local itself, is not moved
    // implicitly on return.
    co_return std::move(list.snapshot);
}

// Shares the ids among a few workers. A worker fetches the bytes, starts their decoding and leaves
// the rest to `deliver`, which calls the sink once for each thumbnail that succeeds. Failed
// thumbnails are skipped, so the sink may be called for fewer ids than were asked for, and in
// another order. The lambdas are coroutines that capture this frame by reference, which holds only
// because all workers are awaited before it ends.
QCoro::Task<void> RemoteBrimwellServerClient::loadThumbnails(QString serverAddress, std::optional<QString> token,
                                                             QStringList modelIDs, ThumbnailSink sink,
                                                             CancellationToken cancel, ThumbnailPlace place)
{
    QElapsedTimer started;
    started.start();
    // Lets the coroutine notice that the client was destroyed while it was suspended. Values
    // needed later are copied from members up front, and `stopped` is asked again after a
    // suspension before the sink is called or another request begins.
    const std::weak_ptr<const bool> alive = m_lifetime;
    const QString diskFolder = thumbnailDiskCacheFolder(supportFolder());
    // Two servers may use the same model ids: each has a folder of its own.
    const QString serverFolder = remoteServerCacheName(serverAddress);
    const qint64 diskBudget = m_maxThumbnailDiskBytes;
    // A budget of 0 sends every thumbnail to disk, since no non-empty text fits into it.
    const qint64 memoryBudget = place == ThumbnailPlace::onDisk ? 0 : m_maxThumbnailTotalBytes;
    const QString thumbnailPath = QStringLiteral("/api/model/thumbnail");
    const QString idKey = QStringLiteral("id");
    qint64 kept = 0;
    qsizetype loaded = 0;
    qsizetype onDisk = 0;
    const auto stopped = [&] { return alive.expired() || cancel.isCancelled(); };

    // Hands a thumbnail over once it is decoded: as text within the memory
    // budget, past it as a file of the thumbnail cache on disk, read again
    // when a view shows it.
    const auto deliver = [&](QString modelID, QFuture<QString> storing) -> QCoro::Task<void> {
        auto decoded = awaitDetached(std::move(storing));
        QString thumbnail = co_await std::move(decoded);
        // Covers three cases alike: the client is gone, the caller cancelled, or the picture could
        // not be decoded. The sink must not be called in any of them.
        if (stopped() || thumbnail.isEmpty()) {
            co_return;
        }
        // The budget counts Base64 characters, not picture bytes. With a budget of 1000 and 900
        // kept, a text of 150 goes to disk, yet a later one of 80 still fits and brings the total
        // to 980. Test and addition have no suspension between them, so deliveries on one thread
        // cannot both claim the same room.
        if (kept + thumbnail.size() <= memoryBudget) {
            kept += thumbnail.size();
            ++loaded;
            sink(modelID, thumbnail);
            co_return;
        }
        // The disk cache is given the picture's raw bytes, so the Base64 text is turned back
        // first, in the background together with the writing.
        QFuture<std::optional<UnreadThumbnail>> writing =
            runDetached(TaskPriority::utility, [diskFolder, serverFolder, diskBudget, modelID, text = std::move(thumbnail)]() {
                return storeThumbnailOnDisk(diskFolder, serverFolder, modelID, QByteArray::fromBase64(text.toLatin1()),
                                            diskBudget);
            });
        auto written = awaitDetached(std::move(writing));
        const std::optional<UnreadThumbnail> file = co_await std::move(written);
        // A file that could not be stored is not announced and not counted.
        if (stopped() || !file) {
            co_return;
        }
        ++loaded;
        ++onDisk;
        sink(modelID, *file);
    };

    // A few requests at a time: each request's time limit starts when it is
    // sent, so a library of thousands never waits out its limit in a queue.
    // Each worker goes on to its next request while its last thumbnails
    // decode and are handed over (at most two of its own at once), so the
    // decoding runs on every core without holding a connection idle, and the
    // bytes waiting for a decoder stay bounded.
    constexpr std::size_t deliveringPerWorker = 2;
    qsizetype next = 0;
    const auto worker = [&]() -> QCoro::Task<void> {
        std::deque<QCoro::Task<void>> delivering;
        while (next < modelIDs.size() && !stopped()) {
            // Taking the id and moving the shared position on happen without a suspension, so no
            // two workers on one thread fetch the same model.
            const QString modelID = modelIDs.at(next++);
            RemoteQueryItems query{{idKey, modelID}};
            auto fetching = fetchPictureBytes(serverAddress, token, thumbnailPath, std::move(query),
                                              maximumRemoteThumbnailBytes);
            std::optional<QByteArray> bytes = co_await std::move(fetching);
            if (stopped()) {
                // Leaves the loop but not the worker: deliveries already started are still awaited
                // below.
                break;
            }
            if (bytes && !bytes->isEmpty()) {
                // Runs on by itself until its picture is decoded and handed over.
                QFuture<QString> storing =
                    storingPicture(std::move(*bytes), thumbnailBudget(), RemotePictureKeeping::asSentWithinBudget);
                delivering.push_back(deliver(modelID, std::move(storing)));
            }
            // After the second delivery is started, the worker waits for the older one. Fetching A
            // and B leads to a wait for A, and C is then fetched while at most B is still being
            // delivered.
            if (delivering.size() >= deliveringPerWorker) {
                QCoro::Task<void> oldest = std::move(delivering.front());
                delivering.pop_front();
                co_await std::move(oldest);
            }
        }
        // Deliveries write to the counters and read the sink by reference, so the worker may not
        // end before them, not even after a cancellation. It also makes the totals in the last log
        // line final.
        while (!delivering.empty()) {
            QCoro::Task<void> oldest = std::move(delivering.front());
            delivering.pop_front();
            co_await std::move(oldest);
        }
    };
    std::vector<QCoro::Task<void>> workers;
    // A list shorter than the request limit gets one worker per id, and an empty list gets none.
    const qsizetype workerCount = std::min<qsizetype>(m_maxConcurrentRequests, modelIDs.size());
    workers.reserve(workerCount);
    // Each worker starts at once and runs until its first request is sent.
    for (qsizetype w = 0; w < workerCount; ++w) {
        workers.push_back(worker());
    }
    for (QCoro::Task<void>& running : workers) {
        co_await std::move(running);
    }
    // log() reads a member, so the summary is left out when the client no longer exists. After a
    // mere cancellation it is still written, with the counts reached so far.
    if (alive.expired()) {
        co_return;
    }
    log(QStringLiteral("thumbnails finished %1 requested=%2 loaded=%3 onDisk=%4 cancelled=%5")
            .arg(elapsedText(started))
            .arg(modelIDs.size())
            .arg(loaded)
            .arg(onDisk)
            .arg(flagText(cancel.isCancelled())));
}

QList<LibraryFolder> RemoteBrimwellServerClient::buildFolderTree(const QList<ModelItem>& models) const
{
    QList<LibraryFolder> folders = buildRemoteFolderTree(models);
    logFolderTree(folders);
    return folders;
}

void RemoteBrimwellServerClient::logFolderTree(const QList<LibraryFolder>& folders) const
{
    const qsizetype nested = std::count_if(folders.cbegin(), folders.cend(),
                                           [](const LibraryFolder& folder) { return folder.depth >= 1; });
    log(QStringLiteral("remote folder tree built folders=%1 nested=%2").arg(folders.size()).arg(nested));
}

LibraryFolder RemoteBrimwellServerClient::makeFolder(const QString& path, qint64 count)
{
    return makeRemoteFolder(path, count);
}

// ---- Detail --------------------------------------------------------------

QCoro::Task<RemoteModelDetail> RemoteBrimwellServerClient::fetchModelDetail(QString serverAddress,
                                                                          std::optional<QString> token,
                                                                          QString modelID)
{
    RemoteQueryItems query{{QStringLiteral("id"), modelID}};
    const QString path = QStringLiteral("/api/model");
    auto fetching = fetchBytes(serverAddress, token, path, std::move(query), maximumRemoteRecordBytes);
    QByteArray body = co_await std::move(fetching);
    // A detail may hold megabytes of description: it is decoded without
    // holding the thread that waits for it.
    QFuture<RemoteModelDetail> decoding =
        runDetached(TaskPriority::userInitiated, [body = std::move(body)]() { return decodeRemoteModelDetail(body); });
    auto decoded = awaitDetached(std::move(decoding));
    co_return co_await std::move(decoded);
}

// Returns the images that could be loaded, ordered by id and not by the server's listing. An image
// that fails is left out and does not fail the call.
QCoro::Task<QList<ModelImageItem>> RemoteBrimwellServerClient::loadModelImages(QString serverAddress,
                                                                             std::optional<QString> token,
                                                                             QString modelID,
                                                                             QList<RemoteModelImageSummary> images)
{
    QElapsedTimer started;
    started.start();
    // The first few the server lists, as many as an upload may bring.
    const qsizetype wanted = std::min<qsizetype>(images.size(), maximumRemoteModelImages);
    // One slot per image, sized in advance: requests finish in any order, and each writes to its
    // own index without moving the others. A slot left empty marks an image that did not load.
    std::vector<std::optional<ModelImageItem>> loaded(wanted);
    const QString imagePath = QStringLiteral("/api/model/image");
    const QString idKey = QStringLiteral("id");
    const QString imageIdKey = QStringLiteral("imageId");
    const QString defaultCaption = QStringLiteral("Image");
    auto loadImage = [&](qsizetype index) -> QCoro::Task<void> {
        const RemoteModelImageSummary& image = images.at(index);
        RemoteQueryItems query{{idKey, modelID}, {imageIdKey, image.id}};
        auto fetching = fetchPicture(serverAddress, token, imagePath, std::move(query), maximumRemoteImageBytes, {},
                                     RemotePictureKeeping::alwaysReencoded);
        const std::optional<QString> base64 = co_await std::move(fetching);
        // fetchPicture tells a failed fetch from an answer without a picture; here both leave the
        // slot empty.
        if (base64 && !base64->isEmpty()) {
            loaded[index] = ModelImageItem{image.id, modelID, *base64, image.caption.value_or(defaultCaption), false};
        }
    };
    // loadImage is copied into the helper but still refers to this frame's locals, so the helper
    // must be awaited before they go out of scope.
    auto loading = forEachBounded(wanted, m_maxConcurrentRequests, loadImage);
    co_await std::move(loading);
    QList<ModelImageItem> items;
    for (std::optional<ModelImageItem>& item : loaded) {
        if (item) {
            items.push_back(std::move(*item));
        }
    }
    const LibraryCollator collator;
    std::stable_sort(items.begin(), items.end(),
                     [&collator](const ModelImageItem& a, const ModelImageItem& b) { return collator.lessThan(a.id, b.id); });
    // "missing" also counts images beyond the limit that were never requested. With 12 listed, a
    // limit of 10 and one failure, the line says loaded=9 and missing=3.
    log(QStringLiteral("model images finished %1 id=%2 loaded=%3 missing=%4")
            .arg(elapsedText(started), loggedName(modelID))
            .arg(items.size())
            .arg(images.size() - items.size()));
    co_return items;
}

// Runs its requests one after the other: the detail first, as it tells whether there is a
// thumbnail and which images exist, then those pictures, then the mapping into one item. Only what
// the caller passed in `model` and the server's answers go into it; the given item itself is not
// changed.
QCoro::Task<ModelItem> RemoteBrimwellServerClient::loadModelDetail(QString serverAddress,
                                                                 std::optional<QString> token, ModelItem model)
{
    QElapsedTimer started;
    started.start();
    log(QStringLiteral("model detail started id=%1 title=%2").arg(loggedName(model.id), loggedName(model.title)));
    try {
        auto fetchingDetail = fetchModelDetail(serverAddress, token, model.id);
        const RemoteModelDetail detail = co_await std::move(fetchingDetail);

        std::optional<QString> thumbnail = model.thumbnailImageBase64;
        // Asks for the thumbnail only when the caller's model brings none and the detail says that
        // there is one. A failed fetch leaves it absent and the detail still loads.
        if (!thumbnail && detail.model.hasThumbnail) {
            auto fetchingThumbnail = fetchThumbnail(serverAddress, token, detail.model.id);
            thumbnail = co_await std::move(fetchingThumbnail);
        }

        const QList<RemoteModelImageSummary> imageSummaries = detail.images.value_or(QList<RemoteModelImageSummary>());
        log(QStringLiteral("model images started id=%1 expected=%2").arg(loggedName(detail.model.id)).arg(imageSummaries.size()));
        auto loadingImages = loadModelImages(serverAddress, token, detail.model.id, imageSummaries);
        const QList<ModelImageItem> images = co_await std::move(loadingImages);

        // The mapping makes the description's plain text, as long as the
        // description itself: made in the background like the decoding.
        QFuture<ModelItem> mapping = runDetached(
            TaskPriority::userInitiated, [detail, thumbnailText = thumbnail.value_or(QString()), images]() {
                return makeRemoteModelItem(detail.model, thumbnailText, detail, images);
            });
        auto mappedTask = awaitDetached(std::move(mapping));
        ModelItem mapped = co_await std::move(mappedTask);
        log(QStringLiteral("model detail finished %1 id=%2 images=%3 thumbnail=%4")
                .arg(elapsedText(started), loggedName(model.id))
                .arg(images.size())
                .arg(flagText(thumbnail.has_value())));
        co_return mapped;
    } catch (const std::exception& error) {
        log(QStringLiteral("model detail failed %1 id=%2 error=%3")
                .arg(elapsedText(started), loggedName(model.id), remoteErrorDescription(error)));
        // The bare throw passes on the same exception object, so the caller still sees its
        // original type.
        throw;
    }
}

// ---- Download ------------------------------------------------------------

QString RemoteBrimwellServerClient::sanitizedFileName(const QString& text)
{
    return sanitizedRemoteFileName(text);
}

QCoro::Task<QUrl> RemoteBrimwellServerClient::downloadModel(QString serverAddress, std::optional<QString> token,
                                                           ModelItem model)
{
    // The names come from the server: "." or ".." would address the cache
    // folder itself or the one above it, and the replacement below would
    // delete it.
    const QString folderName = sanitizedFileName(model.id);
    // The title stands in when the server gives no file name.
    const QString fileName = sanitizedFileName(model.fileName.isEmpty() ? model.title : model.fileName);
    // Checked after the replacement of characters and before any path is built from the name, so a
    // refused name touches nothing on disk. The file name gets the same check below.
    if (!isConfinedFileName(folderName)) {
        throw RemoteServerError::server(
            QStringLiteral("The server's model id \"%1\" cannot name a download folder.").arg(loggedName(model.id)));
    }
    if (!isConfinedFileName(fileName)) {
        throw RemoteServerError::server(
            QStringLiteral("The server's file name \"%1\" cannot name a downloaded file.").arg(loggedName(fileName)));
    }
    const QString folder = QDir(supportFolder()).filePath(QStringLiteral("Cache/RemoteModels/") + folderName);
    // mkpath also succeeds when the folder is already there, as it is on a repeated download.
    if (!QDir().mkpath(folder)) {
        throw std::runtime_error(QStringLiteral("Could not create the folder %1.").arg(folder).toStdString());
    }
    const QString destination = QDir(folder).filePath(fileName);
    auto downloading = downloadModelFile(serverAddress, token, model, folder, destination);
    co_return co_await std::move(downloading);
}

// Works in two steps. The first streams the body into a temporary file under limits on size, time
// and pace; the second checks the status and puts the file in the destination's place. An earlier
// download is not touched until the first step and the status check have passed.
QCoro::Task<QUrl> RemoteBrimwellServerClient::downloadModelFile(QString serverAddress, std::optional<QString> token,
                                                               ModelItem model, QString folder, QString destination)
{
    QElapsedTimer started;
    started.start();
    log(QStringLiteral("model download started id=%1 destination=%2").arg(loggedName(model.id), destination));
    // Only writes the log line; the catch blocks that call it must rethrow themselves. It has to
    // be called inside the coroutine, since it refers to its locals.
    auto fail = [&](const std::exception& error) {
        log(QStringLiteral("model download failed %1 id=%2 error=%3")
                .arg(elapsedText(started), loggedName(model.id), remoteErrorDescription(error)));
    };

    // The body lands in a temporary file beside the destination, so that the
    // final move stays on one file system and an earlier download survives
    // a failed one.
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".download-XXXXXX")));
    const RemoteDownloadLimits& limits = m_downloadLimits;
    const std::function<qint64(const QString&)> freeDiskBytes =
        limits.freeDiskBytes ? limits.freeDiskBytes : std::function<qint64(const QString&)>(systemFreeDiskBytes);
    // Declared outside the first block because the second one judges it.
    int status = 0;
    try {
        // Neither the size nor the pace is the server's to choose: the listed
        // size may make the limit smaller, never larger than our own largest
        // model or what the disk can spare; the time follows the progress.
        const qint64 spareDiskBytes = freeDiskBytes(folder) - limits.diskReserveBytes;
        if (spareDiskBytes <= 0) {
            throw std::runtime_error(remoteDownloadNoRoomText(limits.diskReserveBytes).toStdString());
        }
        if (!temporary.open()) {
            throw std::runtime_error(
                QStringLiteral("Could not create a temporary file in %1.").arg(folder).toStdString());
        }
        const RemoteDownloadCap cap = remoteDownloadCap(model.fileSizeBytes, limits.largestBytes, spareDiskBytes);
        // A window of zero or less counts as not set, and the request time limit takes its place.
        const std::chrono::milliseconds window =
            limits.progressWindow.count() > 0 ? limits.progressWindow : m_requestTimeout;
        const RemoteQueryItems query{{QStringLiteral("id"), model.id}};
        RemoteHttpRequest request =
            makeRemoteRequest(serverAddress, token, QStringLiteral("/api/model/download"), query);
        request.maxBodyBytes = cap.bytes;
        request.progressWindow = window;
        request.minimumProgressBytes = remoteDownloadProgressBytes(window, limits.slowestBytesPerSecond);
        RemoteDownloadTerms terms;
        // The deadline follows from the cap on the body and the slowest accepted rate, not from
        // the request time limit alone, so a large model is given more time than a small one.
        terms.deadline = remoteDownloadDeadline(cap.bytes, m_requestTimeout, limits.slowestBytesPerSecond);
        terms.inactivityLimit = m_requestTimeout;
        terms.tooLargeText = cap.tooLargeText;
        terms.deadlineText = remoteDownloadDeadlineText(terms.deadline);
        terms.tooSlowText = remoteDownloadTooSlowText(request.minimumProgressBytes, window);
        terms.idleText = remoteDownloadIdleText(m_requestTimeout);
        // The sink refers to `temporary`, which must stay open and alive until the transfer is
        // over. It gets the same free-space function as the check above, so both judge the disk
        // alike.
        RemoteDownloadSink sink(temporary, folder, limits.diskReserveBytes, limits.diskCheckBytes, freeDiskBytes);
        sink.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        auto downloading = downloadRemoteBody(*m_transport, std::move(request), sink, std::move(terms));
        status = co_await std::move(downloading);
        // The file may still hold bytes in its own buffer. Flushing here brings out a late write
        // error, such as a full disk, before the earlier download is removed.
        if (!temporary.flush()) {
            throw std::runtime_error(temporary.errorString().toStdString());
        }
    } catch (const std::exception& error) {
        fail(error);
        throw;
    }

    try {
        // The body of a refused request has landed in the temporary file as well. The check has to
        // come before the replacement below, or an error page could take the place of a good
        // download.
        if (status < 200 || status > 299) {
            // Only an error body is read back, and only its beginning.
            temporary.seek(0);
            validateRemoteResponse(status, temporary.read(1024 * 1024));
        }
        temporary.close();
        const QFileInfo existing(destination);
        // exists() follows links and is false for one whose target is gone, so the link itself is
        // asked about too; a dangling link would otherwise still be in the way of the rename.
        if (existing.exists() || existing.isSymLink()) {
            // A link to a folder is removed as a link. Only a real folder is emptied recursively,
            // so files that lie behind a link are left alone.
            const bool removed = existing.isDir() && !existing.isSymLink() ? QDir(destination).removeRecursively()
                                                                           : QFile::remove(destination);
            if (!removed) {
                throw std::runtime_error(
                    QStringLiteral("Could not remove the earlier download %1.").arg(destination).toStdString());
            }
        }
        // QFile::rename does not overwrite, which is why the destination had to be cleared first.
        if (!QFile::rename(temporary.fileName(), destination)) {
            throw std::runtime_error(
                QStringLiteral("Could not move the download to %1.").arg(destination).toStdString());
        }
        // Until this point an exception lets QTemporaryFile delete its file. Once the file has its
        // final name it belongs to the cache, and the automatic removal is switched off.
        temporary.setAutoRemove(false);
    } catch (const std::exception& error) {
        fail(error);
        throw;
    }
    log(QStringLiteral("model download finished %1 id=%2 path=%3").arg(elapsedText(started), loggedName(model.id), destination));
    co_return QUrl::fromLocalFile(destination);
}

// ---- Status and printed status -------------------------------------------

QCoro::Task<RemoteServerStatus> RemoteBrimwellServerClient::fetchStatus(QString serverAddress,
                                                                       std::optional<QString> token)
{
    QElapsedTimer started;
    started.start();
    log(QStringLiteral("status request started server=") + serverAddress);
    try {
        const QString path = QStringLiteral("/api/config");
        auto fetching = fetchBytes(serverAddress, token, path, {}, maximumRemoteRecordBytes);
        const QByteArray body = co_await std::move(fetching);
        const RemoteConfigPayload payload = decodeRemoteConfigPayload(body);
        // A path that the server does not report becomes an empty string, not a failure.
        const RemoteServerStatus status{payload.resolvedLibraryPath.value_or(QString()),
                                        payload.databasePath.value_or(QString())};
        log(QStringLiteral("status request succeeded %1 library=%2 database=%3")
                .arg(elapsedText(started), loggedName(status.libraryPath), loggedName(status.databasePath)));
        co_return status;
    } catch (const std::exception& error) {
        log(QStringLiteral("status request failed %1 error=%2").arg(elapsedText(started), remoteErrorDescription(error)));
        throw;
    }
}

// The form carries the model's whole record, not just the status. The current detail is therefore
// read first and its fields are sent back as read, with printedStatus as the one new value; the
// update is not sent when that reading fails.
QCoro::Task<void> RemoteBrimwellServerClient::updatePrintedStatus(QString serverAddress, QString token,
                                                                 QString modelID, ModelItem::PrintedStatus status)
{
    QElapsedTimer started;
    started.start();
    const QString statusText = QString::number(static_cast<int>(status));
    log(QStringLiteral("printed status update started id=%1 status=%2").arg(loggedName(modelID), statusText));

    auto fetchingDetail = fetchModelDetail(serverAddress, token, modelID);
    const RemoteModelDetail detail = co_await std::move(fetchingDetail);
    const RemoteModelSummary& summary = detail.model;
    // Fields missing from the detail are sent as empty strings. The project type is taken from the
    // detail, then from the summary, and is empty when neither has one.
    const QList<std::pair<QString, QString>> form = {
        {QStringLiteral("accessToken"), token},
        {QStringLiteral("id"), modelID},
        {QStringLiteral("title"), summary.title},
        {QStringLiteral("author"), summary.author},
        {QStringLiteral("authorUrl"), detail.authorUrl.value_or(QString())},
        {QStringLiteral("folder"), summary.folder},
        {QStringLiteral("sourceUrl"), detail.sourceUrl.value_or(QString())},
        {QStringLiteral("summary"), detail.summary.value_or(QString())},
        {QStringLiteral("description"), detail.description.value_or(QString())},
        {QStringLiteral("tags"), detail.tags.value_or(QString())},
        {QStringLiteral("projectType"), detail.projectType.value_or(summary.projectType.value_or(QString()))},
        {QStringLiteral("printSettingsJson"), detail.printSettingsJson.value_or(QString())},
        {QStringLiteral("printedStatus"), statusText},
    };

    try {
        // Built by hand and not with makeRemoteRequest, because this request has a form body and
        // sets its token header itself. The token goes out twice, in the form and in the header.
        RemoteHttpRequest request(remoteEndpointURL(serverAddress, QStringLiteral("/api/model/update")));
        request.method = QByteArrayLiteral("POST");
        request.body = remoteFormBody(form);
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        request.setRawHeader("Accept", "application/json");
        // The update endpoint takes the token exactly as the user typed it.
        // An empty token still sends the header, empty (a null value would drop it).
        QByteArray tokenHeader = token.toUtf8();
        if (tokenHeader.isNull()) {
            tokenHeader = QByteArray("");
        }
        request.setRawHeader("X-Brimwell-Token", tokenHeader);
        request.maxBodyBytes = maximumRemoteRecordBytes;
        auto sending = sendRemoteRequest(*m_transport, std::move(request), m_requestTimeout);
        const RemoteHttpResponse response = co_await std::move(sending);
        validateRemoteResponse(response.status, response.body);
    } catch (const std::exception& error) {
        log(QStringLiteral("printed status update failed %1 id=%2 error=%3")
                .arg(elapsedText(started), loggedName(modelID), remoteErrorDescription(error)));
        throw;
    }
    log(QStringLiteral("printed status update succeeded %1 id=%2 status=%3")
            .arg(elapsedText(started), loggedName(modelID), statusText));
}

// ---- Discovery -----------------------------------------------------------

QStringList RemoteBrimwellServerClient::localIPv4Addresses() const
{
    // A configured list replaces the system's addresses even when it is empty.
    return m_discoveryNetwork.localIPv4Addresses.value_or(systemLocalIPv4Addresses());
}

QList<std::pair<QString, int>> RemoteBrimwellServerClient::subnetProbeCandidates(int port) const
{
    // The qualified name is needed: inside the class, the member of the same name hides the
    // function of the namespace.
    return brimwell::subnetProbeCandidates(localIPv4Addresses(), port);
}

QCoro::Task<QList<RemoteServerDiscoveryTarget>> RemoteBrimwellServerClient::probeLocalSubnets()
{
    QList<RemoteProbeCandidate> candidates = subnetProbeCandidates(m_discoveryNetwork.probePort);
    // The probe keeps to its own configured time limit; the timeout given to discoverServers does
    // not reach it.
    auto probing = probeSubnetCandidates(std::move(candidates), m_discoveryNetwork.probeTimeout);
    co_return co_await std::move(probing);
}

QCoro::Task<QList<RemoteServerDiscoveryTarget>> RemoteBrimwellServerClient::discoverServers(double timeoutSeconds)
{
    QElapsedTimer started;
    started.start();
    log(QStringLiteral("discovery client started timeout=%1").arg(decimalWithFraction(timeoutSeconds)));
    // Negative values count as 0, and fractions of a millisecond are cut off: 2.5 gives 2500 ms
    // and 0.0015 gives 1 ms.
    const auto timeout = std::chrono::milliseconds(qint64(std::max(0.0, timeoutSeconds) * 1000.0));

    // The three methods run at once; each starts when its task is made.
    RemoteServerDiscoverySession serviceDiscovery(timeout, m_discoveryNetwork);
    RemoteServerMulticastDiscoverySession multicastDiscovery(timeout, m_discoveryNetwork);
    // The sessions are locals of this frame, so their tasks must be awaited before it ends. As all
    // three are already running, the order of the awaits below does not add up their times; the
    // slowest one sets the total.
    QCoro::Task<QList<RemoteServerDiscoveryTarget>> services = serviceDiscovery.discover();
    QCoro::Task<QList<RemoteServerDiscoveryTarget>> multicast = multicastDiscovery.discover();
    QCoro::Task<QList<RemoteServerDiscoveryTarget>> probe = probeLocalSubnets();

    // A server found by several methods with equal data is kept once.
    QSet<RemoteServerDiscoveryTarget> merged;
    for (const RemoteServerDiscoveryTarget& target : co_await std::move(services)) {
        merged.insert(target);
    }
    for (const RemoteServerDiscoveryTarget& target : co_await std::move(multicast)) {
        merged.insert(target);
    }
    for (const RemoteServerDiscoveryTarget& target : co_await std::move(probe)) {
        merged.insert(target);
    }
    // A QSet has no dependable order, so the result is sorted to give callers and the log line the
    // same sequence.
    const QList<RemoteServerDiscoveryTarget> sorted = sortedDiscoveryTargets(merged);
    log(QStringLiteral("discovery client finished %1 targets=%2").arg(elapsedText(started), discoveryTargetIDs(sorted)));
    co_return sorted;
}

} // namespace brimwell
