/*
 * Exercises how a feedback report becomes a document and how that document is sent. Some tests
 * look at the document's fields or at the small parsers directly; the others post to a loopback
 * HTTP server and check the recorded request or the resulting error. Every value in the document
 * is wrapped in an object that names its type, such as stringValue or mapValue, and the helpers
 * here take those wrappers off. Sending gives a task, and its failures come out of waitForTask as
 * AnonymousFeedbackError.
 */
#include "services/local/AnonymousFeedbackReporterService.h"

#include "support/LoopbackHttpServer.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

QString logPath()
{
    return testTempFolder() + QStringLiteral("/Logs/diagnostic.log");
}

// A missing field, or one wrapped as another type, gives an empty string and no error. Comparing
// with text that is not empty therefore checks the wrapper as well.
QString stringField(const QJsonObject& fields, const QString& key)
{
    return fields.value(key).toObject().value(QStringLiteral("stringValue")).toString();
}

// Takes the wrapped value, not the fields around it, so each nested map needs one more call; a
// value that is no map gives an empty object.
QJsonObject mapFields(const QJsonObject& value)
{
    return value.value(QStringLiteral("mapValue")).toObject().value(QStringLiteral("fields")).toObject();
}

// The key has a slash and a plus in it so that the posting test can see what becomes of such
// characters in the query.
AnonymousFeedbackConfiguration configurationFor(const LoopbackHttpServer& server)
{
    return {server.baseUrl().toString(), QStringLiteral("test-project"), QStringLiteral("k3y/+")};
}

} // namespace

TEST(AnonymousFeedback, DocumentCutsSanitisesAndTypesItsFields)
{
    // Has to be written before the fields are built, as recentLog is taken from this file. The
    // line holds the home folder and a token, the two things expected to be replaced.
    writeFile(logPath(), ("scan started path " + testHome() + "/Models token=s3cret\n").toUtf8());
    AnonymousFeedbackReporterService service(DiagnosticLogFile(logPath()), QStringLiteral("1.4.0"), QStringLiteral("42"));

    // A title of 150 characters made of two code points each (e + combining acute).
    QString longTitle;
    // Each round adds two UTF-16 units, 300 in all. The 280 expected below are 140 whole pairs, so
    // no letter is parted from its accent.
    for (int i = 0; i < 150; ++i) {
        longTitle += QStringLiteral("e\u0301");
    }
    const QString message = QStringLiteral("  ") + testHome() + QStringLiteral("/x.stl ") + QString(5000, QLatin1Char('m'));
    const QJsonObject fields = service.feedbackDocumentFields(AnonymousFeedbackKind::bug, longTitle, message, true, 17,
                                                              testHome() + QStringLiteral("/Library"));
    EXPECT_EQ(stringField(fields, "title").size(), 280);
    // Exactly 4000 means that the cut comes after the trim, which would otherwise leave the text
    // two short. "<HOME>/x.stl " takes 13 of them and 3987 times 'm' the rest.
    EXPECT_EQ(stringField(fields, "message").size(), 4000);
    EXPECT_TRUE(stringField(fields, "message").startsWith("<HOME>/x.stl mmm"));
    EXPECT_EQ(stringField(fields, "reportKind"), "bug");
    EXPECT_EQ(stringField(fields, "appId"), AnonymousFeedbackReporterService::applicationID());
    // Integers travel as text in this format, so they are compared with strings.
    EXPECT_EQ(fields.value("appVersionCode").toObject().value("integerValue"), "42");
    EXPECT_EQ(fields.value("privacySchemaVersion").toObject().value("integerValue"), "1");
    EXPECT_EQ(fields.value("anonymous").toObject().value("booleanValue"), true);
    EXPECT_EQ(fields.value("diagnosticsIncluded").toObject().value("booleanValue"), true);
    EXPECT_TRUE(QDateTime::fromString(fields.value("createdAt").toObject().value("timestampValue").toString(), Qt::ISODate).isValid());

    // The diagnostics are maps within a map: one call opens the outer one, further calls open
    // "app" and "runtime".
    const QJsonObject diagnostics = mapFields(fields.value("diagnostics").toObject());
    EXPECT_EQ(stringField(mapFields(diagnostics.value("app").toObject()), "version"), "1.4.0");
    EXPECT_EQ(mapFields(diagnostics.value("runtime").toObject()).value("loadedModelCount").toObject().value("integerValue"), "17");
    EXPECT_EQ(stringField(diagnostics, "recentLog"), "scan started path <HOME>/Models token=<REDACTED>\n");

    // Without diagnostics: the flag is false and the map is empty; a blank title is left out.
    const QJsonObject plain = service.feedbackDocumentFields(AnonymousFeedbackKind::feedback, QStringLiteral(" \n "),
                                                             QStringLiteral("ok"), false, 0, std::nullopt);
    // Compared as a JSON value, so a missing flag fails here; toBool() would have turned it into
    // false.
    EXPECT_EQ(plain.value("diagnosticsIncluded").toObject().value("booleanValue"), false);
    EXPECT_EQ(plain.value("diagnostics").toObject(), (QJsonObject{{"mapValue", QJsonObject{{"fields", QJsonObject()}}}}));
    EXPECT_FALSE(plain.contains("title"));
}

TEST(AnonymousFeedback, BuildNumbersAndServiceMessages)
{
    const struct {
        const char* build;
        qint64 code;
    } builds[] = {{"42", 42}, {"+7", 7}, {"-3", -3}, {"1.2", 0}, {"12a", 0}, {"", 0}, {"99999999999999999999", 0}};
    for (const auto& b : builds) {
        EXPECT_EQ(feedbackVersionCode(QLatin1String(b.build)), b.code) << b.build;
    }
    // The message is taken only from an "error" object; an "error" that is plain text, or a body
    // that is not JSON, gives nothing. A long message is cut, here from 400 characters to 300.
    EXPECT_EQ(feedbackServiceErrorMessage(R"({"error":{"message":"quota"}})"), QStringLiteral("quota"));
    EXPECT_EQ(feedbackServiceErrorMessage(R"({"error":"quota"})"), std::nullopt);
    EXPECT_EQ(feedbackServiceErrorMessage("<html>"), std::nullopt);
    EXPECT_EQ(feedbackServiceErrorMessage(R"({"error":{"message":")" + QByteArray(400, 'x') + "\"}}")->size(), 300);
}

TEST(AnonymousFeedback, PostsOneDocumentToTheKindsCollection)
{
    LoopbackHttpServer server([](const RecordedHttpRequest&) { return FakeHttpResponse{200, "{}"}; });
    AnonymousFeedbackReporterService service{DiagnosticLogFile(logPath())};
    waitForTask(service.sendFeedback(configurationFor(server), AnonymousFeedbackKind::suggestion, QStringLiteral("Idea"),
                                     QStringLiteral("More colours"), false, 3, std::nullopt));
    // Stops the test if nothing arrived, since first() must not be called on an empty list.
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedHttpRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    // The project comes from the configuration, and the last part follows the kind: suggestion
    // goes to "suggestions".
    EXPECT_EQ(request.path, "/v1/projects/test-project/databases/(default)/documents/apps/brimwell-desktop/suggestions");
    EXPECT_EQ(request.query, "key=k3y/+");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const QJsonObject fields = QJsonDocument::fromJson(request.body).object().value("fields").toObject();
    EXPECT_EQ(stringField(fields, "message"), "More colours");
    EXPECT_EQ(stringField(fields, "title"), "Idea");
}

TEST(AnonymousFeedback, AnswersOutsideTwoHundredsFail)
{
    // 299 and 300 mark the edge between success and failure. A body that is not JSON does no harm
    // to a success; on a failure the service's own message is used if there is one, else the
    // status number.
    const struct {
        int status;
        QByteArray body;
        const char* error; // empty: success
    } cases[] = {
        {200, "", ""},
        {299, "not json", ""},
        {300, "", "Feedback could not be sent. The service returned 300."},
        {503, "<html>busy</html>", "Feedback could not be sent. The service returned 503."},
        {403, R"({"error":{"code":403,"message":"Missing or insufficient permissions."}})",
         "Feedback could not be sent: Missing or insufficient permissions."},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server([&c](const RecordedHttpRequest&) { return FakeHttpResponse{c.status, c.body}; });
        AnonymousFeedbackReporterService service{DiagnosticLogFile(logPath())};
        // Stays null if nothing is thrown, and a null QString equals the empty text of the success
        // rows.
        QString error;
        try {
            waitForTask(service.sendFeedback(configurationFor(server), AnonymousFeedbackKind::bug, {},
                                             QStringLiteral("It broke"), false, 0, std::nullopt));
        } catch (const AnonymousFeedbackError& failure) {
            error = failure.description();
        }
        EXPECT_EQ(error, QLatin1String(c.error)) << c.status;
    }
}

TEST(AnonymousFeedback, UnconfiguredSendsNothingAndUnreachableFails)
{
    LoopbackHttpServer server;
    AnonymousFeedbackReporterService service{DiagnosticLogFile(logPath())};
    // All values missing, then only the key, then only the address. The second has the real
    // server's address, so a request sent in spite of the missing key would show up in its list.
    for (AnonymousFeedbackConfiguration incomplete : {AnonymousFeedbackConfiguration{},
                                                      AnonymousFeedbackConfiguration{server.baseUrl().toString(), "p", ""},
                                                      AnonymousFeedbackConfiguration{"", "p", "k"}}) {
        try {
            waitForTask(service.sendFeedback(incomplete, AnonymousFeedbackKind::bug, {}, QStringLiteral("x"), true, 0,
                                             std::nullopt));
            // Without this a send that returns normally would pass unnoticed, as the checks sit in
            // the catch block.
            ADD_FAILURE() << "sent without a configuration";
        } catch (const AnonymousFeedbackError& failure) {
            EXPECT_EQ(failure.kind(), AnonymousFeedbackError::Kind::notConfigured);
            EXPECT_TRUE(failure.description().contains("not set up"));
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());

    quint16 closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block, so
        // nothing listens there when the report is sent.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    try {
        waitForTask(service.sendFeedback({QStringLiteral("http://127.0.0.1:%1").arg(closedPort), "p", "k"},
                                         AnonymousFeedbackKind::bug, {}, QStringLiteral("x"), false, 0, std::nullopt));
        ADD_FAILURE() << "no error from a closed port";
    } catch (const AnonymousFeedbackError& failure) {
        EXPECT_EQ(failure.kind(), AnonymousFeedbackError::Kind::transport);
        EXPECT_FALSE(failure.description().isEmpty());
    }
}
