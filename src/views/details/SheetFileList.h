#pragma once

#include "views/details/SheetRowDelegate.h"

#include <QColor>
#include <QListView>
#include <QStringList>

#include <optional>

class QStandardItemModel;

namespace brimwell {

// One row of a sheet's file list: the path shown (and as its tool tip), the
// symbol in its colour and the detail parts drawn under the path.
struct SheetFileRow {
    QString id;
    QString path;
    QString symbol;
    QColor symbolColour;
    QStringList detailParts;
};

// The single-selection file list of the archive and related-file sheets: its
// rows are drawn by SheetRowDelegate and found again by their id.
class SheetFileList : public QListView {
    Q_OBJECT

public:
    explicit SheetFileList(SheetRowDelegate::Metrics metrics, QWidget* parent = nullptr);

    // Replaces every row.
    void setRows(const QList<SheetFileRow>& rows);
    // Makes the row with this id the current, highlighted one; with no such
    // row nothing stays highlighted.
    void highlightRow(const std::optional<QString>& id);

Q_SIGNALS:
    // The current row changed to the row with this id.
    void currentRowChanged(const QString& id);

private:
    QStandardItemModel* m_rows = nullptr;
};

} // namespace brimwell
