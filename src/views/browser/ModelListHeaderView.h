#pragma once

#include <QStringList>
#include <QWidget>

namespace brimwell {

// The column titles above the list rows: MODEL, AUTHOR, TYPE, SOURCE, SIZE,
// standing over the rows' columns of the same widths.
class ModelListHeaderView : public QWidget {
    Q_OBJECT

public:
    explicit ModelListHeaderView(QWidget* parent = nullptr);

    static QStringList columnTitles();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace brimwell
