#include "preview/ContainedPictureReader.h"

#include "platform/ApplicationBundle.h"
#include "platform/ContainedReaderStart.h"
#include "platform/DetachedTask.h"
#include "preview/PictureStream.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>

#include <chrono>
#include <cstdint>


namespace brimwell {

namespace {

// How often a running reader is asked whether it is still wanted: what it
// costs once the user has moved on.
constexpr int readerWaitSliceMs = 50;
// The reader holds the decoded picture (within Qt's allocation limit), the
// fitted one and its libraries; more is a file that runs away.
constexpr std::uint64_t readerAddressSpaceBytes = std::uint64_t(1) << 30;
// A picture that takes longer than this to draw is none the panel shows.
constexpr int readerCpuSeconds = 60;
constexpr int readerWallSeconds = 120;
constexpr int readerStartMs = 10000;

void endReader(QProcess& process)
{
    process.kill();
    process.waitForFinished(1000);
}

} // namespace

QImage readPictureInChildProcess(const QString& path, QSize room, const CancellationToken& unwanted)
{
    const CancellationToken ending = detachedWorkEnding();
    const auto stopped = [&] { return unwanted.isCancelled() || ending.isCancelled(); };
    if (!room.isValid() || room.isEmpty() || stopped()) {
        return {};
    }
    QProcess process;
    process.setProgram(ApplicationBundle::helperPath(QString::fromLatin1(pictureReaderProgramName)));
    process.setArguments({path, QString::number(room.width()), QString::number(room.height())});
    process.setStandardInputFile(QProcess::nullDevice());
    // What Qt and the image plugins say about a damaged file goes nowhere.
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef BRIMWELL_SANITIZED_TREE
    // A sanitized reader reserves terabytes of shadow address space, which no
    // address-space limit admits.
    const bool limitAddressSpace = false;
#else
    const bool limitAddressSpace = true;
#endif
    // The reader ends with the application: this thread waits for it below,
    // so it never ends first.
    setUpContainedReader(process, {limitAddressSpace ? readerAddressSpaceBytes : 0, readerCpuSeconds});
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(readerStartMs)) {
        endReader(process);
        return {};
    }
    // The picture is read as it arrives, a pipe's worth at a time, and never
    // more of it than a picture that fits the room takes.
    const qint64 most = pictureStreamBytes(room);
    QByteArray stream;
    const QDeadlineTimer deadline {std::chrono::seconds(readerWallSeconds)};
    while (process.state() != QProcess::NotRunning) {
        if (stopped() || deadline.hasExpired()) {
            endReader(process);
            return {};
        }
        if (process.waitForReadyRead(readerWaitSliceMs)) {
            stream += process.readAll();
            if (stream.size() > most) {
                endReader(process);
                return {};
            }
        }
    }
    stream += process.readAll();
    if (stopped() || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    return pictureFromStream(stream, room);
}

} // namespace brimwell
