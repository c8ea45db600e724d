#include "views/details/DetailsPanelTexts.h"

#include "app/rules/ModelFileTypes.h"
#include "services/library/LibraryTextRules.h"

#include <QUrl>

#include <limits>

namespace brimwell {

namespace {

// Shared by tagsSummaryText() and moreTagsText(), so the tags listed and the tags counted as more
// add up to the whole list.
constexpr qsizetype shownTagCount = 6;

QString plainDecimal(qint64 value)
{
    return QString::number(value);
}

} // namespace

std::optional<QUrl> detailLinkURL(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Strict mode rejects malformed text instead of repairing it. The scheme is not examined, so a
    // result here means a well-formed URL and not necessarily a web address.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

// Tries the last path part, then the host, then the text as given. A path of "/users/maker7/"
// gives "@maker7"; the trailing slash adds no empty part, and a part that already starts with "@"
// gets no second one.
QString authorProfileText(const QString& authorUrl)
{
    const std::optional<QUrl> url = detailLinkURL(authorUrl);
    if (!url) {
        return authorUrl;
    }
    const QStringList components = url->path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!components.isEmpty()) {
        QString last = components.last();
        if (!last.isEmpty()) {
            return last.startsWith(QLatin1Char('@')) ? last : QStringLiteral("@") + last;
        }
    }
    const QString host = url->host(QUrl::FullyDecoded);
    return host.isEmpty() ? authorUrl : host;
}

QString sourceDisplayText(const QString& source, const QString& sourceUrl)
{
    const std::optional<QUrl> url = detailLinkURL(sourceUrl);
    if (!url) {
        return source;
    }
    const QString host = url->host(QUrl::FullyDecoded);
    QString text = host.isEmpty() ? source : QString(host).remove(QStringLiteral("www."));
    const QString path = url->path(QUrl::FullyDecoded);
    if (!path.isEmpty() && path != QLatin1String("/")) {
        text += path;
    }
    return text;
}

QString tagsSummaryText(const QStringList& tags)
{
    return tags.mid(0, shownTagCount).join(QStringLiteral(", "));
}

// With 9 tags the result is "+3 more"; with 6 or fewer there is nothing left to count.
std::optional<QString> moreTagsText(const QStringList& tags)
{
    if (tags.size() <= shownTagCount) {
        return std::nullopt;
    }
    return QStringLiteral("+") + QString::number(tags.size() - shownTagCount) + QStringLiteral(" more");
}

// A matching file type is enough by itself. Otherwise the model must be a package and an archive
// model, and must have no archive location.
bool isSlicerReady(const ModelItem& model)
{
    if (slicerReadyFileTypes().contains(modelFileType(model))) {
        return true;
    }
    return !archiveLocation(model) && model.isPackage && isArchiveModel(model);
}

// Each row holds the label, the text, whether it is the source link, the line limit (0 for none)
// and an optional accent line. The initialisers go by position, so a new field in the struct
// affects each of them.
QList<DetailGridRowContent> detailGridRows(const ModelItem& model)
{
    QList<DetailGridRowContent> rows;
    if (!model.sourceUrl.isEmpty()) {
        rows.append({QStringLiteral("Source"), sourceDisplayText(model.source, model.sourceUrl), true, 2, {}});
    } else {
        rows.append({QStringLiteral("Source"), model.source, false, 0, {}});
    }
    rows.append({QStringLiteral("Folder"), model.folder.isEmpty() ? QStringLiteral("-") : model.folder, false, 0, {}});
    rows.append({QStringLiteral("File"), model.fileType + QStringLiteral(" - ") + model.fileSize, false, 0, {}});
    const QString project = normalizedProjectType(model.projectType);
    rows.append({QStringLiteral("Project"), project.isEmpty() ? QStringLiteral("None") : project, false, 0, {}});
    if (!model.tags.isEmpty()) {
        rows.append({QStringLiteral("Tags"), tagsSummaryText(model.tags), false, 2, moreTagsText(model.tags)});
    }
    if (model.isPackage && !model.packageInfo.isEmpty()) {
        rows.append({QStringLiteral("Package"), model.packageInfo, false, 3, {}});
    }
    return rows;
}

// The description is a fallback: when both texts are present, just the summary is shown.
std::optional<DetailSection> summarySection(const ModelItem& model)
{
    if (!model.summary.isEmpty()) {
        return DetailSection{QStringLiteral("Summary"), model.summary};
    }
    if (!model.description.isEmpty()) {
        return DetailSection{QStringLiteral("Description"), model.description};
    }
    return std::nullopt;
}

std::optional<DetailSection> printSettingsSection(const ModelItem& model)
{
    if (model.printSettings.isEmpty()) {
        return std::nullopt;
    }
    return DetailSection{QStringLiteral("Print settings"), model.printSettings};
}

// Shows two units at most. 3725 seconds become "1h 2m" with the 5 seconds dropped, 7200 become
// "2h" because zero parts are skipped, and -90 becomes "-1m 30s".
std::optional<QString> printDurationText(qint64 seconds)
{
    const bool negative = seconds < 0;
    // Negating the smallest value overflows; no print runs that long.
    if (seconds == std::numeric_limits<qint64>::min()) {
        return std::nullopt;
    }
    // The parts are worked out from the positive value, so the minus sign appears once, in front
    // of the whole text.
    const qint64 magnitude = negative ? -seconds : seconds;
    QStringList parts;
    auto add = [&parts](qint64 value, const char* unit) {
        if (value != 0) {
            parts.append(QString::number(value) + QLatin1String(unit));
        }
    };
    if (magnitude >= 3600) {
        add(magnitude / 3600, "h");
        add(magnitude % 3600 / 60, "m");
    } else {
        add(magnitude / 60, "m");
        add(magnitude % 60, "s");
    }
    // Reached with an empty list only for 0 seconds, as any other magnitude leaves at least one
    // part.
    if (parts.isEmpty()) {
        parts.append(QStringLiteral("0s"));
    }
    QString text = parts.join(QLatin1Char(' '));
    return negative ? QStringLiteral("-") + text : text;
}

QString maxZHeightText(double millimetres)
{
    return decimalNumberText(millimetres, 2) + QStringLiteral(" mm");
}

// The slicer's name is always listed. The other lines depend on whether a value is present, not on
// its size, so a layer count of 0 still gets a line.
QList<DetailMetric> slicerResultLines(const SlicerResultItem& result)
{
    QList<DetailMetric> lines;
    lines.append({QStringLiteral("Slicer"), result.slicerName});
    if (result.estimatedPrintTimeSeconds) {
        if (std::optional<QString> time = printDurationText(*result.estimatedPrintTimeSeconds)) {
            lines.append({QStringLiteral("Time"), *time});
        }
    }
    if (std::optional<QString> filament = result.filamentSummaryText()) {
        lines.append({QStringLiteral("Filament"), *filament});
    }
    if (result.layerCount) {
        lines.append({QStringLiteral("Layers"), plainDecimal(*result.layerCount)});
    }
    if (result.maxZHeightMm) {
        lines.append({QStringLiteral("Max Z"), maxZHeightText(*result.maxZHeightMm)});
    }
    if (result.filamentChangeCount) {
        lines.append({QStringLiteral("Changes"), plainDecimal(*result.filamentChangeCount)});
    }
    return lines;
}

// The length of the encoded data is part of the key, so an image that keeps its id but gets data
// of another length is not served from the old entry. Id "7" with 1200 characters gives
// "detail-hero:7:1200".
QString detailHeroCacheKey(const ModelImageItem& image)
{
    return QStringLiteral("detail-hero:") + image.id + QLatin1Char(':') + QString::number(image.imageBase64.size());
}

// Differs from the hero key in the prefix alone, which keeps the two uses of the same image apart.
QString detailStripCacheKey(const ModelImageItem& image)
{
    return QStringLiteral("detail-strip:") + image.id + QLatin1Char(':') + QString::number(image.imageBase64.size());
}

} // namespace brimwell
