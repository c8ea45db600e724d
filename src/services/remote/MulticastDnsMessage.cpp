/*
 * Builds multicast DNS questions and turns answer messages into server targets. Parsing has two
 * stages: parseMulticastDnsRecords walks the raw bytes and files PTR, SRV, TXT and address records
 * by owner name, then makeMulticastTarget joins the entries of one instance, going from its SRV
 * host to that host's IPv4 address. Names are read through readDNSName, which also tells where the
 * record goes on, so its result drives the walk. Nothing is kept between calls; records of several
 * messages can be joined with merge before targets are made.
 */
#include "services/remote/MulticastDnsMessage.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QStringList>

namespace brimwell {

namespace {

constexpr int maxPointersFollowed = 15;
constexpr qsizetype maxNameBytes = 255;

// The bytes 0x01 0x02 give 258. With fewer than two bytes left the result is 0, which cannot be
// told from a stored 0, so the parser checks lengths itself before it relies on a value.
quint16 bigEndianUInt16At(const QByteArray& bytes, qsizetype offset)
{
    if (offset < 0 || offset + 1 >= bytes.size()) {
        return 0;
    }
    return static_cast<quint16>((quint8(bytes.at(offset)) << 8) | quint8(bytes.at(offset + 1)));
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error instead of holding it
    // back for a next call. Decoding happens on conversion to QString, so hasError means something
    // only after `text` is made.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

bool equalsIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void appendBigEndianUInt16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xff));
}

void appendDNSName(QByteArray& bytes, const QString& name)
{
    QString trimmed = name;
    while (trimmed.startsWith(QLatin1Char('.'))) {
        trimmed.remove(0, 1);
    }
    while (trimmed.endsWith(QLatin1Char('.'))) {
        trimmed.chop(1);
    }
    // "a.b" becomes the bytes 1, 'a', 1, 'b', 0. The limit of 63 counts bytes, hence the
    // conversion to UTF-8 first; the two high bits of a length byte mark a pointer, which leaves
    // six bits for the length.
    for (const QString& label : trimmed.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QByteArray utf8 = label.toUtf8().left(63);
        bytes.append(char(utf8.size()));
        bytes.append(utf8);
    }
    bytes.append('\0');
}

QByteArray multicastDnsQuery(const QList<std::pair<QString, DnsRecordType>>& questions)
{
    QByteArray query;
    appendBigEndianUInt16(query, 0); // id
    appendBigEndianUInt16(query, 0); // flags: a standard query
    appendBigEndianUInt16(query, quint16(questions.size()));
    // The three zero counts stand for answers, authority and additional records; they complete the
    // 12-byte header.
    appendBigEndianUInt16(query, 0);
    appendBigEndianUInt16(query, 0);
    appendBigEndianUInt16(query, 0);
    for (const auto& [name, type] : questions) {
        appendDNSName(query, name);
        appendBigEndianUInt16(query, quint16(type));
        appendBigEndianUInt16(query, 1); // IN, multicast answer wanted
    }
    return query;
}

QByteArray multicastDnsServiceQuery()
{
    // The 38 bytes are 12 of header, 22 of name (1+9, 1+4, 1+5 and the closing zero) and 4 of type
    // and class.
    return multicastDnsQuery({{QString::fromLatin1(remoteServiceTypeName), DnsRecordType::ptr}});
}

std::optional<DnsName> readDNSName(const QByteArray& message, qsizetype start)
{
    const qsizetype n = message.size();
    QStringList labels;
    qsizetype nameBytes = 0;
    qsizetype position = start;
    // Set once, at the first pointer or, without one, at the closing zero. The record goes on
    // right after that spot, however far the pointers lead the reading away.
    std::optional<qsizetype> end;
    QSet<qsizetype> pointerPositions;
    while (true) {
        if (position < 0 || position >= n) {
            return std::nullopt;
        }
        const quint8 c = quint8(message.at(position));
        if (c == 0) {
            if (!end) {
                end = position + 1;
            }
            break;
        }
        if (c >= 192) {
            if (position + 1 >= n) {
                return std::nullopt;
            }
            // The low six bits of the first byte and the whole second byte form an offset from the
            // start of the message: 0xC0 0x0C gives 0 * 256 + 12, the first byte after the header.
            const qsizetype target = qsizetype(c - 192) * 256 + quint8(message.at(position + 1));
            if (!end) {
                end = position + 2;
            }
            // A target outside the message, a pointer met twice (a loop) or a
            // chain longer than any real name needs: the message is damaged.
            if (target >= n || pointerPositions.contains(position) || pointerPositions.size() >= maxPointersFollowed) {
                return std::nullopt;
            }
            pointerPositions.insert(position);
            position = target;
            continue;
        }
        if (position + 1 + c > n) {
            return std::nullopt;
        }
        // Counted across pointers, so a short message cannot build up an endless name by pointing
        // at the same labels again.
        nameBytes += 1 + c;
        if (nameBytes > maxNameBytes) {
            return std::nullopt;
        }
        // A label that is not UTF-8 becomes an empty one instead of spoiling the message: "a", a
        // bad label and "local" read as "a..local".
        labels.push_back(strictUtf8(QByteArrayView(message).sliced(position + 1, c)).value_or(QString()));
        position += 1 + c;
        if (position == n) {
            // The name runs to the very end without its closing zero byte.
            return std::nullopt;
        }
    }
    return DnsName{labels.join(QLatin1Char('.')), *end};
}

void MulticastDnsRecords::merge(const MulticastDnsRecords& later)
{
    pointers.unite(later.pointers);
    for (auto it = later.services.cbegin(); it != later.services.cend(); ++it) {
        services.insert(it.key(), it.value());
    }
    for (auto it = later.texts.cbegin(); it != later.texts.cend(); ++it) {
        texts.insert(it.key(), it.value());
    }
    for (auto it = later.addresses.cbegin(); it != later.addresses.cend(); ++it) {
        addresses.insert(it.key(), it.value());
    }
    for (auto it = later.addresses6.cbegin(); it != later.addresses6.cend(); ++it) {
        addresses6.insert(it.key(), it.value());
    }
}

QHash<QString, QString> parseDnsTextData(QByteArray data)
{
    QHash<QString, QString> entries;
    qsizetype position = 0;
    while (position < data.size()) {
        // Each string has a length byte before it. A zero length or one that runs past the data
        // ends the reading, and the entries found so far are kept.
        const qsizetype length = quint8(data.at(position));
        if (length == 0 || position + 1 + length > data.size()) {
            break;
        }
        const std::optional<QString> text = strictUtf8(QByteArrayView(data).sliced(position + 1, length));
        if (text) {
            // The first "=" splits the string, so "a=b=c" gives the key "a" with the value "b=c".
            const qsizetype equals = text->indexOf(QLatin1Char('='));
            if (equals >= 0) {
                entries.insert(text->left(equals), text->mid(equals + 1));
            }
        }
        position += 1 + length;
    }
    return entries;
}

std::optional<MulticastDnsRecords> parseMulticastDnsRecords(const QByteArray& message)
{
    const qsizetype n = message.size();
    if (n < 12) {
        return std::nullopt;
    }
    const int questions = bigEndianUInt16At(message, 4);
    // The counts come from the sender: they only bound the loops below, whose
    // every step consumes bytes of the message; nothing is allocated by them.
    const int records = bigEndianUInt16At(message, 6) + bigEndianUInt16At(message, 8) + bigEndianUInt16At(message, 10);

    qsizetype offset = 12;
    for (int q = 0; q < questions; ++q) {
        const std::optional<DnsName> name = readDNSName(message, offset);
        if (!name) {
            return std::nullopt;
        }
        // Questions are stepped over, not examined: the 4 bytes after the name are its type and
        // class.
        offset = name->end + 4;
        if (offset > n) {
            return std::nullopt;
        }
    }

    MulticastDnsRecords result;
    const QString serviceType = QString::fromLatin1(remoteServiceTypeName);
    for (int r = 0; r < records; ++r) {
        const std::optional<DnsName> owner = readDNSName(message, offset);
        // Ten fixed bytes follow the owner name: type (2), class (2), time to live (4) and data
        // length (2). That puts the length at e + 8 and the data at e + 10.
        if (!owner || owner->end + 10 > n) {
            return std::nullopt;
        }
        const qsizetype e = owner->end;
        const quint16 type = bigEndianUInt16At(message, e);
        const qsizetype length = bigEndianUInt16At(message, e + 8);
        const qsizetype data = e + 10;
        if (data + length > n) {
            return std::nullopt;
        }
        switch (type) {
        case quint16(DnsRecordType::a):
            // An address record of the wrong length is skipped and the walk goes on; damage that
            // makes the walk itself doubtful gives up the whole message.
            if (length == 4) {
                result.addresses.insert(owner->name, QStringLiteral("%1.%2.%3.%4")
                                                         .arg(quint8(message.at(data)))
                                                         .arg(quint8(message.at(data + 1)))
                                                         .arg(quint8(message.at(data + 2)))
                                                         .arg(quint8(message.at(data + 3))));
            }
            break;
        case quint16(DnsRecordType::aaaa):
            if (length == 16) {
                Q_IPV6ADDR bytes;
                for (int i = 0; i < 16; ++i) {
                    bytes[i] = quint8(message.at(data + i));
                }
                const QHostAddress address(bytes);
                if (!address.isLinkLocal()) {
                    result.addresses6.insert(owner->name, QLatin1Char('[') + address.toString() + QLatin1Char(']'));
                }
            }
            break;
        case quint16(DnsRecordType::ptr): {
            // The whole message is passed, not just the record's data, because compression
            // pointers count from the start of the message.
            const std::optional<DnsName> instance = readDNSName(message, data);
            if (!instance) {
                return std::nullopt;
            }
            if (equalsIgnoringCase(owner->name, serviceType)) {
                result.pointers.insert(instance->name);
            }
            break;
        }
        case quint16(DnsRecordType::txt):
            result.texts.insert(owner->name, parseDnsTextData(message.mid(data, length)));
            break;
        case quint16(DnsRecordType::srv):
            // Priority, weight and port take two bytes each, so the port is at data + 4 and the
            // host name at data + 6. Seven bytes is the least that leaves room for a name, the
            // root's single zero byte.
            if (length >= 7) {
                const std::optional<DnsName> host = readDNSName(message, data + 6);
                if (!host) {
                    return std::nullopt;
                }
                result.services.insert(owner->name,
                                       MulticastDnsRecords::Service{bigEndianUInt16At(message, data + 4), host->name});
            }
            break;
        default:
            break;
        }
        // Moves on by the declared length, whatever the name readers consumed, so unknown types
        // and skipped records keep the walk in step.
        offset = data + length;
    }
    return result;
}

std::optional<RemoteServerDiscoveryTarget> makeMulticastTarget(const QString& instance,
                                                               const MulticastDnsRecords& records)
{
    // These lookups match names exactly, letter case included, while the values of "role" and
    // "app" are compared ignoring case. A missing "role" refuses the instance; a missing "app"
    // does not.
    const auto service = records.services.constFind(instance);
    if (service == records.services.cend()) {
        return std::nullopt;
    }
    const QHash<QString, QString> text = records.texts.value(instance);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto role = text.constFind(QStringLiteral("role"));
    if (role == text.cend() || !equalsIgnoringCase(*role, QStringLiteral("server"))) {
        return std::nullopt;
    }
    const auto app = text.constFind(QStringLiteral("app"));
    if (app != text.cend() && !equalsIgnoringCase(*app, QStringLiteral("Brimwell"))) {
        return std::nullopt;
    }
    const auto address = records.addresses.constFind(service->targetHost);
    if (address == records.addresses.cend()) {
        return std::nullopt;
    }
    QString displayName = text.value(QStringLiteral("name"));
    if (displayName.isEmpty()) {
        // Without a "name" entry the first label serves: "Workshop._brimwell._tcp.local" is shown
        // as "Workshop".
        const QStringList parts = instance.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        displayName = parts.isEmpty() ? QStringLiteral("Brimwell Server") : parts.first();
    }
    return RemoteServerDiscoveryTarget{displayName, *address, service->port, text.value(QStringLiteral("platform"))};
}

QSet<RemoteServerDiscoveryTarget> parseMulticastDNSResponse(const QByteArray& message)
{
    QSet<RemoteServerDiscoveryTarget> targets;
    const std::optional<MulticastDnsRecords> records = parseMulticastDnsRecords(message);
    if (!records) {
        return targets;
    }
    // An instance yields a target here only if its PTR, SRV, TXT and A records all came in this
    // one message; incomplete instances are left out without an error.
    for (const QString& instance : records->pointers) {
        if (std::optional<RemoteServerDiscoveryTarget> target = makeMulticastTarget(instance, *records)) {
            targets.insert(std::move(*target));
        }
    }
    return targets;
}

} // namespace brimwell
