#pragma once

#include "services/local/LibraryFileWatcherError.h"
#include "services/local/WatchedFileSnapshot.h"
#include "platform/ServiceThreadStop.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace brimwell {

struct LibraryFileWatcherOptions {
    // Changes after a quiet period are reported at once, later ones at most
    // once per latency.
    std::chrono::milliseconds latency{1250};
    // Every interval the whole tree is listed and compared with the last
    // listing; a difference reports the root.
    std::chrono::milliseconds pollInterval{3000};
};

// Watches one folder tree and tells its owner that something below it has
// changed. Two mechanisms work together: inotify (every folder of the tree is
// watched, new folders as they appear) reports changed paths, and a snapshot
// poll reports the root whenever the tree's listing differs from the last one.
// A queue overflow reports the root. A root that is a symbolic link is watched
// at its target (links below the root are never followed). A folder that
// cannot be watched gets a console line and is covered by the poll alone;
// when the system's inotify watch limit is reached, one line says so for the
// whole tree. A folder moved out of the tree loses its watches, one moved in
// gains them.
//
// Changes inside the library's index folder (".brimwell", any case, at any
// depth below the root) are never reported.
//
// Threads: create, start, stop and destroy on the main thread (or one thread
// with an event loop). The watching runs on a worker thread of its own;
// `onChange` is always called on the thread that created the watcher,
// asynchronously, with a non-empty list of file URLs, and never after stop().
class LibraryFileWatcher {
public:
    using ChangeHandler = std::function<void(const QList<QUrl>& urls)>;

    LibraryFileWatcher(QUrl rootURL, ChangeHandler onChange, LibraryFileWatcherOptions options = {});
    // Runs stop().
    ~LibraryFileWatcher();
    LibraryFileWatcher(const LibraryFileWatcher&) = delete;
    LibraryFileWatcher& operator=(const LibraryFileWatcher&) = delete;

    // Stops an earlier run, then starts watching. Takes the first listing on
    // the calling thread. Throws LibraryFileWatcherError: libraryNotFound when
    // nothing exists at the root, couldNotCreateStream when inotify is not
    // available at all.
    void start();
    // Stops both mechanisms; safe when not running.
    void stop();
    bool isRunning() const;

    // Whether a file below the root is being written: written to within the
    // last `unfinishedWriteWindow` and not closed since (a copy still under
    // way). False when not running.
    bool hasUnfinishedWrites() const;
    static constexpr std::chrono::milliseconds unfinishedWriteWindow{10000};

    // Takes every change made so far as known, for changes the owner made
    // itself: events already queued are read and dropped, the listing is taken
    // afresh, and reports already on their way are not delivered. Changes made
    // after the call are reported as usual.
    void absorbChanges();

    // Takes over every change seen so far that `onChange` has not been given
    // yet, for an owner that must act on the files as they are now (and so
    // looks at them itself): events already queued are read, and changes
    // waiting for the latency or already on their way are not delivered.
    // Gives whether there were any. Changes made after the call are reported
    // as usual. False when not running.
    bool takeChanges();

    const QUrl& rootURL() const { return m_rootURL; }

    // Whether a path relative to the root lies in the library's index folder.
    static bool isInternalPath(const QString& relativePath);
    // The listing of a tree: folders and regular files (hidden ones too),
    // never symbolic links or what is inside the index folder.
    static WatchedTreeSnapshot makeSnapshot(const QString& rootPath);

private:
    struct Run;
    QUrl m_rootURL;
    ChangeHandler m_onChange;
    LibraryFileWatcherOptions m_options;
    std::unique_ptr<Run> m_run; // present while running
    // Stops the run when the program's work ends.
    ServiceThreadStop m_threadStop;
};

} // namespace brimwell
