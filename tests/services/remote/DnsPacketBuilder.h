/*
 * Assembles DNS messages in their wire form. The static helpers encode names and record data, the
 * chained methods turn each question or record into bytes at once and keep them in order, and
 * build() puts a header with the matching counts in front. build() changes nothing, so it can be
 * called again after more records were added. Names are written in full, without compression.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace brimwell::test {

// Writes DNS answer messages byte by byte, for parser tests and the
// loopback responders.
class DnsPacketBuilder {
public:
    // High byte first, as DNS requires. Higher bits are cut off, so 65536 would be written as 0.
    static void u16(QByteArray& out, int value)
    {
        out.append(char((value >> 8) & 0xff));
        out.append(char(value & 0xff));
    }

    // Each label follows a byte with its length, and a zero byte ends the name: "a.local" becomes
    // 1, a, 5, local, 0. Empty labels are skipped, so a trailing dot changes nothing.
    static QByteArray name(const QString& dotted)
    {
        QByteArray out;
        for (const QString& label : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            const QByteArray utf8 = label.toUtf8();
            out.append(char(utf8.size()));
            out.append(utf8);
        }
        out.append('\0');
        return out;
    }

    // Strings follow one another, each after its length byte, so none may exceed 255 bytes.
    static QByteArray txt(const QStringList& strings)
    {
        QByteArray out;
        for (const QString& s : strings) {
            const QByteArray utf8 = s.toUtf8();
            out.append(char(utf8.size()));
            out.append(utf8);
        }
        return out;
    }

    static QByteArray srv(int port, const QString& host)
    {
        QByteArray out;
        u16(out, 0); // priority
        u16(out, 0); // weight
        u16(out, port);
        out.append(name(host));
        return out;
    }

    // A record with its owner written out in full.
    DnsPacketBuilder& record(const QString& owner, int type, const QByteArray& data)
    {
        return rawRecord(name(owner), type, data);
    }
    // Takes the owner as ready bytes, so a test can pass a compression pointer or a malformed name
    // that name() would not produce.
    DnsPacketBuilder& rawRecord(const QByteArray& ownerBytes, int type, const QByteArray& data)
    {
        QByteArray r = ownerBytes;
        u16(r, type);
        u16(r, 1);      // class IN
        u16(r, 0);      // TTL high
        u16(r, 120);    // TTL low
        u16(r, int(data.size()));
        r.append(data);
        m_records.push_back(r);
        return *this;
    }
    DnsPacketBuilder& question(const QString& qname, int type)
    {
        QByteArray q = name(qname);
        u16(q, type);
        u16(q, 1);
        m_questions.push_back(q);
        return *this;
    }

    // A complete server announcement: PTR, SRV, TXT and A in one message.
    DnsPacketBuilder& server(const QString& instance, const QString& host, int port, const QStringList& text,
                             const QByteArray& ipv4 = QByteArray("\x7f\x00\x00\x01", 4))
    {
        record(QStringLiteral("_brimwell._tcp.local"), 12, name(instance));
        record(instance, 33, srv(port, host));
        record(instance, 16, txt(text));
        record(host, 1, ipv4);
        return *this;
    }

    QByteArray build() const
    {
        QByteArray out;
        u16(out, 0);
        u16(out, 0x8400); // response, authoritative
        u16(out, int(m_questions.size()));
        u16(out, int(m_records.size()));
        u16(out, 0);
        u16(out, 0);
        for (const QByteArray& q : m_questions) {
            out.append(q);
        }
        for (const QByteArray& r : m_records) {
            out.append(r);
        }
        return out;
    }

private:
    QList<QByteArray> m_questions;
    QList<QByteArray> m_records;
};

} // namespace brimwell::test
