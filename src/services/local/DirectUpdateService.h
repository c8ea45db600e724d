#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace brimwell {

// One release as the update feed describes it. The feed is one JSON object:
// {"version": "1.5.0", "build": "150", "notes": "...", "downloadPage": "https://..."}
// ("build" and "notes" optional; "build" defaults to "version").
struct UpdateFeedItem {
    QString displayVersion;
    QString version;
    QString notes;
    QUrl downloadPage;

    bool operator==(const UpdateFeedItem&) const = default;
};

// Decodes a feed; throws JsonDecodeError when it is not a feed (the download
// page must be an http or https address).
UpdateFeedItem decodeUpdateFeed(const QByteArray& json);

// Whether `candidate` is a later version than `current` (dotted numbers).
bool isNewerVersion(const QString& candidate, const QString& current);

// An updater failure in the parts that the log lines show.
struct UpdaterError {
    struct Underlying {
        QString domain;
        qint64 code = 0;
        QString message;
    };
    QString domain;
    qint64 code = 0;
    QString message;
    std::optional<QUrl> failingURL;
    std::optional<Underlying> underlying;
};

// "domain=<d> code=<n> message=<m>[ url=<u>][ underlyingDomain=... underlyingCode=... underlyingMessage=...]"
QString formatUpdaterError(const UpdaterError& error);

// The application's update check. It reads the release feed whose address is
// set when the application is built (none by default), checks by itself at
// most once a day while automatic checks are on, logs what happens and
// announces a newer release with updateFound(); it never downloads or runs
// anything. Lives on the main thread.
class DirectUpdateService : public QObject {
    Q_OBJECT
public:
    using UpdateLogger = std::function<void(const QString& message)>;

    static constexpr qint64 checkIntervalSeconds = 24 * 60 * 60;

    // The feed address this build was made with; empty when none was set.
    static QString builtInFeedURL();

    // `feedURL` empty: no feed, nothing is ever checked. `currentVersion`
    // empty: the application's version. The automatic-check flag and the
    // last check time are kept in `stateFile` (default: updater.ini in the
    // application's support folder).
    explicit DirectUpdateService(QString feedURL = builtInFeedURL(), QString currentVersion = {},
                                 QString stateFile = {}, QObject* parent = nullptr);
    ~DirectUpdateService() override;

    // Whether a check can start now: a feed is set and no check is running.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    const QString& feedURL() const { return m_feedURL; }

    // Keeps the logger (replacing any earlier one) and logs the start line
    // "updater started automaticChecks=<b> canCheck=<b> feed=<address|missing>".
    void attachDiagnosticLogger(UpdateLogger logger);

    // Turns automatic checks on or off (kept for the next start); the same
    // value as now does nothing and logs nothing.
    void setAutomaticChecks(bool enabled);

    // The menu's check: logs "manual update check requested" and checks now.
    void checkForUpdates();

    // One check of the feed (does nothing when a check cannot start).
    QCoro::Task<void> checkNow();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
    // A release later than the running one was found.
    void updateFound(const brimwell::UpdateFeedItem& item);

private:
    void log(const QString& message) const;
    void setCanCheck(bool value);
    void scheduleAutomaticCheck();
    QString stateFilePath() const;
    std::optional<QDateTime> lastCheckTime() const;
    void storeLastCheckTime(const QDateTime& time) const;

    QString m_feedURL;
    QString m_currentVersion;
    QString m_stateFile;
    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = true;
    bool m_checking = false;
    UpdateLogger m_logger;
    QTimer m_automaticCheckTimer;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace brimwell

Q_DECLARE_METATYPE(brimwell::UpdateFeedItem)
