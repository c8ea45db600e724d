/*
 * Keeps the rows in an item model and reports the current one by its id. setRows stores each row
 * under the roles that SheetRowDelegate reads when painting, and highlightRow searches by the same
 * id role. Moving the current row through highlightRow emits currentRowChanged as well, so callers
 * must tell their own calls from the user's.
 */
#include "views/details/SheetFileList.h"

#include "platform/ShownTextCut.h"

#include <QStandardItemModel>

namespace brimwell {

SheetFileList::SheetFileList(SheetRowDelegate::Metrics metrics, QWidget* parent)
    : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setItemDelegate(new SheetRowDelegate(metrics, this));
    m_rows = new QStandardItemModel(this);
    setModel(m_rows);
    // Has to follow setModel, which gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid()) {
            Q_EMIT currentRowChanged(current.data(SheetRowDelegate::idRole).toString());
        }
    });
}

void SheetFileList::setRows(const QList<SheetFileRow>& rows)
{
    m_rows->clear();
    for (const SheetFileRow& row : rows) {
        auto* item = new QStandardItem(row.path);
        item->setData(row.id, SheetRowDelegate::idRole);
        item->setData(row.symbol, SheetRowDelegate::symbolRole);
        item->setData(row.symbolColour, SheetRowDelegate::symbolColourRole);
        item->setData(row.detailParts, SheetRowDelegate::detailPartsRole);
        item->setToolTip(shownToolTip(row.path));
        // The model owns the item from here and deletes it at the next clear.
        m_rows->appendRow(item);
    }
}

void SheetFileList::highlightRow(const std::optional<QString>& id)
{
    QModelIndex found;
    if (id) {
        for (int row = 0; row < m_rows->rowCount(); ++row) {
            const QModelIndex index = m_rows->index(row, 0);
            if (index.data(SheetRowDelegate::idRole).toString() == *id) {
                found = index;
                // With duplicate ids the first row wins.
                break;
            }
        }
    }
    if (found.isValid()) {
        selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    } else {
        // Removes the highlight but leaves the current index, so no currentRowChanged follows.
        selectionModel()->clearSelection();
    }
}

} // namespace brimwell
