/*
 * Lays out one description window as a translucent header bar, the HTML page, which takes the
 * spare height, and a translucent footer bar with the Close button. The constructor fills the
 * title and the page once; no method here refreshes them later. The Close button, the Escape
 * shortcut and an Escape key press that reaches this widget all end in close(), which runs the
 * caller's action or, without one, closes the top-level window.
 */
#include "views/editors/DescriptionWindowView.h"

#include "views/editors/DescriptionHTMLView.h"
#include "views/style/ElidedLabel.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// A small "aligned text" glyph: four lines, the last one shorter.
class TextGlyph : public QWidget {
public:
    explicit TextGlyph(QWidget* parent)
        : QWidget(parent)
    {
        // Holds the whole drawing: the strokes run from x 3 to 21, the last at y 5 + 3 * 4.7 =
        // 19.1, and the round caps of the 2.4 pen add 1.2 at each end.
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::accent(), 2.4, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const qreal widths[] = {18, 18, 18, 11};
        for (int i = 0; i < 4; ++i) {
            const qreal y = 5 + i * 4.7;
            painter.drawLine(QPointF(3, y), QPointF(3 + widths[i], y));
        }
    }
};

QWidget* bar(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // A plain child widget paints no background of its own, so the palette colour set below shows
    // only with this on.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, withOpacity(QColor(40, 37, 48), 0.92));
    widget->setPalette(palette);
    return widget;
}

} // namespace

DescriptionWindowView::DescriptionWindowView(const ModelDescriptionSheet& description, std::function<void()> closeAction,
                                             QWidget* parent)
    : QWidget(parent)
    , m_description(description)
    , m_closeAction(std::move(closeAction))
{
    setMinimumSize(680, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = bar(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 18, 18, 18);
    headerLayout->setSpacing(12);
    headerLayout->addWidget(new TextGlyph(header), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* heading = new QLabel(QStringLiteral("Full Description"), header);
    heading->setFont(textStyleFont(TextStyle::title3, QFont::DemiBold));
    titles->addWidget(heading);
    m_title = new ElidedLabel(Qt::ElideRight, header);
    m_title->setText(description.model.title);
    m_title->setFont(textStyleFont(TextStyle::callout));
    m_title->setColour(Palette::secondaryText());
    titles->addWidget(m_title);
    headerLayout->addLayout(titles, 1);
    layout->addWidget(header);

    m_page = new DescriptionHTMLView(this);
    layout->addWidget(m_page, 1);
    // This is the page's own update(), which takes the content to show, not QWidget's repaint
    // request.
    m_page->update(description.model.title, description.description, description.model.sourceUrl);

    auto* footer = bar(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(14, 14, 14, 14);
    footerLayout->addStretch(1);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), footer);
    connect(closeButton, &QPushButton::clicked, this, &DescriptionWindowView::close);
    footerLayout->addWidget(closeButton);
    layout->addWidget(footer);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &DescriptionWindowView::close);
}

// Hides QWidget::close(), which is not virtual. The call on top goes through a QWidget pointer and
// so reaches the base method, without coming back here even when this widget is itself the window.
void DescriptionWindowView::close()
{
    if (m_closeAction) {
        m_closeAction();
    } else if (QWidget* top = window()) {
        top->close();
    }
}

void DescriptionWindowView::keyPressEvent(QKeyEvent* event)
{
    // Escape that no child took (the window shortcut covers the rest).
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // The base class ignores keys it has no use for, which lets them travel on to the parent
    // widget.
    QWidget::keyPressEvent(event);
}

void DescriptionWindowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // This fill comes first, as the translucent black below only darkens what is already there.
    painter.fillRect(rect(), Palette::panel());
    // The page lies on a darker backing, seen until it paints and through
    // whatever of it is transparent.
    painter.fillRect(m_page->geometry(), QColor::fromRgbF(0, 0, 0, 0.16f));
}

} // namespace brimwell
