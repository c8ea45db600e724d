#pragma once

#include "platform/CancellationToken.h"
#include "platform/Console.h"
#include "platform/ProcessFacts.h"
#include "services/library/DiagnosticLogFile.h"
#include "services/library/LibraryRecords.h"
#include "services/library/ThumbnailImageCache.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brimwell {

// Sizes of the image and description texts of a loaded library.
struct DiagnosticLibraryPayloadMetrics {
    qint64 thumbnailModels = 0;       // models with a non-empty thumbnail
    qint64 thumbnailPayloadBytes = 0; // UTF-8 bytes of those thumbnails
    qint64 extraImageCount = 0;
    qint64 extraImagePayloadBytes = 0;
    qint64 richDescriptionBytes = 0;

    bool operator==(const DiagnosticLibraryPayloadMetrics&) const = default;
};

DiagnosticLibraryPayloadMetrics diagnosticLibraryPayloadMetrics(const QList<ModelItem>& models);

// What the controller reports about its library for a runtime sample.
struct DiagnosticLibraryState {
    qint64 models = 0;
    qint64 visibleModels = 0;
    qint64 folders = 0;
    qint64 selectedModels = 0;
    bool loading = false;
    bool watching = false;
    bool remote = false;
};

// Everything one runtime sample line reports.
struct RuntimeSample {
    QString reason;
    qint64 sampleIntervalMs = 0;
    qint64 uptimeSeconds = 0;
    ProcessResourceUsage usage;
    // The platform reports no thermal state or low-power mode here.
    QString thermal = QStringLiteral("unknown");
    bool lowPower = false;
    qint64 windows = 0;
    DiagnosticLibraryState library;
    DiagnosticLibraryPayloadMetrics payload;
    ImageCacheMetrics cache;
};

// "runtime sample reason=... cacheClears=<n>"
QString runtimeSampleMessage(const RuntimeSample& sample);
// "session started intervalSeconds=30 version=... physicalMemoryMB=<n.nn>"
QString sessionStartedMessage(const QString& version, const QString& build, const SystemFacts& facts, qint64 intervalSeconds = 30);

// The controller's diagnostic logging: while diagnostic mode is on, every
// event goes to the console as "Brimwell <category>: <message>" and to the
// diagnostic log file; while it is on, a runtime sample is written when it is
// turned on and then every 30 seconds. Lives on the main thread; the service
// loggers it hands out may be called from any thread.
class DiagnosticsRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultSampleInterval{30000};

    // `libraryState` is asked at each runtime sample (on the main thread).
    DiagnosticsRecorder(DiagnosticLogFile logFile, std::function<DiagnosticLibraryState()> libraryState, QObject* parent = nullptr);
    ~DiagnosticsRecorder() override;

    // The settings' diagnostic mode as last handed in.
    bool isEnabled() const;

    // Mirrors the settings' diagnostic mode, which every log call reads. Hand
    // in the stored value at construction and every change as it is published.
    void setDiagnosticMode(bool enabled);
    // For a controller without its own handling of published values: mirrors
    // the mode, ignores equal consecutive values and hands a change to
    // setDiagnosticsEnabled.
    void applyDiagnosticMode(bool enabled);
    // Stops any running sampler; when enabled, writes the "session started"
    // line and an "enabled" sample and starts the periodic sampler. Called for
    // every distinct value of the mode, the first time with the stored value.
    void setDiagnosticsEnabled(bool enabled);

    // Writes one event when diagnostic mode is on (console line, then the log
    // file, synchronously). Main thread.
    void log(const QString& category, const QString& message);
    // Loggers for the services (Core helper client, remote client): behave as
    // log(), from any thread, and stay valid after the recorder is gone.
    DiagnosticLogger serviceLogger() const;
    // The update service's logger: category "updater".
    std::function<void(const QString& message)> updaterLogger() const;

    // Writes one runtime sample line (category "metrics") when the mode is on.
    void logRuntimeSample(const QString& reason);

    // Set after every snapshot load (all zero after a failed one).
    void setLibraryPayloadMetrics(const DiagnosticLibraryPayloadMetrics& metrics) { m_payload = metrics; }
    const DiagnosticLibraryPayloadMetrics& libraryPayloadMetrics() const { return m_payload; }

    std::optional<QDateTime> lastDiagnosticMetricsAt() const { return m_lastMetricsAt; }
    bool isSamplerRunning() const { return m_samplerToken.has_value(); }

    // The version and build written in the "session started" line; "unknown"
    // when empty. By default the application's version and "unknown".
    void setVersion(const QString& version, const QString& build);
    // For tests: the time between periodic samples.
    void setSampleInterval(std::chrono::milliseconds interval) { m_sampleInterval = interval; }

private:
    struct Shared;

    void stopSampler();

    std::shared_ptr<Shared> m_shared;
    std::function<DiagnosticLibraryState()> m_libraryState;
    DiagnosticLibraryPayloadMetrics m_payload;
    std::optional<QDateTime> m_lastMetricsAt;
    std::optional<CancellationToken> m_samplerToken;
    std::optional<bool> m_lastAppliedMode;
    std::chrono::milliseconds m_sampleInterval = defaultSampleInterval;
    QString m_version;
    QString m_build;
};

} // namespace brimwell
