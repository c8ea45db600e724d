/*
 * Checks that feedback text has paths, addresses, ids and the values of sensitive keys replaced by
 * placeholders, while ordinary text is left alone.
 */
#include "services/library/FeedbackTextSanitizer.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace brimwell;

TEST(FeedbackTextSanitizer, RemovesPathsAddressesAndSecrets)
{
    const QString home = test::testHome();
    // Overlaps decide several rows: home wins over a library inside it, and an address within a
    // URL goes with the URL. "Password : hunter2" also loses the spaces around its separator,
    // which becomes "=". "profile=fine" stays because a key that merely ends in "file" does not
    // count.
    const struct {
        QString text;
        std::optional<QString> library;
        QString expected;
    } cases[] = {
        {home.toUpper() + "/Models/a.stl", std::nullopt, "<HOME>/Models/a.stl"},
        {home + "/Documents/Brimwell/x.stl", home + "/Documents/Brimwell", "<HOME>/Documents/Brimwell/x.stl"},
        {"/srv/Lib/x.stl and /SRV/lib", QString("/srv/Lib/"), "<LIBRARY>/x.stl and <LIBRARY>"},
        {"mail me@example.org now", std::nullopt, "mail <EMAIL> now"},
        {"see https://shop.example/u/me@example.org?x=1 there", std::nullopt, "see <URL> there"},
        {"server 192.168.1.20:8080 down", std::nullopt, "server <IP>:8080 down"},
        {"model 123e4567-E89B-12d3-a456-426614174000 gone", std::nullopt, "model <ID> gone"},
        {"open file=/x/y.stl; next", std::nullopt, "open file=<REDACTED>; next"},
        {"title=\"My secret boat\" size=3", std::nullopt, "title=<REDACTED> size=3"},
        {"relativePath=a/b,entry=c.stl", std::nullopt, "relativePath=<REDACTED>,entry=<REDACTED>"},
        {"Password : hunter2 ok", std::nullopt, "Password=<REDACTED> ok"},
        {"api-key=abc123;licence_key: XYZ", std::nullopt, "api-key=<REDACTED>;licence_key=<REDACTED>"},
        {"profile=fine count=3", std::nullopt, "profile=fine count=3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeFeedbackText(c.text, c.library), c.expected) << c.text.toStdString();
    }
}
