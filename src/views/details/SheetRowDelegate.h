#pragma once

#include <QStyledItemDelegate>

namespace brimwell {

// Draws the rows of the archive and related-file lists: a symbol in its
// colour, the item's path on one line in medium weight, and below it the
// detail parts in the caption style, over alternating row backgrounds with
// the selected row highlighted. The rows' data are the roles below.
class SheetRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        symbolRole,
        symbolColourRole,
        detailPartsRole,
    };

    struct Metrics {
        double symbolPointSize = 18;
        double symbolFrameWidth = 26;
        double verticalPadding = 6;
        // Space between detail parts; parts are drawn one after the other.
        double detailSpacing = 8;
    };

    explicit SheetRowDelegate(Metrics metrics, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Metrics m_metrics;
};

// The style of the inset lists of the sheets.
QString sheetListStyleSheet();

} // namespace brimwell
