// Native messages come from a browser extension, and through it from web
// pages: the host must answer any bytes with one JSON object a browser
// accepts, and an echo must say what the message said.

#include "extension/NativeMessagingHost.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace brimwell::extension;
    if (size > kMaximumMessageBytes) {
        return 0; // the framing refuses these before any parsing
    }
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const SafariWebExtensionHandler handler(nullptr);
    const QByteArray reply = answerMessage(body, handler, [](const QString&) {});
    if (reply.size() > qsizetype(kMaximumMessageBytes)) {
        std::abort();
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject()) {
        std::abort();
    }
    if (const std::optional<QJsonValue> message = parseMessageBody(body)) {
        const QJsonObject object = document.object();
        if (object.contains(QStringLiteral("echo")) && object.value(QStringLiteral("echo")) != *message) {
            std::abort();
        }
    }
    if (const std::optional<QByteArray> compact = compactJsonText(body)) {
        if (parseMessageBody(body) && parseMessageBody(*compact) != parseMessageBody(body)) {
            std::abort();
        }
    }
    return 0;
}
