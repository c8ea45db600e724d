/*
 * Shows the onboarding as a fixed-size card that leads through its pages with "Back" and "Next"
 * and completes the onboarding from the last one. The constructor builds the lasting parts once:
 * header, scroll area and buttons. showPage() then swaps the page body and brings the title
 * colour, step text, dots and buttons in line with the new index. Controls on a page register in
 * m_live, which is emptied at each page change and refreshed through the observer set up in the
 * constructor. paintEvent() draws the card itself, including the accent gradient and the icon's
 * glow.
 */
#include "views/onboarding/OnboardingView.h"

#include "app/state/AppState.h"
#include "views/style/CardShadowView.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"
#include "views/style/AppIcon.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// The step dots: the shown page's dot larger and in its page colour.
class StepDots : public QWidget {
public:
    explicit StepDots(QWidget* parent)
        : QWidget(parent)
    {
        // Each dot has a slot of 9 points whatever its own size, with 6 points between slots. Four
        // pages would make 4 * 9 + 3 * 6 = 54 points.
        setFixedSize(OnboardingView::pageCount * 9 + (OnboardingView::pageCount - 1) * 6, 9);
    }

    void setCurrent(int index)
    {
        m_current = index;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        qreal x = 0;
        for (int i = 0; i < OnboardingView::pageCount; ++i) {
            const bool current = i == m_current;
            const qreal size = current ? 9 : 7;
            painter.setBrush(current ? OnboardingView::pageAccents(i).first : withOpacity(Palette::secondaryText(), 0.35));
            // Centres the dot in its slot: a 7-point dot starts (9 - 7) / 2 = 1 point in, the
            // current one at 0. The slots stay put when the current page changes.
            painter.drawEllipse(QRectF(x + (9 - size) / 2, (9 - size) / 2, size, size));
            x += 9 + 6;
        }
    }

private:
    int m_current = 0;
};

// The icon drawn at `side` points, its corners cut round at `radius`.
QPixmap roundedIcon(const QIcon& icon, int side, double radius, qreal ratio)
{
    // Holds side * ratio real pixels but is marked with the ratio, so the painting below works in
    // points: side 38 at ratio 2 gives 76 by 76 pixels.
    QPixmap rounded(QSize(side, side) * ratio);
    rounded.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined contents, and the clip leaves the corners unpainted.
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.setClipPath(shape);
    // The empty source rectangle makes QPainter take the whole pixmap.
    painter.drawPixmap(QRectF(0, 0, side, side), icon.pixmap(QSize(side, side), ratio), QRectF());
    return rounded;
}

QWidget* dividerLine(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the border colour's alpha, which plain name() would drop.
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::border().name(QColor::HexArgb)));
    return line;
}

} // namespace

OnboardingView::OnboardingView(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("onboarding"));
    setFixedSize(cardWidth, cardHeight);
    // paintEvent() fills only the rounded card, so the corners outside it have to stay
    // see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // A disabled button keeps the dimmed text of the dark palette.
    setStyleSheet(QStringLiteral("QPushButton { color: white; } QComboBox { color: white; }"
                                 " QPushButton:disabled, QComboBox:disabled { color: rgba(255,255,255,90); }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 18, 24, 18);
    header->setSpacing(16);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(38, 38);
    m_icon->setPixmap(roundedIcon(QIcon(appIconPath()), 38, 7, devicePixelRatioF()));
    header->addWidget(m_icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = new QLabel(QStringLiteral("Welcome to Brimwell"), this);
    m_title->setFont(textStyleFont(TextStyle::title3, QFont::Bold));
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("stepText"));
    m_step->setFont(textStyleFont(TextStyle::caption, QFont::Medium));
    m_step->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondaryText().name(QColor::HexArgb)));
    titles->addWidget(m_title);
    titles->addWidget(m_step);
    header->addLayout(titles);
    header->addStretch(1);
    m_dots = new StepDots(this);
    header->addWidget(m_dots);
    layout->addLayout(header);
    layout->addWidget(dividerLine(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A width of zero hides the bar but leaves scrolling working; showPage() still sets its value.
    m_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 0px; }"));
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#onboardingScrollBody { background: transparent; }"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("onboardingScrollBody"));
    m_scrollLayout = new QVBoxLayout(body);
    m_scrollLayout->setContentsMargins(24, 24, 24, 24);
    m_scrollLayout->setSpacing(16);
    // Stays the last item: showPage() inserts each page at index 0, above it, so a short page
    // keeps to the top instead of being spread over the height.
    m_scrollLayout->addStretch(1);
    m_scroll->setWidget(body);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(dividerLine(this));

    auto* navigation = new QHBoxLayout;
    navigation->setContentsMargins(24, 16, 24, 16);
    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_forward = new QPushButton(this);
    m_forward->setObjectName(QStringLiteral("forwardButton"));
    m_forward->setDefault(true);
    m_forward->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px;"
                                            " padding: 5px 14px; font-weight: 600; }")
                                 .arg(Palette::accent().name()));
    navigation->addWidget(m_back);
    navigation->addStretch(1);
    navigation->addWidget(m_forward);
    layout->addLayout(navigation);

    connect(m_back, &QPushButton::clicked, this, [this] { showPage(std::max(m_pageIndex - 1, 0)); });
    QPointer<AppState> state(&appState);
    connect(m_forward, &QPushButton::clicked, this, [this, state] {
        // The index counts from 0. With four pages, index 2 gives 3, which is not 4, and moves on;
        // index 3 gives 4 and finishes.
        if (m_pageIndex + 1 != pageCount) {
            showPage(m_pageIndex + 1);
            return;
        }
        // After the click: the card goes when the onboarding is complete.
        QTimer::singleShot(0, state, [state] {
            if (state) {
                state->completeOnboarding();
            }
        });
    });

    // Set up once for the view's whole life. refresh() goes through m_live, so it reaches the
    // controls of whichever page is shown.
    LiveControls::observe(appState, this, [this] { refresh(); });
    // Has to come after the widgets above, since showPage() uses the title, step text, dots,
    // scroll layout and both buttons.
    showPage(0);
    CardShadowView::cast(this, {QColor(0, 0, 0, qRound(0.36 * 255)), 30, QPointF(0, 20), 16});
}

QPair<QColor, QColor> OnboardingView::pageAccents(int pageIndex)
{
    static const QList<QPair<QColor, QColor>> palette{
        {srgb(0.60, 0.49, 1.00), srgb(0.21, 0.66, 0.74)},
        {srgb(0.24, 0.70, 0.58), srgb(0.86, 0.64, 0.26)},
        {srgb(0.28, 0.58, 0.94), srgb(0.81, 0.44, 0.86)},
        {srgb(0.91, 0.48, 0.35), srgb(0.64, 0.78, 0.32)},
    };
    const qsizetype count = palette.size();
    // In C++ the remainder takes the sign of the left operand, so count is added before the second
    // one: index -1 gives (-1 + 4) % 4 = 3, and index 5 gives 1.
    return palette.at(((pageIndex % count) + count) % count);
}

// Ties known symbols to a colour that stays the same from page to page. The match is exact, so a
// new symbol follows the page accent until it is added here.
QColor OnboardingView::iconTint(const QString& symbol, const QColor& primaryAccent)
{
    if (symbol == QLatin1String("folder") || symbol == QLatin1String("server.rack")
        || symbol == QLatin1String("shippingbox")) {
        return srgb(0.86, 0.64, 0.26);
    }
    if (symbol == QLatin1String("cube.transparent") || symbol == QLatin1String("eye")) {
        return srgb(0.22, 0.62, 0.72);
    }
    if (symbol == QLatin1String("safari") || symbol == QLatin1String("iphone")) {
        return srgb(0.28, 0.58, 0.94);
    }
    if (symbol == QLatin1String("rectangle.stack.badge.plus")) {
        return srgb(0.81, 0.44, 0.86);
    }
    return primaryAccent;
}

// The last page is the default branch, so any index outside 0 to 2 gets its text as well.
// pageSubtitle() and the switch in showPage() do the same; a new page needs a case in all three.
QString OnboardingView::pageTitle(int pageIndex)
{
    switch (pageIndex) {
    case 0:
        return QStringLiteral("What Brimwell does");
    case 1:
        return QStringLiteral("Extend Brimwell when you need more");
    case 2:
        return QStringLiteral("Set up this computer");
    default:
        return QStringLiteral("Choose background behaviour");
    }
}

QString OnboardingView::pageSubtitle(int pageIndex)
{
    switch (pageIndex) {
    case 0:
        return QStringLiteral("Brimwell works as a local library for all your 3D files and helps to keep everything "
                              "organized.");
    case 1:
        return QStringLiteral("These optional tools help Brimwell fit different workflows. Install only the pieces that "
                              "match how you collect, host, or browse models.");
    case 2:
        return QStringLiteral("Choose the local library and action paths Brimwell should use on this computer.");
    default:
        return QStringLiteral("These can all be changed later from Options.");
    }
}

QString OnboardingView::stepText(int pageIndex)
{
    return QStringLiteral("Step %1 of %2").arg(pageIndex + 1).arg(pageCount);
}

void OnboardingView::refresh()
{
    m_live.refreshAll();
}

// Expects an index from 0 to pageCount - 1 and does not clamp it; both button handlers keep within
// that range. The page is built anew on each visit, so its controls start from the current
// settings.
void OnboardingView::showPage(int index)
{
    m_pageIndex = index;
    if (m_page) {
        // It may hold the button whose click brought us here.
        m_page->hide();
        // Deletion waits for the event loop; until then the hidden page takes no room in the
        // scroll layout.
        m_page->deleteLater();
    }
    // Emptied before the new page registers its controls. The old refreshers hold plain pointers
    // into the page being deleted, such as the server status label, and must not run again.
    m_live = LiveControls();
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("onboardingPage%1").arg(index + 1));
    auto* frame = new QVBoxLayout(m_page);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(15);
    auto* pageHeader = new QVBoxLayout;
    pageHeader->setSpacing(6);
    auto* title = new QLabel(pageTitle(index), m_page);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(systemFont(25, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    QLabel* subtitle = OptionRows::secondaryNote(pageSubtitle(index));
    subtitle->setParent(m_page);
    pageHeader->addWidget(title);
    pageHeader->addWidget(subtitle);
    frame->addLayout(pageHeader);
    QList<QWidget*> elements;
    switch (index) {
    case 0:
        elements = OnboardingPages::introduction(primaryAccent());
        break;
    case 1:
        elements = OnboardingPages::companions(primaryAccent());
        break;
    case 2:
        elements = OnboardingPages::setup(m_appState, m_live);
        break;
    default:
        elements = OnboardingPages::backgroundBehaviour(m_appState, m_live);
        break;
    }
    for (QWidget* element : elements) {
        element->setParent(m_page);
        frame->addWidget(element);
    }
    m_scrollLayout->insertWidget(0, m_page);
    // The scroll area is shared by all pages, so without this a page could open at the old one's
    // scroll position.
    m_scroll->verticalScrollBar()->setValue(0);

    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(primaryAccent().name()));
    m_step->setText(stepText(index));
    static_cast<StepDots*>(m_dots)->setCurrent(index);
    m_back->setEnabled(index != 0);
    m_forward->setText(index + 1 != pageCount ? QStringLiteral("Next") : QStringLiteral("Finish Setup"));
    update();
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-point inset keeps the 1-point outline, which is centred on this path, inside the
    // widget's edge.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // The material: an opaque dark base, so nothing of the window under the card shows through.
    painter.fillPath(card, Palette::backgroundBottom());
    painter.fillPath(card, withOpacity(Palette::panel(), 0.84));
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, withOpacity(primaryAccent(), 0.18));
    gradient.setColorAt(0.5, withOpacity(secondaryAccent(), 0.10));
    gradient.setColorAt(1, withOpacity(Palette::panel(), 0));
    painter.fillPath(card, gradient);
    // The icon's glow in the page colour.
    const QRectF iconArea = QRectF(m_icon->geometry()).translated(0, 4);
    // Five filled shapes reach 10 down to 2 points beyond the icon, each at opacity 0.38 / 5 =
    // 0.076. They overlap, so the colour builds up inwards: 0.076 at the outer edge, about 0.33
    // where all five lie. The radius grows from the icon's own 7 to 17, which keeps the corners
    // parallel.
    for (int ring = 5; ring >= 1; --ring) {
        QPainterPath glow;
        glow.addRoundedRect(iconArea.adjusted(-ring * 2, -ring * 2, ring * 2, ring * 2), 7 + ring * 2, 7 + ring * 2);
        painter.fillPath(glow, withOpacity(primaryAccent(), 0.38 / 5));
    }
    painter.setPen(QPen(QColor(255, 255, 255, int(0.16 * 255)), 1));
    painter.drawPath(card);
}

} // namespace brimwell
