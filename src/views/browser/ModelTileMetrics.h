#pragma once

#include "app/rules/BrowserModes.h"
#include "services/library/LibraryRecords.h"

#include <QColor>
#include <QSizeF>
#include <QString>

namespace brimwell {

// The sizes of a model's tile or list row in one view mode. List mode takes
// the large values where a size depends on the mode.
struct ModelTileMetrics {
    QSizeF tileSize;
    double padding = 0;
    double stackSpacing = 0;
    QSizeF thumbnailSize; // the tile's picture; a list row's slot is listThumbnailSize
    double titleFontSize = 0;
    double titleFrameHeight = 0;
    double authorFontSize = 0;
    double badgeFontSize = 0;
    double badgeHorizontalPadding = 0;
    double badgeVerticalPadding = 0;
    double badgeInset = 0;
    double printStatusInset = 0;
    double markerSide = 0;
    double markerCheckmarkSize = 0;
    double markerDotDiameter = 0;
    double selectionCheckmarkPadding = 0;

    static ModelTileMetrics forMode(ViewMode mode);
};

// The list row's fixed parts.
namespace ListRowMetrics {
inline constexpr double thumbnailWidth = 54;
inline constexpr double thumbnailHeight = 40;
inline constexpr double spacing = 12;
inline constexpr double nameMinimumWidth = 214;
inline constexpr double authorWidth = 130;
inline constexpr double typeWidth = 62;
inline constexpr double typeCapsuleWidth = 48;
inline constexpr double sourceWidth = 118;
// How far the name, author and source columns narrow in a narrow list.
inline constexpr double nameNarrowestWidth = 120;
inline constexpr double authorNarrowestWidth = 72;
inline constexpr double sourceNarrowestWidth = 64;
inline constexpr double sizeWidth = 72;
inline constexpr double horizontalPadding = 12;
inline constexpr double verticalPadding = 7;
inline constexpr double minimumHeight = 56;
inline constexpr double separatorInset = 78;
inline constexpr double cornerRadius = 7;
} // namespace ListRowMetrics

// One column of a list row, across the row from its left edge; a column
// with no width is not shown.
struct ListRowColumn {
    double left = 0;
    double width = 0;
    bool shown() const { return width > 0; }
    double right() const { return left + width; }
};

// Where a list row's (and the list header's) columns stand in a row
// `rowWidth` wide whose name starts at `nameLeft`. Size and type keep their
// widths; while the row is narrow, the author and source columns narrow
// first (the name keeps nameMinimumWidth), then the name narrows to
// nameNarrowestWidth, then the source column goes and then the author
// column. No two columns ever overlap.
struct ListRowColumns {
    ListRowColumn name;
    ListRowColumn author;
    ListRowColumn type;
    ListRowColumn source;
    ListRowColumn size;
};
ListRowColumns listRowColumns(double rowWidth, double nameLeft);

// The largest pixel side a stored thumbnail is decoded to in a view mode.
int thumbnailPixelSize(ViewMode mode);
// The thumbnail cache's key of a model's picture in a view mode. Besides the
// model, the text's length and the pixel size it carries a hash of the text,
// so a new picture whose text happens to have the old length never shows the
// old one.
QString thumbnailCacheKey(const ModelItem& model, ViewMode mode);
QString thumbnailCacheKey(const QString& modelID, const std::optional<QString>& thumbnailBase64, ViewMode mode);

// The word for a printed status: "Unmarked", "To Print", "Printed".
QString printStatusText(ModelItem::PrintedStatus status);
// The print-status control's tooltip and accessible name.
QString printStatusHelpText(ModelItem::PrintedStatus status);
QString printStatusAccessibilityLabel(ModelItem::PrintedStatus status);
// The fill of the print-status marker; clear for an unmarked model, which is
// outlined instead (printStatusMarkerOutline).
QColor printStatusMarkerFill(ModelItem::PrintedStatus status);
QColor printStatusMarkerOutline();

// How a tile is drawn in its state.
struct TileAppearance {
    QColor fill;
    QColor stroke;
    double strokeWidth = 1;
    QColor shadow;
    double shadowRadius = 0;
    bool showsSelectionCheckmark = false;
};
TileAppearance tileAppearance(bool isSelectionMode, bool isSelected, bool isHovering);

// How a list row is drawn in its state.
struct ListRowAppearance {
    QColor fill;
    QColor stroke; // clear when there is none
    QColor separator;
    bool showsSelectionCheckmark = false;
};
ListRowAppearance listRowAppearance(bool isSelectionMode, bool isSelected, bool isHovering);

// The list row's texts for a model.
QString listAuthorText(const ModelItem& model); // the author, or "Unknown"
QString listSourceText(const ModelItem& model); // the source, or "Local"
// The tile's author line: "By " and the author (cut to what a line shows), also when it is empty.
QString tileAuthorText(const ModelItem& model);

} // namespace brimwell
