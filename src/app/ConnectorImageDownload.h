#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <stdexcept>

class QNetworkAccessManager;

namespace brimwell {

// The pictures linked from a browser upload's page metadata.

// At most this many links are downloaded per upload.
inline constexpr int maximumConnectorImageLinks = 6;
// A downloaded picture may hold at most 50 MiB.
inline constexpr qint64 maximumConnectorImageBytes = 52428800;

// A failed picture download, with the text written to the console.
class ConnectorImageDownloadError : public std::runtime_error {
public:
    enum class Kind {
        badURL,
        badServerResponse,
        cannotDecodeContent,
        transport,
    };
    ConnectorImageDownloadError(Kind kind, const QString& text)
        : std::runtime_error(text.toStdString())
        , m_kind(kind)
        , m_text(text)
    {
    }
    Kind kind() const { return m_kind; }
    QString description() const { return m_text; }

private:
    Kind m_kind;
    QString m_text;
};

// Trimmed links without empty ones and without repeats: links that differ only
// in their query, fragment or letter case count as one; the first one wins.
QStringList uniqueImageURLs(const QStringList& links);

// Whether the bytes begin like a PNG, JPEG, BMP, GIF or WebP picture.
bool isSupportedImageData(const QByteArray& data);
bool isWebPImageData(const QByteArray& data);

// Downloads one picture over http or https (60-second time-out) and gives it as
// base64. The size limit is enforced while the answer streams in; an answer
// outside 200-299, an empty or oversized body, bytes that are not a supported
// picture or a picture that does not decode fail. Throws
// ConnectorImageDownloadError.
QCoro::Task<QString> downloadImageAsBase64(QNetworkAccessManager& network, QString link, QString referringPage);

} // namespace brimwell
