#include "scan/ReadingJournal.h"

#include "LibraryDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brimwell::helper {

namespace {

// What the thread is reading, for the fatal-signal handler: plain storage, so
// the handler may read it.
thread_local char tReading[2048];
thread_local std::size_t tReadingLength = 0;
thread_local quint64 tReadingNumber = 0;
// The journal the handler names the culprit in.
std::atomic<int> gJournalFd {-1};

void writeAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void onFatalSignal(int signal)
{
    if (tReadingLength > 0) {
        // "C <number>": this read, of all those under way, ended the run.
        char line[32];
        char digits[24];
        std::size_t count = 0;
        for (quint64 number = tReadingNumber; count == 0 || number > 0; number /= 10) {
            digits[count++] = static_cast<char>('0' + number % 10);
        }
        std::size_t length = 0;
        line[length++] = 'C';
        line[length++] = ' ';
        while (count > 0) {
            line[length++] = digits[--count];
        }
        line[length++] = '\n';
        const int journal = gJournalFd.load();
        if (journal >= 0) {
            const ssize_t written = ::write(journal, line, length);
            (void)written;
        }
        writeAll(kStoppedWhileReadingPrefix, sizeof(kStoppedWhileReadingPrefix) - 1);
        writeAll(tReading, tReadingLength);
        writeAll("\n", 1);
    }
    // The handler was reset on entry: the signal now ends the process as it
    // would have without us.
    ::raise(signal);
}

// A run asked to stop (the user's quit, the application's own stop or time
// limit) was not stopped by what it was reading: "S" tells the next run to
// hold none of its open reads against their files.
void onStopSignal(int signal)
{
    noteRunStopped();
    ::raise(signal);
}

void installFatalSignalHandlers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
        for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
            ::sigaction(signal, &action, nullptr);
        }
        struct sigaction stop {};
        stop.sa_handler = onStopSignal;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            ::sigaction(signal, &stop, nullptr);
        }
    });
}

// A reader that overflows its stack still gets its line out: the handler runs
// on a stack of its own, one per reading thread.
class AlternateSignalStack {
public:
    AlternateSignalStack()
    {
        stack_t current {};
        if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) {
            return; // the thread has one already
        }
        m_memory = std::malloc(kSize);
        if (m_memory == nullptr) {
            return;
        }
        stack_t stack {};
        stack.ss_sp = m_memory;
        stack.ss_size = kSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            std::free(m_memory);
            m_memory = nullptr;
        }
    }
    ~AlternateSignalStack()
    {
        if (m_memory != nullptr) {
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            std::free(m_memory);
        }
    }
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    static constexpr std::size_t kSize = 64 * 1024;
    void* m_memory = nullptr;
};

// Test hook: BRIMWELL_HELPER_FAULT_ON_READ=<segv|abort|kill|term>:<file name>[,<file name>...]
// makes the run die that way when it starts reading a file of such a name, as
// a reader fault (or the out-of-memory killer, or a quit) would.
void faultIfAsked(const QByteArray& hook, const QString& relativePath)
{
    if (hook.isEmpty()) {
        return;
    }
    const qsizetype colon = hook.indexOf(':');
    const qsizetype entry = relativePath.lastIndexOf(QLatin1String("::"));
    const qsizetype nameStart = std::max(relativePath.lastIndexOf(QLatin1Char('/')) + 1, entry < 0 ? 0 : entry + 2);
    if (colon < 0 || !QString::fromUtf8(hook.mid(colon + 1)).split(QLatin1Char(',')).contains(relativePath.mid(nameStart))) {
        return;
    }
    if (hook.left(colon) == "abort") {
        std::abort();
    }
    if (hook.left(colon) == "kill") {
        ::raise(SIGKILL);
    }
    if (hook.left(colon) == "term") {
        ::raise(SIGTERM);
    }
    ::raise(SIGSEGV);
}

std::atomic<quint64> gNextRead {1};

// How long content stays set aside before a scan reads it once more.
constexpr int kSetAsideDays = 7;

// The version that notes content as unreadable: another version (a reader
// mended, a limit changed) reads it once more.
QString helperVersion()
{
    return QCoreApplication::applicationVersion();
}

constexpr char kJournalPrefix[] = "reading-";
constexpr char kJournalSuffix[] = ".journal";

// What the journal of a dead run says about its death.
struct DeadRun {
    QList<InterruptedRead> culprits; // named by the fatal-signal handler
    QList<InterruptedRead> openReads; // under way when it died, named or not
    bool stopped = false;             // it was asked to stop
};

// The reads a dead run's journal names. When the fatal-signal handler named
// culprits, the other open reads were only under way beside them; a run
// killed outright names none, and all its open reads are suspects.
DeadRun deadRunIn(const QByteArray& text)
{
    QHash<QByteArray, InterruptedRead> open;
    QHash<QByteArray, InterruptedRead> begun;
    QList<QByteArray> culprits;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 4 && fields[0] == "B") {
            const InterruptedRead read{QString::fromLatin1(fields[2]), QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3]))};
            begun.insert(fields[1], read);
            open.insert(fields[1], read);
        } else if (fields.size() == 2 && fields[0] == "E") {
            open.remove(fields[1]);
        } else if (fields.size() == 2 && fields[0] == "C") {
            culprits.append(fields[1]);
        }
    }
    DeadRun run;
    run.stopped = text.split('\n').contains("S");
    for (const QByteArray& number : culprits) {
        const auto found = begun.constFind(number);
        if (found != begun.constEnd()) {
            run.culprits.append(*found);
        }
    }
    run.openReads = open.values();
    return run;
}

bool containsRead(const QList<InterruptedRead>& reads, const InterruptedRead& read)
{
    return std::any_of(reads.cbegin(), reads.cend(), [&](const InterruptedRead& known) {
        return known.contentHash == read.contentHash && known.relativePath == read.relativePath;
    });
}

} // namespace

void faultOnPlaceIfAsked(const QString& relativePath)
{
    static const QByteArray hook = qgetenv("BRIMWELL_HELPER_FAULT_ON_PLACE");
    faultIfAsked(hook, relativePath);
}

void noteRunStopped()
{
    const int journal = gJournalFd.load();
    if (journal >= 0) {
        const ssize_t written = ::write(journal, "S\n", 2);
        (void)written;
    }
}

ReadingJournal::ReadingJournal(SqliteDatabase& db)
    : m_db(db)
    , m_folder(QFileInfo(QString::fromUtf8(sqlite3_db_filename(db.handle(), "main"))).absolutePath())
{
}

ReadingJournal::~ReadingJournal()
{
    try {
        clearFinishedSuspects();
    } catch (...) {
        // Still suspect: read alone once more next time.
    }
    if (m_fd >= 0) {
        gJournalFd.store(-1);
        QFile::remove(m_path);
        ::close(m_fd);
    }
}

QList<InterruptedRead> ReadingJournal::settleInterruptedReads()
{
    QList<InterruptedRead> interrupted;
    QList<InterruptedRead> killedDuring; // open reads of runs killed outright, one entry per death
    struct Stale {
        QString path;
        int fd;
    };
    QList<Stale> stale;
    const QString pattern = QLatin1String(kJournalPrefix) + QStringLiteral("*") + QLatin1String(kJournalSuffix);
    const QStringList names = QDir(m_folder).entryList(QStringList{pattern}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = m_folder + QLatin1Char('/') + name;
        if (path == m_path) {
            continue;
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // its run is alive
            continue;
        }
        QFile file;
        QByteArray text;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            text = file.readAll();
        }
        const DeadRun dead = deadRunIn(text);
        for (const InterruptedRead& read : dead.culprits) {
            if (!containsRead(interrupted, read)) {
                interrupted.append(read);
            }
        }
        if (dead.culprits.isEmpty() && !dead.stopped) {
            // One death each: a content read twice at once counts once.
            QList<InterruptedRead> once;
            for (const InterruptedRead& read : dead.openReads) {
                const bool seen = std::any_of(once.cbegin(), once.cend(),
                                              [&](const InterruptedRead& known) { return known.contentHash == read.contentHash; });
                if (!read.contentHash.isEmpty() && !seen) {
                    once.append(read);
                }
            }
            killedDuring.append(once);
        }
        stale.append({path, fd});
    }

    if (!interrupted.isEmpty() || !killedDuring.isEmpty()) {
        SqliteTransaction transaction(m_db);
        const QString now = utcTimestampNow();
        SqliteStatement count = m_db.prepare(
            "INSERT INTO SuspectContent (ContentHash, RelativePath, DeathCount, NotedUtc) VALUES (?1, ?2, 1, ?3) "
            "ON CONFLICT(ContentHash) DO UPDATE SET DeathCount = DeathCount + 1, RelativePath = ?2, NotedUtc = ?3 "
            "RETURNING DeathCount;");
        for (const InterruptedRead& read : killedDuring) {
            count.reset();
            count.bind(1, read.contentHash).bind(2, read.relativePath).bind(3, now);
            const qint64 deaths = count.step() ? count.columnInt64(0) : 0;
            count.reset();
            if (deaths >= 2 && !containsRead(interrupted, read)) {
                interrupted.append(read);
            }
        }
        // A death on a read once more keeps the content aside past the
        // user's next Refresh.
        SqliteStatement insert = m_db.prepare(
            "INSERT INTO UnreadableContent (ContentHash, RelativePath, NotedUtc, HelperVersion, DiedOnRetry) "
            "VALUES (?1, ?2, ?3, ?4, COALESCE((SELECT Retry FROM SuspectContent WHERE ContentHash = ?1), 0)) "
            "ON CONFLICT(ContentHash) DO UPDATE SET RelativePath = ?2, NotedUtc = ?3, HelperVersion = ?4, "
            "DiedOnRetry = excluded.DiedOnRetry;");
        SqliteStatement settled = m_db.prepare("DELETE FROM SuspectContent WHERE ContentHash = ?;");
        for (const InterruptedRead& read : interrupted) {
            if (read.contentHash.isEmpty()) {
                continue;
            }
            insert.reset();
            insert.bind(1, read.contentHash).bind(2, read.relativePath).bind(3, now).bind(4, helperVersion());
            insert.run();
            settled.reset();
            settled.bind(1, read.contentHash).run();
        }
        transaction.commit();
    }
    // Only once their reads are in the database: a run that dies before
    // leaves the journals for the next one.
    for (const Stale& journal : stale) {
        QFile::remove(journal.path);
        ::close(journal.fd);
    }

    SqliteStatement known = m_db.prepare("SELECT ContentHash FROM UnreadableContent;");
    while (known.step()) {
        m_unreadable.insert(known.columnText(0));
    }
    known.reset();
    SqliteStatement suspects = m_db.prepare("SELECT ContentHash, Retry FROM SuspectContent;");
    while (suspects.step()) {
        m_suspect.insert(suspects.columnText(0));
        if (suspects.columnInt64(1) != 0) {
            m_retrying.insert(suspects.columnText(0));
        }
    }
    return interrupted;
}

void ReadingJournal::clearFinishedSuspects()
{
    QStringList finished;
    {
        const std::lock_guard<std::mutex> lock(m_finishedMutex);
        finished.swap(m_finishedSuspects);
    }
    if (finished.isEmpty()) {
        return;
    }
    SqliteTransaction transaction(m_db);
    SqliteStatement clear = m_db.prepare("DELETE FROM SuspectContent WHERE ContentHash = ?;");
    for (const QString& hash : finished) {
        clear.reset();
        clear.bind(1, hash).run();
    }
    transaction.commit();
}

QStringList ReadingJournal::retrySetAside(bool everything)
{
    const QString cutoff = utcTimestamp(QDateTime::currentDateTimeUtc().addDays(-kSetAsideDays));
    const char* const due =
        "SELECT ContentHash, COALESCE(RelativePath, '') FROM UnreadableContent "
        "WHERE (?1 AND DiedOnRetry = 0) OR COALESCE(HelperVersion, '') <> ?2 OR COALESCE(NotedUtc, '') < ?3;";
    QList<InterruptedRead> retried;
    {
        SqliteStatement select = m_db.prepare(due);
        select.bind(1, everything ? 1 : 0).bind(2, helperVersion()).bind(3, cutoff);
        while (select.step()) {
            retried.append({select.columnText(0), select.columnText(1)});
        }
    }
    if (!retried.isEmpty()) {
        SqliteTransaction transaction(m_db);
        const QString now = utcTimestampNow();
        SqliteStatement suspect = m_db.prepare(
            "INSERT INTO SuspectContent (ContentHash, RelativePath, DeathCount, NotedUtc, Retry) VALUES (?1, ?2, 1, ?3, 1) "
            "ON CONFLICT(ContentHash) DO UPDATE SET DeathCount = 1, RelativePath = ?2, NotedUtc = ?3, Retry = 1;");
        SqliteStatement forget = m_db.prepare("DELETE FROM UnreadableContent WHERE ContentHash = ?1;");
        for (const InterruptedRead& read : retried) {
            suspect.reset();
            suspect.bind(1, read.contentHash).bind(2, read.relativePath).bind(3, now).run();
            forget.reset();
            forget.bind(1, read.contentHash).run();
        }
        transaction.commit();
        for (const InterruptedRead& read : retried) {
            m_unreadable.remove(read.contentHash);
            m_suspect.insert(read.contentHash);
            m_retrying.insert(read.contentHash);
        }
    }
    return QStringList(m_retrying.cbegin(), m_retrying.cend());
}

bool ReadingJournal::awaitsRetry(const QString& contentHash) const
{
    return !contentHash.isEmpty() && m_retrying.contains(contentHash);
}

bool ReadingJournal::isUnreadable(const QString& contentHash) const
{
    return !contentHash.isEmpty() && m_unreadable.contains(contentHash);
}

void ReadingJournal::append(const QByteArray& line)
{
    static std::mutex opening;
    {
        const std::lock_guard<std::mutex> lock(opening);
        if (m_fd < 0) {
            QDir().mkpath(m_folder);
            const QString path = m_folder + QLatin1Char('/') + QLatin1String(kJournalPrefix)
                + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1String(kJournalSuffix);
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                                  0600);
            if (fd < 0) {
                return; // no journal: the read goes ahead unguarded
            }
            ::flock(fd, LOCK_EX | LOCK_NB);
            m_path = path;
            m_fd = fd;
            gJournalFd.store(fd);
        }
    }
    // One write per line on an append-only file: lines of several threads
    // never interleave.
    const ssize_t written = ::write(m_fd, line.constData(), static_cast<std::size_t>(line.size()));
    (void)written;
}

ReadingJournal::Read::Read(ReadingJournal& journal, const QString& relativePath, const QString& contentHash)
    : m_journal(journal)
    , m_number(gNextRead.fetch_add(1))
{
    static thread_local AlternateSignalStack alternateStack;
    installFatalSignalHandlers();
    // Before the note: a read waiting for its turn is not under way.
    if (!contentHash.isEmpty() && journal.m_suspect.contains(contentHash)) {
        m_alone = std::unique_lock<std::shared_mutex>(journal.m_reads);
        m_suspectHash = contentHash;
    } else {
        m_beside = std::shared_lock<std::shared_mutex>(journal.m_reads);
    }
    const QByteArray number = QByteArray::number(m_number);
    m_journal.append("B " + number + ' ' + contentHash.toLatin1() + ' ' + relativePath.toUtf8().toPercentEncoding() + '\n');

    QByteArray shown = relativePath.toUtf8();
    shown.replace('\n', '?').replace('\r', '?');
    std::memcpy(tReading, shown.constData(), std::min<std::size_t>(static_cast<std::size_t>(shown.size()), sizeof(tReading)));
    tReadingNumber = m_number;
    tReadingLength = std::min<std::size_t>(static_cast<std::size_t>(shown.size()), sizeof(tReading));
    static const QByteArray hook = qgetenv("BRIMWELL_HELPER_FAULT_ON_READ");
    faultIfAsked(hook, relativePath);
}

ReadingJournal::Read::~Read()
{
    tReadingLength = 0;
    m_journal.append("E " + QByteArray::number(m_number) + '\n');
    if (!m_suspectHash.isEmpty()) {
        const std::lock_guard<std::mutex> lock(m_journal.m_finishedMutex);
        m_journal.m_finishedSuspects.append(m_suspectHash);
    }
}

} // namespace brimwell::helper
