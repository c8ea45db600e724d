/*
 * Runs the extension's request handler in process and checks its reply and its log line. run
 * builds a request context around the given items and collects what the handler logs and completes
 * with; echoOf then takes the echoed value out of the single reply. The tests cover the kinds of
 * JSON value, requests without a message, and the choice of item and profile.
 */
#include "extension/SafariWebExtensionHandler.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace brimwell::extension;

namespace {

// Counts completions apart from the replies, so a request completed twice is noticed even though
// the later replies replace the earlier ones.
struct Outcome {
    QStringList log;
    QList<ExtensionItem> replies;
    int completions = 0;
};

// The callbacks write into a local by reference, and the result is returned as soon as
// beginRequest is done. The handler therefore has to complete the request before it returns.
Outcome run(QList<std::optional<ExtensionItem>> items)
{
    Outcome outcome;
    const SafariWebExtensionHandler handler([&](const QString& line) { outcome.log << line; });
    ExtensionRequestContext context;
    context.inputItems = std::move(items);
    context.completeRequest = [&](const QList<ExtensionItem>& replies) {
        outcome.replies = replies;
        ++outcome.completions;
    };
    handler.beginRequest(context);
    return outcome;
}

ExtensionItem itemWith(const QJsonObject& userInfo)
{
    return ExtensionItem{userInfo};
}

// Checks that there was one completion with one reply holding nothing but the echo. Without a
// reply it returns Undefined, which isNull does not accept, so a missing reply cannot pass for a
// null echo.
QJsonValue echoOf(const Outcome& outcome)
{
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.replies.size(), 1);
    if (outcome.replies.isEmpty() || !outcome.replies.first().userInfo) {
        return QJsonValue(QJsonValue::Undefined);
    }
    const QJsonObject reply = outcome.replies.first().userInfo->value(QLatin1String(kExtensionMessageKey)).toObject();
    EXPECT_EQ(reply.keys(), QStringList{QStringLiteral("echo")});
    return reply.value(QStringLiteral("echo"));
}

} // namespace

TEST(ExtensionHandler, EchoesEveryKindOfMessageAndLogsIt)
{
    struct Case {
        QJsonValue message;
        QString described;
    };
    const QJsonObject object{{QStringLiteral("action"), QStringLiteral("ping")}, {QStringLiteral("n"), 2}};
    const QJsonArray array{1, QStringLiteral("two")};
    // The descriptions fix the log format: strings are quoted and escaped, objects and arrays
    // appear as compact JSON, and a null that was sent reads differently from a message that is
    // missing.
    const QList<Case> cases = {
        {QStringLiteral("hello \"there\""), QStringLiteral("Optional(\"hello \\\"there\\\"\")")},
        {object, QStringLiteral("Optional({\"action\":\"ping\",\"n\":2})")},
        {array, QStringLiteral("Optional([1,\"two\"])")},
        {42, QStringLiteral("Optional(42)")},
        {true, QStringLiteral("Optional(true)")},
        {QJsonValue(QJsonValue::Null), QStringLiteral("Optional(<null>)")},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run({itemWith({{QLatin1String(kExtensionMessageKey), c.message}})});
        EXPECT_EQ(echoOf(outcome), c.message) << c.described.toStdString();
        ASSERT_EQ(outcome.log.size(), 1);
        EXPECT_EQ(outcome.log.first(),
                  QStringLiteral("Received message from browser.runtime.sendNativeMessage: %1 (profile: none)")
                      .arg(c.described));
    }
}

TEST(ExtensionHandler, MissingMessagesStillGetANullEcho)
{
    const QList<QList<std::optional<ExtensionItem>>> requests = {
        {},                                       // no input items at all
        {std::nullopt},                           // a first item of another kind
        {ExtensionItem{}},                        // an item without user info
        {itemWith({{QStringLiteral("other"), 1}})}, // user info without the message key
    };
    // Each request is echoed as null like a null message would be; only the log, with nil, tells
    // them apart.
    for (const auto& request : requests) {
        const Outcome outcome = run(request);
        EXPECT_TRUE(echoOf(outcome).isNull());
        ASSERT_EQ(outcome.log.size(), 1);
        EXPECT_EQ(outcome.log.first(),
                  QStringLiteral("Received message from browser.runtime.sendNativeMessage: nil (profile: none)"));
    }
}

TEST(ExtensionHandler, OnlyTheFirstItemIsReadAndProfilesAreCanonical)
{
    const QString lower = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const Outcome outcome = run({
        itemWith({{QLatin1String(kExtensionMessageKey), QStringLiteral("first")},
                  {QLatin1String(kExtensionProfileKey), lower}}),
        itemWith({{QLatin1String(kExtensionMessageKey), QStringLiteral("second")}}),
    });
    // The second item has a message too, and it must affect neither the echo nor the profile.
    EXPECT_EQ(echoOf(outcome), QJsonValue(QStringLiteral("first")));
    EXPECT_TRUE(outcome.log.first().endsWith(QStringLiteral("(profile: 0F8FAD5B-D9CB-469F-A165-70867728950E)")));

    // Text that is no UUID, a number, and a UUID without its dashes all count as no profile.
    for (const QJsonValue& badProfile : {QJsonValue(QStringLiteral("not-a-uuid")), QJsonValue(7),
                                         QJsonValue(QStringLiteral("0f8fad5bd9cb469fa16570867728950e"))}) {
        EXPECT_EQ(describeProfile(badProfile), QStringLiteral("none"));
    }
}
