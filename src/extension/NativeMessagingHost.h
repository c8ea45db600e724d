#pragma once

// The browser native-messaging protocol on a pair of file descriptors: each
// message is a 32-bit length in native byte order followed by that many bytes
// of UTF-8 JSON; replies are framed the same way.

#include "SafariWebExtensionHandler.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace brimwell::extension {

// Browsers cap what a host may send at 1 MiB; a request longer than that is
// refused too, so a corrupt length never makes the host allocate gigabytes.
inline constexpr std::uint32_t kMaximumMessageBytes = 1024 * 1024;

// Parses one message body: any JSON value (text, number, object, ...), or
// nothing when the body is not exactly one JSON value.
std::optional<QJsonValue> parseMessageBody(const QByteArray& body);

// A JSON text (one that parses) without the white space between its tokens,
// every token as it stands: numbers keep their digits, strings their escapes,
// objects their key order; control characters inside strings are escaped.
// Nothing when the text is not UTF-8 or holds a token that strict JSON does
// not allow.
std::optional<QByteArray> compactJsonText(QByteArrayView json);

// The reply body to one message body: the handler's reply, or an {"error":
// "..."} object when the body is not JSON or the reply would be longer than
// a browser accepts. Always one JSON object of at most kMaximumMessageBytes.
// When the handler's reply is the echo of the message, the message is
// echoed from its own text, so that numbers come back as they were sent
// (12345678901234567890 is not a double's 12345678901234567000).
QByteArray answerMessage(const QByteArray& body, const SafariWebExtensionHandler& handler,
                         const std::function<void(const QString&)>& errorLog);

// Reads framed messages from inFd until end of input, hands each to the
// handler and writes its reply to outFd. Returns 0 at a clean end of input, 1
// after a framing error (a length over the limit, a truncated length or body),
// which is reported through errorLog: after it the stream cannot be trusted.
// A body that is not JSON, or one whose reply would pass the limit, is
// answered with {"error": "..."} and the host goes on with the next message.
int runNativeMessagingHost(int inFd, int outFd, const SafariWebExtensionHandler& handler,
                           const std::function<void(const QString&)>& errorLog);

} // namespace brimwell::extension
