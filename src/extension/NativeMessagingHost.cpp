/*
 * Answers browser extension messages over a pair of file descriptors, each message framed by a
 * 32-bit length. The loop reads a frame, answerMessage parses the body, passes it through the
 * handler and serialises the reply, and writeFrame sends it before the next frame is read. A body
 * that is not JSON gets an error reply and the loop goes on; a broken frame ends the loop with 1,
 * since the start of the next message is then unknown. The same size limit holds for messages and
 * replies.
 */
#include "NativeMessagingHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace brimwell::extension {

namespace {

// endOfInput means that not one byte came, truncated that the input stopped part way: for a 4-byte
// header, 0 bytes against 1 to 3.
enum class ReadOutcome { complete, endOfInput, truncated, failed };

// Loops because read on a pipe may deliver fewer bytes than asked for; a call interrupted by a
// signal is repeated.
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

// write may also accept only part of the data, so the rest is offered again from where it stopped.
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

bool writeFrame(int fd, const QByteArray& body)
{
    // The length is in the machine's own byte order, as native messaging prescribes, and excludes
    // the header: a 7-byte body makes an 11-byte frame.
    const auto length = static_cast<std::uint32_t>(body.size());
    char header[sizeof length];
    std::memcpy(header, &length, sizeof length);
    return writeAll(fd, header, sizeof header) && writeAll(fd, body.constData(), static_cast<std::size_t>(body.size()));
}

QByteArray errorReply(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
}

bool isJsonWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const QRegularExpression& jsonNumberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^-?(?:0|[1-9][0-9]*)(?:\\.[0-9]+)?(?:[eE][+-]?[0-9]+)?$"));
    return pattern;
}

} // namespace

std::optional<QJsonValue> parseMessageBody(const QByteArray& body)
{
    // QJsonDocument reads only objects and arrays at the top level; a message
    // may be any JSON value, so it is read as the one element of an array.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    // The size check rejects what the brackets would otherwise let through: an empty body becomes
    // "[]" with no element, and "1,2" becomes an array of two.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        return std::nullopt;
    }
    return document.array().first();
}

// Removes white space between tokens but keeps each number and escape as written, which a round
// trip through QJsonValue may not: "1.0" stays "1.0". It checks tokens, not structure, so "}{"
// would pass; answerMessage calls it only for a body that has already parsed.
std::optional<QByteArray> compactJsonText(QByteArrayView json)
{
    if (!json.isValidUtf8()) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(json.size());
    const qsizetype n = json.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = json.at(i);
        if (isJsonWhiteSpace(c)) {
            ++i;
        } else if (c == '"') {
            out += '"';
            ++i;
            bool closed = false;
            while (i < n && !closed) {
                const auto d = static_cast<unsigned char>(json.at(i));
                if (d == '\\') {
                    if (i + 1 >= n) {
                        return std::nullopt;
                    }
                    // An escape is copied as a pair, so the quote in \" does not end the string.
                    out += json.sliced(i, 2);
                    i += 2;
                } else if (d < 0x20) {
                    out += QByteArrayLiteral("\\u00") + QByteArray::number(d, 16).rightJustified(2, '0');
                    ++i;
                } else {
                    out += char(d);
                    closed = d == '"';
                    ++i;
                }
            }
            if (!closed) {
                return std::nullopt;
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i;
            // Collects any run of number-like characters; the pattern then judges it whole, so
            // "1-2" or "01" is refused.
            while (end < n && (QByteArrayView("+-.eE").contains(json.at(end)) || (json.at(end) >= '0' && json.at(end) <= '9'))) {
                ++end;
            }
            const QByteArrayView number = json.sliced(i, end - i);
            if (!jsonNumberPattern().match(QString::fromLatin1(number)).hasMatch()) {
                return std::nullopt;
            }
            out += number;
            i = end;
        } else if (QByteArrayView("{}[],:").contains(c)) {
            out += c;
            ++i;
        } else {
            qsizetype end = i;
            while (end < n && json.at(end) >= 'a' && json.at(end) <= 'z') {
                ++end;
            }
            const QByteArrayView word = json.sliced(i, end - i);
            // A character that starts no token gives an empty word and is refused here, so the
            // loop cannot stand still.
            if (word != "true" && word != "false" && word != "null") {
                return std::nullopt;
            }
            out += word;
            i = end;
        }
    }
    return out;
}

QByteArray answerMessage(const QByteArray& body, const SafariWebExtensionHandler& handler,
                         const std::function<void(const QString&)>& errorLog)
{
    const std::optional<QJsonValue> message = parseMessageBody(body);
    if (!message) {
        const QString text = QStringLiteral("The message is not valid JSON.");
        errorLog(text);
        return errorReply(text);
    }

    ExtensionItem item;
    item.userInfo = QJsonObject{{QLatin1String(kExtensionMessageKey), *message}};
    QJsonObject reply;
    ExtensionRequestContext context;
    context.inputItems = {item};
    // Captures locals by reference, and the reply is read right after beginRequest, so the handler
    // must complete the request before that call returns. Without a completion the reply stays
    // empty and "{}" is sent.
    context.completeRequest = [&](const QList<ExtensionItem>& items) {
        if (!items.isEmpty() && items.first().userInfo) {
            reply = items.first().userInfo->value(QLatin1String(kExtensionMessageKey)).toObject();
        }
    };
    handler.beginRequest(context);

    QByteArray text;
    const QString echoKey = QStringLiteral("echo");
    // A pure echo is rebuilt from the received bytes, so the sender gets its numbers back digit
    // for digit. If that text cannot be made, `text` stays null and the parsed reply is serialised
    // instead.
    if (reply.size() == 1 && reply.contains(echoKey) && reply.value(echoKey) == *message) {
        if (const std::optional<QByteArray> echoed = compactJsonText(body)) {
            text = QByteArrayLiteral("{\"echo\":") + *echoed + '}';
        }
    }
    if (text.isNull()) {
        text = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }
    if (text.size() > qsizetype(kMaximumMessageBytes)) {
        const QString error = QStringLiteral("The reply would be %1 bytes long; a browser accepts at most %2 bytes.")
                                  .arg(text.size())
                                  .arg(kMaximumMessageBytes);
        errorLog(error);
        return errorReply(error);
    }
    return text;
}

int runNativeMessagingHost(int inFd, int outFd, const SafariWebExtensionHandler& handler,
                           const std::function<void(const QString&)>& errorLog)
{
    for (;;) {
        std::uint32_t length = 0;
        char header[sizeof length];
        const ReadOutcome headerRead = readExactly(inFd, header, sizeof header);
        // Input that ends between two messages is the normal end; ending inside a header is an
        // error.
        if (headerRead == ReadOutcome::endOfInput) {
            return 0;
        }
        if (headerRead != ReadOutcome::complete) {
            errorLog(QStringLiteral("The message length is truncated."));
            return 1;
        }
        std::memcpy(&length, header, sizeof length);
        // Checked before the buffer is allocated, so a wrong length cannot ask for up to 4 GiB.
        if (length > kMaximumMessageBytes) {
            errorLog(QStringLiteral("The message is %1 bytes long; at most %2 bytes are accepted.")
                         .arg(length)
                         .arg(kMaximumMessageBytes));
            return 1;
        }
        QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
        // With the header already read, even an end of input before the first body byte is a
        // failure. A length of 0 skips the read, and the empty body gets the error reply for
        // invalid JSON.
        if (length > 0 && readExactly(inFd, body.data(), length) != ReadOutcome::complete) {
            errorLog(QStringLiteral("The message is shorter than its length of %1 bytes.").arg(length));
            return 1;
        }

        if (!writeFrame(outFd, answerMessage(body, handler, errorLog))) {
            errorLog(QStringLiteral("The reply could not be written: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
    }
}

} // namespace brimwell::extension
