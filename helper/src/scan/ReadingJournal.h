#pragma once

#include "platform/Sqlite.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <shared_mutex>

namespace brimwell::helper {

// A file whose reading was under way when a helper run died.
struct InterruptedRead {
    QString contentHash;
    QString relativePath;
};

// Keeps a helper run from dying on the same file again and again. Before a
// reader parses a file (to draw its thumbnail), the file is noted in a journal
// beside the database; when the reader returns, the note is closed. A run that
// dies inside a reader (a crash, an abort) has its fatal-signal handler name
// that read in the journal (several files are read at once; only this one is
// to blame): the next run that opens the journal folder takes such files into
// the UnreadableContent table and parses content with that hash no more
// (for a while: see retrySetAside).
// A run killed outright (the out-of-memory killer, a kill that cannot be
// caught) names nothing, but its journal still holds the reads it had open:
// each is counted against its content in SuspectContent. Suspect content is
// read alone, with no other read beside it, so a second death that finds it
// open is its own; content that two deaths found open is taken into
// UnreadableContent like a crash. A suspect read that ends well is cleared.
// A run asked to stop (SIGTERM, SIGINT, SIGHUP: a quit, the application's
// own stop; or a run whose program is gone) notes so in its journal, and none
// of its open reads counts.
// Notes are plain appends without syncing: they only have to outlive the
// process, not the machine. A journal whose run is alive is locked and left
// alone.
//
// While a file is read, a fatal signal prints "Core helper stopped while
// reading <relative path>" on standard error before the process ends, so the
// application can say which file it was.
class ReadingJournal {
public:
    // The journal folder of a database: the folder it lies in.
    explicit ReadingJournal(SqliteDatabase& db);
    ~ReadingJournal(); // removes this run's journal
    ReadingJournal(const ReadingJournal&) = delete;
    ReadingJournal& operator=(const ReadingJournal&) = delete;

    // Takes the open notes of dead runs into the database (its own write
    // transaction, only when there are any) and removes their journals. Gives
    // them, to be reported. Loads what is known to be unreadable.
    QList<InterruptedRead> settleInterruptedReads();

    // Whether content with this hash once stopped the helper while being read.
    bool isUnreadable(const QString& contentHash) const;

    // Reads set-aside content once more, as after one death (suspect: read
    // alone, set aside again by one more death): what another helper version
    // set aside, what was set aside a week ago or more, and with `everything`
    // (the user's Refresh) all of it but what already died on such a read.
    // Gives the content hashes that wait for that read, with those an earlier
    // run left unread: a scan reads them last, once everything else it did is
    // stored, so a death there costs nothing else. Its own write transaction,
    // only when any is due. Call after settleInterruptedReads.
    QStringList retrySetAside(bool everything);

    // Whether content waits for its read once more (see retrySetAside).
    bool awaitsRetry(const QString& contentHash) const;

    // Forgets the suspicion against content whose read ended well in this
    // run (its own write transaction, only when there is any).
    void clearFinishedSuspects();

    // A read in progress, from construction to destruction. Thread-safe.
    class Read {
    public:
        Read(ReadingJournal& journal, const QString& relativePath, const QString& contentHash);
        ~Read();
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;

    private:
        ReadingJournal& m_journal;
        quint64 m_number;
        QString m_suspectHash; // set when this read runs alone
        std::shared_lock<std::shared_mutex> m_beside;
        std::unique_lock<std::shared_mutex> m_alone;
    };

private:
    void append(const QByteArray& line);

    SqliteDatabase& m_db;
    QString m_folder;
    QString m_path; // this run's journal, made at the first read
    int m_fd = -1;
    QSet<QString> m_unreadable;
    QSet<QString> m_suspect;
    QSet<QString> m_retrying;
    // Reads share it; a suspect read holds it alone.
    std::shared_mutex m_reads;
    std::mutex m_finishedMutex;
    QStringList m_finishedSuspects;
};

// Notes in this run's journal, when it has one, that the run was asked to stop
// (a quit, the application's own stop, its program gone): none of the reads
// it has open counts against its file. Safe in a signal handler.
void noteRunStopped();

// Test hook: BRIMWELL_HELPER_FAULT_ON_PLACE=<segv|abort|kill|term>:<file name>[,...]
// makes the run die that way the moment an import has put a file of such a
// name in its place in the library, before anything else is noted of it.
void faultOnPlaceIfAsked(const QString& relativePath);

// The line a dying run leaves on standard error while it reads a file.
inline constexpr char kStoppedWhileReadingPrefix[] = "Core helper stopped while reading ";

} // namespace brimwell::helper
