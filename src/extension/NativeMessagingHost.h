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

// Reads framed messages from inFd until end of input, hands each to the
// handler and writes its reply to outFd. Returns 0 at a clean end of input, 1
// after a framing error (a length over the limit, a truncated length or body),
// which is reported through errorLog: after it the stream cannot be trusted.
// A body that is not JSON is answered with {"error": "..."} and the host goes
// on with the next message.
int runNativeMessagingHost(int inFd, int outFd, const SafariWebExtensionHandler& handler,
                           const std::function<void(const QString&)>& errorLog);

} // namespace brimwell::extension
