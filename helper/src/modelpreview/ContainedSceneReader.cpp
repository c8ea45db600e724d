#include "modelpreview/ContainedSceneReader.h"

#include "HelperError.h"
#include "archive/HelperCacheFolders.h"
#include "modelpreview/ImportedModelFile.h"
#include "modelpreview/ModelNamedFiles.h"
#include "modelpreview/SceneReaderBudget.h"

#include "platform/ApplicationBundle.h"
#include "platform/ContainedReaderStart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimwell::helper {

namespace {

constexpr qint64 kMaxMessageBytes = 16 * 1024;
// A reader's folder in the temporary folder; the helper that made it holds a
// lock on it while the reader runs.
constexpr char kReaderFolderPrefix[] = "brimwell-model-";
// Left-over folders are cleared only when unchanged for longer than any
// reader may run, so a folder just made (not yet locked) or one of a helper
// that locks none is never taken.
constexpr int kLeftOverFolderAgeSeconds = 600;

QString cannotPreview(const QString& reason)
{
    return QStringLiteral("This file cannot be previewed: %1").arg(reason);
}

QString signalText(int signal)
{
    const char* name = ::strsignal(signal);
    return name ? QString::fromLocal8Bit(name).toLower() : QStringLiteral("signal %1").arg(signal);
}

// Opens a folder for its lock: -1 when it cannot be opened as a folder of its own.
int openFolderForLock(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The temporary folder of one read, locked until it is removed. A helper that
// dies leaves it behind, unlocked; the next run clears it.
class ReaderFolder {
public:
    ReaderFolder()
        : m_folder(QDir(QDir::tempPath()).filePath(QString::fromLatin1(kReaderFolderPrefix) + QStringLiteral("XXXXXX")))
    {
        if (m_folder.isValid()) {
            m_lock = openFolderForLock(m_folder.path());
            if (m_lock >= 0) {
                ::flock(m_lock, LOCK_EX | LOCK_NB);
            }
        }
    }
    ~ReaderFolder()
    {
        m_folder.remove();
        if (m_lock >= 0) {
            ::close(m_lock); // the lock goes with the last descriptor
        }
    }
    ReaderFolder(const ReaderFolder&) = delete;
    ReaderFolder& operator=(const ReaderFolder&) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString errorString() const { return m_folder.errorString(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    int m_lock = -1;
};

// The files the model at `path` names that its reader may open below
// `readRoot`. A model naming more than can be known is read with none of them.
QStringList readableOrNone(const QString& path, const QString& format, const QString& readRoot)
{
    try {
        return readableNamedFiles(path, format, readRoot);
    } catch (const NamedFilesBoundError&) {
        return {};
    }
}

// Writes `readable` to the list file at `listPath`, for the reader to open no
// other file.
void writeNamedFileList(const QString& listPath, const QStringList& readable)
{
    QByteArray list;
    for (const QString& file : readable) {
        list += QFile::encodeName(file) + '\0';
    }
    QFile file(listPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(list) != list.size() || !file.flush()) {
        throw HelperError(QStringLiteral("Could not write %1: %2").arg(listPath, file.errorString()));
    }
}

// The reader at work, opening only `readable` of the files the model names,
// which it reaches by the names the model gives as read below `readRoot`.
ImportedModel readModelWithNamedFiles(const SceneReaderPlace& place, const QString& path, const QString& format,
                                      const QString& stepQuality, const QStringList& readable, const QString& readRoot,
                                      const SceneReaderLimits& limits);

} // namespace

int removeLeftOverReaderFolders(const QString& temporaryFolder)
{
    const QDir folder(temporaryFolder);
    const QStringList names = folder.entryList({QString::fromLatin1(kReaderFolderPrefix) + QLatin1Char('*')},
                                               QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int removed = 0;
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        const int fd = openFolderForLock(path);
        if (fd < 0) {
            continue;
        }
        struct stat status {};
        // Someone else's folder, one still changing, or one whose helper holds its lock: not left over.
        const bool leftOver = ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid()
            && now - qint64(status.st_mtim.tv_sec) > kLeftOverFolderAgeSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (leftOver && QDir(path).removeRecursively()) {
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

QString sceneReaderProgramPath()
{
    const QString name = QString::fromLatin1(kSceneReaderProgramName);
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFile::exists(beside) ? beside : ApplicationBundle::helperPath(name);
}

ImportedModel readModelInChildProcess(const QString& path, const QString& format, const QString& stepQuality,
                                      const SceneReaderLimits& limits, const std::optional<QStringList>& readable,
                                      const QString& readRoot)
{
    // However many threads want to read, only so many readers run at once,
    // their limits together within a share of the machine's memory.
    const SceneReaderPlace place(limits.addressSpaceBytes);
    const QString root = readRoot.isEmpty() ? modelReadRoot(path) : readRoot;
    return readModelWithNamedFiles(place, path, format, stepQuality,
                                   readable ? *readable : readableOrNone(path, format, root), root, limits);
}

ImportedModel readModelInChildProcess(const SceneReaderPlace& place, const QString& path, const QString& format,
                                      const QString& stepQuality, const QString& readRoot, const SceneReaderLimits& limits)
{
    return readModelWithNamedFiles(place, path, format, stepQuality, readableOrNone(path, format, readRoot), readRoot, limits);
}

namespace {

ImportedModel readModelWithNamedFiles(const SceneReaderPlace& place, const QString& path, const QString& format,
                                      const QString& stepQuality, const QStringList& readable, const QString& readRoot,
                                      const SceneReaderLimits& limits)
{
    const QString program = sceneReaderProgramPath();
    if (!QFile::exists(program)) {
        throw HelperError(QStringLiteral("The model reader program %1 was not found beside the Core helper.").arg(program));
    }
    // Folders that dead runs left behind go before this run adds its own.
    static std::once_flag leftOversCleared;
    std::call_once(leftOversCleared, [] { removeLeftOverReaderFolders(QDir::tempPath()); });
    ReaderFolder folder;
    if (!folder.isValid()) {
        throw HelperError(QStringLiteral("Could not make a temporary folder for the model reader: %1").arg(folder.errorString()));
    }
    const QString modelPath = folder.filePath(QStringLiteral("model"));
    const QString messagePath = folder.filePath(QStringLiteral("message"));
    const QString namedPath = folder.filePath(QStringLiteral("named"));
    writeNamedFileList(namedPath, readable);

    QProcess process;
    process.setProgram(program);
    process.setArguments({path, format, stepQuality, namedPath, readRoot, modelPath, messagePath});
    // The helper's standard output is its answer: the readers' chatter goes nowhere.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef BRIMWELL_SANITIZED_TREE
    // A sanitized reader reserves terabytes of shadow address space, which no
    // address-space limit admits: its own allocator keeps it to the limit.
    // Its crashes stay the system's signals, as they are for a plain build.
    const bool limitAddressSpace = false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString megabytes = QString::number(place.bytes() >> 20);
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                           + QStringLiteral(":handle_segv=0:hard_rss_limit_mb=%1:mmap_limit_mb=%1").arg(megabytes));
    process.setProcessEnvironment(environment);
#else
    const bool limitAddressSpace = true;
#endif
    // The reader ends with the helper: this thread waits for it below, so
    // it never ends first.
    setUpContainedReader(process, {limitAddressSpace ? std::uint64_t(place.bytes()) : 0, limits.cpuSeconds});
    process.start();
    if (!process.waitForStarted(30000)) {
        throw HelperError(QStringLiteral("The model reader could not be started: %1").arg(process.errorString()));
    }
    if (!process.waitForFinished(limits.wallSeconds * 1000)) {
        process.kill();
        process.waitForFinished(10000);
        throw HelperError(cannotPreview(QStringLiteral("reading it took longer than %1 seconds.").arg(limits.wallSeconds)));
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        // Qt gives the signal that ended the process as its exit code.
        const int signal = process.exitCode();
        if (signal == SIGXCPU || signal == SIGKILL) {
            throw ReaderTimeLimitError(cannotPreview(
                QStringLiteral("reading it took more than %1 seconds of processor time.").arg(limits.cpuSeconds)));
        }
        throw HelperError(cannotPreview(QStringLiteral("the %1 reader crashed on it (%2).").arg(format, signalText(signal))));
    }
    if (process.exitCode() != 0) {
        QFile message(messagePath);
        QString text;
        if (message.open(QIODevice::ReadOnly)) {
            text = QString::fromUtf8(message.read(kMaxMessageBytes)).trimmed();
        }
        throw HelperError(text.isEmpty() ? cannotPreview(QStringLiteral("the %1 reader stopped without an answer (exit status %2).")
                                                             .arg(format)
                                                             .arg(process.exitCode()))
                                         : text);
    }
    return readImportedModelFile(modelPath);
}

} // namespace

} // namespace brimwell::helper
