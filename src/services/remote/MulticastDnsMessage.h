#pragma once

#include "services/remote/RemoteServerDiscoveryTarget.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace brimwell {

// The service type the library server announces.
inline constexpr char remoteServiceTypeName[] = "_brimwell._tcp.local";

// DNS record types the discovery reads and asks for.
enum class DnsRecordType : quint16 {
    a = 1,
    ptr = 12,
    txt = 16,
    srv = 33,
    aaaa = 28,
};

// Appends `value` high byte first.
void appendBigEndianUInt16(QByteArray& bytes, quint16 value);
// Appends `name` in label form: leading and trailing dots removed, empty
// labels dropped, each label cut to 63 bytes of UTF-8, a zero byte last.
void appendDNSName(QByteArray& bytes, const QString& name);

// A standard query (id 0, flags 0) with one question per name, each of the
// given type and class IN, without compression.
QByteArray multicastDnsQuery(const QList<std::pair<QString, DnsRecordType>>& questions);
// The 38-byte PTR question for the server's service type.
QByteArray multicastDnsServiceQuery();

// A name read from a message.
struct DnsName {
    QString name;
    // Where the record continues after the name.
    qsizetype end = 0;
};

// Reads the name at `start`, following compression pointers. Gives no name
// when the name is damaged: it runs past the message, a pointer points
// outside it or back into a pointer already followed (a loop), more than 15
// pointers are chained, or the name is longer than the 255 bytes DNS allows.
std::optional<DnsName> readDNSName(const QByteArray& message, qsizetype start);

// What one answer message says, keyed by owner name (matched exactly).
struct MulticastDnsRecords {
    struct Service {
        int port = 0;
        QString targetHost;
        bool operator==(const Service&) const = default;
    };
    // Instance names that PTR records of the service type point to.
    QSet<QString> pointers;
    QHash<QString, Service> services;
    QHash<QString, QHash<QString, QString>> texts;
    // Dotted IPv4 addresses (A records) and bracketed IPv6 addresses
    // ("[fd00::5]", AAAA records; link-local ones, which need an interface
    // to be reached, are left out).
    QHash<QString, QString> addresses;
    QHash<QString, QString> addresses6;

    // Adds what `later` says: pointers join, later records replace earlier ones.
    void merge(const MulticastDnsRecords& later);
};

// Reads the records of one message (answers, authority and additional alike).
// A damaged message (short header, a question, record or name running past
// its end, a bad compression pointer) gives nothing at all.
std::optional<MulticastDnsRecords> parseMulticastDnsRecords(const QByteArray& message);

// The TXT record data as keys and values ("key=value" strings; a later equal
// key wins; strings without "=" or not UTF-8 are skipped).
QHash<QString, QString> parseDnsTextData(QByteArray data);

// The server described by `instance` in `records`, when its TXT announces a
// server ("role" = "server", "app" absent or "Brimwell") and its host has an
// IPv4 address.
std::optional<RemoteServerDiscoveryTarget> makeMulticastTarget(const QString& instance,
                                                               const MulticastDnsRecords& records);

// The servers one answer message describes completely.
QSet<RemoteServerDiscoveryTarget> parseMulticastDNSResponse(const QByteArray& message);

} // namespace brimwell
