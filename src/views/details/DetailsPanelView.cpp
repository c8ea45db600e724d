/*
 * Shows one selected model from AppState as a column of widgets and hands clicks on to AppState,
 * the DetailsActions callbacks or a link opener. A change of selection or of extra images discards
 * the whole content and builds it again, while a change of the chosen image or of the favourites
 * only updates widgets already in place. Both paths work on m_model, a copy taken at the last
 * rebuild. The hero, star and tile pointers refer to widgets inside m_content and are reset
 * whenever it is replaced. Pictures come through one ThumbnailLoader, which has to outlive the
 * widgets listening to it.
 */
#include "views/details/DetailsPanelView.h"

#include "app/state/AppState.h"
#include "platform/SidewaysScrollArea.h"
#include "views/thumbnails/ModelPlaceholderThumbnailView.h"
#include "views/thumbnails/ThumbnailLoader.h"
#include "views/details/DetailLinkButton.h"
#include "views/details/DetailsHeroImageView.h"
#include "views/details/DetailsInformationView.h"
#include "views/details/DetailsPanelTexts.h"
#include "views/details/DetailsStripTileView.h"
#include "views/details/FavouriteStarButton.h"
#include "views/style/ActionButton.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"
#include "platform/ShownTextCut.h"
#include "views/style/WrappedTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// Left and right margin of each section; a column 360 wide keeps 360 - 2 * 18 = 324 for its
// content.
constexpr int sidePadding = 18;
constexpr int narrowButtonWidth = 116;

// The card shown while nothing is selected.
class NoModelSelectedCard : public QWidget {
public:
    explicit NoModelSelectedCard(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("noModelSelectedCard"));
        setAccessibleName(QStringLiteral("No model selected"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole
        // border inside the widget.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(card, 6, 6);
        painter.fillPath(shape, withOpacity(Palette::panel(), 0.72));
        painter.setPen(QPen(Palette::border(), 1));
        painter.drawPath(shape);

        const double symbolSide = 44;
        const QFont titleFont = textStyleFont(TextStyle::title3, QFont::Bold);
        const double titleHeight = QFontMetricsF(titleFont).height();
        // Symbol, gap of 12 and title are centred as one block: with a title 20 high the block is
        // 44 + 12 + 20 = 76, so it starts 38 above the card's centre.
        const double top = card.center().y() - (symbolSide + 12 + titleHeight) / 2.0;
        ModelPlaceholderThumbnailView::drawSymbol(painter, QStringLiteral("cube.transparent"),
                                                  QPointF(card.center().x(), top + symbolSide / 2.0), symbolSide,
                                                  Palette::secondaryText());
        painter.setFont(titleFont);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(card.left() + 26, top + symbolSide + 12, card.width() - 52, titleHeight),
                         Qt::AlignHCenter | Qt::TextSingleLine, QStringLiteral("No model selected"));
    }
};

// The image strip scrolls sideways; a plain mouse wheel, which only turns
// up and down, moves it too.
QWidget* padded(QWidget* child, int left, int top, int right, int bottom, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    // The holder takes over the child, so deleting the holder deletes the child too, whatever
    // parent the child was created with.
    child->setParent(holder);
    layout->addWidget(child);
    return holder;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Labels carry model text such as the author; QLabel would otherwise guess the format and
    // could render markup found in it.
    label->setTextFormat(Qt::PlainText);
    // HexArgb keeps the alpha channel, which the plain colour name would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    return label;
}

// Set once on the panel and inherited by the scroll areas below it. The nested QWidget selector
// reaches the viewport's content widget, so the panel's own painted background shows through. Only
// the vertical bar is styled, because both scroll areas switch the horizontal one off.
QString scrollStyleSheet()
{
    return QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

} // namespace

DetailsPanelView::DetailsPanelView(AppState& appState, QWidget* parent)
    : DetailsPanelView(appState, DetailsActions::forAppState(appState), parent)
{
}

// Takes the actions explicitly, so a caller can supply its own or leave some unset; an unset
// action disables its button or, for displayDescription, removes the description button.
DetailsPanelView::DetailsPanelView(AppState& appState, DetailsActions actions, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_actions(std::move(actions))
    , m_loader(std::make_unique<ThumbnailLoader>())
{
    setObjectName(QStringLiteral("detailsPanel"));
    setStyleSheet(actionButtonStyleSheet() + scrollStyleSheet());
    // Holds a single widget, the current m_content, which rebuild swaps.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&appState, &AppState::selectedModelChanged, this, &DetailsPanelView::rebuild);
    connect(&appState, &AppState::selectedModelExtraImagesChanged, this, &DetailsPanelView::rebuild);
    // These two changes keep the widgets, so the information area is not rebuilt and keeps its
    // scroll position.
    connect(&appState, &AppState::selectedCarouselImageIDChanged, this, &DetailsPanelView::refreshImages);
    connect(&appState, &AppState::favouriteModelKeysChanged, this, &DetailsPanelView::refreshFavourite);
    // The first fill; it needs m_layout, and without it the column would stay empty until one of
    // the signals arrived.
    rebuild();
}

// Members are destroyed before the QWidget base deletes its children, so leaving the content to
// the base would let the loader go before its listeners.
DetailsPanelView::~DetailsPanelView()
{
    // The tiles and the large picture listen to the loader; they go first.
    delete m_content;
    m_content = nullptr;
}

void DetailsPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A frosted dark backing under the panel colour.
    painter.fillRect(rect(), withOpacity(Palette::sidebar(), 0.92));
    // The order matters, as the second colour is blended over the first. With opaque palette
    // colours, 0.08 * 0.38, or about 3 percent, of what lies behind still shows.
    painter.fillRect(rect(), withOpacity(Palette::panel(), 0.62));
}

// An unset displayDescription counts as having no description, so the callback is tested before it
// is called.
bool DetailsPanelView::hasDescription(const ModelItem& model) const
{
    return m_actions.displayDescription && !m_actions.displayDescription(model).isEmpty();
}

// Replaces the content with either the card or the full column for the current selection, then
// lets the two refresh methods fill in what changes without a rebuild.
void DetailsPanelView::rebuild()
{
    // These point into the content about to go, and the refresh methods use null to tell that
    // there is nothing to update, as with the card.
    m_hero = nullptr;
    m_strip = nullptr;
    m_stripLayout = nullptr;
    m_star = nullptr;
    m_tiles.clear();
    if (m_content) {
        // The old content may be running the click that led here: it is
        // taken out at once and deleted when that click is over.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_content = nullptr;
    }
    // A copy, so later refreshes keep to the model that the widgets were built for.
    m_model = m_appState.selectedModel();
    if (!m_model) {
        m_content = padded(buildNoModelCard(), sidePadding, sidePadding, sidePadding, sidePadding, this);
    } else {
        // Has to be assigned before buildModelContent runs, which reads m_content as the parent of
        // its widgets.
        m_content = new QWidget(this);
        auto* content = new QVBoxLayout(m_content);
        content->setContentsMargins(0, 0, 0, 0);
        content->setSpacing(12);
        buildModelContent(*m_model, content);
    }
    m_layout->addWidget(m_content);
    // The builder leaves the large picture, the tile outlines and the star unset; both calls
    // return without effect when the card is shown.
    refreshImages();
    refreshFavourite();
}

QWidget* DetailsPanelView::buildNoModelCard()
{
    return new NoModelSelectedCard(this);
}

// Adds the sections from top to bottom. Click handlers capture the model by value, since the
// reference passed in points into m_model, which the next rebuild overwrites.
void DetailsPanelView::buildModelContent(const ModelItem& model, QVBoxLayout* content)
{
    QWidget* parent = m_content;

    // 1. Heading.
    QLabel* heading = plainLabel(QStringLiteral("Details"), textStyleFont(TextStyle::headline, QFont::DemiBold),
                                 Palette::secondaryText(), parent);
    content->addWidget(padded(heading, sidePadding, sidePadding, sidePadding, 0, parent));

    // 2. Large picture.
    m_hero = new DetailsHeroImageView(*m_loader, parent);
    // Only the type and package flag are given here; the picture itself follows in refreshImages.
    m_hero->setModel(model.fileType, model.isPackage);
    content->addWidget(padded(m_hero, sidePadding, 0, sidePadding, 0, parent));

    // 3. Image strip.
    auto* stripScroll = new SidewaysScrollArea(parent);
    stripScroll->setObjectName(QStringLiteral("imageStrip"));
    stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setWidgetResizable(true);
    // The tile height plus the strip layout's margin of 1 above and below: 78 + 2 = 80.
    stripScroll->setFixedHeight(DetailsStripTileView::side + 2);
    m_strip = new QWidget(stripScroll);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 1, 0, 1);
    m_stripLayout->setSpacing(8);
    const QList<ModelImageItem> images = m_appState.carouselImages(model);
    if (images.isEmpty()) {
        // A model without images still gets one tile, built without an image; refreshImages can
        // never highlight it, because it has no id to compare.
        auto* tile = new DetailsStripTileView(*m_loader, std::nullopt, model.fileType, model.isPackage, m_strip);
        m_stripLayout->addWidget(tile);
        m_tiles.append(tile);
    }
    for (const ModelImageItem& image : images) {
        auto* tile = new DetailsStripTileView(*m_loader, image, model.fileType, model.isPackage, m_strip);
        // The click only records the choice. The outline and the large picture change when
        // AppState reports the new id and refreshImages runs.
        connect(tile, &QAbstractButton::clicked, this,
                [this, id = image.id] { m_appState.setSelectedCarouselImageID(id); });
        m_stripLayout->addWidget(tile);
        m_tiles.append(tile);
    }
    // Keeps a short row at the left when the strip is wider than its tiles. In a width of 324,
    // three tiles take 3 * 78 + 2 * 8 = 250 and fit, while four take 336 and scroll.
    m_stripLayout->addStretch(1);
    stripScroll->setWidget(m_strip);
    content->addWidget(padded(stripScroll, sidePadding, 0, sidePadding, 0, parent));

    // 4. Title block.
    auto* titleBlock = new QWidget(parent);
    auto* titleColumn = new QVBoxLayout(titleBlock);
    titleColumn->setContentsMargins(sidePadding, 0, sidePadding, 0);
    titleColumn->setSpacing(12);
    auto* identity = new QVBoxLayout();
    identity->setSpacing(6);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    const QFont titleFont = systemFont(24, QFont::Bold);
    auto* title = new WrappedTextLabel(model.title, titleFont, Qt::white, 4, titleBlock);
    title->setObjectName(QStringLiteral("modelTitle"));
    QSizePolicy titlePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets the layout ask for the title's height at the width it really gets, so a title that
    // wraps pushes the rows below it down.
    titlePolicy.setHeightForWidth(true);
    title->setSizePolicy(titlePolicy);
    titleRow->addWidget(title, 1, Qt::AlignTop);
    m_star = new FavouriteStarButton(titleBlock);
    m_star->setObjectName(QStringLiteral("favouriteButton"));
    connect(m_star, &QAbstractButton::clicked, this, [this, model] { m_appState.updateFavourites({model}); });
    // Aligned to the top like the title, so the star stays beside the first line when the title
    // wraps.
    titleRow->addWidget(m_star, 0, Qt::AlignTop);
    identity->addLayout(titleRow);
    QLabel* author = plainLabel(cutToShownLines(QStringLiteral("by ") + model.author, 1), systemFont(13),
                                Palette::secondaryText(), titleBlock);
    author->setObjectName(QStringLiteral("authorLine"));
    // One line of outside text: the column keeps its width and the line ends at its edge.
    author->setMinimumWidth(1);
    identity->addWidget(author);
    if (!model.authorUrl.isEmpty()) {
        auto* link = new DetailLinkButton(authorProfileText(model.authorUrl), textStyleFont(TextStyle::callout), 1, true,
                                          titleBlock);
        link->setObjectName(QStringLiteral("authorLinkButton"));
        link->setToolTip(shownToolTip(model.authorUrl));
        connect(link, &QAbstractButton::clicked, this, [url = model.authorUrl] { openDetailLink(url); });
        identity->addWidget(link, 0, Qt::AlignLeft);
    }
    titleColumn->addLayout(identity);
    auto* dividerHolder = new QWidget(titleBlock);
    auto* dividerLayout = new QVBoxLayout(dividerHolder);
    dividerLayout->setContentsMargins(0, 2, 0, 2);
    auto* dividerLine = new QWidget(dividerHolder);
    dividerLine->setAttribute(Qt::WA_StyledBackground);
    dividerLine->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::border().name(QColor::HexArgb)));
    dividerLine->setFixedHeight(1);
    dividerLayout->addWidget(dividerLine);
    titleColumn->addWidget(dividerHolder);

    auto* actionRow = new QHBoxLayout();
    actionRow->setSpacing(10);
    // One flag selects the label here and the callback below; the two choices have to stay in
    // step, or the button would do something other than it says.
    const bool slicerReady = isSlicerReady(model);
    QPushButton* primary = slicerReady
        ? makeActionButton(QStringLiteral("Send to Slicer"), QStringLiteral("paperplane.fill"),
                           ActionButtonStyle::prominent, titleBlock)
        : makeActionButton(QStringLiteral("Open"), QStringLiteral("arrow.up.right.square"), ActionButtonStyle::prominent,
                           titleBlock);
    primary->setObjectName(QStringLiteral("primaryButton"));
    primary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const DetailsActions::ModelAction primaryAction
        = slicerReady ? m_actions.openModel : m_actions.openModelInDefaultApplication;
    primary->setEnabled(bool(primaryAction));
    connect(primary, &QPushButton::clicked, this, [primaryAction, model] {
        if (primaryAction) {
            primaryAction(model);
        }
    });
    actionRow->addWidget(primary, 1);
    QPushButton* preview
        = makeActionButton(QStringLiteral("Preview"), QStringLiteral("eye"), ActionButtonStyle::bordered, titleBlock);
    preview->setObjectName(QStringLiteral("previewButton"));
    // Both buttons have stretch 1, but the cap hands the surplus to the primary one: of 324 less
    // the gap of 10, preview gets 116 and primary 198.
    preview->setMaximumWidth(narrowButtonWidth);
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    preview->setEnabled(bool(m_actions.previewModel));
    connect(preview, &QPushButton::clicked, this, [this, model] {
        if (m_actions.previewModel) {
            m_actions.previewModel(model);
        }
    });
    actionRow->addWidget(preview, 1);
    titleColumn->addLayout(actionRow);
    content->addWidget(titleBlock);

    // 5. Information area.
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("informationScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* information = new QWidget(scroll);
    auto* informationColumn = new QVBoxLayout(information);
    informationColumn->setContentsMargins(sidePadding, 0, sidePadding, sidePadding);
    informationColumn->setSpacing(12);
    informationColumn->addWidget(new DetailsInformationView(model, information));

    auto* secondary = new QVBoxLayout();
    secondary->setSpacing(10);
    // Decided once per build and used twice: for the description button and for the width of the
    // archive button next to it.
    const bool showsDescription = hasDescription(model);
    if (showsDescription || model.isPackage) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        if (showsDescription) {
            QPushButton* description = makeActionButton(QStringLiteral("Full Description"),
                                                        QStringLiteral("text.alignleft"), ActionButtonStyle::bordered,
                                                        information);
            description->setObjectName(QStringLiteral("fullDescriptionButton"));
            description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            description->setEnabled(bool(m_actions.showDescription));
            connect(description, &QPushButton::clicked, this, [this, model] {
                if (m_actions.showDescription) {
                    m_actions.showDescription(model);
                }
            });
            row->addWidget(description, 1);
        }
        if (model.isPackage) {
            QPushButton* archive = makeActionButton(QStringLiteral("Open Archive"), QStringLiteral("shippingbox"),
                                                    ActionButtonStyle::bordered, information);
            archive->setObjectName(QStringLiteral("openArchiveButton"));
            archive->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // Capped only beside the description button; alone in the row it takes the full width.
            if (showsDescription) {
                archive->setMaximumWidth(narrowButtonWidth);
            }
            archive->setEnabled(bool(m_actions.loadArchiveContents));
            connect(archive, &QPushButton::clicked, this, [this, model] { openArchive(model); });
            row->addWidget(archive, 1);
        }
        secondary->addLayout(row);
    }
    QPushButton* related = makeActionButton(QStringLiteral("Related Files"), QStringLiteral("doc.on.doc"),
                                            ActionButtonStyle::bordered, information);
    related->setObjectName(QStringLiteral("relatedFilesButton"));
    related->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    related->setEnabled(bool(m_actions.showRelatedFiles));
    connect(related, &QPushButton::clicked, this, [this, model] {
        if (m_actions.showRelatedFiles) {
            m_actions.showRelatedFiles(model);
        }
    });
    secondary->addWidget(related);
    informationColumn->addLayout(secondary);
    // Takes up spare height when the viewport is taller than the content, so the buttons stay
    // directly under the information.
    informationColumn->addStretch(1);
    scroll->setWidget(information);
    // The only section with a stretch factor: it takes the height the others leave and scrolls
    // what does not fit.
    content->addWidget(scroll, 1);
}

void DetailsPanelView::openArchive(const ModelItem& model)
{
    if (!m_actions.loadArchiveContents) {
        return;
    }
    // Set before the call, so that a status written during the loading is not overwritten by this
    // one.
    m_appState.setStatusText(QStringLiteral("Opening archive"));
    // The inspection runs on; its outcome reaches the status line or opens the sheet.
    m_actions.loadArchiveContents(model);
}

void DetailsPanelView::refreshImages()
{
    if (!m_model || !m_hero) {
        return;
    }
    m_hero->setImage(m_appState.currentCarouselImage(*m_model));
    // With no chosen id no tile is outlined, though the large picture still shows whatever
    // AppState gives as the current image.
    const std::optional<QString>& chosen = m_appState.selectedCarouselImageID();
    for (DetailsStripTileView* tile : std::as_const(m_tiles)) {
        tile->setHighlighted(chosen && tile->image() && tile->image()->id == *chosen);
    }
}

// Asks AppState again instead of flipping the star on a click, so changes made elsewhere show up
// here as well.
void DetailsPanelView::refreshFavourite()
{
    if (m_model && m_star) {
        m_star->setFavourite(m_appState.isFavourite(*m_model));
    }
}

} // namespace brimwell
