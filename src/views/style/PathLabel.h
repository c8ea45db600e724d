#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace brimwell {

// A path shown on at most two lines: wrapped anywhere when it fits, else its
// beginning on the first line and an ellipsis with its end on the second, so
// both ends stay visible.
class PathLabel : public QWidget {
    Q_OBJECT

public:
    explicit PathLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColour(const QColor& colour);
    // The lines as drawn at the current width.
    QStringList shownLines() const;

    // The lines of `text` within `width` pixels for `metrics`.
    static QStringList layoutLines(const QString& text, const QFontMetrics& metrics, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour = Qt::white;
};

} // namespace brimwell
