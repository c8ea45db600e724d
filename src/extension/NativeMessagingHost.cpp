#include "NativeMessagingHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace brimwell::extension {

namespace {

enum class ReadOutcome { complete, endOfInput, truncated, failed };

ReadOutcome readExactly(int fd, char* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, buffer + done, count - done);
        if (got == 0) {
            return done == 0 ? ReadOutcome::endOfInput : ReadOutcome::truncated;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadOutcome::failed;
        }
        done += static_cast<std::size_t>(got);
    }
    return ReadOutcome::complete;
}

bool writeAll(int fd, const char* data, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t wrote = ::write(fd, data + done, count - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool writeFrame(int fd, const QJsonObject& reply)
{
    const QByteArray body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    const auto length = static_cast<std::uint32_t>(body.size());
    char header[sizeof length];
    std::memcpy(header, &length, sizeof length);
    return writeAll(fd, header, sizeof header) && writeAll(fd, body.constData(), static_cast<std::size_t>(body.size()));
}

} // namespace

std::optional<QJsonValue> parseMessageBody(const QByteArray& body)
{
    // QJsonDocument reads only objects and arrays at the top level; a message
    // may be any JSON value, so it is read as the one element of an array.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        return std::nullopt;
    }
    return document.array().first();
}

int runNativeMessagingHost(int inFd, int outFd, const SafariWebExtensionHandler& handler,
                           const std::function<void(const QString&)>& errorLog)
{
    for (;;) {
        std::uint32_t length = 0;
        char header[sizeof length];
        const ReadOutcome headerRead = readExactly(inFd, header, sizeof header);
        if (headerRead == ReadOutcome::endOfInput) {
            return 0;
        }
        if (headerRead != ReadOutcome::complete) {
            errorLog(QStringLiteral("The message length is truncated."));
            return 1;
        }
        std::memcpy(&length, header, sizeof length);
        if (length > kMaximumMessageBytes) {
            errorLog(QStringLiteral("The message is %1 bytes long; at most %2 bytes are accepted.")
                         .arg(length)
                         .arg(kMaximumMessageBytes));
            return 1;
        }
        QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (length > 0 && readExactly(inFd, body.data(), length) != ReadOutcome::complete) {
            errorLog(QStringLiteral("The message is shorter than its length of %1 bytes.").arg(length));
            return 1;
        }

        const std::optional<QJsonValue> message = parseMessageBody(body);
        if (!message) {
            const QString text = QStringLiteral("The message is not valid JSON.");
            errorLog(text);
            if (!writeFrame(outFd, QJsonObject{{QStringLiteral("error"), text}})) {
                return 1;
            }
            continue;
        }

        ExtensionItem item;
        item.userInfo = QJsonObject{{QLatin1String(kExtensionMessageKey), *message}};
        bool written = true;
        ExtensionRequestContext context;
        context.inputItems = {item};
        context.completeRequest = [&](const QList<ExtensionItem>& items) {
            QJsonValue replyValue(QJsonValue::Null);
            if (!items.isEmpty() && items.first().userInfo) {
                replyValue = items.first().userInfo->value(QLatin1String(kExtensionMessageKey));
            }
            written = writeFrame(outFd, replyValue.toObject());
        };
        handler.beginRequest(context);
        if (!written) {
            errorLog(QStringLiteral("The reply could not be written: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
    }
}

} // namespace brimwell::extension
