/*
 * Brings the two forms of upload metadata, a JSON object and a set of request headers, into one
 * struct, writes that struct back to JSON and checks the size of its texts. The JSON path reads
 * typed values and falls back to the defaults on a decode error. The header path percent-decodes
 * the text values and then splits the lists. Neither path applies the size bounds, so
 * oversizedUploadMetadataText() is a separate step on the filled struct.
 */
#include "LocalConnectorImportMetadata.h"

#include "platform/JsonDecode.h"
#include "services/library/LibraryRecords.h"

#include <QJsonArray>

namespace brimwell {

namespace {

// The first key present with a non-null value.
template <typename Value>
std::optional<Value> firstOf(std::optional<Value> first, std::optional<Value> second)
{
    // Only presence is tested, so an empty string in the first still wins over text in the second.
    return first ? first : second;
}

// Reads all values into locals before it fills the struct. A JsonDecodeError from a read passes
// through to decode(), which gives up the whole object and not just the one field.
LocalConnectorImportMetadata decodeObject(const JsonObjectReader& json)
{
    // Every key is read, so that a wrong type under any of them is noticed
    // even when another key fills the same field.
    const auto fileName = json.optionalString(QStringLiteral("fileName"));
    const auto folder = json.optionalString(QStringLiteral("folder"));
    const auto folderName = json.optionalString(QStringLiteral("folderName"));
    const auto sourceUrl = json.optionalString(QStringLiteral("sourceUrl"));
    const auto downloadUrl = json.optionalString(QStringLiteral("downloadUrl"));
    const auto sourceSite = json.optionalString(QStringLiteral("sourceSite"));
    const auto title = json.optionalString(QStringLiteral("title"));
    const auto author = json.optionalString(QStringLiteral("author"));
    const auto authorUrl = json.optionalString(QStringLiteral("authorUrl"));
    const auto summary = json.optionalString(QStringLiteral("summary"));
    const auto description = json.optionalString(QStringLiteral("description"));
    const auto descriptionHtml = json.optionalString(QStringLiteral("descriptionHtml"));
    const auto printSettingsJson = json.optionalString(QStringLiteral("printSettingsJson"));
    const auto packageInfo = json.optionalString(QStringLiteral("packageInfo"));
    const auto thumbnailImageBase64 = json.optionalString(QStringLiteral("thumbnailImageBase64"));
    const auto thumbnailDataBase64 = json.optionalString(QStringLiteral("thumbnailDataBase64"));
    const auto thumbnailUrl = json.optionalString(QStringLiteral("thumbnailUrl"));
    const auto extraImageDataBase64 = json.optionalStringList(QStringLiteral("extraImageDataBase64"));
    const auto images = json.optionalStringList(QStringLiteral("images"));
    const auto tags = json.optionalStringList(QStringLiteral("tags"));
    const auto reviewRequired = json.optionalBool(QStringLiteral("reviewRequired"));
    const auto importDisposition = json.optionalString(QStringLiteral("importDisposition"));

    LocalConnectorImportMetadata metadata;
    metadata.fileName = fileName.value_or(QString());
    metadata.folder = firstOf(folder, folderName).value_or(QString());
    metadata.sourceUrl = sourceUrl.value_or(QString());
    // Kept optional, as is importDisposition, so that a missing value stays distinct from an empty
    // one; toJson() relies on this to leave the key out.
    metadata.downloadUrl = downloadUrl;
    metadata.sourceSite = sourceSite.value_or(QString());
    metadata.title = title.value_or(QString());
    metadata.author = author.value_or(QString());
    metadata.authorUrl = authorUrl.value_or(QString());
    metadata.summary = summary.value_or(QString());
    metadata.description = firstOf(description, descriptionHtml).value_or(QString());
    metadata.printSettingsJson = printSettingsJson.value_or(QString());
    metadata.packageInfo = packageInfo.value_or(QString());
    metadata.thumbnailImageBase64 = firstOf(thumbnailImageBase64, thumbnailDataBase64).value_or(QString());
    metadata.thumbnailUrl = thumbnailUrl.value_or(QString());
    metadata.extraImageDataBase64 = extraImageDataBase64.value_or(QStringList());
    for (const QString& image : images.value_or(QStringList())) {
        // Only links; inline image data and relative paths are dropped. Kept
        // entries stay as sent.
        if (image.trimmed().toLower().startsWith(QStringLiteral("http"))) {
            metadata.imageUrls.push_back(image);
        }
    }
    metadata.tags = tags.value_or(QStringList());
    metadata.reviewRequired = reviewRequired.value_or(false);
    metadata.importDisposition = importDisposition;
    return metadata;
}

// Gives 0 to 15 for a hex digit in either case ('f' is 15), and -1 for any other character, which
// percentDecodedHeaderValue() takes as the sign of a stray "%".
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The name must be lower-case, as the map's keys are. A missing header gives an empty string,
// because QHash::value() then returns a default-constructed one.
QString headerText(const QHash<QString, QString>& headers, const QString& name)
{
    return percentDecodedHeaderValue(headers.value(name));
}

} // namespace

LocalConnectorImportMetadata LocalConnectorImportMetadata::decode(const std::optional<QByteArray>& json)
{
    if (!json || json->isEmpty()) {
        return {};
    }
    // Covers both parsing and field decoding: {"title": "A", "tags": 5} loses its title as well,
    // since the wrong type under "tags" discards everything.
    try {
        return decodeObject(JsonObjectReader(parseJsonObject(*json)));
    } catch (const JsonDecodeError&) {
        return {};
    }
}

// Writes the key that decode() prefers where it accepts two, such as "folder" over "folderName". A
// field added to the struct has to be added here and in decodeObject() under the same key, or it
// is lost on the way through JSON.
QJsonObject LocalConnectorImportMetadata::toJson() const
{
    QJsonObject json{
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("sourceUrl"), sourceUrl},
        {QStringLiteral("sourceSite"), sourceSite},
        {QStringLiteral("title"), title},
        {QStringLiteral("author"), author},
        {QStringLiteral("authorUrl"), authorUrl},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("description"), description},
        {QStringLiteral("printSettingsJson"), printSettingsJson},
        {QStringLiteral("packageInfo"), packageInfo},
        {QStringLiteral("thumbnailImageBase64"), thumbnailImageBase64},
        {QStringLiteral("thumbnailUrl"), thumbnailUrl},
        {QStringLiteral("extraImageDataBase64"), QJsonArray::fromStringList(extraImageDataBase64)},
        {QStringLiteral("images"), QJsonArray::fromStringList(imageUrls)},
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("reviewRequired"), reviewRequired},
    };
    // Left out when unset: writing an empty string instead would make decode() return a set value.
    if (downloadUrl) {
        json.insert(QStringLiteral("downloadUrl"), *downloadUrl);
    }
    if (importDisposition) {
        json.insert(QStringLiteral("importDisposition"), *importDisposition);
    }
    return json;
}

LocalConnectorImportMetadata LocalConnectorImportMetadata::fromHeaders(const QHash<QString, QString>& headers)
{
    LocalConnectorImportMetadata metadata;
    metadata.fileName = headerText(headers, QStringLiteral("x-brimwell-filename"));
    metadata.folder = headerText(headers, QStringLiteral("x-brimwell-folder"));
    // Chosen by presence, not content: a source URL header that is there but empty still keeps the
    // page URL from being used.
    metadata.sourceUrl = headers.contains(QStringLiteral("x-brimwell-sourceurl"))
        ? headerText(headers, QStringLiteral("x-brimwell-sourceurl"))
        : headerText(headers, QStringLiteral("x-brimwell-pageurl"));
    metadata.sourceSite = headerText(headers, QStringLiteral("x-brimwell-sourcesite"));
    metadata.title = headerText(headers, QStringLiteral("x-brimwell-title"));
    metadata.author = headerText(headers, QStringLiteral("x-brimwell-author"));
    metadata.authorUrl = headerText(headers, QStringLiteral("x-brimwell-authorurl"));
    metadata.summary = headerText(headers, QStringLiteral("x-brimwell-summary"));
    metadata.description = headerText(headers, QStringLiteral("x-brimwell-description"));
    metadata.printSettingsJson = headerText(headers, QStringLiteral("x-brimwell-printsettings"));
    metadata.packageInfo = headerText(headers, QStringLiteral("x-brimwell-packageinfo"));
    metadata.thumbnailImageBase64 = headerText(headers, QStringLiteral("x-brimwell-thumbnailbase64"));
    metadata.thumbnailUrl = headerText(headers, QStringLiteral("x-brimwell-thumbnailurl"));
    // Commas and semicolons are not separators here, because links may contain them and a data URL
    // such as "data:image/png;base64,..." has both. The tags below do split at them.
    const QString imageSeparators = QStringLiteral("\n\r|");
    // Decoding comes before splitting, so an encoded separator divides too: "a%7Cb" gives "a" and
    // "b", just as "a|b" does.
    metadata.extraImageDataBase64
        = splitHeaderList(headerText(headers, QStringLiteral("x-brimwell-extraimagesbase64")), imageSeparators);
    metadata.imageUrls = splitHeaderList(headerText(headers, QStringLiteral("x-brimwell-imageurls")), imageSeparators);
    metadata.tags = splitHeaderList(headerText(headers, QStringLiteral("x-brimwell-tags")), QStringLiteral(",;"));
    // Looked up directly so that a missing header reaches reviewFlag() as no value. This one is
    // compared as sent, without percent-decoding.
    const auto review = headers.constFind(QStringLiteral("x-brimwell-reviewrequired"));
    metadata.reviewRequired
        = reviewFlag(review == headers.constEnd() ? std::nullopt : std::optional<QString>(review.value()));
    // Set whether or not the header came, so on this path the optional holds a string, empty when
    // the header is missing, and toJson() writes the key.
    metadata.importDisposition = headerText(headers, QStringLiteral("x-brimwell-importdisposition"));
    return metadata;
}

// Stops at the first text past its bound, in the order tag count, tag length, joined tags,
// summary, print settings. Each bound is inclusive: 200 tags pass and 201 are refused.
std::optional<QString> oversizedUploadMetadataText(const LocalConnectorImportMetadata& metadata)
{
    // Joined and split again so that tags are counted as stored: the items "a,b" and "c" become
    // "a,b,c" and count as three.
    const QString tagText = metadata.tags.join(QLatin1Char(','));
    const QStringList tags = splitTagText(tagText);
    if (tags.size() > maximumUploadTags) {
        return QStringLiteral("Upload has more than %1 tags.").arg(maximumUploadTags);
    }
    for (const QString& tag : tags) {
        // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane, such as
        // most emoji, counts as two.
        if (tag.size() > maximumUploadTagCharacters) {
            return QStringLiteral("Upload has a tag longer than %1 characters.").arg(maximumUploadTagCharacters);
        }
    }
    // Needed besides the two checks above, since tags can pass both and still be too long
    // together: 200 different tags of 120 characters already make 24,000, and the separators take
    // them past the bound.
    if (normalizedTagText(tagText).size() > maximumUploadTagTextCharacters) {
        return QStringLiteral("Upload tags are longer than %1 characters together.").arg(maximumUploadTagTextCharacters);
    }
    if (metadata.summary.size() > maximumUploadSummaryCharacters) {
        return QStringLiteral("Upload summary is longer than %1 characters.").arg(maximumUploadSummaryCharacters);
    }
    if (metadata.printSettingsJson.size() > maximumUploadPrintSettingsCharacters) {
        return QStringLiteral("Upload print settings are longer than %1 characters.")
            .arg(maximumUploadPrintSettingsCharacters);
    }
    return std::nullopt;
}

// Decodes into bytes first and reads them as text only at the end, since one character may span
// several escapes: "%C3%A9" is two bytes and one letter. The result is all or nothing, so "a%20b%"
// comes back unchanged with its "%20" still in place.
QString percentDecodedHeaderValue(const QString& value)
{
    if (!value.contains(QLatin1Char('%'))) {
        return value;
    }
    // Characters sent unescaped become their UTF-8 bytes here, so they can stand beside escapes in
    // the same value.
    const QByteArray encoded = value.toUtf8();
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        if (c != '%') {
            decoded.push_back(c);
            continue;
        }
        // Both digits must lie inside the value, so "50%" and "50%2" fail here. The low digit is
        // read only after the high one was valid, which also keeps its index in range.
        const int high = i + 2 < encoded.size() ? hexDigit(encoded.at(i + 1)) : -1;
        const int low = high >= 0 ? hexDigit(encoded.at(i + 2)) : -1;
        if (low < 0) {
            return value;
        }
        // "%2F" gives 2 * 16 + 15 = 47, the byte for "/".
        decoded.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    // Without this check, fromUtf8() would replace the bad bytes and the value as sent would be
    // lost.
    if (!decoded.isValidUtf8()) {
        return value;
    }
    return QString::fromUtf8(decoded);
}

// Separators are single characters, each ending a piece. With ",;" the value "a, ;b" gives "a" and
// "b", the blank piece between them being dropped.
QStringList splitHeaderList(const QString& value, const QString& separators)
{
    QStringList pieces;
    QString current;
    auto flush = [&] {
        const QString piece = current.trimmed();
        if (!piece.isEmpty()) {
            pieces.push_back(piece);
        }
        current.clear();
    };
    for (const QChar c : value) {
        if (separators.contains(c)) {
            flush();
        } else {
            current.push_back(c);
        }
    }
    // The last piece has no separator after it, so it is added here; for an empty value this adds
    // nothing.
    flush();
    return pieces;
}

bool reviewFlag(const std::optional<QString>& value)
{
    if (!value) {
        return false;
    }
    // Entries must be lower-case, because the value is lowered before the comparison: " Yes "
    // matches "yes", while an entry written "Yes" would match nothing.
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("y"),
        QStringLiteral("review")};
    return yes.contains(value->trimmed().toLower());
}

} // namespace brimwell
