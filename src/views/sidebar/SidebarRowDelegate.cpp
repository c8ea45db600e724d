/*
 * Measures and paints the sidebar's rows. SidebarRowGeometry turns a row's rectangle into the
 * places of its parts, and the delegate picks header or entry from the model's row and draws into
 * those places. Whether the sidebar is collapsed, which folder is selected and which branches are
 * closed are read from the controller at each paint. Heights, header button and painted header
 * build on the same constants and insets, so a change to one has to be carried through the others.
 */
#include "views/sidebar/SidebarRowDelegate.h"

#include "app/state/AppState.h"
#include "views/sidebar/SidebarFolderStyle.h"
#include "platform/ShownTextCut.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace brimwell {

namespace {

// The title's height and the gap between divider and title, shared by rowHeight(), headerButton()
// and paintHeader().
constexpr int headerTitleHeight = 28;
constexpr int headerSpacing = 7;

int headerTopInset(SidebarRow::Section section)
{
    return section == SidebarRow::Section::library ? 0 : 3;
}

bool hasDivider(SidebarRow::Section section)
{
    return section != SidebarRow::Section::library;
}

// Centres a square symbol in the frame. QRect::center() rounds down when a side is even, hence the
// extra pixel: a frame from 12 to 37 has its centre at 24, and a symbol of 10 goes to 20, with 8
// pixels free on both sides. The device's pixel ratio goes along so that the pixmap can suit the
// screen.
void drawSymbol(QPainter* painter, const QRect& frame, const QString& name, int size, const QColor& colour)
{
    const QPixmap pixmap = systemSymbolPixmap(name, size, colour, painter->device()->devicePixelRatioF());
    const QRect target(frame.center().x() - size / 2 + (frame.width() % 2 ? 0 : 1),
                       frame.center().y() - size / 2 + (frame.height() % 2 ? 0 : 1), size, size);
    painter->drawPixmap(target, pixmap);
}

} // namespace

QRect SidebarRowGeometry::content(const QRect& row, bool collapsed)
{
    return collapsed ? row.adjusted(10, 4, -10, -4) : row.adjusted(12, 2, -12, -2);
}

// Each level moves the chevron right by one indent. The place is reserved whether or not the
// folder has children, which keeps the icons of one level in line. QRect's right() is the last
// pixel inside, so the sums here add 1 to get the edge.
QRect SidebarRowGeometry::chevron(const QRect& row, int depth)
{
    const QRect area = content(row, false);
    return QRect(area.left() + depth * indentPerLevel, area.center().y() - 12 + 1, 26, 24);
}

// Collapsed, the depth is ignored and the icons stand in one column. Expanded, the icon follows
// the chevron after a gap of 6: at depth 0 in a row starting at 0, the chevron covers 12 to 37 and
// the icon starts at 44.
QRect SidebarRowGeometry::icon(const QRect& row, int depth, bool collapsed)
{
    const QRect area = content(row, collapsed);
    if (collapsed) {
        return QRect(area.left(), area.center().y() - 16 + 1, 42, 32);
    }
    const QRect disclosure = chevron(row, depth);
    return QRect(disclosure.right() + 1 + 6, area.top(), 18, area.height());
}

// Empty for LIBRARY, which has no button; callers test for that. For the others the title starts 3
// + 1 + 7 = 11 below the row's top, and the 26-pixel button is centred in its 28 pixels, at 12.
QRect SidebarRowGeometry::headerButton(const QRect& row, SidebarRow::Section section)
{
    if (!hasDivider(section)) {
        return {};
    }
    const QRect area = row.adjusted(12, 0, -12, 0);
    const int titleTop = row.top() + headerTopInset(section) + 1 + headerSpacing;
    return QRect(area.right() + 1 - 30, titleTop + (headerTitleHeight - 26) / 2, 30, 26);
}

// Entries are 32 high, or 42 collapsed. Headers are 28 for LIBRARY and 3 + 1 + 7 + 28 = 39 for the
// others; collapsed, they shrink to 4 and 11, as the title is not drawn.
int SidebarRowGeometry::rowHeight(const SidebarRow& row, bool collapsed)
{
    if (!row.isHeader) {
        return collapsed ? 34 + 8 : 28 + 4;
    }
    const int divider = hasDivider(row.section) ? 1 : 0;
    if (collapsed) {
        return divider ? headerTopInset(row.section) + divider + headerSpacing : 4;
    }
    return headerTopInset(row.section) + (divider ? divider + headerSpacing : 0) + headerTitleHeight;
}

SidebarRowDelegate::SidebarRowDelegate(AppState& appState, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_appState(appState)
{
}

// The height depends on the collapsed state, which is not in the model, so a view that keeps item
// sizes has to lay out its rows again when that state changes. Another model, such as a proxy,
// fails the cast and gets the standard size.
QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const SidebarFolderListModel*>(index.model());
    if (!model) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    return QSize(option.rect.width(), SidebarRowGeometry::rowHeight(model->rowAt(index.row()), m_appState.isSidebarCollapsed()));
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const SidebarFolderListModel*>(index.model());
    if (!model) {
        return;
    }
    // The helpers leave their own pen, brush and font behind; restore() keeps these from reaching
    // the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const SidebarRow& row = model->rowAt(index.row());
    const bool collapsed = m_appState.isSidebarCollapsed();
    if (row.isHeader) {
        paintHeader(painter, option.rect, row, collapsed);
    } else {
        paintEntry(painter, option.rect, row.folder, collapsed);
    }
    painter->restore();
}

void SidebarRowDelegate::paintHeader(QPainter* painter, const QRect& rect, const SidebarRow& row, bool collapsed) const
{
    int top = rect.top() + headerTopInset(row.section);
    // The divider is painted before the collapsed check because it is what remains of a header in
    // the narrow sidebar.
    if (hasDivider(row.section)) {
        painter->fillRect(QRect(rect.left() + (collapsed ? 10 : 12), top, rect.width() - (collapsed ? 20 : 24), 1),
                          withOpacity(Palette::border(), Palette::border().alphaF() * 0.72));
        top += 1 + headerSpacing;
    }
    if (collapsed) {
        return;
    }
    const QRect titleRow(rect.left() + 12, top, rect.width() - 24, headerTitleHeight);
    painter->setFont(textStyleFont(TextStyle::caption, QFont::Bold));
    painter->setPen(Palette::secondaryText());
    painter->drawText(titleRow, Qt::AlignLeft | Qt::AlignVCenter, sidebarSectionTitle(row.section));
    const QRect button = SidebarRowGeometry::headerButton(rect, row.section);
    if (!button.isEmpty()) {
        drawSymbol(painter, button, QStringLiteral("folder.badge.plus"), 16, Qt::white);
    }
}

void SidebarRowDelegate::paintEntry(QPainter* painter, const QRect& rect, const LibraryFolder& folder,
                                    bool collapsed) const
{
    const QRect content = SidebarRowGeometry::content(rect, collapsed);
    // The target id alone is not enough: the folder must accept drops too, or it gets no
    // highlight.
    const bool isDropTarget = m_targetedDropFolderID && *m_targetedDropFolderID == folder.id
        && sidebarAcceptsModelDrop(folder);
    const auto& selected = m_appState.selectedFolder();
    const bool isSelected = selected && selected->id == folder.id;

    if (isDropTarget) {
        painter->setPen(QPen(withOpacity(Palette::accent(), 0.88), 1));
        painter->setBrush(withOpacity(Palette::accent(), 0.2));
        painter->drawRoundedRect(QRectF(content).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

    const bool isRealFolder = folder.kind == LibraryFolder::Kind::folder;
    const QString symbol = sidebarFolderIconName(folder);
    const QColor colour = sidebarKindColor(folder);
    const QRect iconFrame = SidebarRowGeometry::icon(rect, folder.depth, collapsed);
    if (collapsed) {
        if (isSelected) {
            painter->setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
            painter->setBrush(QColor::fromRgbF(1, 1, 1, 0.11f));
            painter->drawRoundedRect(QRectF(iconFrame).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
        drawSymbol(painter, iconFrame, symbol, isRealFolder ? 19 : 18, colour);
        return;
    }

    // A hovered drop target shows its outline in place of the selection, so the two fills don't
    // add up. The collapsed branch above draws its selection mark in either case.
    if (isSelected && !isDropTarget) {
        // The list's own selection mark.
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(Palette::accent(), 0.22));
        painter->drawRoundedRect(QRectF(content), 6, 6);
    }
    if (m_appState.folderHasChildren(folder)) {
        const bool closed = m_appState.collapsedFolderIDs().contains(folder.id);
        drawSymbol(painter, SidebarRowGeometry::chevron(rect, folder.depth),
                   closed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"), 10,
                   Palette::secondaryText());
    }
    drawSymbol(painter, iconFrame, symbol, isRealFolder ? 17 : 16, colour);

    const QFont countFont = textStyleFont(TextStyle::caption);
    const QString count = QString::number(folder.count);
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
    // The count keeps its full width and the name gets the rest. In a row 240 wide at depth 0, a
    // count 14 wide starts at 214 and the name runs from 68 to 205, which leaves 8 pixels between
    // them.
    const QRect countRect(content.right() + 1 - countWidth, content.top(), countWidth, content.height());
    const QRect nameRect(iconFrame.right() + 1 + 6, content.top(), countRect.left() - 8 - iconFrame.right() - 7,
                         content.height());

    painter->setFont(systemFont(13));
    painter->setPen(Qt::white);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(cutToShownLine(folder.name, Qt::ElideRight), Qt::ElideRight, nameRect.width()));
    if (!isDropTarget) {
        painter->setFont(countFont);
        painter->setPen(Palette::secondaryText());
        painter->drawText(countRect, Qt::AlignRight | Qt::AlignVCenter, count);
        return;
    }
    {
        // The move badge, on one line at the trailing end, in place of the count.
        const QFont badgeFont = textStyleFont(TextStyle::caption2, QFont::DemiBold);
        const QFontMetrics metrics(badgeFont);
        const int symbolSize = 10;
        // Takes the badge's margins, symbol and gaps from the width and keeps 40 pixels free at
        // the left: a content width of 216 leaves 139 for the text. In a very narrow row the limit
        // stops at 0 instead of turning negative.
        const int maxTextWidth = std::max(0, content.width() - 6 - 8 - symbolSize - 5 - 8 - 40);
        const QString text =
            metrics.elidedText(QStringLiteral("Move to %1").arg(cutToShownLine(folder.name, Qt::ElideRight)), Qt::ElideRight,
                               maxTextWidth);
        const int badgeWidth = 8 + symbolSize + 5 + metrics.horizontalAdvance(text) + 8;
        const int badgeHeight = metrics.height() + 8;
        const QRect badge(content.right() + 1 - 6 - badgeWidth, content.center().y() - badgeHeight / 2 + 1, badgeWidth,
                          badgeHeight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(Palette::accent(), 0.9));
        painter->drawRoundedRect(QRectF(badge), badgeHeight / 2.0, badgeHeight / 2.0);
        drawSymbol(painter, QRect(badge.left() + 8, badge.top(), symbolSize, badge.height()),
                   QStringLiteral("arrow.down.right"), symbolSize, Qt::white);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badge.adjusted(8 + symbolSize + 5, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

} // namespace brimwell
