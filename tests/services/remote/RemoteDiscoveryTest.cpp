// Server discovery: the multicast DNS wire format (query bytes and a table of
// answer packets, hostile ones among them), both DNS sessions against a
// responder on loopback, and the subnet probe over an injected address list.
// Each probing test knocks on every host of a /24 of loopback, so each has a
// /24 of its own: a server of a test running alongside may be given the same
// port, and would answer.

#include "services/remote/MulticastDnsMessage.h"
#include "services/remote/RemoteBrimwellServerClient.h"
#include "services/remote/RemoteServerMulticastDiscoverySession.h"
#include "services/remote/RemoteSubnetProbe.h"
#include "support/FakeLibraryServer.h"
#include "support/TaskWait.h"
#include "DnsPacketBuilder.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace brimwell;
using brimwell::test::DnsPacketBuilder;
using brimwell::test::FakeLibraryServer;
using brimwell::test::waitForTask;

namespace {

// The instance label "Workshop" differs on purpose from the name "Workshop Server" in serverText.
// An expected string therefore shows whether a display name came from the TXT record or fell back
// to the instance name.
const QString instance = QStringLiteral("Workshop._brimwell._tcp.local");
const QString host = QStringLiteral("workshop-pc.local");
const QStringList serverText{QStringLiteral("role=server"), QStringLiteral("app=Brimwell"),
                             QStringLiteral("name=Workshop Server"), QStringLiteral("platform=linux")};

// Declared ahead because the set overload below calls it. Without this line that call would find
// only the set overload itself and would not compile.
QStringList describe(const QList<RemoteServerDiscoveryTarget>& targets);

// A QSet iterates in no fixed order, so the targets are sorted first and can be compared with a
// literal list.
QStringList describe(const QSet<RemoteServerDiscoveryTarget>& targets)
{
    return describe(sortedDiscoveryTargets(targets));
}

// In list order.
QStringList describe(const QList<RemoteServerDiscoveryTarget>& targets)
{
    QStringList out;
    for (const auto& t : targets) {
        out << QStringLiteral("%1@%2:%3/%4").arg(t.displayName, t.address).arg(t.port).arg(t.platform);
    }
    return out;
}

// One message that describes a server completely. Passing another text list changes only the TXT
// record, so the role, app and name rules can be tested with everything else intact.
QByteArray fullAnswer(const QStringList& text = serverText)
{
    return DnsPacketBuilder().server(instance, host, 8080, text).build();
}

// A unicast responder on 127.0.0.1 that answers each query it receives with
// the messages `answer` gives for it, sent back to the asker.
class LoopbackResponder {
public:
    using Answer = std::function<QList<QByteArray>(const QByteArray& query)>;
    // The answers are sent from the readyRead handler, so they go out only while this thread's
    // event loop runs. The handler captures this, which is sound because the connection ends with
    // m_socket, a member of the same object.
    explicit LoopbackResponder(Answer answer)
        : m_answer(std::move(answer))
    {
        // Port 0 lets the system pick a free port, which network() reads back afterwards. EXPECT
        // is used since an ASSERT macro returns from the function and cannot stand in a
        // constructor.
        EXPECT_TRUE(m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            // Several datagrams can be waiting behind one readyRead signal, and the signal does
            // not come again for those left unread, so the queue is drained here.
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram query = m_socket.receiveDatagram();
                // Recorded before the answer is worked out, so a query that gets no reply still
                // counts in the tests that check how many were sent.
                queries << query.data();
                for (const QByteArray& message : m_answer(query.data())) {
                    m_socket.writeDatagram(message, query.senderAddress(), quint16(query.senderPort()));
                }
            }
        });
    }

    RemoteDiscoveryNetwork network() const
    {
        RemoteDiscoveryNetwork network;
        network.multicastGroup = QHostAddress(QHostAddress::LocalHost);
        network.multicastPort = m_socket.localPort();
        network.multicastListenPort = 0;
        network.localIPv4Addresses = QStringList();
        return network;
    }

    // The raw bytes of the queries, in order of arrival.
    QList<QByteArray> queries;

private:
    // Declared before m_socket, so it is built earlier and destroyed later than the socket whose
    // handler calls it.
    Answer m_answer;
    QUdpSocket m_socket;
};

} // namespace

TEST(MulticastDns, QueryIsTheThirtyEightBytesOfAPtrQuestion)
{
    // The length is given because the bytes contain zeros, at which a plain C string would end. It
    // adds up as 12 bytes of header, 22 of name (10 for _brimwell with its length byte, 5 for
    // _tcp, 6 for local, 1 for the end) and 4 for type 12 and class 1.
    const QByteArray expected("\0\0\0\0\0\x01\0\0\0\0\0\0"
                              "\x09_brimwell\x04_tcp\x05local\0"
                              "\0\x0c\0\x01",
                              38);
    EXPECT_EQ(multicastDnsServiceQuery(), expected);

    QByteArray name;
    // Empty labels are left out and a label is cut to 63 bytes, the longest that DNS allows. The
    // leading, doubled and trailing dots therefore vanish, and of the 70 letters b 63 remain
    // behind the length byte 0x3f.
    appendDNSName(name, QStringLiteral("..a..") + QString(70, QLatin1Char('b')) + QStringLiteral("."));
    EXPECT_EQ(name, QByteArray("\x01" "a" "\x3f", 3) + QByteArray(63, 'b') + QByteArray(1, '\0'));
}

TEST(MulticastDns, AnswerPacketTable)
{
    using B = DnsPacketBuilder;
    const QByteArray full = fullAnswer();

    // A message with compressed names: SRV and TXT owners point at the PTR's
    // instance name, the SRV target and the A owner at one host name.
    QByteArray compressed;
    {
        // Six 16-bit fields: identifier 0, flags 0x8400 for an authoritative response, one
        // question, four answers, and no authority or additional records. The counts must match
        // what is appended below.
        QByteArray header;
        B::u16(header, 0);
        B::u16(header, 0x8400);
        B::u16(header, 1);
        B::u16(header, 4);
        B::u16(header, 0);
        B::u16(header, 0);
        compressed = header;
        // Taken before the name is appended, so it is the offset of the name's first length byte:
        // 12, directly behind the header.
        const int serviceOffset = int(compressed.size());
        compressed.append(B::name(QStringLiteral("_brimwell._tcp.local")));
        B::u16(compressed, 12);
        B::u16(compressed, 1);
        // A compression pointer is two bytes with the top two bits set and a 14-bit offset from
        // the start of the message below them. Offset 12 becomes C0 0C.
        auto pointer = [](int offset) { return QByteArray(1, char(0xC0 | (offset >> 8))) + char(offset & 0xff); };
        // Writes the owner, type, class 1, a 32-bit time to live of zero as two halves, the data
        // length and the data. Ten bytes thus lie between owner and data, and with a two-byte
        // pointer as owner the data starts 12 bytes into the record. The offsets computed below
        // rely on that.
        auto record = [&](const QByteArray& owner, int type, const QByteArray& data) {
            compressed.append(owner);
            B::u16(compressed, type);
            B::u16(compressed, 1);
            B::u16(compressed, 0);
            B::u16(compressed, 0);
            B::u16(compressed, int(data.size()));
            compressed.append(data);
        };
        // PTR data: "Lab" + pointer to the service type.
        const int instanceOffset = int(compressed.size()) + 2 + 10;
        // In numbers: the question ends at 12 + 22 + 4 = 38, so this record's data, and with it
        // the instance name, starts at 38 + 12 = 50. The name is the label Lab followed by a
        // pointer back to offset 12.
        record(pointer(serviceOffset), 12, QByteArray("\x03Lab") + pointer(serviceOffset));
        QByteArray srv;
        B::u16(srv, 0);
        B::u16(srv, 0);
        B::u16(srv, 9000);
        // The host name follows the priority, weight and port of the SRV data, hence the extra 6.
        // The PTR record ends at byte 56, so the name lies at 56 + 12 + 6 = 74. This must be
        // computed before the record is appended.
        const int hostOffset = int(compressed.size()) + 2 + 10 + 6;
        srv.append(QByteArray("\x03lab\x05local", 10) + QByteArray(1, '\0'));
        record(pointer(instanceOffset), 33, srv);
        // The value in capitals shows that the role is compared without regard to case. With no
        // name and no platform given, the target is called Lab after its instance label and ends
        // in a bare slash.
        record(pointer(instanceOffset), 16, B::txt({QStringLiteral("role=SERVER")}));
        record(pointer(hostOffset), 1, QByteArray("\x7f\x00\x00\x05", 4));
    }

    QByteArray cutShort = full;
    cutShort.chop(1); // the last record's data runs one byte past the end

    QByteArray hugeCounts = full;
    // Bytes 6 and 7 of the header hold the answer count, which now claims 65535 records.
    hugeCounts[6] = char(0xff);
    hugeCounts[7] = char(0xff);

    // The first record's owner name is a pointer to itself.
    QByteArray selfLoop("\0\0\x84\0\0\0\0\x01\0\0\0\0\xC0\x0c\0\x01\0\x01\0\0\0\0\0\x04\x7f\0\0\x01", 28);
    // Two pointers pointing at each other.
    QByteArray twoLoop("\0\0\x84\0\0\0\0\x01\0\0\0\0\xC0\x0e\xC0\x0c\0\x01\0\x01\0\0\0\0\0\x04\x7f\0\0\x01", 30);
    // The pointer C3 FF stands for offset 0x3FF, which is 1023 in a message of 28 bytes.
    QByteArray outOfRange("\0\0\x84\0\0\0\0\x01\0\0\0\0\xC3\xff\0\x01\0\x01\0\0\0\0\0\x04\x7f\0\0\x01", 28);

    // An empty expected list means that the message yields no target, whether it is malformed or
    // well formed but incomplete.
    struct Case {
        const char* name;
        QByteArray message;
        QStringList expected;
    };
    const QStringList workshop{QStringLiteral("Workshop Server@127.0.0.1:8080/linux")};
    // The well-formed rows pin down the matching rules. The service type is matched in any letter
    // case, but an SRV owner must equal the PTR's instance name exactly. The role must be server;
    // a missing app is accepted and a different one is not. An empty name falls back to the first
    // label of the instance, and an instance without labels to "Brimwell Server". An IPv4 address
    // record of 4 bytes is needed for this parser to give a target.
    const Case cases[] = {
        {"complete answer", full, workshop},
        {"compressed names", compressed, {QStringLiteral("Lab@127.0.0.5:9000/")}},
        {"service type in capitals",
         B().record("_BRIMWELL._TCP.LOCAL", 12, B::name(instance)).record(instance, 33, B::srv(8080, host))
             .record(instance, 16, B::txt(serverText)).record(host, 1, QByteArray("\x7f\0\0\x01", 4)).build(),
         workshop},
        {"SRV owner in other letter case",
         B().record("_brimwell._tcp.local", 12, B::name(instance)).record(instance.toLower(), 33, B::srv(8080, host))
             .record(instance, 16, B::txt(serverText)).record(host, 1, QByteArray("\x7f\0\0\x01", 4)).build(),
         {}},
        {"no role", fullAnswer({QStringLiteral("app=Brimwell")}), {}},
        {"other role", fullAnswer({QStringLiteral("role=client")}), {}},
        {"other product", fullAnswer({QStringLiteral("role=server"), QStringLiteral("app=Other")}), {}},
        {"no app, no name, bare strings",
         fullAnswer({QStringLiteral("role=Server"), QStringLiteral("flag"), QStringLiteral("name=")}),
         {QStringLiteral("Workshop@127.0.0.1:8080/")}},
        {"a later equal key wins", fullAnswer({QStringLiteral("role=client"), QStringLiteral("role=server")}),
         {QStringLiteral("Workshop@127.0.0.1:8080/")}},
        {"instance without labels",
         B().record("_brimwell._tcp.local", 12, QByteArray(1, '\0')).rawRecord(QByteArray(1, '\0'), 33, B::srv(1, host))
             .rawRecord(QByteArray(1, '\0'), 16, B::txt({QStringLiteral("role=server")}))
             .record(host, 1, QByteArray("\x7f\0\0\x02", 4)).build(),
         {QStringLiteral("Brimwell Server@127.0.0.2:1/")}},
        {"PTR alone", B().record("_brimwell._tcp.local", 12, B::name(instance)).build(), {}},
        {"only an AAAA address",
         B().record("_brimwell._tcp.local", 12, B::name(instance)).record(instance, 33, B::srv(8080, host))
             .record(instance, 16, B::txt(serverText)).record(host, 28, QByteArray(16, '\1')).build(),
         {}},
        {"A record of 16 bytes",
         B().record("_brimwell._tcp.local", 12, B::name(instance)).record(instance, 33, B::srv(8080, host))
             .record(instance, 16, B::txt(serverText)).record(host, 1, QByteArray(16, '\1')).build(),
         {}},
        {"last record one byte short", cutShort, {}},
        {"counts far beyond the message", hugeCounts, {}},
        {"header only", QByteArray(12, '\0'), {}},
        {"shorter than a header", QByteArray(11, '\0'), {}},
        {"empty", QByteArray(), {}},
        {"our own query", multicastDnsServiceQuery(), {}},
        {"pointer to itself", selfLoop, {}},
        {"two pointers in a loop", twoLoop, {}},
        {"pointer outside the message", outOfRange, {}},
        {"question running past the end", QByteArray("\0\0\0\0\0\x01\0\0\0\0\0\0\x05" "ab", 15), {}},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(describe(parseMulticastDNSResponse(c.message)), c.expected) << c.name;
        // Bounds the work as well as the result: neither a pointer loop nor a claimed count of
        // 65535 records may keep the parser busy.
        EXPECT_LT(timer.elapsed(), 200) << c.name;
    }
}

TEST(MulticastDns, NamesAndPointerChains)
{
    // A forward pointer is fine.
    QByteArray forward("\xC0\x02\x03" "abc\0", 7);
    // The pointer at byte 0 leads to the label at byte 2. The literal is split after \x03 because
    // the letters abc are hex digits too and would be taken into the escape.
    std::optional<DnsName> name = readDNSName(forward, 0);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->name, QStringLiteral("abc"));
    // The end is where the caller reads on. After a pointer that is the byte behind the pointer's
    // two bytes, not the end of the name it leads to.
    EXPECT_EQ(name->end, 2);

    // Labels, then a pointer: the name continues there, the record after the pointer.
    QByteArray mixed("\x01x\0\x01y\xC0\x00", 7);
    // Reading starts at byte 3 with the label y. The pointer at byte 5 goes back to x at byte 0,
    // and reading resumes at 5 + 2 = 7.
    name = readDNSName(mixed, 3);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->name, QStringLiteral("y.x"));
    EXPECT_EQ(name->end, 7);

    // A chain of 15 pointers is read; 16 is refused. Each pointer points to the next.
    auto chain = [](int pointers) {
        QByteArray bytes;
        for (int i = 0; i < pointers; ++i) {
            // Pointer i occupies bytes 2i and 2i + 1 and points at the one after it; the last
            // points at the label z behind the chain. With 16 pointers the largest offset is 32,
            // so the low byte is enough to hold it.
            const int next = (i + 1) * 2;
            bytes.append(char(0xC0));
            bytes.append(char(next));
        }
        bytes.append("\x01z", 2);
        bytes.append('\0');
        return bytes;
    };
    EXPECT_TRUE(readDNSName(chain(15), 0).has_value());
    EXPECT_FALSE(readDNSName(chain(16), 0).has_value());

    // Longer than DNS allows.
    QByteArray longName;
    // Each label has the permitted length of 63, so only the total can be refused: 5 * 64 + 1 =
    // 321 bytes, where DNS allows 255.
    for (int i = 0; i < 5; ++i) {
        longName.append(char(63));
        longName.append(QByteArray(63, 'a'));
    }
    longName.append('\0');
    EXPECT_FALSE(readDNSName(longName, 0).has_value());

    // A label that is not UTF-8 reads as an empty label.
    name = readDNSName(QByteArray("\x02\xff\xfe\x01" "a\0", 6), 0);
    ASSERT_TRUE(name.has_value());
    // The dot shows that the unreadable label still takes its place in the name and that reading
    // goes on with the next one.
    EXPECT_EQ(name->name, QStringLiteral(".a"));
}

TEST(MulticastDnsSession, FindsTheServerThatOneMessageDescribes)
{
    // The order of the messages matters. The incomplete pair and three bytes too short for a
    // header come before the full answer, so the session must pass over them and keep listening to
    // find the target.
    LoopbackResponder responder([](const QByteArray& query) -> QList<QByteArray> {
        if (query != multicastDnsServiceQuery()) {
            return {};
        }
        // Split over two messages: not enough for this method. Then whole.
        return {DnsPacketBuilder().record("_brimwell._tcp.local", 12, DnsPacketBuilder::name("Split._brimwell._tcp.local")).build(),
                DnsPacketBuilder().record("Split._brimwell._tcp.local", 33, DnsPacketBuilder::srv(1, host))
                    .record("Split._brimwell._tcp.local", 16, DnsPacketBuilder::txt(serverText)).build(),
                QByteArray("\xC0\xC0\xC0", 3), fullAnswer()};
    });
    RemoteServerMulticastDiscoverySession session(std::chrono::milliseconds(1000), responder.network());
    QElapsedTimer timer;
    timer.start();
    const QList<RemoteServerDiscoveryTarget> targets = waitForTask(session.discover());
    // The session listens for its whole time-out instead of returning with the first server, since
    // others may still answer. The missing 50 ms leave room for timer rounding.
    EXPECT_GE(timer.elapsed(), 950);
    EXPECT_EQ(describe(targets), (QStringList{"Workshop Server@127.0.0.1:8080/linux"}));
    // The responder records queries it does not answer as well, so this also shows that no
    // follow-up question was sent.
    ASSERT_EQ(responder.queries.size(), 1);
}

TEST(MulticastDnsSession, ServiceDiscoveryResolvesInstancesAcrossMessages)
{
    // The responder plays both steps of the exchange. The service question is answered with two
    // instance names only, and whatever is asked next gets their SRV and TXT records, spread over
    // messages that the session must put together.
    LoopbackResponder responder([](const QByteArray& query) -> QList<QByteArray> {
        if (query == multicastDnsServiceQuery()) {
            return {DnsPacketBuilder().record("_brimwell._tcp.local", 12, DnsPacketBuilder::name(instance))
                        .record("_brimwell._tcp.local", 12, DnsPacketBuilder::name("Other._brimwell._tcp.local"))
                        .build()};
        }
        // The resolve question: SRV and TXT, in separate messages.
        return {DnsPacketBuilder().record(instance, 33, DnsPacketBuilder::srv(8080, host + ".")).build(),
                DnsPacketBuilder().record(instance, 16, DnsPacketBuilder::txt({"role=Server", "name="})).build(),
                DnsPacketBuilder().record("Other._brimwell._tcp.local", 33, DnsPacketBuilder::srv(1, host))
                    .record("Other._brimwell._tcp.local", 16, DnsPacketBuilder::txt({"role=server", "app=Else"}))
                    .build()};
    });
    RemoteServerDiscoverySession session(std::chrono::milliseconds(1000), responder.network());
    // The instance Other is resolved too but drops out because its app is Else. Workshop has an
    // empty name, so its label is used, and the dot that ends the SRV target is gone from the
    // address.
    const QList<RemoteServerDiscoveryTarget> targets = waitForTask(session.discover());
    // Named by the instance, addressed by host name.
    EXPECT_EQ(describe(targets), (QStringList{"Workshop@workshop-pc.local:8080/"}));
    // One question for the service and one more to resolve, although two instances were announced.
    EXPECT_EQ(responder.queries.size(), 2);
}

TEST(MulticastDnsSession, ServiceDiscoveryPrefersAnAnsweredAddressToALocalName)
{
    namespace B = brimwell::test;
    const QByteArray ipv4("\x7f\x00\x00\x05", 4);
    const QByteArray ipv6("\xfd\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05", 16);
    const QByteArray linkLocal("\xfe\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05", 16);
    // Each address is a record type, 1 for IPv4 or 28 for IPv6, with its raw bytes. In the first
    // case IPv6 comes first in the message, so IPv4 must win by preference and not by position. An
    // IPv6 address is expected in brackets to keep it apart from the port. A link-local one is of
    // no use without knowing the network interface, so the host name stays.
    const struct {
        const char* name;
        QString host;
        QList<std::pair<int, QByteArray>> addresses;
        QString address;
    } cases[] = {
        {"IPv4 and IPv6", host, {{28, ipv6}, {1, ipv4}}, "127.0.0.5"},
        {"IPv6 only", host, {{28, ipv6}}, "[fd00::5]"},
        {"a link-local IPv6 address cannot be used alone", host, {{28, linkLocal}}, host},
        {"no address", host, {}, host},
        {"a name of the ordinary DNS is kept", "nas.example.net", {{1, ipv4}}, "nas.example.net"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackResponder responder([&c](const QByteArray& query) -> QList<QByteArray> {
            // Follow-up questions stay unanswered, so the target has to come out of the first
            // message alone.
            if (query != multicastDnsServiceQuery()) {
                return {};
            }
            DnsPacketBuilder answer;
            // The SRV target ends in a dot while the owner of the address records below does not;
            // the session has to see both as the same host.
            answer.record("_brimwell._tcp.local", 12, DnsPacketBuilder::name(instance))
                .record(instance, 33, DnsPacketBuilder::srv(8080, c.host + "."))
                .record(instance, 16, DnsPacketBuilder::txt(serverText));
            for (const auto& [type, bytes] : c.addresses) {
                answer.record(c.host, type, bytes);
            }
            return {answer.build()};
        });
        RemoteServerDiscoverySession session(std::chrono::milliseconds(300), responder.network());
        const QList<RemoteServerDiscoveryTarget> targets = waitForTask(session.discover());
        EXPECT_EQ(describe(targets), (QStringList{"Workshop Server@" + c.address + ":8080/linux"}));
    }
}

TEST(ServerDiscovery, TargetsOfEqualNamesComeInAFixedOrder)
{
    const auto target = [](const QString& name, const QString& address, int port) {
        return RemoteServerDiscoveryTarget{name, address, port, QString()};
    };
    const QList<RemoteServerDiscoveryTarget> expected = {
        target("alpha", "zeta.local", 1),
        target("Brimwell Server", "127.0.0.9", 5225),
        target("Brimwell Server", "127.0.0.10", 5225),
        target("Brimwell Server", "127.0.0.10", 5226),
        target("Brimwell Server", "[fd00::5]", 5225),
        target("Brimwell Server", "nas.local", 5225),
        target("Brimwell Server", "srvhost.local", 5225),
    };
    // Whatever order the set was filled in.
    for (int rotation = 0; rotation < expected.size(); ++rotation) {
        QSet<RemoteServerDiscoveryTarget> set;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Fills the set backwards from a shifting start. With 7 targets and rotation 2 the
            // indexes run 1, 0, 6, 5, 4, 3, 2. The sum cannot become negative, since i is at most
            // size - 1.
            set.insert(expected.at((expected.size() - 1 - i + rotation) % expected.size()));
        }
        EXPECT_EQ(describe(sortedDiscoveryTargets(set)), describe(expected)) << "rotation " << rotation;
    }
}

TEST(SubnetProbe, CandidatesOfEachAddress)
{
    const QList<RemoteProbeCandidate> hosts = subnetHosts(QStringLiteral("10.1.2.20"), 5225);
    // Hosts 1 to 254 without the machine's own number 20. Up to 19 a host sits at its number less
    // one; behind the gap it is its number less two, so index 19 holds .21.
    ASSERT_EQ(hosts.size(), 253);
    EXPECT_EQ(hosts.first(), (RemoteProbeCandidate{"10.1.2.1", 5225}));
    EXPECT_EQ(hosts.at(18).first, QStringLiteral("10.1.2.19"));
    EXPECT_EQ(hosts.at(19).first, QStringLiteral("10.1.2.21"));
    EXPECT_EQ(hosts.last().first, QStringLiteral("10.1.2.254"));

    // Text that is not four numbers gives no candidates, and no error either.
    EXPECT_TRUE(subnetHosts(QStringLiteral("10.1.2"), 1).isEmpty());
    EXPECT_TRUE(subnetHosts(QStringLiteral("host.local"), 1).isEmpty());
    // The malformed address adds nothing. The other two lie in the same /24 and are still expanded
    // separately, so hosts they share appear twice in the list.
    EXPECT_EQ(subnetProbeCandidates({"a.b.c.d", "10.0.0.1", "10.0.0.2"}, 7).size(), 253 * 2);

    // The machine's own list never holds loopback or link-local addresses.
    for (const QString& address : systemLocalIPv4Addresses()) {
        EXPECT_FALSE(address.startsWith(QLatin1String("127."))) << address.toStdString();
        EXPECT_FALSE(address.startsWith(QLatin1String("169.254."))) << address.toStdString();
    }
}

TEST(SubnetProbe, FindsHostsThatAnswerWithAServerConfiguration)
{
    // Five hosts of 127.0.7.0/24 on one port: two servers, three that are not.
    FakeLibraryServer first(QHostAddress(QStringLiteral("127.0.7.7")));
    // The first server takes a free port and the others bind the same one on their own addresses,
    // because a probe tries a single port across the subnet.
    const quint16 port = first.port();
    // Either databasePath or resolvedLibraryPath is enough to be recognised, so the two servers
    // found carry one each.
    first.setConfig(QJsonObject{{"databasePath", "/srv/db"}});
    FakeLibraryServer second(QHostAddress(QStringLiteral("127.0.7.9")), port);
    second.setConfig(QJsonObject{{"resolvedLibraryPath", "/srv/lib"}});
    FakeLibraryServer emptyConfig(QHostAddress(QStringLiteral("127.0.7.11")), port);
    FakeLibraryServer notJson(QHostAddress(QStringLiteral("127.0.7.12")), port);
    notJson.setRoute(QStringLiteral("/api/config"), FakeLibraryServer::Response{200, "<html>", "text/html"});
    FakeLibraryServer locked(QHostAddress(QStringLiteral("127.0.7.13")), port);
    // The configuration set next would be accepted, so the demand for a token is all that keeps
    // this host out of the result.
    locked.setRequiredToken(QStringLiteral("1234"));
    locked.setConfig(QJsonObject{{"databasePath", "/x"}});
    // A server on the same port and host number in another /24 is not a
    // host of this subnet.
    FakeLibraryServer stranger(QHostAddress(QStringLiteral("127.0.0.7")), port);
    stranger.setConfig(QJsonObject{{"databasePath", "/elsewhere"}});

    QElapsedTimer timer;
    timer.start();
    const QList<RemoteServerDiscoveryTarget> targets = waitForTask(
        probeSubnetCandidates(subnetProbeCandidates({QStringLiteral("127.0.7.20")}, port), std::chrono::milliseconds(2500)));
    // The hosts answer in any order.
    QStringList found = describe(targets);
    found.sort();
    EXPECT_EQ(found, (QStringList{"Brimwell Server@127.0.7.7:" + QString::number(port) + "/",
                                  "Brimwell Server@127.0.7.9:" + QString::number(port) + "/"}));
    // Twice the time-out of one probe. Waiting out 253 silent hosts one after another would take
    // more than ten minutes.
    EXPECT_LT(timer.elapsed(), 5000);
    // Reading the first request also requires that the locked host was visited at all. It was
    // asked without a token header, so the probe gives no PIN to unknown hosts.
    EXPECT_FALSE(locked.requests().first().headers.contains("x-brimwell-token"));

    // No addresses: no probe at all.
    EXPECT_TRUE(waitForTask(probeSubnetCandidates({}, std::chrono::milliseconds(1500))).isEmpty());
}

TEST(ServerDiscovery, MergesTheThreeMethodsAndLogs)
{
    // The service question gets the complete message, which serves both DNS methods. The resolve
    // answer leaves the address out, so the second method has to remember it from the first
    // message to arrive at the same target.
    LoopbackResponder responder([](const QByteArray& query) -> QList<QByteArray> {
        if (query == multicastDnsServiceQuery()) {
            return {fullAnswer()};
        }
        return {DnsPacketBuilder().record(instance, 33, DnsPacketBuilder::srv(8080, host))
                    .record(instance, 16, DnsPacketBuilder::txt(serverText)).build()};
    });
    FakeLibraryServer probed(QHostAddress(QStringLiteral("127.0.30.30")));
    probed.setConfig(QJsonObject{{"databasePath", "/srv/db"}});

    RemoteBrimwellServerClient client;
    QStringList lines;
    client.setDiagnosticLogger([&lines](const QString&, const QString& message) { lines << message; });
    RemoteDiscoveryNetwork network = responder.network();
    // A neighbour of the fake server's address in the same /24. The server's own address would not
    // do, because a machine's own number is left out of the candidates.
    network.localIPv4Addresses = QStringList{QStringLiteral("127.0.30.31")};
    network.probePort = probed.port();
    network.probeTimeout = std::chrono::milliseconds(2500);
    client.setDiscoveryNetwork(network);

    const QList<RemoteServerDiscoveryTarget> targets = waitForTask(client.discoverServers(1.5));
    // One server seen by both DNS methods, under the IPv4 address that the
    // answer carries (not the ".local" name, which needs an mDNS resolver),
    // so it is one target; and one probed.
    EXPECT_EQ(describe(targets), (QStringList{"Brimwell Server@127.0.30.30:" + QString::number(probed.port()) + "/",
                                              "Workshop Server@127.0.0.1:8080/linux"}));
    // One line at the start and one with the result. The size is asserted since both are indexed
    // below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("discovery client started timeout=1.5"));
    // The logged identifiers are compared with those of the returned list, so the log must name
    // the same targets in the same order.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" targets=") + discoveryTargetIDs(targets))) << lines[1].toStdString();

    // Nothing anywhere: an empty list, a whole-number time-out with its ".0".
    RemoteDiscoveryNetwork silent = network;
    silent.multicastPort = 9; // nothing answers there
    silent.localIPv4Addresses = QStringList();
    client.setDiscoveryNetwork(silent);
    // Without this, index 0 would still be the start line of the first run.
    lines.clear();
    EXPECT_TRUE(waitForTask(client.discoverServers(1.0)).isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("discovery client started timeout=1.0"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" targets="))) << lines[1].toStdString();
}
