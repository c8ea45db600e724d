/*
 * Writes diagnostic events and periodic runtime samples to the console and a log file while
 * diagnostic mode is on. Every line ends up in Shared::write(), which tests the mode flag; the
 * recorder and the loggers it hands out hold the same Shared object. Turning diagnostics on writes
 * a session line and a first sample, then starts a coroutine that calls logRuntimeSample() after
 * each interval until its token is cancelled. The mode flag has to be set before
 * setDiagnosticsEnabled(true), otherwise those first lines are dropped; applyDiagnosticMode()
 * keeps that order.
 */
#include "app/state/DiagnosticsRecorder.h"

#include "platform/ApplicationBundle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSysInfo>
#include <QWindow>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstring>

namespace brimwell {

namespace {

constexpr double bytesPerMegabyte = 1048576.0;

QString twoDecimals(double value)
{
    return QString::asprintf("%.2f", value);
}

// For example, 1572864 bytes become "1.50".
QString megabytes(double bytes)
{
    return twoDecimals(bytes / bytesPerMegabyte);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

qint64 visibleWindowCount()
{
    // Top-level windows exist only under a QGuiApplication. With a plain QCoreApplication, or no
    // application object at all, the count is 0.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return 0;
    }
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::count_if(windows.cbegin(), windows.cend(), [](const QWindow* window) { return window->isVisible(); });
}

// The size of `text` in UTF-8, counted without making the bytes: a library
// load measures hundreds of megabytes of (ASCII) thumbnails this way, so runs
// of four ASCII characters are counted a word at a time.
qsizetype utf8Size(QStringView text)
{
    const char16_t* chars = text.utf16();
    const qsizetype length = text.size();
    qsizetype size = 0;
    qsizetype i = 0;
    while (i < length) {
        // The bound keeps the eight-byte copy inside the text, so the last one to three characters
        // take the slower path below.
        if (i + 4 <= length) {
            quint64 word;
            // memcpy because the characters need not be aligned for a 64-bit read.
            std::memcpy(&word, chars + i, sizeof word);
            // Each 16-bit lane is masked with 0xFF80, which leaves zero only for values below
            // 0x80. 'a' (0x0061) gives 0, while 0x00E9 gives 0x0080 and sends the character at i
            // to the single-step path. All lanes use the same mask, so their order in the word
            // does not matter.
            if ((word & 0xFF80FF80FF80FF80ULL) == 0) {
                size += 4;
                i += 4;
                continue;
            }
        }
        const char16_t c = chars[i];
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(chars[i + 1])) {
            // A surrogate pair is two UTF-16 units but one four-byte sequence; the extra step
            // skips its low half.
            size += 4;
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A lone half of a pair: count it the way the encoder writes it.
            return text.toUtf8().size();
        } else {
            // What remains of the 16-bit range takes three bytes. The text U+0061 U+00E9 U+20AC
            // thus counts 1 + 2 + 3 = 6.
            size += 3;
        }
        ++i;
    }
    return size;
}

} // namespace

// What the service loggers share with the recorder, so they stay usable from
// other threads and after the recorder is gone.
struct DiagnosticsRecorder::Shared {
    explicit Shared(DiagnosticLogFile file)
        : logFile(std::move(file))
    {
    }

    void write(const QString& category, const QString& message) const
    {
        // The flag is read on each call, so loggers handed out earlier follow a mode change
        // without being replaced.
        if (!enabled.load()) {
            return;
        }
        consoleMessage(QStringLiteral("Brimwell ") + category + QStringLiteral(": ") + message);
        logFile.append(category, message);
    }

    // Atomic because service loggers read it from other threads while the main thread changes it.
    std::atomic_bool enabled{false};
    const DiagnosticLogFile logFile;
};

DiagnosticLibraryPayloadMetrics diagnosticLibraryPayloadMetrics(const QList<ModelItem>& models)
{
    DiagnosticLibraryPayloadMetrics metrics;
    for (const ModelItem& model : models) {
        // A thumbnail text already in memory takes precedence over an unread one, so a model
        // counts at most once. A present but empty text falls through to the unread thumbnail.
        if (model.thumbnailImageBase64 && !model.thumbnailImageBase64->isEmpty()) {
            ++metrics.thumbnailModels;
            metrics.thumbnailPayloadBytes += utf8Size(*model.thumbnailImageBase64);
        } else if (model.unreadThumbnail) {
            ++metrics.thumbnailModels;
            // Uses the recorded size, so measuring does not force the thumbnail to be read.
            metrics.thumbnailPayloadBytes += model.unreadThumbnail->byteCount;
        }
        metrics.extraImageCount += model.extraImages.size();
        for (const ModelImageItem& image : model.extraImages) {
            metrics.extraImagePayloadBytes += utf8Size(image.imageBase64);
        }
        metrics.richDescriptionBytes += utf8Size(model.richDescription);
    }
    return metrics;
}

QString runtimeSampleMessage(const RuntimeSample& s)
{
    const quint64 lookups = s.cache.hits + s.cache.misses;
    // Without lookups the rate is reported as 0 rather than dividing by zero. Three hits and one
    // miss give 75.00.
    const double hitPercent = lookups == 0 ? 0.0 : static_cast<double>(s.cache.hits) / static_cast<double>(lookups) * 100.0;
    QString line = QStringLiteral("runtime sample reason=") + s.reason;
    line += QStringLiteral(" sampleIntervalMs=") + QString::number(s.sampleIntervalMs);
    line += QStringLiteral(" uptimeSec=") + QString::number(s.uptimeSeconds);
    line += QStringLiteral(" residentMB=") + megabytes(static_cast<double>(s.usage.residentBytes));
    line += QStringLiteral(" footprintMB=") + megabytes(static_cast<double>(s.usage.footprintBytes));
    line += QStringLiteral(" virtualMB=") + megabytes(static_cast<double>(s.usage.virtualBytes));
    line += QStringLiteral(" cpuUserSec=") + twoDecimals(s.usage.userCPUSeconds);
    line += QStringLiteral(" cpuSystemSec=") + twoDecimals(s.usage.systemCPUSeconds);
    line += QStringLiteral(" thermal=") + s.thermal;
    line += QStringLiteral(" lowPower=") + flag(s.lowPower);
    line += QStringLiteral(" windows=") + QString::number(s.windows);
    line += QStringLiteral(" models=") + QString::number(s.library.models);
    line += QStringLiteral(" visibleModels=") + QString::number(s.library.visibleModels);
    line += QStringLiteral(" folders=") + QString::number(s.library.folders);
    line += QStringLiteral(" selectedModels=") + QString::number(s.library.selectedModels);
    line += QStringLiteral(" loading=") + flag(s.library.loading);
    line += QStringLiteral(" watching=") + flag(s.library.watching);
    line += QStringLiteral(" remote=") + flag(s.library.remote);
    line += QStringLiteral(" thumbnails=") + QString::number(s.payload.thumbnailModels);
    line += QStringLiteral(" thumbnailPayloadMB=") + megabytes(static_cast<double>(s.payload.thumbnailPayloadBytes));
    line += QStringLiteral(" extraImages=") + QString::number(s.payload.extraImageCount);
    line += QStringLiteral(" extraImagePayloadMB=") + megabytes(static_cast<double>(s.payload.extraImagePayloadBytes));
    line += QStringLiteral(" descriptionPayloadMB=") + megabytes(static_cast<double>(s.payload.richDescriptionBytes));
    line += QStringLiteral(" cacheHits=") + QString::number(s.cache.hits);
    line += QStringLiteral(" cacheMisses=") + QString::number(s.cache.misses);
    line += QStringLiteral(" cacheHitPercent=") + twoDecimals(hitPercent);
    line += QStringLiteral(" cacheDecodes=") + QString::number(s.cache.decodes);
    line += QStringLiteral(" cacheFallbackDecodes=") + QString::number(s.cache.fallbackDecodes);
    line += QStringLiteral(" cacheFailures=") + QString::number(s.cache.failures);
    line += QStringLiteral(" cumulativeDecodedCostMB=") + megabytes(static_cast<double>(s.cache.decodedCostBytes));
    line += QStringLiteral(" cacheClears=") + QString::number(s.cache.clears);
    return line;
}

QString sessionStartedMessage(const QString& version, const QString& build, const SystemFacts& facts, qint64 intervalSeconds)
{
    // Empty version or build texts are written as they are; setDiagnosticsEnabled() replaces them
    // with "unknown" before calling this.
    QString line = QStringLiteral("session started intervalSeconds=") + QString::number(intervalSeconds);
    line += QStringLiteral(" version=") + version;
    line += QStringLiteral(" build=") + build;
    line += QStringLiteral(" distribution=Direct");
    line += QStringLiteral(" architecture=") + QSysInfo::buildCpuArchitecture();
    line += QStringLiteral(" os=") + facts.operatingSystemVersion;
    line += QStringLiteral(" processors=") + QString::number(facts.processorCount);
    line += QStringLiteral(" activeProcessors=") + QString::number(facts.activeProcessorCount);
    line += QStringLiteral(" physicalMemoryMB=") + megabytes(static_cast<double>(facts.physicalMemoryBytes));
    return line;
}

namespace {

// The periodic sampler: one sample per interval until cancelled or the
// recorder is gone. Runs on the thread that started it (the main thread).
QCoro::Task<> runSampler(QPointer<DiagnosticsRecorder> recorder, CancellationToken token, std::chrono::milliseconds interval)
{
    // The parameters are taken by value because the coroutine outlives the call that starts it.
    // The sleep comes first: the "enabled" sample already covers the moment of starting.
    while (!token.isCancelled()) {
        auto sleeping = cancellableSleep(token, interval);
        const bool slept = co_await std::move(sleeping);
        // Cancellation or the recorder's destruction can happen during the sleep, so both are
        // tested again before the recorder is used. The QPointer turns null when the recorder is
        // destroyed.
        if (!slept || token.isCancelled() || !recorder) {
            co_return;
        }
        recorder->logRuntimeSample(QStringLiteral("periodic"));
    }
}

} // namespace

DiagnosticsRecorder::DiagnosticsRecorder(DiagnosticLogFile logFile, std::function<DiagnosticLibraryState()> libraryState, QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>(std::move(logFile)))
    , m_libraryState(std::move(libraryState))
    , m_version(QCoreApplication::applicationVersion())
    , m_build(ApplicationBundle::buildNumber())
{
}

DiagnosticsRecorder::~DiagnosticsRecorder()
{
    // Ends the sampler with its recorder. Shared lives on for as long as a handed-out logger still
    // holds it.
    stopSampler();
}

bool DiagnosticsRecorder::isEnabled() const
{
    return m_shared->enabled.load();
}

void DiagnosticsRecorder::setVersion(const QString& version, const QString& build)
{
    m_version = version;
    m_build = build;
}

void DiagnosticsRecorder::setDiagnosticMode(bool enabled)
{
    // Only switches the flag; the sampler is neither started nor stopped here.
    m_shared->enabled.store(enabled);
}

void DiagnosticsRecorder::applyDiagnosticMode(bool enabled)
{
    // Comes before the comparison and before setDiagnosticsEnabled(), whose session line would
    // otherwise meet a flag that is still off.
    setDiagnosticMode(enabled);
    // The remembered mode starts out empty, so the first call always passes, even with false.
    if (m_lastAppliedMode == enabled) {
        return;
    }
    m_lastAppliedMode = enabled;
    setDiagnosticsEnabled(enabled);
}

void DiagnosticsRecorder::stopSampler()
{
    if (m_samplerToken) {
        m_samplerToken->cancel();
        // Clearing the token is what makes isSamplerRunning() report false.
        m_samplerToken.reset();
    }
}

void DiagnosticsRecorder::setDiagnosticsEnabled(bool enabled)
{
    // Stopping first means that enabling twice in a row replaces the sampler instead of running
    // two side by side.
    stopSampler();
    if (!enabled) {
        // The first sample after diagnostics are turned on again then reports an interval of 0,
        // not the length of the pause.
        m_lastMetricsAt.reset();
        return;
    }
    const auto orUnknown = [](const QString& text) { return text.isEmpty() ? QStringLiteral("unknown") : text; };
    // Whole seconds only, rounded down: an interval of 1500 ms is written as 1.
    const qint64 intervalSeconds = std::chrono::duration_cast<std::chrono::seconds>(m_sampleInterval).count();
    log(QStringLiteral("metrics"), sessionStartedMessage(orUnknown(m_version), orUnknown(m_build), currentSystemFacts(), intervalSeconds));
    logRuntimeSample(QStringLiteral("enabled"));

    // Each run gets a new token, as a cancelled one would end the new sampler at once.
    CancellationToken token;
    m_samplerToken = token;
    // The returned task is not kept: the coroutine starts running at once and carries on by
    // itself. It has its own copy of the interval, so setSampleInterval() takes effect at the next
    // start.
    runSampler(QPointer<DiagnosticsRecorder>(this), token, m_sampleInterval);
}

void DiagnosticsRecorder::log(const QString& category, const QString& message)
{
    m_shared->write(category, message);
}

DiagnosticLogger DiagnosticsRecorder::serviceLogger() const
{
    // Captures the shared state rather than this, which keeps the logger usable after the recorder
    // is gone.
    return [shared = m_shared](const QString& category, const QString& message) { shared->write(category, message); };
}

std::function<void(const QString&)> DiagnosticsRecorder::updaterLogger() const
{
    return [shared = m_shared](const QString& message) { shared->write(QStringLiteral("updater"), message); };
}

void DiagnosticsRecorder::logRuntimeSample(const QString& reason)
{
    // write() would drop the line anyway; returning here also saves gathering the figures and
    // leaves m_lastMetricsAt untouched.
    if (!isEnabled()) {
        return;
    }
    RuntimeSample sample;
    sample.reason = reason;
    sample.usage = currentProcessResourceUsage();
    sample.cache = imageCacheMetricsSnapshot();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The time since the previous sample of whatever reason, or 0 for the first. It must be
    // computed before m_lastMetricsAt is overwritten.
    sample.sampleIntervalMs = m_lastMetricsAt ? m_lastMetricsAt->msecsTo(now) : 0;
    m_lastMetricsAt = now;
    sample.uptimeSeconds = currentSystemFacts().uptimeSeconds;
    sample.windows = visibleWindowCount();
    // An empty callback is allowed and leaves the library figures at zero.
    if (m_libraryState) {
        sample.library = m_libraryState();
    }
    // The figures last handed to setLibraryPayloadMetrics(); measuring every text again for each
    // sample would be costly.
    sample.payload = m_payload;
    log(QStringLiteral("metrics"), runtimeSampleMessage(sample));
}

} // namespace brimwell
