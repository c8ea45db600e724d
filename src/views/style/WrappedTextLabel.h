#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace brimwell {

// Plain text on as many lines as its width needs, up to a number of lines
// (the last one cut with an ellipsis): lines break at words, and a word only
// when it alone is wider than the label.
class WrappedTextLabel : public QWidget {
    Q_OBJECT

public:
    WrappedTextLabel(const QString& text, const QFont& font, const QColor& colour, int maximumLines,
                     QWidget* parent = nullptr);

    // The text as given, cut to what the label's lines can show.
    QString text() const { return m_text; }
    void setText(const QString& text);
    // The lines as drawn at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
    int m_maximumLines = 0;
};

} // namespace brimwell
