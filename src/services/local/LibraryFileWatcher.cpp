#include "LibraryFileWatcher.h"

#include "platform/Console.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace brimwell {

namespace {

constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// The root is the one folder whose symbolic link is followed: a library kept
// elsewhere and linked into place is watched at its target.
constexpr uint32_t rootWatchMask = watchMask & ~uint32_t(IN_DONT_FOLLOW);

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isBelow(const QString& path, const QString& folder)
{
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

QString relativeTo(const QString& root, const QString& path)
{
    if (path == root) {
        return {};
    }
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(prefix)) {
        return path;
    }
    return path.mid(prefix.size());
}

void addEntries(const QString& folder, const QString& relativeFolder, WatchedTreeSnapshot& snapshot)
{
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        const QString relative
            = relativeFolder.isEmpty() ? info.fileName() : relativeFolder + QLatin1Char('/') + info.fileName();
        if (LibraryFileWatcher::isInternalPath(relative) || info.isSymLink()) {
            continue;
        }
        const bool isDirectory = info.isDir();
        if (!isDirectory && !info.isFile()) {
            continue; // sockets, devices, pipes
        }
        const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
        snapshot.insert(WatchedFileSnapshot{
            .path = relative,
            .isDirectory = isDirectory,
            .modifiedAt = modified.isValid() ? modified.toMSecsSinceEpoch() / 1000.0 : 0.0,
            .size = isDirectory ? 0 : info.size(),
        });
        if (isDirectory) {
            addEntries(info.filePath(), relative, snapshot);
        }
    }
}

// What the worker publishes for the owner's thread to read at any time.
struct WatchShared {
    // When the newest write to a file not yet closed happened (steady clock,
    // milliseconds); 0 when every written file has been closed.
    std::atomic<qint64> lastUnfinishedWrite{0};
    // How many reports have been sent towards the owner's thread.
    std::atomic<quint64> reportsSent{0};
};

// The watching itself, on the watcher's own thread: inotify over every folder
// of the tree, the snapshot poll, and the batching of reports.
class TreeWatch : public QObject {
public:
    // `epoch` counts the absorptions done before the report was made.
    using Report = std::function<void(const QStringList& paths, quint64 epoch)>;

    TreeWatch(QString root, int inotify, WatchedTreeSnapshot first, LibraryFileWatcherOptions options, Report report,
              std::shared_ptr<WatchShared> shared)
        : m_root(std::move(root))
        , m_inotify(inotify)
        , m_lastSnapshot(std::move(first))
        , m_options(options)
        , m_report(std::move(report))
        , m_shared(std::move(shared))
    {
    }

    ~TreeWatch() override
    {
        delete m_notifier;
        if (m_inotify >= 0) {
            ::close(m_inotify);
        }
    }

    // Runs on the worker thread.
    void begin()
    {
        m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            readEvents();
            scheduleDelivery();
        });
        watchTree(m_root);
        m_deliveryTimer.setSingleShot(true);
        QObject::connect(&m_deliveryTimer, &QTimer::timeout, this, [this] { deliver(); });
        m_pollTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
        m_pollTimer.start(m_options.pollInterval);
    }

    // Runs on the worker thread: what has happened up to now is known.
    void absorb(quint64 epoch)
    {
        readEvents();
        m_pending.clear();
        m_deliveryTimer.stop();
        m_lastSnapshot = LibraryFileWatcher::makeSnapshot(m_root);
        m_epoch = epoch;
    }

    // Runs on the worker thread: the changes read so far and not yet reported
    // are the owner's; gives whether there were any.
    bool take(quint64 epoch)
    {
        readEvents();
        const bool seen = !outsideIndexFolder(m_pending).isEmpty();
        m_pending.clear();
        m_deliveryTimer.stop();
        m_epoch = epoch;
        return seen;
    }

private:
    void watchTree(const QString& folder)
    {
        if (LibraryFileWatcher::isInternalPath(relativeTo(m_root, folder))) {
            return;
        }
        if (!addWatch(folder)) {
            return;
        }
        QDirIterator folders(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        while (folders.hasNext()) {
            watchTree(folders.next());
        }
    }

    bool addWatch(const QString& folder)
    {
        const uint32_t mask = folder == m_root ? rootWatchMask : watchMask;
        const int wd = ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), mask);
        if (wd < 0) {
            const int error = errno;
            if (error == ENOSPC) {
                if (!m_limitReported) {
                    m_limitReported = true;
                    consoleMessage(QStringLiteral(
                        "Brimwell library watcher: the system's inotify watch limit is reached "
                        "(fs.inotify.max_user_watches); changes in folders below %1 that could not be watched "
                        "are noticed by the snapshot poll only, within %2 seconds.")
                                       .arg(m_root)
                                       .arg(m_options.pollInterval.count() / 1000.0));
                }
            } else if (error != ENOENT) {
                // A folder that vanished meanwhile needs no watch; any other
                // failure leaves a folder to the poll alone, which the user
                // should be able to find out.
                consoleMessage(QStringLiteral("Brimwell library watcher: could not watch %1 (%2); changes there are "
                                              "noticed by the snapshot poll only, within %3 seconds.")
                                   .arg(folder, QString::fromLocal8Bit(std::strerror(error)))
                                   .arg(m_options.pollInterval.count() / 1000.0));
            }
            return false;
        }
        m_folders.insert(wd, folder);
        return true;
    }

    // A folder that has left the tree keeps its watches (they follow the
    // folder, not its path), so what happens at its new place would be
    // reported under the old path. Its watches and its files go.
    void unwatchTree(const QString& folder)
    {
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (it.value() == folder || isBelow(it.value(), folder)) {
                ::inotify_rm_watch(m_inotify, it.key());
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_writing.begin(); it != m_writing.end();) {
            it = isBelow(it.key(), folder) ? m_writing.erase(it) : std::next(it);
        }
    }

    // Files written to and not yet closed, with the time of their last write.
    void noteWrite(const QString& path, uint32_t mask)
    {
        if (LibraryFileWatcher::isInternalPath(relativeTo(m_root, path))) {
            return;
        }
        if ((mask & IN_MODIFY) || ((mask & IN_CREATE) && QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())) {
            // A link made in place is complete at once: it is never closed.
            m_writing.insert(path, steadyMilliseconds());
        } else if (mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM)) {
            m_writing.remove(path);
        }
    }

    void publishWrites()
    {
        qint64 newest = 0;
        for (const qint64 written : std::as_const(m_writing)) {
            newest = std::max(newest, written);
        }
        m_shared->lastUnfinishedWrite.store(newest);
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(m_inotify, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                handle(*event);
            }
        }
        publishWrites();
    }

    void handle(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: only the whole tree can be named.
            m_pending.push_back(m_root);
            return;
        }
        const auto folder = m_folders.constFind(event.wd);
        if (folder == m_folders.constEnd()) {
            return;
        }
        if (event.mask & IN_IGNORED) {
            m_folders.remove(event.wd);
            return;
        }
        const QString name = event.len > 0 ? QFile::decodeName(event.name) : QString();
        const QString path = name.isEmpty() ? folder.value() : folder.value() + QLatin1Char('/') + name;
        if ((event.mask & IN_ISDIR) && (event.mask & IN_MOVED_FROM)) {
            // Moved away, or to another place in the tree, where its
            // IN_MOVED_TO watches it again under the new path.
            unwatchTree(path);
        }
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
            // New folders are watched as they appear, and so are the ones
            // moved in, with everything below them.
            watchTree(path);
        }
        if (!(event.mask & IN_ISDIR) && !name.isEmpty()) {
            noteWrite(path, event.mask);
        }
        m_pending.push_back(path);
    }

    // The first change after a quiet period is reported at once; later ones
    // are gathered and reported once per latency.
    void scheduleDelivery()
    {
        if (m_pending.isEmpty() || m_deliveryTimer.isActive()) {
            return;
        }
        const qint64 sinceLast = m_sinceDelivery.isValid() ? m_sinceDelivery.elapsed() : -1;
        const qint64 latency = m_options.latency.count();
        if (sinceLast < 0 || sinceLast >= latency) {
            deliver();
        } else {
            m_deliveryTimer.start(static_cast<int>(latency - sinceLast));
        }
    }

    void deliver()
    {
        if (m_pending.isEmpty()) {
            return;
        }
        m_sinceDelivery.start();
        QStringList paths;
        for (const QString& path : std::exchange(m_pending, {})) {
            if (!paths.contains(path)) {
                paths.push_back(path);
            }
        }
        report(paths);
    }

    void poll()
    {
        WatchedTreeSnapshot snapshot = LibraryFileWatcher::makeSnapshot(m_root);
        if (snapshot == m_lastSnapshot) {
            return;
        }
        m_lastSnapshot = std::move(snapshot);
        report({m_root});
    }

    QStringList outsideIndexFolder(const QStringList& paths) const
    {
        QStringList kept;
        for (const QString& path : paths) {
            // Judged relative to the watched root, so a tree that itself lies
            // in a folder named like the index folder is still watched.
            if (!LibraryFileWatcher::isInternalPath(relativeTo(m_root, path))) {
                kept.push_back(path);
            }
        }
        return kept;
    }

    void report(const QStringList& paths)
    {
        const QStringList kept = outsideIndexFolder(paths);
        if (!kept.isEmpty()) {
            m_report(kept, m_epoch);
        }
    }

    QString m_root;
    int m_inotify = -1;
    WatchedTreeSnapshot m_lastSnapshot;
    LibraryFileWatcherOptions m_options;
    Report m_report;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_folders;
    QTimer m_pollTimer{this};
    QTimer m_deliveryTimer{this};
    QElapsedTimer m_sinceDelivery;
    QStringList m_pending;
    QHash<QString, qint64> m_writing;
    std::shared_ptr<WatchShared> m_shared;
    quint64 m_epoch = 0;
    bool m_limitReported = false;
};

// Holds the change handler while a run lasts; reports of a run that has been
// stopped find it gone. Touched on the owner's thread only.
struct Delivery {
    LibraryFileWatcher::ChangeHandler onChange;
    // Reports made before the latest absorption are dropped.
    quint64 absorbed = 0;
    // The reports up to this one (counted from 1) have arrived or been taken
    // over by the owner.
    quint64 reportsSeen = 0;
};

} // namespace

struct LibraryFileWatcher::Run {
    QThread thread;
    TreeWatch* watch = nullptr;
    std::shared_ptr<Delivery> delivery;
    std::shared_ptr<WatchShared> shared;
};

LibraryFileWatcher::LibraryFileWatcher(QUrl rootURL, ChangeHandler onChange, LibraryFileWatcherOptions options)
    : m_rootURL(std::move(rootURL))
    , m_onChange(std::move(onChange))
    , m_options(options)
    , m_threadStop(QStringLiteral("library watcher"), [this] { stop(); })
{
}

LibraryFileWatcher::~LibraryFileWatcher()
{
    stop();
}

bool LibraryFileWatcher::isRunning() const
{
    return m_run != nullptr;
}

void LibraryFileWatcher::start()
{
    stop();
    const QString rootPath = m_rootURL.toLocalFile();
    if (!QFileInfo::exists(rootPath)) {
        throw LibraryFileWatcherError::libraryNotFound(rootPath);
    }
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) {
        throw LibraryFileWatcherError::couldNotCreateStream();
    }
    const QString root = QDir::cleanPath(rootPath);
    // The first listing is taken here; from then on the worker alone owns it.
    WatchedTreeSnapshot first = makeSnapshot(root);

    auto run = std::make_unique<Run>();
    run->delivery = std::make_shared<Delivery>(Delivery{m_onChange});
    std::weak_ptr<Delivery> delivery = run->delivery;
    QObject* mainThreadObject = QCoreApplication::instance();
    run->shared = std::make_shared<WatchShared>();
    auto report = [delivery, mainThreadObject, shared = run->shared](const QStringList& paths, quint64 epoch) {
        const quint64 sequence = shared->reportsSent.fetch_add(1) + 1;
        QList<QUrl> urls;
        urls.reserve(paths.size());
        for (const QString& path : paths) {
            urls.push_back(QUrl::fromLocalFile(path));
        }
        QMetaObject::invokeMethod(
            mainThreadObject,
            [delivery, urls, epoch, sequence] {
                const std::shared_ptr<Delivery> target = delivery.lock();
                if (target) {
                    target->reportsSeen = std::max(target->reportsSeen, sequence);
                }
                if (target && epoch >= target->absorbed) {
                    // A local copy: the handler may stop or destroy the watcher.
                    const ChangeHandler onChange = target->onChange;
                    if (onChange) {
                        onChange(urls);
                    }
                }
            },
            Qt::QueuedConnection);
    };
    run->thread.setObjectName(QStringLiteral("com.brimwell.mac.library-watcher"));
    run->watch = new TreeWatch(root, inotify, std::move(first), m_options, std::move(report), run->shared);
    run->watch->moveToThread(&run->thread);
    run->thread.start();
    TreeWatch* watch = run->watch;
    QMetaObject::invokeMethod(watch, [watch] { watch->begin(); }, Qt::BlockingQueuedConnection);
    m_run = std::move(run);
}

void LibraryFileWatcher::stop()
{
    if (!m_run) {
        return;
    }
    std::unique_ptr<Run> run = std::move(m_run);
    run->delivery.reset();
    TreeWatch* watch = run->watch;
    QMetaObject::invokeMethod(watch, [watch] { delete watch; }, Qt::BlockingQueuedConnection);
    run->thread.quit();
    run->thread.wait();
}

bool LibraryFileWatcher::hasUnfinishedWrites() const
{
    if (!m_run) {
        return false;
    }
    const qint64 newest = m_run->shared->lastUnfinishedWrite.load();
    return newest != 0 && steadyMilliseconds() - newest < unfinishedWriteWindow.count();
}

void LibraryFileWatcher::absorbChanges()
{
    if (!m_run) {
        return;
    }
    const quint64 epoch = ++m_run->delivery->absorbed;
    TreeWatch* watch = m_run->watch;
    QMetaObject::invokeMethod(watch, [watch, epoch] { watch->absorb(epoch); }, Qt::QueuedConnection);
}

bool LibraryFileWatcher::takeChanges()
{
    if (!m_run) {
        return false;
    }
    // Reports made before the worker has taken the changes are dropped on arrival.
    const quint64 epoch = ++m_run->delivery->absorbed;
    TreeWatch* watch = m_run->watch;
    bool seen = false;
    QMetaObject::invokeMethod(watch, [watch, epoch, &seen] { seen = watch->take(epoch); }, Qt::BlockingQueuedConnection);
    const quint64 sent = m_run->shared->reportsSent.load();
    const bool onTheirWay = sent > m_run->delivery->reportsSeen;
    m_run->delivery->reportsSeen = sent;
    return seen || onTheirWay;
}

bool LibraryFileWatcher::isInternalPath(const QString& relativePath)
{
    const QStringList pieces = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (piece.compare(QStringLiteral(".brimwell"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

WatchedTreeSnapshot LibraryFileWatcher::makeSnapshot(const QString& rootPath)
{
    WatchedTreeSnapshot snapshot;
    addEntries(QDir::cleanPath(rootPath), QString(), snapshot);
    return snapshot;
}

} // namespace brimwell
