/*
 * Reads model ids back out of a drop in two steps: droppedModelIDText gets the text of one item,
 * and collectDroppedModelIDs turns the texts of all items into one list of ids. Whether an id
 * belongs to a model is not checked here.
 */
#include "app/rules/ModelDrop.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>

namespace brimwell {

namespace {

std::optional<QString> decodedUtf8(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error at once, instead of
    // keeping it for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<QString> droppedModelIDText(const QMimeData& data)
{
    const QString modelIDs = QString::fromLatin1(modelIDDragType);
    if (data.hasFormat(modelIDs)) {
        // Returned even when decoding fails, so a damaged id list is not replaced by the plain
        // text.
        return decodedUtf8(data.data(modelIDs));
    }
    if (data.hasText()) {
        return data.text();
    }
    for (const QString& format : data.formats()) {
        if (format.startsWith(QLatin1String("text/"))) {
            return decodedUtf8(data.data(format));
        }
    }
    return std::nullopt;
}

QStringList collectDroppedModelIDs(const QStringList& texts)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}\\x0B\\x0C\\x85]"));
    QStringList ids;
    for (const QString& text : texts) {
        for (const QString& piece : text.split(lineBreak)) {
            const QString id = piece.trimmed();
            // The first place of a repeated id counts, across all texts: "b", "a", "b" gives b, a.
            if (!id.isEmpty() && !ids.contains(id)) {
                ids.append(id);
            }
        }
    }
    return ids;
}

} // namespace brimwell
