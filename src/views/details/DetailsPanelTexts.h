#pragma once

// The texts and choices of the details column, as pure functions of the model
// shown: the link labels, the rows of the information grid, the summary,
// print settings and slicer result sections, and the image cache keys.

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The author link's label: "@" and the last component of the link's path
// ("@" not doubled); the host when the path is empty or only "/"; the text
// unchanged when it is no URL or has neither.
QString authorProfileText(const QString& authorUrl);

// The source link's label: the host without "www." followed by the path
// (decoded; left out when empty or "/"); `source` instead of the host when
// the link has none; `source` alone when the link is no URL.
QString sourceDisplayText(const QString& source, const QString& sourceUrl);

// The first six tags joined with ", ".
QString tagsSummaryText(const QStringList& tags);
// "+<n> more" for the tags beyond six; none for six or fewer.
std::optional<QString> moreTagsText(const QStringList& tags);

// A link text made into an address; none for text that is no URL (empty,
// spaces, characters a URL cannot hold).
std::optional<QUrl> detailLinkURL(const QString& text);

// Whether the primary action sends the model to the slicer: slicer-ready
// file types, and model packages stored as archives (an archive entry is
// judged by its type alone).
bool isSlicerReady(const ModelItem& model);

// One row of the information grid.
struct DetailGridRowContent {
    QString label;
    QString text;
    // The text is the source link's label; a click opens the source page.
    bool isSourceLink = false;
    // At most this many lines (0: no limit).
    int maximumLines = 0;
    // A second line in the accent colour ("+3 more").
    std::optional<QString> accentLine;

    bool operator==(const DetailGridRowContent&) const = default;
};

// Source, Folder, File, Project, and Tags and Package when they apply.
QList<DetailGridRowContent> detailGridRows(const ModelItem& model);

// A heading and its text.
struct DetailSection {
    QString heading;
    QString text;

    bool operator==(const DetailSection&) const = default;
};

// "Summary" with the summary, else "Description" with the plain description;
// none when both are empty.
std::optional<DetailSection> summarySection(const ModelItem& model);
// "Print settings" with the text as stored; none when it is empty.
std::optional<DetailSection> printSettingsSection(const ModelItem& model);

// A print time in abbreviated units: hours and minutes from an hour up
// ("2h 5m"), minutes and seconds below ("59m 59s"); zero units are left out.
std::optional<QString> printDurationText(qint64 seconds);
// A height with 0 to 2 fraction digits in the current locale and " mm".
QString maxZHeightText(double millimetres);

// One line of the slicer result: a label and its value.
struct DetailMetric {
    QString label;
    QString value;

    bool operator==(const DetailMetric&) const = default;
};

// Slicer, Time, Filament, Layers, Max Z and Changes, each when known.
QList<DetailMetric> slicerResultLines(const SlicerResultItem& result);

// Keys of the shared thumbnail cache for the large picture and a strip
// tile: they carry the image id and the length of its data, so a redraw
// finds the decoded picture again and changed data is decoded afresh.
QString detailHeroCacheKey(const ModelImageItem& image);
QString detailStripCacheKey(const ModelImageItem& image);
inline constexpr int detailHeroPixelSize = 640;
inline constexpr int detailStripPixelSize = 96;

} // namespace brimwell
