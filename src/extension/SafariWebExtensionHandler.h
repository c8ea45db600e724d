#pragma once

// The native side of the browser extension. The browser starts
// `brimwell-extension-host` and exchanges native messages with it; each
// request is answered with an echo of its message and one log line. The
// handler shares nothing with the application: uploads reach the application
// only through its local connector.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace brimwell::extension {

// Keys of an extension item's user info: the message as the extension sent
// it, and the browser profile it came from (a UUID text).
inline constexpr const char* kExtensionMessageKey = "message";
inline constexpr const char* kExtensionProfileKey = "profile";

// One input or output item of a request. An item of a foreign kind is an
// empty optional in the request's list.
struct ExtensionItem {
    std::optional<QJsonObject> userInfo;
};

// What the host hands to the handler for one request, and how the handler
// completes it.
struct ExtensionRequestContext {
    QList<std::optional<ExtensionItem>> inputItems;
    std::function<void(const QList<ExtensionItem>&)> completeRequest;
};

class SafariWebExtensionHandler {
public:
    using Logger = std::function<void(const QString& line)>;

    explicit SafariWebExtensionHandler(Logger logger);

    // Logs the request and completes it, before returning, with one reply item
    // {message: {echo: <message or null>}}. There is no error path.
    void beginRequest(const ExtensionRequestContext& context) const;

private:
    Logger m_logger;
};

// The description of an optional message in the log line: "nil" when there
// is none, else "Optional(<debug description>)".
QString describeOptionalMessage(const std::optional<QJsonValue>& message);

// The profile in canonical form (36 upper-case hexadecimal characters with
// hyphens), or "none" when the value is missing or not a UUID.
QString describeProfile(const std::optional<QJsonValue>& profile);

} // namespace brimwell::extension
