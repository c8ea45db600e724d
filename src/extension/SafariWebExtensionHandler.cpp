/*
 * Turns one extension request into a log line and a reply that echoes the request's message.
 * beginRequest takes the first input item, looks up message and profile in its user info, has the
 * describe functions format them for the logger, then passes the reply to completeRequest before
 * it returns. An absent item, user info or key travels as an empty optional, so it is logged as
 * nil or none and the request is still completed. The handler's only state is the logger.
 */
#include "SafariWebExtensionHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace brimwell::extension {

namespace {

QString quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Arrays and objects go through QJsonDocument, which holds only those two kinds at its top level;
// scalars are therefore formatted by hand.
QString debugDescription(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return quoted(value.toString());
    case QJsonValue::Null:
        return QStringLiteral("<null>");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // 17 significant digits are enough to tell any two doubles apart: 5 prints as 5, 0.1 as
        // 0.10000000000000001.
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("<null>");
}

std::optional<QJsonValue> userInfoValue(const std::optional<ExtensionItem>& item, const char* key)
{
    if (!item || !item->userInfo) {
        return std::nullopt;
    }
    // A key that is present with a null value is still found, so the log shows Optional(<null>)
    // for it and nil for a missing key.
    const auto found = item->userInfo->constFind(QLatin1String(key));
    if (found == item->userInfo->constEnd()) {
        return std::nullopt;
    }
    return found.value();
}

} // namespace

QString describeOptionalMessage(const std::optional<QJsonValue>& message)
{
    if (!message) {
        return QStringLiteral("nil");
    }
    return QStringLiteral("Optional(%1)").arg(debugDescription(*message));
}

QString describeProfile(const std::optional<QJsonValue>& profile)
{
    if (!profile || !profile->isString()) {
        return QStringLiteral("none");
    }
    const QString text = profile->toString();
    // Only the two canonical spellings count: with or without braces.
    if (text.size() != 36 && text.size() != 38) {
        return QStringLiteral("none");
    }
    const QUuid uuid(text);
    // QUuid turns text it cannot parse into the null UUID, so malformed text ends here, and so
    // does the all-zero UUID.
    if (uuid.isNull()) {
        return QStringLiteral("none");
    }
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

SafariWebExtensionHandler::SafariWebExtensionHandler(Logger logger)
    : m_logger(std::move(logger))
{
}

void SafariWebExtensionHandler::beginRequest(const ExtensionRequestContext& context) const
{
    const std::optional<ExtensionItem> item =
        context.inputItems.isEmpty() ? std::nullopt : context.inputItems.first();
    const std::optional<QJsonValue> profile = userInfoValue(item, kExtensionProfileKey);
    const std::optional<QJsonValue> message = userInfoValue(item, kExtensionMessageKey);

    if (m_logger) {
        // Both values go into one arg() call, which fills the places in a single pass; with
        // chained calls, a "%2" inside the message would be replaced by the profile.
        m_logger(QStringLiteral("Received message from browser.runtime.sendNativeMessage: %1 (profile: %2)")
                     .arg(describeOptionalMessage(message), describeProfile(profile)));
    }

    QJsonObject echo;
    echo.insert(QStringLiteral("echo"), message.value_or(QJsonValue(QJsonValue::Null)));
    ExtensionItem reply;
    reply.userInfo = QJsonObject{{QLatin1String(kExtensionMessageKey), echo}};
    if (context.completeRequest) {
        context.completeRequest({reply});
    }
}

} // namespace brimwell::extension
