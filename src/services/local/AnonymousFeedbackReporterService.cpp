/*
 * Sends a user's report as a new Firestore document over its REST interface. sendFeedback drives
 * the work: it checks the configuration, builds the address for the report's kind, collects the
 * document fields, posts them and turns the reply into plain success or an AnonymousFeedbackError.
 * Title and message are sanitised, trimmed and cut before they enter the document, and diagnostics
 * are gathered only when asked for. The small firestore functions wrap each value in the typed
 * form the service expects, and maps are built from the inside out with them.
 */
#include "services/local/AnonymousFeedbackReporterService.h"

#include "platform/ApplicationBundle.h"
#include "platform/ProcessFacts.h"
#include "services/library/FeedbackTextSanitizer.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextBoundaryFinder>

namespace brimwell {

namespace {

// The first `limit` user-perceived characters of a text.
QString firstCharacters(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    // Counts grapheme boundaries rather than QChars, so an emoji or an accented letter is never
    // split. For "abc" and limit 2 the boundaries are 1 and 2, giving "ab"; with limit 5 the
    // finder returns -1 after 3 and the whole text is given.
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            return text;
        }
        position = next;
        ++count;
    }
    return text.left(position);
}

// Whitespace and line ends trimmed from both ends.
QString trimmedText(const QString& text)
{
    return text.trimmed();
}

} // namespace

// The singular name written into the document as reportKind. It differs from the collection name
// for bugs and suggestions, so the two functions must not be swapped. Without a default case the
// compiler can warn when a new kind is not handled.
QString rawValue(AnonymousFeedbackKind kind)
{
    switch (kind) {
    case AnonymousFeedbackKind::bug:
        return QStringLiteral("bug");
    case AnonymousFeedbackKind::suggestion:
        return QStringLiteral("suggestion");
    case AnonymousFeedbackKind::feedback:
        break;
    }
    return QStringLiteral("feedback");
}

// The collection is the last segment of the address, so this decides where a report lands: bug
// goes to "bugs", suggestion to "suggestions", and feedback keeps the same word.
QString feedbackCollection(AnonymousFeedbackKind kind)
{
    switch (kind) {
    case AnonymousFeedbackKind::bug:
        return QStringLiteral("bugs");
    case AnonymousFeedbackKind::suggestion:
        return QStringLiteral("suggestions");
    case AnonymousFeedbackKind::feedback:
        break;
    }
    return QStringLiteral("feedback");
}

// The text is kept as UTF-8 in the runtime_error, and description() decodes it the same way, so
// non-ASCII messages come back unchanged.
AnonymousFeedbackError::AnonymousFeedbackError(Kind kind, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
{
}

AnonymousFeedbackError AnonymousFeedbackError::rejected(const QString& message)
{
    return AnonymousFeedbackError(Kind::rejected, message);
}

AnonymousFeedbackError AnonymousFeedbackError::transport(const QString& description)
{
    return AnonymousFeedbackError(Kind::transport, description);
}

AnonymousFeedbackError AnonymousFeedbackError::invalidResponse()
{
    return AnonymousFeedbackError(Kind::invalidResponse, QStringLiteral("The feedback service returned an invalid response."));
}

AnonymousFeedbackError AnonymousFeedbackError::notConfigured()
{
    return AnonymousFeedbackError(Kind::notConfigured,
                                  QStringLiteral("Feedback is not set up: no feedback service address, project and key "
                                                 "are configured. Nothing was sent."));
}

QString AnonymousFeedbackError::description() const
{
    return QString::fromStdString(what());
}

// A value of blanks alone counts as missing. The stored values are not altered, which is why
// feedbackAddress trims each of them again.
bool AnonymousFeedbackConfiguration::isComplete() const
{
    return !serviceUrl.trimmed().isEmpty() && !projectId.trimmed().isEmpty() && !apiKey.trimmed().isEmpty();
}

// Firestore's REST format names the type beside every value: "hi" becomes {"stringValue": "hi"}.
QJsonObject firestoreString(const QString& text)
{
    return {{QStringLiteral("stringValue"), text}};
}

QJsonObject firestoreBoolean(bool value)
{
    return {{QStringLiteral("booleanValue"), value}};
}

// The number travels as decimal text, 42 as {"integerValue": "42"}, because a JSON number read as
// a double is exact only up to 2^53.
QJsonObject firestoreInteger(qint64 value)
{
    return {{QStringLiteral("integerValue"), QString::number(value)}};
}

// Converted to UTC first, so that the text ends in "Z": 14:30:00 at two hours ahead of UTC is
// written as 12:30:00Z. Fractions of a second are dropped.
QJsonObject firestoreTimestamp(const QDateTime& time)
{
    return {{QStringLiteral("timestampValue"), time.toUTC().toString(Qt::ISODate)}};
}

// Wraps a map by the type stored in each QVariant. An empty map still gives a valid value, a
// mapValue with empty fields.
QJsonObject firestoreValue(const QVariantMap& dictionary)
{
    QJsonObject fields;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const QVariant& value = it.value();
        switch (value.typeId()) {
        case QMetaType::QString:
            fields.insert(it.key(), firestoreString(value.toString()));
            break;
        case QMetaType::Bool:
            fields.insert(it.key(), firestoreBoolean(value.toBool()));
            break;
        // Integer types missing from this list, such as unsigned long long, fall to the default
        // case and are sent as text, so callers cast to qint64 to get a number.
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
            fields.insert(it.key(), firestoreInteger(value.toLongLong()));
            break;
        // Taken as a value that is already typed, usually the result of an inner firestoreValue
        // call; wrapping it again would break the nesting.
        case QMetaType::QJsonObject:
            fields.insert(it.key(), value.toJsonObject());
            break;
        default:
            fields.insert(it.key(), firestoreString(value.toString()));
            break;
        }
    }
    return {{QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("fields"), fields}}}};
}

std::optional<QString> feedbackServiceErrorMessage(const QByteArray& body)
{
    // Looks for {"error": {"message": "..."}}. Malformed JSON gives a null document, and each
    // missing step an empty object or undefined value, so the chain needs no check until the end.
    // The text is cut to 300 characters because it goes into the error message.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue message = document.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (!document.isObject() || !message.isString()) {
        return std::nullopt;
    }
    return firstCharacters(message.toString(), 300);
}

// "412" gives 412, while "1.2" and empty text fail the pattern and give 0. Twenty nines pass the
// pattern but overflow 64 bits, so `ok` is false and the result is 0 as well.
qint64 feedbackVersionCode(const QString& build)
{
    static const QRegularExpression wholeNumber(QStringLiteral(R"(^[+-]?[0-9]+$)"));
    if (!wholeNumber.match(build).hasMatch()) {
        return 0;
    }
    bool ok = false;
    const qint64 value = build.toLongLong(&ok);
    return ok ? value : 0;
}

QString AnonymousFeedbackReporterService::applicationID()
{
    return QStringLiteral("brimwell-desktop");
}

// An empty version falls back to the application's version and then to "unknown". This is settled
// once here, so the application's version must be set before the service is made. The network
// manager belongs to the constructing thread, and sendFeedback must be called on that thread.
AnonymousFeedbackReporterService::AnonymousFeedbackReporterService(DiagnosticLogFile logFile, QString version, QString build)
    : m_logFile(std::move(logFile))
    , m_version(std::move(version))
    , m_build(std::move(build))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    if (m_version.isEmpty()) {
        m_version = QCoreApplication::applicationVersion();
    }
    if (m_version.isEmpty()) {
        m_version = QStringLiteral("unknown");
    }
    if (m_build.isEmpty()) {
        m_build = ApplicationBundle::buildNumber();
    }
}

AnonymousFeedbackReporterService::~AnonymousFeedbackReporterService() = default;

// Gives an empty URL when the service address has no host or is neither http nor https;
// sendFeedback checks for that before posting. Scheme, host and port are kept from the configured
// address.
QUrl AnonymousFeedbackReporterService::feedbackAddress(const AnonymousFeedbackConfiguration& configuration,
                                                       AnonymousFeedbackKind kind)
{
    QUrl url(configuration.serviceUrl.trimmed());
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return {};
    }
    QString base = url.path();
    // Trailing slashes go so that the joined path has no doubled one: "/proxy//" becomes "/proxy"
    // and then "/proxy/v1/projects/...".
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    url.setPath(base + QStringLiteral("/v1/projects/") + configuration.projectId.trimmed()
                + QStringLiteral("/databases/(default)/documents/apps/") + applicationID() + QLatin1Char('/')
                + feedbackCollection(kind));
    // Replaces any query of the configured address. Encoding keeps the key in one piece: an "&" in
    // it is sent as "%26" instead of starting another parameter.
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(configuration.apiKey.trimmed())));
    return url.isValid() ? url : QUrl();
}

// The groups are already typed objects while recentLog is a plain string; the caller's
// firestoreValue call accepts both and adds the outer wrapper.
QVariantMap AnonymousFeedbackReporterService::feedbackDiagnostics(qint64 loadedModelCount,
                                                                  const std::optional<QString>& libraryRoot) const
{
    const SystemFacts facts = currentSystemFacts();
    QVariantMap diagnostics;
    diagnostics.insert(QStringLiteral("app"), firestoreValue({
                                                  {QStringLiteral("version"), m_version},
                                                  {QStringLiteral("build"), m_build},
                                                  {QStringLiteral("distributionChannel"), QStringLiteral("Direct")},
                                                  {QStringLiteral("isStoreBuild"), false},
                                              }));
    // The memory division is unsigned and rounds down, so 16.5 GiB is reported as 16. Its cast to
    // qint64 makes firestoreValue send an integer rather than text.
    diagnostics.insert(QStringLiteral("device"),
                       firestoreValue({
                           {QStringLiteral("osDescription"), facts.operatingSystemVersion},
                           {QStringLiteral("architecture"), QSysInfo::currentCpuArchitecture()},
                           {QStringLiteral("processorCount"), facts.processorCount},
                           {QStringLiteral("activeProcessorCount"), facts.activeProcessorCount},
                           {QStringLiteral("physicalMemoryGB"), static_cast<qint64>(facts.physicalMemoryBytes / 1073741824ULL)},
                           // Linux reports neither; the same values as the runtime samples.
                           {QStringLiteral("lowPowerModeEnabled"), false},
                           {QStringLiteral("thermalState"), QStringLiteral("unknown")},
                       }));
    diagnostics.insert(QStringLiteral("runtime"), firestoreValue({
                                                      {QStringLiteral("uptimeSeconds"), facts.uptimeSeconds},
                                                      {QStringLiteral("loadedModelCount"), loadedModelCount},
                                                  }));
    const std::optional<QString> recentLog = m_logFile.readTail(DiagnosticLogFile::feedbackTailBytes, libraryRoot);
    // The key is left out when there is no log text, so a reader must not expect it.
    if (recentLog && !recentLog->isEmpty()) {
        diagnostics.insert(QStringLiteral("recentLog"), *recentLog);
    }
    return diagnostics;
}

QJsonObject AnonymousFeedbackReporterService::feedbackDocumentFields(AnonymousFeedbackKind kind, const QString& title,
                                                                     const QString& message, bool includeDiagnostics,
                                                                     qint64 loadedModelCount,
                                                                     const std::optional<QString>& libraryRoot) const
{
    // Sanitised in full before the cut further down, so the sanitiser sees the whole text and the
    // limits count what is left. Trimming keeps outer blanks from using up the limit.
    const QString cleanTitle = trimmedText(sanitizeFeedbackText(title, libraryRoot));
    const QString cleanMessage = trimmedText(sanitizeFeedbackText(message, libraryRoot));

    // A bare object of typed values without a mapValue around it, since sendFeedback puts it under
    // the document's own "fields". The version code is 0 for a build that is not a whole number;
    // the build's own text goes out only with the diagnostics. Without diagnostics the key stays,
    // holding an empty map, and feedbackDiagnostics is not called.
    QJsonObject fields{
        {QStringLiteral("anonymous"), firestoreBoolean(true)},
        {QStringLiteral("privacySchemaVersion"), firestoreInteger(1)},
        {QStringLiteral("appId"), firestoreString(applicationID())},
        {QStringLiteral("appName"), firestoreString(QStringLiteral("Brimwell"))},
        {QStringLiteral("appVersionName"), firestoreString(m_version)},
        {QStringLiteral("appVersionCode"), firestoreInteger(feedbackVersionCode(m_build))},
        {QStringLiteral("distributionChannel"), firestoreString(QStringLiteral("Direct"))},
        {QStringLiteral("isDirectBuild"), firestoreBoolean(true)},
        {QStringLiteral("isPackaged"), firestoreBoolean(true)},
        {QStringLiteral("reportKind"), firestoreString(rawValue(kind))},
        {QStringLiteral("message"), firestoreString(firstCharacters(cleanMessage, messageLimit))},
        {QStringLiteral("diagnosticsIncluded"), firestoreBoolean(includeDiagnostics)},
        {QStringLiteral("diagnostics"),
         firestoreValue(includeDiagnostics ? feedbackDiagnostics(loadedModelCount, libraryRoot) : QVariantMap())},
        {QStringLiteral("status"), firestoreString(QStringLiteral("new"))},
        {QStringLiteral("source"), firestoreString(QStringLiteral("mac_in_app"))},
        {QStringLiteral("createdAt"), firestoreTimestamp(QDateTime::currentDateTimeUtc())},
        {QStringLiteral("updatedAt"), firestoreTimestamp(QDateTime::currentDateTimeUtc())},
    };
    const QString shortTitle = firstCharacters(cleanTitle, titleLimit);
    // A blank title is left out altogether, whereas the message is written even when empty.
    if (!shortTitle.isEmpty()) {
        fields.insert(QStringLiteral("title"), firestoreString(shortTitle));
    }
    return fields;
}

// Parameters are taken by value because the coroutine can outlive the caller's arguments while it
// waits. Failures reach the awaiting caller as AnonymousFeedbackError.
QCoro::Task<void> AnonymousFeedbackReporterService::sendFeedback(AnonymousFeedbackConfiguration configuration,
                                                                 AnonymousFeedbackKind kind, QString title,
                                                                 QString message, bool includeDiagnostics,
                                                                 qint64 loadedModelCount,
                                                                 std::optional<QString> libraryRoot)
{
    if (!configuration.isComplete()) {
        throw AnonymousFeedbackError::notConfigured();
    }
    const QUrl address = feedbackAddress(configuration, kind);
    if (!address.isValid() || address.isEmpty()) {
        throw AnonymousFeedbackError::invalidResponse();
    }
    const QJsonObject fields =
        feedbackDocumentFields(kind, title, message, includeDiagnostics, loadedModelCount, libraryRoot);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("fields"), fields}}).toJson(QJsonDocument::Compact);

    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Aborts a transfer that makes no progress; the reply then finishes with an error, so the wait
    // below cannot last for ever on a silent server.
    request.setTransferTimeout(requestTimeoutMs);
    // The reply is owned by the network manager and dies with it, so it can be gone after the
    // wait; QPointer then reads null. This object may be gone too, so nothing after the wait may
    // use its members.
    QPointer<QNetworkReply> reply = m_network->post(request, body);
    // A reply that has already finished does not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.data(), &QNetworkReply::finished);
        co_await std::move(finished);
    }
    if (!reply) {
        throw AnonymousFeedbackError::invalidResponse();
    }
    // Deletion waits for the event loop, so the reply can still be read below while each way out
    // leaves it to be freed. No further co_await may come before the last read.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived, as with a failed connection. This is tested before
    // the code because Qt also sets an error for answers such as 404, which belong to the rejected
    // case below.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            throw AnonymousFeedbackError::transport(reply->errorString());
        }
        throw AnonymousFeedbackError::invalidResponse();
    }
    const int code = status.toInt();
    if (code >= 200 && code <= 299) {
        co_return;
    }
    // A 403 whose body carries the message "No access" gives "Feedback could not be sent: No
    // access"; a body that cannot be read that way gives the text with the number 403.
    const std::optional<QString> serviceMessage = feedbackServiceErrorMessage(reply->readAll());
    if (serviceMessage) {
        throw AnonymousFeedbackError::rejected(QStringLiteral("Feedback could not be sent: ") + *serviceMessage);
    }
    throw AnonymousFeedbackError::rejected(QStringLiteral("Feedback could not be sent. The service returned %1.").arg(code));
}

} // namespace brimwell
