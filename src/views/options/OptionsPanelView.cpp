/*
 * Builds the options card: a column of section buttons beside a scrolling area that shows the
 * selected section, painted as one rounded panel. The selection lives in AppState, not in the
 * widget. A click on a section button just writes it there, and refresh() later compares it with
 * m_shownSection to decide between rebuilding the content and updating the controls already shown.
 * The constructor sets up the layout and the observers first, then fills in the first section and
 * styles the buttons, because showSelectedSection() needs m_contentLayout and m_scroll to exist.
 */
#include "views/options/OptionsPanelView.h"

#include "app/state/AppState.h"
#include "views/style/CardShadowView.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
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

OptionsPanelView::OptionsPanelView(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("optionsPanel"));
    setFixedWidth(cardWidth);
    // paintEvent() fills a rounded shape, so the corners outside it have to stay transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QPushButton { color: white; }"
                                 "QComboBox { color: white; }"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* column = new QWidget(this);
    // The style sheet below selects by this name, which keeps the background and the rounded
    // corners off the buttons inside the column.
    column->setObjectName(QStringLiteral("sectionColumn"));
    column->setFixedWidth(sectionColumnWidth);
    column->setAttribute(Qt::WA_StyledBackground);
    // HexArgb puts the alpha first (#AARRGGBB), the form Qt style sheets read. The 14px left
    // corners repeat the radius used in paintEvent(), otherwise the column would stick out of the
    // card's outline.
    column->setStyleSheet(QStringLiteral("QWidget#sectionColumn { background: %1; border-top-left-radius: 14px;"
                                         " border-bottom-left-radius: 14px; }")
                              .arg(withOpacity(Palette::sidebar(), 0.34).name(QColor::HexArgb)));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(14, 14, 14, 14);
    columnLayout->setSpacing(6);
    // The click handlers below hold this guarded pointer instead of a reference, so a click that
    // comes after AppState is gone does nothing.
    QPointer<AppState> state(&appState);
    for (OptionsSection section : allSections()) {
        auto* button = new QPushButton(title(section), column);
        button->setObjectName(QStringLiteral("section_") + rawValue(section));
        button->setFont(textStyleFont(TextStyle::callout, QFont::DemiBold));
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->setIconSize(QSize(14, 14));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Stores the choice and leaves the widgets alone; the content and the highlight change
        // once refresh() sees a section other than m_shownSection.
        connect(button, &QPushButton::clicked, this, [state, section] {
            if (state) {
                state->setSelectedOptionsSection(section);
            }
        });
        columnLayout->addWidget(button);
        m_sectionButtons.insert(section, button);
    }
    columnLayout->addStretch(1);
    layout->addWidget(column);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::border().name(QColor::HexArgb)));
    layout->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("optionsContent"));
    // The body follows the viewport's width, which matters because the horizontal scroll bar is
    // switched off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolls by wheel and keys; the indicator is not drawn.
    m_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 0px; }"));
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#optionsScrollBody"
                                           " { background: transparent; }"));
    // Created without a parent: setWidget() below hands it to the scroll area, which then owns it.
    // Its object name has to match the selector in the style sheet above, or the body would lose
    // its transparent background and cover the painted card.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("optionsScrollBody"));
    m_contentLayout = new QVBoxLayout(body);
    m_contentLayout->setContentsMargins(18, 18, 18, 18);
    m_contentLayout->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 2);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("optionsNotice"));
    m_notice->setWordWrap(true);
    m_notice->setFont(textStyleFont(TextStyle::callout, QFont::DemiBold));
    m_notice->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::accent().name()));
    m_notice->hide();
    header->addWidget(m_notice, 1, Qt::AlignVCenter);
    m_closeButton = OptionRows::iconButton(QStringLiteral("xmark"), 34, 32, QStringLiteral("Close options"));
    m_closeButton->setObjectName(QStringLiteral("closeOptions"));
    connect(m_closeButton, &QPushButton::clicked, this, [state] {
        // After the click: the card goes with the flag.
        QTimer::singleShot(0, state, [state] {
            if (state) {
                state->setIsOptionsPanelOpen(false);
            }
        });
    });
    // At the right edge whether or not the notice is shown.
    header->addWidget(m_closeButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_contentLayout->addLayout(header);
    // The header is item 0 of this layout and the stretch item 1. showSelectedSection() inserts at
    // index 1, so the content lands between them and the stretch keeps a short section at the top.
    m_contentLayout->addStretch(1);
    m_scroll->setWidget(body);
    layout->addWidget(m_scroll, 1);

    // The status line lies under the card: a request to set something here
    // shows on the card itself.
    auto showNotice = [this] {
        const QString text = optionsNoticeText(m_appState.statusText());
        m_notice->setText(text);
        m_notice->setVisible(!text.isEmpty());
    };
    connect(&appState, &AppState::statusTextChanged, this, showNotice);
    showNotice();
    LiveControls::observe(appState, this, [this] { refresh(); });
    connect(&appState.directUpdateService(), &DirectUpdateService::automaticallyChecksForUpdatesChanged, this,
            [this] { refresh(); });
    // m_shownSection is still empty here; this call gives it its first value and creates
    // m_section.
    showSelectedSection();
    styleSectionButtons();
    // The shadow's alpha is 0.30 * 255 = 76.5, which qRound() turns into 77.
    CardShadowView::cast(this, {QColor(0, 0, 0, qRound(0.30 * 255)), 24, QPointF(0, 18), 14});
}

// Passes the status text on unchanged when it has both the fixed start and the fixed end, and
// otherwise gives an empty string. "Configure your slicer" lacks the ending, so it yields nothing.
// The match is case-sensitive and depends on the exact wording, so a change to the message where
// it is produced has to be repeated here.
QString optionsNoticeText(const QString& statusText)
{
    const bool asksForOptions =
        statusText.startsWith(QLatin1String("Configure your ")) && statusText.endsWith(QLatin1String(" in Options."));
    return asksForOptions ? statusText : QString();
}

// The order here is the order of the buttons from top to bottom. A section left out gets no
// button, and sectionButton() then returns null for it.
QList<OptionsSection> OptionsPanelView::allSections()
{
    return {OptionsSection::app,    OptionsSection::library,     OptionsSection::actions,
            OptionsSection::viewer, OptionsSection::connections, OptionsSection::support};
}

QString OptionsPanelView::title(OptionsSection section)
{
    switch (section) {
    case OptionsSection::app:
        return QStringLiteral("App");
    case OptionsSection::library:
        return QStringLiteral("Library");
    case OptionsSection::actions:
        return QStringLiteral("Actions");
    case OptionsSection::viewer:
        return QStringLiteral("Viewer");
    case OptionsSection::connections:
        return QStringLiteral("Connections");
    case OptionsSection::support:
        return QStringLiteral("Support");
    }
    return {};
}

// Symbol names for the button icons. styleSectionButtons() looks them up rather than the
// constructor, because the tint depends on the selection.
QString OptionsPanelView::symbol(OptionsSection section)
{
    switch (section) {
    case OptionsSection::app:
        return QStringLiteral("gearshape");
    case OptionsSection::library:
        return QStringLiteral("folder");
    case OptionsSection::actions:
        return QStringLiteral("paperplane");
    case OptionsSection::viewer:
        return QStringLiteral("eye");
    case OptionsSection::connections:
        return QStringLiteral("network");
    case OptionsSection::support:
        return QStringLiteral("questionmark.bubble");
    }
    return {};
}

// Takes one of two paths. If the selected section has changed, the content is rebuilt and the
// buttons restyled; if not, the widgets stay in place and m_live updates them. An empty
// m_shownSection compares unequal to a section, so a call before the first build takes the rebuild
// path.
void OptionsPanelView::refresh()
{
    if (m_shownSection != m_appState.selectedOptionsSection()) {
        showSelectedSection();
        styleSectionButtons();
        return;
    }
    m_live.refreshAll();
}

void OptionsPanelView::showSelectedSection()
{
    const OptionsSection section = m_appState.selectedOptionsSection();
    // Recorded before the build, so a refresh() that is triggered while the controls are being
    // created finds a match and does not start a second build.
    m_shownSection = section;
    if (m_section) {
        // It may hold the control whose change brought us here.
        m_section->hide();
        // Deletion waits for the event loop, so the old section stays in the layout for a moment;
        // being hidden, it takes up no room there.
        m_section->deleteLater();
    }
    // Starts from an empty set before the new section registers its controls. Keeping the old one
    // would leave entries for widgets that are about to be deleted.
    m_live = LiveControls();
    switch (section) {
    case OptionsSection::app:
        m_section = OptionsSections::app(m_appState, m_live);
        break;
    case OptionsSection::library:
        m_section = OptionsSections::library(m_appState, m_live);
        break;
    case OptionsSection::actions:
        m_section = OptionsSections::actions(m_appState, m_live);
        break;
    case OptionsSection::viewer:
        m_section = OptionsSections::viewer(m_appState, m_live);
        break;
    case OptionsSection::connections:
        m_section = OptionsSections::connections(m_appState, m_live);
        break;
    case OptionsSection::support:
        // The form is a member of the panel, so what was typed outlives this widget and is there
        // again after a visit to another section.
        m_section = OptionsSections::support(m_appState, m_form, m_live);
        break;
    }
    m_section->setObjectName(QStringLiteral("section_content_") + rawValue(section));
    // Index 1 is just below the header. An old section still waiting for deletion is pushed down,
    // together with the stretch.
    m_contentLayout->insertWidget(1, m_section);
    // The scroll position belonged to the previous section, so the new one starts at its top.
    m_scroll->verticalScrollBar()->setValue(0);
}

// Goes over the whole set of buttons, because a change of section affects two: the one that gains
// the highlight and the one that loses it.
void OptionsPanelView::styleSectionButtons()
{
    for (auto it = m_sectionButtons.cbegin(); it != m_sectionButtons.cend(); ++it) {
        const bool selected = it.key() == m_appState.selectedOptionsSection();
        const QColor foreground = selected ? QColor(Qt::white) : Palette::secondaryText();
        it.value()->setIcon(tintedSystemSymbol(symbol(it.key()), foreground));
        it.value()->setProperty("selected", selected);
        // The button's own sheet takes precedence over the white QPushButton colour set on the
        // panel, which is how an unselected label gets the secondary colour.
        it.value()->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px;"
                           " padding: 9px 12px; text-align: left; }")
                .arg(foreground.name(QColor::HexArgb),
                     selected ? withOpacity(Palette::accent(), 0.24).name(QColor::HexArgb) : QStringLiteral("transparent")));
    }
}

void OptionsPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // A 1px pen is centred on its path, so the path is inset by half a pixel. With a width of 660
    // it runs from 0.5 to 659.5 and the line covers 0 to 660; without the inset, half of the
    // border would be clipped.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The material under the panel colour: an opaque dark base, so nothing
    // of the window under the card shows through.
    painter.fillPath(card, Palette::backgroundBottom());
    painter.fillPath(card, withOpacity(Palette::panel(), 0.8));
    // int() cuts 0.16 * 255 = 40.8 down to an alpha of 40.
    painter.setPen(QPen(QColor(255, 255, 255, int(0.16 * 255)), 1));
    painter.drawPath(card);
}

} // namespace brimwell
