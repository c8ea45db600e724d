#include "modelpreview/ContainedSceneReader.h"

#include "HelperError.h"
#include "modelpreview/ImportedModelFile.h"

#include "platform/ApplicationBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace brimwell::helper {

namespace {

constexpr qint64 kMaxMessageBytes = 16 * 1024;

QString cannotPreview(const QString& reason)
{
    return QStringLiteral("This file cannot be previewed: %1").arg(reason);
}

QString signalText(int signal)
{
    const char* name = ::strsignal(signal);
    return name ? QString::fromLocal8Bit(name).toLower() : QStringLiteral("signal %1").arg(signal);
}

} // namespace

QString sceneReaderProgramPath()
{
    const QString name = QString::fromLatin1(kSceneReaderProgramName);
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFile::exists(beside) ? beside : ApplicationBundle::helperPath(name);
}

ImportedModel readModelInChildProcess(const QString& path, const QString& format, const QString& stepQuality,
                                      const SceneReaderLimits& limits)
{
    const QString program = sceneReaderProgramPath();
    if (!QFile::exists(program)) {
        throw HelperError(QStringLiteral("The model reader program %1 was not found beside the Core helper.").arg(program));
    }
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("brimwell-model-XXXXXX")));
    if (!folder.isValid()) {
        throw HelperError(QStringLiteral("Could not make a temporary folder for the model reader: %1").arg(folder.errorString()));
    }
    const QString modelPath = folder.filePath(QStringLiteral("model"));
    const QString messagePath = folder.filePath(QStringLiteral("message"));

    QProcess process;
    process.setProgram(program);
    process.setArguments({path, format, stepQuality, modelPath, messagePath});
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
    const QString megabytes = QString::number(limits.addressSpaceBytes >> 20);
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                           + QStringLiteral(":handle_segv=0:hard_rss_limit_mb=%1:mmap_limit_mb=%1").arg(megabytes));
    process.setProcessEnvironment(environment);
#else
    const bool limitAddressSpace = true;
#endif
    const rlimit addressSpace{rlim_t(limits.addressSpaceBytes), rlim_t(limits.addressSpaceBytes)};
    // Past the soft limit the system sends SIGXCPU, past the hard one SIGKILL.
    const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds) + 2};
    const rlimit noCore{0, 0};
    process.setChildProcessModifier([limitAddressSpace, addressSpace, cpu, noCore] {
        // Between fork and exec: system calls only.
        if (limitAddressSpace) {
            ::setrlimit(RLIMIT_AS, &addressSpace);
        }
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_CORE, &noCore); // a crash writes no core file of gigabytes
    });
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

} // namespace brimwell::helper
