/*
 * Holds the measures and looks that the browser's painting code asks for: tile sizes per view
 * mode, list column positions, cache keys, status texts and colours. The functions keep no state,
 * so the same arguments give the same layout wherever they are called. The part that needs care is
 * listRowColumns(), which first decides how wide each column is and only then places them from
 * right to left.
 */
#include "views/browser/ModelTileMetrics.h"

#include "app/rules/PrintedStatusCycle.h"

#include "views/style/Palette.h"
#include "platform/ShownTextCut.h"

#include <QHashFunctions>

#include <algorithm>

namespace brimwell {

ModelTileMetrics ModelTileMetrics::forMode(ViewMode mode)
{
    ModelTileMetrics m;
    if (mode == ViewMode::compact) {
        // The picture and its padding fill the tile's width exactly, 6 + 106 + 6 = 118 here and 8
        // + 174 + 8 = 190 below, so these three values must change together.
        m.tileSize = {118, 142};
        m.padding = 6;
        m.stackSpacing = 6;
        m.thumbnailSize = {106, 64};
        m.titleFontSize = 12;
        m.titleFrameHeight = 31;
        m.authorFontSize = 11;
        m.badgeFontSize = 10;
        m.badgeHorizontalPadding = 4;
        m.badgeVerticalPadding = 1;
        m.badgeInset = 5;
        m.printStatusInset = 5;
        m.markerSide = 18;
        m.markerCheckmarkSize = 9;
        m.markerDotDiameter = 6;
        m.selectionCheckmarkPadding = 5;
        return m;
    }
    m.tileSize = {190, 226};
    m.padding = 8;
    m.stackSpacing = 8;
    m.thumbnailSize = {174, 128};
    m.titleFontSize = 14;
    m.titleFrameHeight = 36;
    m.authorFontSize = 12;
    m.badgeFontSize = 11;
    m.badgeHorizontalPadding = 6;
    m.badgeVerticalPadding = 2;
    m.badgeInset = 8;
    m.printStatusInset = 8;
    m.markerSide = 22;
    m.markerCheckmarkSize = 10;
    m.markerDotDiameter = 7;
    m.selectionCheckmarkPadding = 7;
    return m;
}

int thumbnailPixelSize(ViewMode mode)
{
    switch (mode) {
    case ViewMode::large:
        return 224;
    case ViewMode::compact:
        return 128;
    case ViewMode::list:
        return 72;
    }
    // Reached only by a value outside the enumerators; it then counts as large.
    return 224;
}

QString thumbnailCacheKey(const QString& modelID, const std::optional<QString>& thumbnailBase64, ViewMode mode)
{
    const qsizetype length = thumbnailBase64 ? thumbnailBase64->size() : 0;
    // The fixed seed keeps the hash equal for equal text. With id "a1", 1200 characters, hash 9f3c
    // and compact mode the key is "thumbnail:a1:1200:9f3c:128".
    const size_t hash = thumbnailBase64 ? qHash(QStringView(*thumbnailBase64), 0) : 0;
    return QStringLiteral("thumbnail:%1:%2:%3:%4")
        .arg(modelID)
        .arg(length)
        .arg(quint64(hash), 0, 16)
        .arg(thumbnailPixelSize(mode));
}

QString thumbnailCacheKey(const ModelItem& model, ViewMode mode)
{
    // The word "stored" in this form keeps it apart from the key of a text that has been read.
    if (!model.thumbnailImageBase64 && model.unreadThumbnail) {
        // Keyed by what stands for the unread text: its size and hash.
        return QStringLiteral("thumbnail:%1:stored:%2:%3:%4")
            .arg(model.id)
            .arg(model.unreadThumbnail->byteCount)
            .arg(quint64(model.unreadThumbnail->hash), 0, 16)
            .arg(thumbnailPixelSize(mode));
    }
    return thumbnailCacheKey(model.id, model.thumbnailImageBase64, mode);
}

QString printStatusText(ModelItem::PrintedStatus status)
{
    return printedStatusLabel(status);
}

QString printStatusHelpText(ModelItem::PrintedStatus status)
{
    return QStringLiteral("Print status: ") + printStatusText(status) + QStringLiteral(". Click to change.");
}

QString printStatusAccessibilityLabel(ModelItem::PrintedStatus status)
{
    return QStringLiteral("Print status, ") + printStatusText(status);
}

QColor printStatusMarkerFill(ModelItem::PrintedStatus status)
{
    switch (status) {
    case ModelItem::PrintedStatus::printed:
        return QColor(97, 211, 148);
    case ModelItem::PrintedStatus::toPrint:
        return QColor(255, 180, 92);
    case ModelItem::PrintedStatus::unknown:
        break;
    }
    return Qt::transparent;
}

QColor printStatusMarkerOutline()
{
    return QColor(208, 203, 216);
}

TileAppearance tileAppearance(bool isSelectionMode, bool isSelected, bool isHovering)
{
    TileAppearance a;
    // This case must come before the next one, which would also match a selected tile. Its fill is
    // translucent, so tileFrame() finds no plain middle to fill for it.
    if (isSelectionMode && isSelected) {
        a.fill = withOpacity(Palette::accent(), 0.18);
        a.stroke = withOpacity(Palette::accent(), 0.88);
    } else if (isSelected || isHovering) {
        a.fill = srgb(0.13, 0.11, 0.15);
        a.stroke = Palette::accent();
    } else {
        a.fill = srgb(0.10, 0.09, 0.12);
        a.stroke = QColor(255, 255, 255, qRound(0.12 * 255));
    }
    // Selected and merely hovered tiles can share fill and stroke colour; the wider stroke and the
    // deeper shadow tell them apart.
    a.strokeWidth = isSelected ? 1.4 : 1.0;
    a.shadow = QColor(0, 0, 0, qRound((isSelected ? 0.26 : 0.12) * 255));
    a.shadowRadius = isSelected ? 16 : 12;
    a.showsSelectionCheckmark = isSelectionMode && isSelected;
    return a;
}

ListRowAppearance listRowAppearance(bool isSelectionMode, bool isSelected, bool isHovering)
{
    ListRowAppearance a;
    if (isSelected) {
        a.fill = withOpacity(Palette::accent(), 0.18);
    } else if (isHovering) {
        a.fill = QColor(255, 255, 255, qRound(0.045 * 255));
    } else {
        a.fill = Qt::transparent;
    }
    a.stroke = isSelected ? withOpacity(Palette::accent(), 0.86) : QColor(Qt::transparent);
    // A selected row is outlined, so its separator goes. Otherwise the border colour's own opacity
    // is scaled by 0.7 rather than replaced.
    a.separator = isSelected ? QColor(Qt::transparent) : withOpacity(Palette::border(), Palette::border().alphaF() * 0.7);
    a.showsSelectionCheckmark = isSelectionMode;
    return a;
}

ListRowColumns listRowColumns(double rowWidth, double nameLeft)
{
    using namespace ListRowMetrics;
    ListRowColumns columns;
    const double right = rowWidth - horizontalPadding;
    columns.size = {right - sizeWidth, sizeWidth};
    // The optional columns in the order they go when there is no room.
    bool showsSource = true;
    bool showsAuthor = true;
    double authorShown = 0;
    double sourceShown = 0;
    double nameShown = 0;
    // Each pass tries the columns still shown and drops one if they do not fit. With none left to
    // drop the third test always breaks, so there are at most three passes.
    while (true) {
        const int optional = int(showsSource) + int(showsAuthor);
        // What name, author and source share once the fixed columns and gaps are taken off. With a
        // row 734 wide and the name at 78 this is 722 - 78 - 72 - 62 - 48 = 462, just enough for
        // 214 + 130 + 118.
        const double room = right - nameLeft - sizeWidth - typeWidth - spacing * (2 + optional);
        const double preferred = (showsAuthor ? authorWidth : 0) + (showsSource ? sourceWidth : 0);
        const double narrowest = (showsAuthor ? authorNarrowestWidth : 0) + (showsSource ? sourceNarrowestWidth : 0);
        auto share = [&](double authorPart, double sourcePart) {
            authorShown = showsAuthor ? authorPart : 0;
            sourceShown = showsSource ? sourcePart : 0;
        };
        if (room >= nameMinimumWidth + preferred) {
            share(authorWidth, sourceWidth);
            nameShown = room - preferred;
            break;
        }
        if (optional > 0 && room >= nameMinimumWidth + narrowest) {
            // Row width 650 leaves room 378, so t = (378 - 214 - 136) / (248 - 136) = 0.25: author
            // 86.5, source 77.5, name 214. The test for optional columns also avoids 0 / 0, as
            // both sums are zero without them.
            const double t = (room - nameMinimumWidth - narrowest) / (preferred - narrowest);
            share(authorNarrowestWidth + t * (authorWidth - authorNarrowestWidth),
                  sourceNarrowestWidth + t * (sourceWidth - sourceNarrowestWidth));
            nameShown = nameMinimumWidth;
            break;
        }
        // Row width 560 leaves room 288: author 72, source 64 and name 152. At 520 the room is
        // 248, below 120 + 136, so the source goes and the name gets 188.
        if (room >= nameNarrowestWidth + narrowest || optional == 0) {
            share(authorNarrowestWidth, sourceNarrowestWidth);
            nameShown = std::max(0.0, room - narrowest);
            break;
        }
        if (showsSource) {
            showsSource = false;
        } else {
            showsAuthor = false;
        }
    }
    // Placed leftwards from the size column, each shown column moving the edge for the next. At
    // row width 734 the left edges are size 650, source 520, type 446 and author 304.
    double left = columns.size.left;
    if (sourceShown > 0) {
        columns.source = {left - spacing - sourceShown, sourceShown};
        left = columns.source.left;
    }
    columns.type = {left - spacing - typeWidth, typeWidth};
    left = columns.type.left;
    if (authorShown > 0) {
        columns.author = {left - spacing - authorShown, authorShown};
        left = columns.author.left;
    }
    // Ends the name a gap before its neighbour and never gives it a negative width, however narrow
    // the row.
    columns.name = {nameLeft, std::max(0.0, std::min(nameShown, left - spacing - nameLeft))};
    return columns;
}

QString listAuthorText(const ModelItem& model)
{
    return model.author.isEmpty() ? QStringLiteral("Unknown") : model.author;
}

QString listSourceText(const ModelItem& model)
{
    return model.source.isEmpty() ? QStringLiteral("Local") : model.source;
}

QString tileAuthorText(const ModelItem& model)
{
    return QStringLiteral("By ") + cutToShownLine(model.author, Qt::ElideRight);
}

} // namespace brimwell
