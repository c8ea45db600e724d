// The real host executable, driven as a browser drives it: framed messages on
// standard input, framed replies on standard output.

#include "extension/NativeMessagingHost.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The path is fixed at build time, so these tests need the host to have been built into the binary
// directory.
const QString kHost = QStringLiteral(BRIMWELL_BINARY_DIR "/libexec/brimwell/brimwell-extension-host");

// Native messaging puts a 32-bit length in the machine's own byte order before each message, so
// the bytes are copied as they lie in memory. Kept apart from frame so a test can state a length
// that its body does not match.
QByteArray lengthBytes(std::uint32_t length)
{
    QByteArray bytes(sizeof length, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

QByteArray frame(const QByteArray& body)
{
    return lengthBytes(static_cast<std::uint32_t>(body.size())) + body;
}

// Keeps the replies both as bytes and parsed, since parsing loses the spelling of numbers, the
// white space and the order of keys that some tests compare.
struct HostRun {
    // Stays -1 when the host crashes, which no expected exit code equals.
    int exitCode = -1;
    QList<QJsonObject> replies;
    QList<QByteArray> rawReplies;
    // Output left over after the last whole frame; anything here means a cut reply or stray output
    // among the frames.
    QByteArray trailing;
    QString errors;
};

// Sends the whole input at once, lets the host run to its end and then takes its output apart. A
// reply that is not a JSON object leaves an empty entry in replies, so the two lists keep the same
// positions.
HostRun runHost(const QByteArray& input)
{
    QProcess process;
    process.start(kHost, {});
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    // Closing the input is what tells the host that no more messages come; without it the host
    // would keep waiting and the wait below would run out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(10000));
    HostRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    QByteArray out = process.readAllStandardOutput();
    while (out.size() >= 4) {
        std::uint32_t length = 0;
        std::memcpy(&length, out.constData(), sizeof length);
        // The frame states more bytes than are left, so the rest stays where it is and ends up in
        // trailing.
        if (out.size() < 4 + qsizetype(length)) {
            break;
        }
        run.rawReplies << out.mid(4, length);
        run.replies << QJsonDocument::fromJson(out.mid(4, length)).object();
        out.remove(0, 4 + length);
    }
    run.trailing = out;
    return run;
}

} // namespace

TEST(ExtensionHostProcess, AnswersEachMessageInTurn)
{
    const HostRun run = runHost(frame(R"({"action":"ping"})") + frame(R"("hello")") + frame("[1,2]"));
    // The end of input between two messages is the normal way to stop, so the exit code is 0.
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.replies.size(), 3);
    EXPECT_EQ(run.replies[0], QJsonDocument::fromJson(R"({"echo":{"action":"ping"}})").object());
    EXPECT_EQ(run.replies[1].value(QStringLiteral("echo")).toString(), QStringLiteral("hello"));
    EXPECT_EQ(run.replies[2], QJsonDocument::fromJson(R"({"echo":[1,2]})").object());
    EXPECT_TRUE(run.trailing.isEmpty());
    // The log goes to standard error, one line per message. Standard output has to stay free for
    // frames, as a log line there would be read as a length.
    EXPECT_EQ(run.errors.count(QStringLiteral("Received message from browser.runtime.sendNativeMessage: ")), 3);
}

// A frame whose length cannot be relied on ends the host with code 1 and no reply, because the
// start of the next message is unknown. Bad JSON in a whole frame costs only that message: the
// host answers with an error and goes on.
TEST(ExtensionHostProcess, RefusesBadFramesWithAClearError)
{
    struct Case {
        const char* name;
        QByteArray input;
        int exitCode;
        int replies;
        QString error;
    };
    // The first two inputs state lengths above 1048576 and supply few bytes or none, so the
    // refusal has to come from the length and not from a missing body. The truncated body states
    // 10 bytes and has 4. In the last case both bad messages are answered, which makes three
    // replies with the good one.
    const QList<Case> cases = {
        {"over the limit", lengthBytes(brimwell::extension::kMaximumMessageBytes + 1) + QByteArray(16, 'x'), 1, 0,
         QStringLiteral("at most 1048576 bytes are accepted")},
        {"huge length", lengthBytes(0xFFFFFFFFu), 1, 0, QStringLiteral("at most 1048576 bytes are accepted")},
        {"truncated length", QByteArray("\x05\x00", 2), 1, 0, QStringLiteral("The message length is truncated.")},
        {"truncated body", lengthBytes(10) + "\"abc", 1, 0, QStringLiteral("shorter than its length of 10 bytes")},
        {"not JSON, then a good one", frame("{nope") + frame("1,2") + frame(R"("ok")"), 0, 3,
         QStringLiteral("The message is not valid JSON.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = runHost(c.input);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.replies.size(), c.replies);
        EXPECT_TRUE(run.errors.contains(c.error)) << run.errors.toStdString();
    }
    // Shows the order as well: the error takes the place of the bad message and the echo follows
    // it.
    const HostRun mixed = runHost(frame("{nope") + frame(R"("ok")"));
    ASSERT_EQ(mixed.replies.size(), 2);
    EXPECT_EQ(mixed.replies[0].value(QStringLiteral("error")).toString(), QStringLiteral("The message is not valid JSON."));
    EXPECT_EQ(mixed.replies[1].value(QStringLiteral("echo")).toString(), QStringLiteral("ok"));
}

TEST(ExtensionHostProcess, EchoesMessagesAsTheyCameAndNeverPassTheBrowsersLimit)
{
    // Builds an array of at most the given size: 6 bytes to start, 7 for each further number, and
    // one kept for the closing bracket. For 1000000 that makes 142857 numbers in 999999 bytes.
    // Respelling each number with just one more character would push the reply past the limit.
    const auto numbers = [](qsizetype bytes) {
        QByteArray array = "[1e300";
        while (array.size() + 7 <= bytes - 1) {
            array += ",1e300";
        }
        return array + "]";
    };
    // Two of the bytes are the quotes, so the JSON text has exactly the given size.
    const auto text = [](qsizetype bytes) { return '"' + QByteArray(bytes - 2, 'a') + '"'; };
    // The wrapping adds 9 bytes, 8 before the message and 1 after. A message of 1048576 - 9 bytes
    // thus gives a reply of exactly 1048576, and one byte more is too long to send.
    const auto echo = [](const QByteArray& message) { return "{\"echo\":" + message + "}"; };
    const struct {
        const char* name;
        QByteArray message;
        QByteArray reply; // empty: an error reply
    } cases[] = {
        {"an integer beyond 2^53", "12345678901234567890", R"({"echo":12345678901234567890})"},
        {"numbers in their own spelling", "[1e300, 1.50, -0, 0.1, 1E-7]", R"({"echo":[1e300,1.50,-0,0.1,1E-7]})"},
        {"white space goes, key order stays", "{ \"b\" : 1 ,\n \"a\" : [ true , null ] }",
         R"({"echo":{"b":1,"a":[true,null]}})"},
        {"strings keep their escapes", R"("\u00e9\n\"")", R"({"echo":"\u00e9\n\""})"},
        {"a million bytes of 1e300", numbers(1000 * 1000), echo(numbers(1000 * 1000))},
        {"the longest reply a browser takes", text(1024 * 1024 - 9), echo(text(1024 * 1024 - 9))},
        {"one byte more", text(1024 * 1024 - 8), {}},
        {"an echo of a whole 1 MiB message", text(1024 * 1024), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is followed by a small message: the host goes on after an error reply.
        const HostRun run = runHost(frame(c.message) + frame(R"("next")"));
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.rawReplies.size(), 2);
        for (const QByteArray& reply : run.rawReplies) {
            // The limit holds for the error replies too, so an error must not quote the message
            // that was too long.
            EXPECT_LE(reply.size(), qsizetype(brimwell::extension::kMaximumMessageBytes));
        }
        if (c.reply.isEmpty()) {
            EXPECT_TRUE(run.replies[0].value(QStringLiteral("error")).toString().startsWith(QStringLiteral("The reply would be ")))
                << run.rawReplies[0].left(200).toStdString();
            EXPECT_TRUE(run.errors.contains(QStringLiteral("a browser accepts at most 1048576 bytes")));
        } else {
            // Compared as bytes, because parsed values would count 1.50 and 1.5 as equal and hide
            // a change in spelling.
            EXPECT_EQ(run.rawReplies[0], c.reply);
        }
        EXPECT_EQ(run.rawReplies[1], QByteArray(R"({"echo":"next"})"));
    }
}

// Runs the install script with a temporary home, so the manifests are written there and vanish
// with the folder when the test ends.
TEST(ExtensionHostProcess, InstallScriptWritesManifestsForTheGivenIds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    // Set along with HOME, because a value inherited from the environment would send the Chromium
    // manifest to the user's real configuration.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"), {QStringLiteral(BRIMWELL_SOURCE_DIR "/scripts/install-extension-host.sh"),
                                          QStringLiteral("--host"), kHost, QStringLiteral("--chromium-id"),
                                          QStringLiteral("abcdefghijklmnopabcdefghijklmnop"), QStringLiteral("--firefox-id"),
                                          QStringLiteral("connect@brimwell.example")});
    ASSERT_TRUE(script.waitForFinished(10000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    // A file that is missing gives a failure with its path and then an empty object, so the checks
    // that follow fail instead of crashing.
    const auto read = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const QJsonObject chromium = read(home.path() + QStringLiteral("/.config/chromium/NativeMessagingHosts/com.brimwell.connect.json"));
    EXPECT_EQ(chromium.value(QStringLiteral("path")).toString(), kHost);
    // Chromium names its callers by origin, so the script has to wrap the bare id in the scheme
    // and a closing slash; Firefox takes the id as it is.
    EXPECT_EQ(chromium.value(QStringLiteral("allowed_origins")).toArray().first().toString(),
              QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop/"));
    const QJsonObject firefox = read(home.path() + QStringLiteral("/.mozilla/native-messaging-hosts/com.brimwell.connect.json"));
    EXPECT_EQ(firefox.value(QStringLiteral("allowed_extensions")).toArray().first().toString(),
              QStringLiteral("connect@brimwell.example"));

    QProcess bad;
    bad.setProcessEnvironment(env);
    // This id holds quotes and a comma, which, copied into the manifest as they are, would end its
    // JSON string and begin another entry. The script must refuse it with exit code 2.
    bad.start(QStringLiteral("bash"), {QStringLiteral(BRIMWELL_SOURCE_DIR "/scripts/install-extension-host.sh"),
                                       QStringLiteral("--host"), kHost, QStringLiteral("--chromium-id"),
                                       QStringLiteral("x\",\"evil")});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 2);
}
