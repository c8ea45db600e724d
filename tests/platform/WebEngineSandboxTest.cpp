// The web engine's flags for a program run as root: "--no-sandbox" is added
// once, kept where the user gave it, and never added for other users.

#include "platform/WebEngineSandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

using namespace brimwell;

TEST(WebEngineSandbox, RootGetsNoSandboxOnceAndOthersKeepTheirFlags)
{
    const struct {
        const char* flags;
        bool root;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", true, QByteArray("--no-sandbox")},
        {"  ", true, QByteArray("--no-sandbox")},
        {"--disable-gpu", true, QByteArray("--disable-gpu --no-sandbox")},
        {" --disable-gpu  --enable-logging ", true, QByteArray("--disable-gpu --enable-logging --no-sandbox")},
        {"--no-sandbox", true, std::nullopt},
        {"--disable-gpu --no-sandbox --enable-logging", true, std::nullopt},
        // A flag that merely begins alike is another flag.
        {"--no-sandboxing", true, QByteArray("--no-sandboxing --no-sandbox")},
        {"", false, std::nullopt},
        {"--disable-gpu", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("flags=\"") + c.flags + "\" root=" + (c.root ? "yes" : "no"));
        EXPECT_EQ(webEngineFlagsForUser(QByteArray(c.flags), c.root), c.expected);
    }
}

TEST(WebEngineSandbox, TheProcessEnvironmentGetsTheFlagOnlyAsRoot)
{
    const QByteArray kept = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(letWebPagesRunAsRoot(), root);
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), root ? QByteArray("--disable-gpu --no-sandbox") : QByteArray("--disable-gpu"));
    // A second call finds the flag there and changes nothing.
    EXPECT_FALSE(letWebPagesRunAsRoot());
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), root ? QByteArray("--disable-gpu --no-sandbox") : QByteArray("--disable-gpu"));
    if (wasSet) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kept);
    } else {
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }
}
