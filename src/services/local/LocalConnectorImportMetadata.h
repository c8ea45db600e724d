#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The page metadata that comes with a browser upload: from the JSON
// "metadata" part of a multipart upload, or from the x-brimwell-* headers of a
// raw one. Every field may be changed after decoding.
struct LocalConnectorImportMetadata {
    QString fileName;
    QString folder;
    QString sourceUrl;
    std::optional<QString> downloadUrl;
    QString sourceSite;
    QString title;
    QString author;
    QString authorUrl;
    QString summary;
    QString description;
    QString printSettingsJson;
    QString packageInfo;
    QString thumbnailImageBase64;
    QString thumbnailUrl;
    QStringList extraImageDataBase64;
    QStringList imageUrls;
    QStringList tags;
    bool reviewRequired = false;
    std::optional<QString> importDisposition;

    bool operator==(const LocalConnectorImportMetadata&) const = default;

    // Decodes the JSON metadata part. Missing or empty bytes, bytes that are
    // not a JSON object, and an object with a value of the wrong type give the
    // defaults; never fails.
    static LocalConnectorImportMetadata decode(const std::optional<QByteArray>& json);
    // The JSON object that decode() reads back as this metadata (image links
    // under "images", as decode() expects them).
    QJsonObject toJson() const;

    // Builds the metadata of a raw upload from its request headers (names
    // lower-case, values trimmed).
    static LocalConnectorImportMetadata fromHeaders(const QHash<QString, QString>& headers);
};

// The page texts an upload may carry, at sizes a person writes: each of them
// is stored in the library and shown in the metadata editor, and a text far
// past them is no metadata but a page or a payload. Characters are counted as
// decoded. Tags are counted as the library will store them (splitTagText):
// an item that holds commas is several tags. Their stored text, joined by
// ", ", fits what the editor's Tags field shows, so an edit there sees them all.
inline constexpr qsizetype maximumUploadTagCharacters = 256;
inline constexpr qsizetype maximumUploadTags = 200;
inline constexpr qsizetype maximumUploadTagTextCharacters = 24'000;
inline constexpr qsizetype maximumUploadSummaryCharacters = 10'000;
inline constexpr qsizetype maximumUploadPrintSettingsCharacters = 20'000;

// Why the upload of `metadata` is refused for a page text past its bound (the
// first such text, named with its bound), or none when every text is within.
std::optional<QString> oversizedUploadMetadataText(const LocalConnectorImportMetadata& metadata);

// Percent-decodes a header value: each %XX is one byte and the bytes are read
// as UTF-8. A value with a stray "%" or whose bytes are not UTF-8 is given
// back as sent. "+" stays "+".
QString percentDecodedHeaderValue(const QString& value);

// Splits a header value at any of `separators`, trims white space and line
// breaks from each piece and drops empty pieces.
QStringList splitHeaderList(const QString& value, const QString& separators);

// The review flag of a raw upload: "1", "true", "yes", "y" and "review"
// (trimmed, any case) are true; anything else and no header are false.
bool reviewFlag(const std::optional<QString>& value);

} // namespace brimwell
