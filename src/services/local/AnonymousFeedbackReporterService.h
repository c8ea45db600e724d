#pragma once

#include "services/library/DiagnosticLogFile.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace brimwell {

// What a report is about; each kind is filed in its own collection.
enum class AnonymousFeedbackKind { bug, suggestion, feedback };

QString rawValue(AnonymousFeedbackKind kind);
// "bugs", "suggestions" or "feedback".
QString feedbackCollection(AnonymousFeedbackKind kind);

// Why a report was not accepted; description() is the text shown to the user.
class AnonymousFeedbackError : public std::runtime_error {
public:
    enum class Kind { rejected, invalidResponse, notConfigured, transport };

    static AnonymousFeedbackError rejected(const QString& message);
    // The request did not get an answer; the description is the network's.
    static AnonymousFeedbackError transport(const QString& description);
    static AnonymousFeedbackError invalidResponse();
    static AnonymousFeedbackError notConfigured();

    Kind kind() const { return m_kind; }
    QString description() const;

private:
    AnonymousFeedbackError(Kind kind, const QString& description);

    Kind m_kind;
};

// Where reports go: the document store's base address (scheme and host), its
// project and its API key. They come from the settings and are empty until
// the deployment sets them; without all three nothing is sent.
struct AnonymousFeedbackConfiguration {
    QString serviceUrl;
    QString projectId;
    QString apiKey;

    bool isComplete() const;
};

// The JSON form of one value in a store document: stringValue, booleanValue,
// integerValue (decimal text), timestampValue or mapValue.
QJsonObject firestoreString(const QString& text);
QJsonObject firestoreBoolean(bool value);
QJsonObject firestoreInteger(qint64 value);
QJsonObject firestoreTimestamp(const QDateTime& time);
// A map value of the dictionary: texts, truth values and whole numbers are
// typed; a nested QJsonObject is taken as already typed; anything else becomes
// the text of its value.
QJsonObject firestoreValue(const QVariantMap& dictionary);

// The store's error message from an error response body ({"error":
// {"message": ...}}), at most 300 characters, or none.
std::optional<QString> feedbackServiceErrorMessage(const QByteArray& body);

// A build number as a whole number: an optional sign and digits within 64
// bits; 0 otherwise.
qint64 feedbackVersionCode(const QString& build);

// Sends an anonymous bug report, suggestion or feedback as one document to
// the document store, after passing every free text through the sanitiser.
// With diagnostics the document carries facts about the application, the
// machine and the session, and the sanitised tail of the diagnostic log.
class AnonymousFeedbackReporterService {
public:
    static constexpr int messageLimit = 4000;
    static constexpr int titleLimit = 140;
    static constexpr int requestTimeoutMs = 15000;

    // The application's own name in the store; also written into every report.
    static QString applicationID();

    // `version` and `build` as reported (empty: the application's version, "0").
    explicit AnonymousFeedbackReporterService(DiagnosticLogFile logFile = DiagnosticLogFile::standard(),
                                              QString version = {}, QString build = {});
    ~AnonymousFeedbackReporterService();
    AnonymousFeedbackReporterService(const AnonymousFeedbackReporterService&) = delete;
    AnonymousFeedbackReporterService& operator=(const AnonymousFeedbackReporterService&) = delete;

    // Fails with AnonymousFeedbackError (notConfigured before anything is
    // sent when the configuration is incomplete; transport when the request
    // got no answer).
    QCoro::Task<void> sendFeedback(AnonymousFeedbackConfiguration configuration, AnonymousFeedbackKind kind,
                                   QString title, QString message, bool includeDiagnostics, qint64 loadedModelCount,
                                   std::optional<QString> libraryRoot);

    // The document's "fields" object for a report (no network).
    QJsonObject feedbackDocumentFields(AnonymousFeedbackKind kind, const QString& title, const QString& message,
                                       bool includeDiagnostics, qint64 loadedModelCount,
                                       const std::optional<QString>& libraryRoot) const;

    // The diagnostics dictionary: "app", "device", "runtime" (typed maps) and
    // "recentLog" (text) when the log has any.
    QVariantMap feedbackDiagnostics(qint64 loadedModelCount, const std::optional<QString>& libraryRoot) const;

    // .../v1/projects/<project>/databases/(default)/documents/apps/<app>/<collection>?key=<key>
    static QUrl feedbackAddress(const AnonymousFeedbackConfiguration& configuration, AnonymousFeedbackKind kind);

    const QString& version() const { return m_version; }
    const QString& build() const { return m_build; }

private:
    DiagnosticLogFile m_logFile;
    QString m_version;
    QString m_build;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace brimwell
