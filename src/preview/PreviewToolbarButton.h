#pragma once

#include "preview/MeshPreviewTheme.h"

#include <QPushButton>

namespace brimwell {

// The button of the preview toolbars: caption-size semibold label in the
// theme's button text colour on a rounded fill (the hover colour while
// pressed) with a thin border; 34 points high.
class PreviewToolbarButton : public QPushButton {
    Q_OBJECT

public:
    PreviewToolbarButton(const QString& text, const QString& iconName, const MeshPreviewTheme& theme,
        QWidget* parent = nullptr);

    // Replaces the icon (the badge check mark) or restores the button's own.
    void setBadge(bool shown);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MeshPreviewTheme m_theme;
    QString m_iconName;
    bool m_badge = false;
};

// A rounded panel behind chips and help texts: the theme's panel colour.
class PreviewPanel : public QWidget {
    Q_OBJECT

public:
    PreviewPanel(const MeshPreviewTheme& theme, int radius = 8, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    int m_radius;
};

// A label of the preview chrome: caption or headline size, one line (cut with
// an ellipsis when too long) unless told to wrap.
class PreviewLabel : public QWidget {
    Q_OBJECT

public:
    enum class Style { headline, caption, captionMonospacedDigits, caption2 };
    PreviewLabel(const QString& text, Style style, const QColor& color, bool semibold, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setWrapWidth(int width); // 0: one line
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    int m_wrapWidth = 0;
};

} // namespace brimwell
