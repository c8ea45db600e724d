#pragma once

#include "views/sidebar/SidebarFolderListModel.h"

#include <QStyledItemDelegate>

#include <optional>

namespace brimwell {

class AppState;

// Where the parts of a sidebar row lie within the row's rectangle, in either
// form of the sidebar.
struct SidebarRowGeometry {
    static constexpr int indentPerLevel = 14;

    // The row's content after the list-row insets.
    static QRect content(const QRect& row, bool collapsed);
    static QRect chevron(const QRect& row, int depth);
    static QRect icon(const QRect& row, int depth, bool collapsed);
    // A section header's button (Create Folder, Add Watched Folder); expanded form only.
    static QRect headerButton(const QRect& row, SidebarRow::Section section);
    static int rowHeight(const SidebarRow& row, bool collapsed);
};

// Draws the sidebar's rows: section headers with their divider, title and
// button, and entries with chevron, coloured symbol, name and count (expanded)
// or the symbol alone (collapsed), with the drop highlight and move badge
// while a model drag hovers an entry that takes it.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit SidebarRowDelegate(AppState& appState, QObject* parent = nullptr);

    void setTargetedDropFolderID(const std::optional<QString>& id) { m_targetedDropFolderID = id; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintHeader(QPainter* painter, const QRect& rect, const SidebarRow& row, bool collapsed) const;
    void paintEntry(QPainter* painter, const QRect& rect, const LibraryFolder& folder, bool collapsed) const;

    AppState& m_appState;
    std::optional<QString> m_targetedDropFolderID;
};

} // namespace brimwell
