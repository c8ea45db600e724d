#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace brimwell {

// The pictures linked from a browser upload's page metadata.

// At most this many links are downloaded per upload.
inline constexpr int maximumConnectorImageLinks = 6;
// A picture, downloaded or sent along as base64, may hold at most 50 MiB.
inline constexpr qint64 maximumConnectorImageBytes = 52428800;
// At most this many pictures sent along as base64 are stored for one upload
// (the links have their own limit above).
inline constexpr int maximumConnectorImages = 8;
// A picture download must be over this long after it began, however steadily
// its bytes arrive: the upload's answer waits for it.
inline constexpr std::chrono::milliseconds defaultConnectorImageDownloadDeadline{std::chrono::seconds(30)};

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

// The bytes of a picture sent along with an upload as base64 text (white
// space and a "data:<type>;base64," prefix allowed), checked exactly as a
// download is: valid base64, not empty, at most maximumConnectorImageBytes,
// a supported picture format that decodes. Gives the picture as it is stored
// (re-encoded within the picture budget, see storedConnectorImage) as plain
// base64 text, or nothing. Decodes the picture: call it off the main thread.
std::optional<QString> checkedConnectorImageBase64(const QString& text);

// Downloaded or decoded bytes as they are stored: not empty, within the size
// limit, a supported format that decodes, then encoded again within the
// picture budget, so that nothing appended to the picture is kept. Nothing
// when the bytes fail any of that. Decodes the picture: call it off the main
// thread.
std::optional<QByteArray> storedConnectorImage(const QByteArray& bytes);

// Downloads one picture over http or https (60-second time-out between bytes,
// `deadline` for the whole transfer, counted from when it starts rather than
// while it waits for a free connection) and gives it as base64. The size limit is
// enforced while the answer streams in; an answer outside 200-299, an empty or
// oversized body, a transfer past its deadline, bytes that are not a
// supported picture or a picture that does not decode fail. Gives the picture
// as it is stored (storedConnectorImage). Throws ConnectorImageDownloadError.
QCoro::Task<QString> downloadImageAsBase64(QNetworkAccessManager& network, QString link, QString referringPage,
                                           std::chrono::milliseconds deadline = defaultConnectorImageDownloadDeadline);

} // namespace brimwell
