/*
 * Builds the information area as a column of labels and links from one model. The wording and the
 * choice of rows come from the functions in DetailsPanelTexts; the helpers here turn the results
 * into widgets. Everything is created in the constructor and there is no way to update it, so
 * another model needs a new view. Widgets are owned through their Qt parents, and nothing here
 * deletes them by hand.
 */
#include "views/details/DetailsInformationView.h"

#include "platform/Workspace.h"
#include "views/details/DetailLinkButton.h"
#include "views/details/DetailsPanelTexts.h"
#include "views/style/Palette.h"
#include "platform/ShownTextCut.h"
#include "views/style/TextStyles.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// The name with alpha is used because the plain form would drop a colour's transparency.
QString colourStyle(const QColor& colour)
{
    return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
}

// Wrapped text cut after `maximumLines` lines (0: no limit of its own); the
// text is cut to what those lines show before the label lays it out.
QLabel* informationLabel(const QString& text, const QFont& font, const QColor& colour, int maximumLines, QWidget* parent,
                  bool selectable = false)
{
    // The label only gets the cut text, so selecting and copying from it yields no more than that.
    auto* label = new QLabel(cutToShownLines(text, maximumLines), parent);
    label->setFont(font);
    label->setStyleSheet(colourStyle(colour));
    label->setWordWrap(true);
    // The text is shown literally. With Qt's automatic detection, a description that holds markup
    // would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A word longer than the column (a run of outside text without spaces)
    // ends at the column's edge rather than widening it.
    label->setMinimumWidth(1);
    if (maximumLines > 0) {
        // Rounded up so that a fractional line spacing does not clip the last line: 4 lines at
        // 16.3 make 65.2, which becomes 66.
        label->setMaximumHeight(qCeil(QFontMetricsF(font).lineSpacing() * maximumLines));
    }
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return label;
}

// The padding sits in a holder around the line, so a divider can have its own distances inside a
// layout that has one spacing for all items.
QWidget* blockDivider(QWidget* parent, int bottomPadding, int topPadding = 0)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, topPadding, 0, bottomPadding);
    auto* line = new QWidget(holder);
    line->setObjectName(QStringLiteral("detailsDivider"));
    // Has Qt paint the style sheet's background, which is all there is to see of this widget.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::border().name(QColor::HexArgb)));
    line->setFixedHeight(1);
    layout->addWidget(line);
    return holder;
}

QLabel* informationHeading(const QString& text, QWidget* parent)
{
    QLabel* heading = informationLabel(text, textStyleFont(TextStyle::headline, QFont::DemiBold), Palette::secondaryText(), 0,
                                parent);
    heading->setObjectName(QStringLiteral("detailsSectionHeading"));
    return heading;
}

// The width is the same for the facts and the slicer result, and both grids use a horizontal
// spacing of 8, so their value columns line up. Wrapping is switched off again, so a label stays
// on one line.
QWidget* gridLabel(const QString& text, QWidget* parent)
{
    QLabel* label = informationLabel(text, textStyleFont(TextStyle::callout), Palette::secondaryText(), 0, parent);
    label->setWordWrap(false);
    label->setFixedWidth(DetailsInformationView::labelWidth);
    return label;
}

// Returns one of three widgets: a link, a single label, or a stack of two labels when the row has
// an accent line. A link row returns first, so an accent line on it would not be shown.
QWidget* gridContent(const DetailGridRowContent& row, const QString& sourceUrl, QWidget* parent)
{
    const QFont font = textStyleFont(TextStyle::callout);
    if (row.isSourceLink) {
        auto* link = new DetailLinkButton(row.text, font, row.maximumLines, false, parent);
        link->setObjectName(QStringLiteral("sourceLinkButton"));
        // The tooltip is made from the stored address, as the link's own text is a shortened form
        // of it.
        link->setToolTip(shownToolTip(sourceUrl));
        // The address is captured by copy because the reference would not last until a click. With
        // the link as context, the connection ends when the link is destroyed.
        QObject::connect(link, &QAbstractButton::clicked, link, [sourceUrl] { openDetailLink(sourceUrl); });
        return link;
    }
    QLabel* text = informationLabel(row.text, font, Qt::white, row.maximumLines, parent, true);
    if (!row.accentLine) {
        return text;
    }
    auto* stack = new QWidget(parent);
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The label was created under the outer parent; moving it makes the stack its owner, so both
    // lines live and go together.
    text->setParent(stack);
    layout->addWidget(text);
    layout->addWidget(informationLabel(*row.accentLine, font, Palette::accent(), 0, stack, true));
    return stack;
}

// The divider is optional so that a section can follow the one above it without a line. A limit of
// 0 lines would show the text without a height limit.
QWidget* textSection(const DetailSection& section, bool withDivider, int maximumLines, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (withDivider) {
        layout->addWidget(blockDivider(block, 2));
    }
    layout->addWidget(informationHeading(section.heading, block));
    layout->addWidget(informationLabel(section.text, textStyleFont(TextStyle::callout), Palette::secondaryText(), maximumLines,
                                block, true));
    return block;
}

QWidget* slicerSection(const SlicerResultItem& result, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("slicerResultSection"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(blockDivider(block, 2));
    layout->addWidget(informationHeading(QStringLiteral("Slicer result"), block));
    auto* lines = new QGridLayout();
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setHorizontalSpacing(8);
    lines->setVerticalSpacing(5);
    const QFont font = textStyleFont(TextStyle::callout);
    int row = 0;
    // Values the slicer did not report have no line in the list, so the row number counts the
    // lines present rather than fixed positions.
    for (const DetailMetric& metric : slicerResultLines(result)) {
        QWidget* label = gridLabel(metric.label, block);
        label->setObjectName(QStringLiteral("slicerMetricLabel"));
        lines->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        lines->addWidget(informationLabel(metric.value, font, Qt::white, 2, block, true), row, 1, Qt::AlignTop);
        ++row;
    }
    // Spare width goes to the values, while the labels keep their fixed width.
    lines->setColumnStretch(1, 1);
    layout->addLayout(lines);
    return block;
}

} // namespace

// Empty or malformed text ends here without an effect, so callers can pass a model's address
// unchecked.
void openDetailLink(const QString& text)
{
    if (std::optional<QUrl> url = detailLinkURL(text)) {
        Workspace::openWebAddress(*url);
    }
}

DetailsInformationView::DetailsInformationView(const ModelItem& model, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* gridHolder = new QWidget(this);
    gridHolder->setObjectName(QStringLiteral("detailsGrid"));
    auto* grid = new QGridLayout(gridHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(7);
    int row = 0;
    // The label and its content share a row number, and both are aligned to the top, so the label
    // stays beside the first line of a wrapped value.
    for (const DetailGridRowContent& content : detailGridRows(model)) {
        QWidget* label = gridLabel(content.label, gridHolder);
        label->setObjectName(QStringLiteral("detailGridLabel"));
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(gridContent(content, model.sourceUrl, gridHolder), row, 1, Qt::AlignTop);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    column->addWidget(gridHolder);

    if (std::optional<DetailSection> section = summarySection(model)) {
        // The name is set here because textSection() serves both the summary and the print
        // settings and cannot tell which it builds.
        QWidget* block = textSection(*section, true, 8, this);
        block->setObjectName(QStringLiteral("summarySection"));
        column->addWidget(block);
    }
    if (std::optional<DetailSection> section = printSettingsSection(model)) {
        // Passes no divider, so the print settings follow the summary, or the grid when there is
        // none, with just the column's spacing between.
        QWidget* block = textSection(*section, false, 4, this);
        block->setObjectName(QStringLiteral("printSettingsSection"));
        column->addWidget(block);
    }
    if (model.slicerResult) {
        column->addWidget(slicerSection(*model.slicerResult, this));
    }
}

} // namespace brimwell
