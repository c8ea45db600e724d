#pragma once

#include "platform/CancellationToken.h"
#include "platform/Console.h"
#include "services/library/LibraryRecords.h"
#include "services/library/ReencodedPicture.h"
#include "services/remote/RemoteDiscoveryNetwork.h"
#include "services/remote/RemoteDownloadLimits.h"
#include "services/remote/RemoteModelRecords.h"
#include "services/remote/RemotePictureData.h"
#include "services/remote/RemoteServerDiscoveryTarget.h"
#include "services/remote/RemoteServerError.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace brimwell {

class RemoteHttpTransport;

// The client of a remote library server. It keeps no server address: every
// operation takes the address and the token (the server PIN) as the caller
// has them at that moment. One HTTP transport serves every request but the
// subnet probe's; it talks on a thread of its own and hands each answer back
// on the thread that created the client (the main thread), where the
// operations are coroutines awaited.
//
// Failures: a status outside 200-299 throws RemoteServerError (the server's
// "error" text or "Server returned HTTP <n>."), a request without an answer
// throws RemoteTransportError, a body that is not the expected record throws
// JsonDecodeError. The token is never written to the log.
class RemoteBrimwellServerClient {
public:
    // `requestTimeout` bounds each exchange from the moment it is sent; a
    // download is bounded by its size instead (RemoteDownloadLimits), and each
    // pause between its bytes by this timeout. `resourceTimeout` is kept for
    // callers that show it.
    explicit RemoteBrimwellServerClient(std::chrono::milliseconds requestTimeout = std::chrono::seconds(12),
                                        std::chrono::milliseconds resourceTimeout = std::chrono::seconds(12));
    ~RemoteBrimwellServerClient();
    RemoteBrimwellServerClient(const RemoteBrimwellServerClient&) = delete;
    RemoteBrimwellServerClient& operator=(const RemoteBrimwellServerClient&) = delete;

    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    std::chrono::milliseconds resourceTimeout() const { return m_resourceTimeout; }

    // Category "remote-client"; messages are dropped while none is set.
    void setDiagnosticLogger(DiagnosticLogger logger);
    const DiagnosticLogger& diagnosticLogger() const { return m_logger; }
    void log(const QString& message) const;

    // Downloads go to <supportFolder>/Cache/RemoteModels/<model id>/; by
    // default the application support folder.
    void setSupportFolder(const QString& path) { m_supportFolder = path; }
    QString supportFolder() const;

    // How many thumbnail or image requests of one load are in flight at once.
    void setMaxConcurrentRequests(int count) { m_maxConcurrentRequests = std::max(1, count); }
    int maxConcurrentRequests() const { return m_maxConcurrentRequests; }

    // How many bytes of thumbnail text one loadThumbnails hands over in
    // memory; the thumbnails past it go to the thumbnail cache on disk.
    void setMaxThumbnailTotalBytes(qint64 bytes) { m_maxThumbnailTotalBytes = bytes; }
    // How many bytes the thumbnail cache on disk keeps (thumbnailDiskCacheBytes).
    void setMaxThumbnailDiskBytes(qint64 bytes) { m_maxThumbnailDiskBytes = bytes; }

    // What model downloads are held to (their size, the disk they leave free
    // and the slowest pace they may keep).
    void setDownloadLimits(RemoteDownloadLimits limits) { m_downloadLimits = std::move(limits); }
    const RemoteDownloadLimits& downloadLimits() const { return m_downloadLimits; }

    // Where discovery looks (multicast group, probe addresses and port).
    void setDiscoveryNetwork(RemoteDiscoveryNetwork network) { m_discoveryNetwork = std::move(network); }
    const RemoteDiscoveryNetwork& discoveryNetwork() const { return m_discoveryNetwork; }

    // Library: the model list, the models sorted by title and the folder tree
    // built from their folders, given as soon as the list has arrived. The
    // thumbnails are not in it: the ids of the models that have one are in
    // its pendingThumbnailIds, for loadThumbnails. Only the list request can
    // fail the load; a row whose folder passes the bounds of a folder path
    // from outside is left out, and why is logged ("model row refused
    // [<index>].folder: <reason>"). The list is decoded, sorted and made a
    // tree off the calling thread.
    QCoro::Task<LibrarySnapshot> loadLibrary(QString serverAddress, std::optional<QString> token);

    // A model's thumbnail as it arrived: base64 of the picture as stored, or,
    // past the load's memory budget, the file of the thumbnail cache on disk
    // that holds it (UnreadThumbnail::cacheFilePath).
    using RemoteThumbnail = std::variant<QString, UnreadThumbnail>;
    using ThumbnailSink = std::function<void(const QString& modelID, const RemoteThumbnail& thumbnail)>;

    // Where loadThumbnails hands its thumbnails over: within the memory
    // budget as text first, or all as files (pictures fetched again because
    // their files were gone).
    enum class ThumbnailPlace { memoryFirst, onDisk };

    // The thumbnails of these models, a few at a time, each handed to `sink`
    // as it arrives: decoded within the thumbnail budget on every core (off
    // the main thread), and encoded again unless it already is a PNG or JPEG
    // within it (storedRemotePicture). The first maximumRemoteThumbnailTotalBytes of
    // them (setMaxThumbnailTotalBytes) come as text, the rest as files of the
    // thumbnail cache on disk, in the server's own folder there, so no
    // library is too large to keep its pictures. The cache stays within its
    // size (setMaxThumbnailDiskBytes), its oldest files going first: a model
    // whose file is gone when it is shown has it fetched again here.
    // A thumbnail that fails or is no picture is left out. Starts no request
    // once `cancel` is cancelled, and calls `sink` no more. Never fails.
    QCoro::Task<void> loadThumbnails(QString serverAddress, std::optional<QString> token, QStringList modelIDs,
                                     ThumbnailSink sink, CancellationToken cancel = {},
                                     ThumbnailPlace place = ThumbnailPlace::memoryFirst);
    QCoro::Task<QList<RemoteModelSummary>> fetchModelSummaries(QString serverAddress, std::optional<QString> token);
    QList<LibraryFolder> buildFolderTree(const QList<ModelItem>& models) const;
    static LibraryFolder makeFolder(const QString& path, qint64 count);

    // Detail: the detail record, the thumbnail when the model has none yet,
    // and the extra images that load, sorted by id: of the first
    // maximumRemoteModelImages the server lists, those that are pictures,
    // each decoded and stored within an uploaded picture's budget. Only the
    // detail request can fail it.
    QCoro::Task<ModelItem> loadModelDetail(QString serverAddress, std::optional<QString> token, ModelItem model);
    QCoro::Task<RemoteModelDetail> fetchModelDetail(QString serverAddress, std::optional<QString> token,
                                                    QString modelID);
    QCoro::Task<QList<ModelImageItem>> loadModelImages(QString serverAddress, std::optional<QString> token,
                                                       QString modelID, QList<RemoteModelImageSummary> images);

    // Downloads the model's file into its cache folder, replacing an earlier
    // download, and gives the local file's URL. A model whose id or file name
    // would name "." or ".." is refused with RemoteServerError, and so is a
    // body that passes remoteDownloadCap of the model's listed size, our
    // largest model and the free disk (the download stops there). A download
    // slower than the limits' slowest pace, or past its deadline, stops with
    // RemoteTransportError (timedOut). A failed download leaves no file.
    QCoro::Task<QUrl> downloadModel(QString serverAddress, std::optional<QString> token, ModelItem model);
    static QString sanitizedFileName(const QString& text);

    // The server's library and database paths (GET /api/config).
    QCoro::Task<RemoteServerStatus> fetchStatus(QString serverAddress, std::optional<QString> token);

    // Sends the model's current metadata back with the new printed status.
    // The token goes out exactly as given (in the header and the form).
    QCoro::Task<void> updatePrintedStatus(QString serverAddress, QString token, QString modelID,
                                          ModelItem::PrintedStatus status);

    // Servers on the local network, found by service discovery, a multicast
    // DNS query and a probe of the local subnets, merged and sorted by name.
    // Never fails.
    QCoro::Task<QList<RemoteServerDiscoveryTarget>> discoverServers(double timeoutSeconds);
    QCoro::Task<QList<RemoteServerDiscoveryTarget>> probeLocalSubnets();
    // The addresses the probe covers: the injected list, else the machine's own.
    QStringList localIPv4Addresses() const;
    QList<std::pair<QString, int>> subnetProbeCandidates(int port) const;

private:
    QCoro::Task<QByteArray> fetchBytes(QString serverAddress, std::optional<QString> token, QString path,
                                       QList<std::pair<QString, QString>> query, qint64 maxBytes);
    // A picture's body, or none when it fails, passes `maxBytes` or does not
    // begin like a picture; an empty body gives empty bytes.
    QCoro::Task<std::optional<QByteArray>> fetchPictureBytes(QString serverAddress, std::optional<QString> token,
                                                             QString path, QList<std::pair<QString, QString>> query,
                                                             qint64 maxBytes);
    // The picture as storedRemotePicture keeps it, as base64 text (empty when
    // it is none), made in the background.
    static QFuture<QString> storingPicture(QByteArray bytes, PictureBudget budget, RemotePictureKeeping keeping);
    static PictureBudget thumbnailBudget();
    // A picture's body as base64 text, or none when it fails, passes
    // `maxBytes` or is no picture; kept as storedRemotePicture keeps it
    // (within `budget`, off the main thread). An empty body gives the empty
    // text.
    QCoro::Task<std::optional<QString>> fetchPicture(QString serverAddress, std::optional<QString> token, QString path,
                                                     QList<std::pair<QString, QString>> query, qint64 maxBytes,
                                                     PictureBudget budget, RemotePictureKeeping keeping);
    QCoro::Task<std::optional<QString>> fetchThumbnail(QString serverAddress, std::optional<QString> token,
                                                       QString modelID);
    void logFolderTree(const QList<LibraryFolder>& folders) const;
    QCoro::Task<QUrl> downloadModelFile(QString serverAddress, std::optional<QString> token, ModelItem model,
                                        QString folder, QString destination);

    std::chrono::milliseconds m_requestTimeout;
    std::chrono::milliseconds m_resourceTimeout;
    DiagnosticLogger m_logger;
    QString m_supportFolder;
    int m_maxConcurrentRequests = 6;
    qint64 m_maxThumbnailTotalBytes;
    qint64 m_maxThumbnailDiskBytes;
    RemoteDiscoveryNetwork m_discoveryNetwork;
    RemoteDownloadLimits m_downloadLimits;
    std::unique_ptr<RemoteHttpTransport> m_transport;
    // Gone with the client: work that outlives it (a picture decoded in the
    // background) looks at it before it touches the client again.
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};

} // namespace brimwell
