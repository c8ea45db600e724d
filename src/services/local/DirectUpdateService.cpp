/*
 * Fetches a release feed, decides whether it names a later version than the running one, and tells
 * listeners and the log. The timer and the menu both end in checkNow(), which passes the reply
 * through decodeUpdateFeed() and isNewerVersion(), then rearms the timer. m_canCheckForUpdates
 * doubles as the lock that keeps two checks from overlapping. The last check time and the
 * automatic flag live in an ini file, so the daily rhythm survives a restart. The coroutine gives
 * up control while the feed loads, so the service may be gone when it resumes.
 */
#include "services/local/DirectUpdateService.h"

#include "platform/JsonDecode.h"
#include "services/library/AppSettings.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QVersionNumber>

#ifndef BRIMWELL_UPDATE_FEED_URL
#define BRIMWELL_UPDATE_FEED_URL ""
#endif

namespace brimwell {

namespace {

// Codes used with this domain: 1 for no newer release, 2 for a feed that could not be loaded, 3
// for a feed that could not be decoded.
const QString updaterDomain = QStringLiteral("BrimwellUpdater");
constexpr int feedTimeoutMs = 30000;
// The first automatic check waits until start-up is over.
constexpr int firstCheckDelayMs = 10000;

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

UpdateFeedItem decodeUpdateFeed(const QByteArray& json)
{
    const JsonObjectReader reader(parseJsonObject(json), QStringLiteral("update feed"));
    UpdateFeedItem item;
    item.displayVersion = reader.requiredString(QStringLiteral("version"));
    // The build is carried along for the log. checkNow() compares displayVersion alone, so a feed
    // with the same version and a higher build announces nothing.
    item.version = reader.optionalString(QStringLiteral("build")).value_or(item.displayVersion);
    item.notes = reader.optionalString(QStringLiteral("notes")).value_or(QString());
    item.downloadPage = QUrl(reader.requiredString(QStringLiteral("downloadPage")), QUrl::StrictMode);
    const QString scheme = item.downloadPage.scheme();
    if (!item.downloadPage.isValid() || item.downloadPage.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        throw JsonDecodeError(QStringLiteral("update feed.downloadPage: not a web address"));
    }
    // Parsing stops at the first part that is not a number, so "1.5.0-beta" passes as 1.5.0 while
    // "beta" gives no segments and is refused.
    if (QVersionNumber::fromString(item.displayVersion).isNull()) {
        throw JsonDecodeError(QStringLiteral("update feed.version: not a version number"));
    }
    return item;
}

// Segments are compared as numbers, so 1.10 is later than 1.9. Suffixes are ignored: 1.5.0-beta
// and 1.5.0 count as equal, and neither is newer.
bool isNewerVersion(const QString& candidate, const QString& current)
{
    // Trailing zeros name the same release: 1.4.0 is 1.4.
    return QVersionNumber::compare(QVersionNumber::fromString(candidate).normalized(),
                                   QVersionNumber::fromString(current).normalized())
        > 0;
}

QString formatUpdaterError(const UpdaterError& error)
{
    QString text = QStringLiteral("domain=%1 code=%2 message=%3").arg(error.domain).arg(error.code).arg(error.message);
    if (error.failingURL) {
        text += QStringLiteral(" url=") + error.failingURL->toString(QUrl::FullyEncoded);
    }
    if (error.underlying) {
        text += QStringLiteral(" underlyingDomain=%1 underlyingCode=%2 underlyingMessage=%3")
                    .arg(error.underlying->domain)
                    .arg(error.underlying->code)
                    .arg(error.underlying->message);
    }
    return text;
}

QString DirectUpdateService::builtInFeedURL()
{
    return QStringLiteral(BRIMWELL_UPDATE_FEED_URL).trimmed();
}

DirectUpdateService::DirectUpdateService(QString feedURL, QString currentVersion, QString stateFile, QObject* parent)
    : QObject(parent)
    , m_feedURL(feedURL.trimmed())
    , m_currentVersion(currentVersion.isEmpty() ? QCoreApplication::applicationVersion() : currentVersion)
    , m_stateFile(std::move(stateFile))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    m_automaticallyChecksForUpdates =
        QSettings(stateFilePath(), QSettings::IniFormat).value(QStringLiteral("automaticallyChecksForUpdates"), true).toBool();
    // Set directly rather than through setCanCheck(), as nothing can be connected to the signal
    // yet.
    m_canCheckForUpdates = !m_feedURL.isEmpty();
    m_automaticCheckTimer.setSingleShot(true);
    connect(&m_automaticCheckTimer, &QTimer::timeout, this, [this] {
        if (m_automaticallyChecksForUpdates) {
            checkNow();
        }
    });
    scheduleAutomaticCheck();
}

DirectUpdateService::~DirectUpdateService() = default;

QString DirectUpdateService::stateFilePath() const
{
    if (!m_stateFile.isEmpty()) {
        return m_stateFile;
    }
    return AppSettings::applicationSupportFolderURL().toLocalFile() + QStringLiteral("/updater.ini");
}

std::optional<QDateTime> DirectUpdateService::lastCheckTime() const
{
    // A missing or unreadable entry gives an invalid time, which scheduleAutomaticCheck() treats
    // as no check so far.
    const QDateTime time = QSettings(stateFilePath(), QSettings::IniFormat).value(QStringLiteral("lastCheck")).toDateTime();
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

void DirectUpdateService::storeLastCheckTime(const QDateTime& time) const
{
    QSettings(stateFilePath(), QSettings::IniFormat).setValue(QStringLiteral("lastCheck"), time.toUTC());
}

// Rearms the timer from the stored state, so it can be called again whenever the flag or the last
// check time changes.
void DirectUpdateService::scheduleAutomaticCheck()
{
    m_automaticCheckTimer.stop();
    if (m_feedURL.isEmpty() || !m_automaticallyChecksForUpdates) {
        return;
    }
    qint64 delayMs = firstCheckDelayMs;
    if (const auto last = lastCheckTime()) {
        // With a check one hour ago this is 23 hours, or 82,800,000 ms. With one two days ago it
        // is negative, and the start-up delay wins.
        const qint64 dueInMs = QDateTime::currentDateTimeUtc().msecsTo(last->addSecs(checkIntervalSeconds));
        delayMs = std::max<qint64>(delayMs, dueInMs);
    }
    // The cap of 86,400,000 ms fits an int. It also limits the wait to one day when the stored
    // time lies in the future, for instance after the clock was set back.
    m_automaticCheckTimer.start(static_cast<int>(std::min<qint64>(delayMs, checkIntervalSeconds * 1000)));
}

void DirectUpdateService::log(const QString& message) const
{
    // Messages logged before a logger is attached are dropped.
    if (m_logger) {
        m_logger(message);
    }
}

void DirectUpdateService::setCanCheck(bool value)
{
    if (m_canCheckForUpdates != value) {
        m_canCheckForUpdates = value;
        Q_EMIT canCheckForUpdatesChanged(value);
    }
}

void DirectUpdateService::attachDiagnosticLogger(UpdateLogger logger)
{
    m_logger = std::move(logger);
    log(QStringLiteral("updater started automaticChecks=%1 canCheck=%2 feed=%3")
            .arg(flagText(m_automaticallyChecksForUpdates), flagText(m_canCheckForUpdates),
                 m_feedURL.isEmpty() ? QStringLiteral("missing") : m_feedURL));
}

void DirectUpdateService::setAutomaticChecks(bool enabled)
{
    if (enabled == m_automaticallyChecksForUpdates) {
        return;
    }
    log(QStringLiteral("automatic update checks changed enabled=") + flagText(enabled));
    // The flag must change before scheduleAutomaticCheck() runs, since that reads it to choose
    // between arming the timer and leaving it stopped.
    m_automaticallyChecksForUpdates = enabled;
    QSettings(stateFilePath(), QSettings::IniFormat).setValue(QStringLiteral("automaticallyChecksForUpdates"), enabled);
    Q_EMIT automaticallyChecksForUpdatesChanged(enabled);
    scheduleAutomaticCheck();
}

void DirectUpdateService::checkForUpdates()
{
    log(QStringLiteral("manual update check requested"));
    // The task is not awaited: it starts at once and carries on by itself. During a running check
    // only the request is logged.
    checkNow();
}

QCoro::Task<void> DirectUpdateService::checkNow()
{
    if (!m_canCheckForUpdates) {
        co_return;
    }
    setCanCheck(false);
    m_automaticCheckTimer.stop();
    // Stored before the request, so a failed check also counts and the next automatic one waits a
    // full day.
    storeLastCheckTime(QDateTime::currentDateTimeUtc());
    QPointer<DirectUpdateService> self(this);

    const QUrl feed(m_feedURL);
    QNetworkRequest request(feed);
    request.setTransferTimeout(feedTimeoutMs);
    QPointer<QNetworkReply> reply = m_network->get(request);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // leave the coroutine suspended.
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.data(), &QNetworkReply::finished);
        co_await std::move(finished);
    }
    // Destroying the service during the wait also destroys m_network and the reply it owns, so no
    // member may be touched before this test.
    if (!self || !reply) {
        co_return;
    }
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool isHttp = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (reply->error() != QNetworkReply::NoError || (isHttp && (status < 200 || status > 299))) {
        UpdaterError error{updaterDomain, 2, QStringLiteral("The update feed could not be loaded."), feed, std::nullopt};
        // A 404 is reported as HTTP 404. A failure without a status, such as a refused connection,
        // is reported with Qt's own error code.
        if (isHttp && reply->error() != QNetworkReply::NoError && status != 0) {
            error.underlying = UpdaterError::Underlying{QStringLiteral("HTTP"), status, reply->errorString()};
        } else {
            error.underlying = UpdaterError::Underlying{QStringLiteral("QNetworkReply"), static_cast<qint64>(reply->error()),
                                                        reply->errorString()};
        }
        log(QStringLiteral("update session failed ") + formatUpdaterError(error));
    } else {
        log(QStringLiteral("update feed loaded"));
        try {
            const UpdateFeedItem item = decodeUpdateFeed(reply->readAll());
            if (isNewerVersion(item.displayVersion, m_currentVersion)) {
                log(QStringLiteral("update available version=%1 build=%2").arg(item.displayVersion, item.version));
                Q_EMIT updateFound(item);
            } else {
                log(QStringLiteral("no update available ")
                    + formatUpdaterError({updaterDomain, 1,
                                          QStringLiteral("Brimwell %1 is the latest version.").arg(m_currentVersion),
                                          std::nullopt, std::nullopt}));
            }
        } catch (const JsonDecodeError& decodeError) {
            log(QStringLiteral("update session failed ")
                + formatUpdaterError({updaterDomain, 3, QStringLiteral("The update feed is not valid."), feed,
                                      UpdaterError::Underlying{QStringLiteral("JSON"), 0, decodeError.message()}}));
        }
    }
    // A slot connected to updateFound() may have destroyed the service.
    if (self) {
        setCanCheck(true);
        // Counts from the time stored at the start of this check, so the next one is due about a
        // day later.
        scheduleAutomaticCheck();
    }
}

} // namespace brimwell
