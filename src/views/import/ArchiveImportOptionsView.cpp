/*
 * Builds the archive import window's content and keeps its widgets in step with one
 * ArchiveImportOptionsState. Data flows one way: a click on a row changes m_state through that
 * row's action, then refresh pushes the whole state back into the rows and checkboxes. The
 * checkboxes write their own flag straight into the state. The preview card is worked out once,
 * during construction, and does not follow the choices. Import hands the state's result to the
 * owner's callback, and Cancel only calls its own.
 */
#include "views/import/ArchiveImportOptionsView.h"

#include "app/rules/ArchiveImportFiles.h"

#include "views/style/ByteCountText.h"
#include "views/style/CardBackground.h"
#include "views/style/ElidedLabel.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// Applied to the whole row at once when it is disabled: mark, texts and highlight.
constexpr double disabledOpacity = 0.45;
// Both the fixed height of the slot and the upper limit of the card inside it, so the card cannot
// outgrow its slot.
constexpr int previewSlotHeight = 84;

// One selectable choice: a radio mark, a title and a one-line description.
// The whole row, empty space included, takes the click.
class OptionRowButton final : public QAbstractButton {
public:
    OptionRowButton(const QString& title, const QString& description, QWidget* parent)
        : QAbstractButton(parent)
        , m_description(description)
    {
        // The title doubles as the button's text, which the painting reads and by which optionRow
        // finds the row.
        setText(title);
        setAccessibleName(title);
        setAccessibleDescription(description);
        setCursor(Qt::PointingHandCursor);
        // Rows stay out of the focus chain, so a click on one does not draw key presses such as
        // Return away from the view.
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Checked stands for selected; the view sets it from its state after every click.
        setCheckable(true);
    }

    // Adds up the same distances paintEvent draws with: 5 at the edge, the 13 wide mark, 10
    // between mark and text, 3 between title and description. A change to one needs the same
    // change in the other. The mark counts as 15 high because it is drawn 2 below the top padding.
    QSize sizeHint() const override
    {
        const QFontMetrics title(textStyleFont(TextStyle::caption, QFont::DemiBold));
        const QFontMetrics description(textStyleFont(TextStyle::caption2));
        const int textHeight = title.height() + 3 + description.height();
        const int width = 5 + markSize + 10 + std::max(title.horizontalAdvance(text()), description.horizontalAdvance(m_description)) + 5;
        return QSize(width, 5 + std::max(textHeight, markSize + 2) + 5);
    }
    // Leaves 40 for text, 73 in all, so a column can get narrower than its longest description;
    // the texts are then elided.
    QSize minimumSizeHint() const override { return QSize(5 + markSize + 10 + 40 + 5, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, because it affects only what the painter draws afterwards.
        painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
        if (isChecked()) {
            QPainterPath background;
            background.addRoundedRect(QRectF(rect()), 7, 7);
            painter.fillPath(background, withOpacity(Palette::accent(), 0.14));
        }
        // The radio mark: a ring, with a dot inside when selected.
        const QColor markColour = isChecked() ? Palette::accent() : Palette::secondaryText();
        // Must keep to the 13 square the size hint reserves, 2 lower than the title's top.
        const QRectF mark(5, 5 + 2, markSize, markSize);
        painter.setPen(QPen(markColour, 1.6));
        painter.setBrush(Qt::NoBrush);
        // Drawn inwards by half the pen's 1.6 width, so the outer edge of the ring stays inside
        // the square.
        painter.drawEllipse(mark.adjusted(0.8, 0.8, -0.8, -0.8));
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(markColour);
            // The radius is 13 * 0.27, about 3.5, which gives a dot some 7 wide inside the ring.
            painter.drawEllipse(mark.center(), markSize * 0.27, markSize * 0.27);
        }

        const int textLeft = 5 + markSize + 10;
        // What is left after the mark and both edges: a row 300 wide has 300 - 28 - 5 = 267. Never
        // negative, even while a layout has the row narrower than its mark.
        const int textWidth = std::max(0, width() - textLeft - 5);
        const QFont titleFont = textStyleFont(TextStyle::caption, QFont::DemiBold);
        const QFont descriptionFont = textStyleFont(TextStyle::caption2);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics descriptionMetrics(descriptionFont);
        painter.setFont(titleFont);
        painter.setPen(Qt::white);
        painter.drawText(QRect(textLeft, 5, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
        painter.setFont(descriptionFont);
        painter.setPen(Palette::secondaryText());
        painter.drawText(QRect(textLeft, 5 + titleMetrics.height() + 3, textWidth, descriptionMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         descriptionMetrics.elidedText(m_description, Qt::ElideRight, textWidth));
    }

private:
    static constexpr int markSize = 13;
    QString m_description;
};

// Plain text is set explicitly because QLabel otherwise guesses the format and could read a text
// with tags as rich text. The colour goes through the palette's WindowText role, which the label
// draws its text with.
QLabel* optionsLabel(const QString& text, TextStyle style, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textStyleFont(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// For text whose length is not known beforehand, such as file names and entry paths: it is
// shortened at the right end where it does not fit.
ElidedLabel* lineLabel(const QString& text, TextStyle style, const QColor& colour, QWidget* parent)
{
    auto* label = new ElidedLabel(Qt::ElideRight, parent);
    label->setFont(textStyleFont(style));
    label->setColour(colour);
    label->setText(text);
    return label;
}

// The pixel ratio is read from the parent, as the new label has not been placed yet. It is read
// once, when the pixmap is made.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(systemSymbolPixmap(symbol, size, colour, parent->devicePixelRatioF()));
    label->setFixedWidth(size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* choiceHeading(const QString& text, QWidget* parent)
{
    return optionsLabel(text.toUpper(), TextStyle::caption, QFont::DemiBold, Palette::secondaryText(), parent);
}

// Sets state and colour together, so a disabled box gets the secondary text colour from here and
// not from the widget style. It can be called again at each change, since both colours are set
// anew.
void styleCheckBox(QCheckBox* box, bool enabled)
{
    box->setEnabled(enabled);
    QPalette palette = box->palette();
    const QColor colour = enabled ? QColor(Qt::white) : Palette::secondaryText();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, colour);
    box->setPalette(palette);
}

// Holds one widget at its natural height and the box's width; what does not
// fit is cut at the box's edge instead of squeezing the widget.
class ClippingBox final : public QWidget {
public:
    using QWidget::QWidget;

    // Only stores the pointer: the content must already be a child of this box, or its geometry
    // would not be relative to the box and the box would not cut it. It is placed at the next
    // resize, so it has to be set before the box is laid out.
    void setContent(QWidget* content)
    {
        m_content = content;
    }
    QSize sizeHint() const override { return m_content ? m_content->sizeHint() : QSize(); }
    // Lets a layout shrink the box below its content, which is what makes the cutting possible.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    // The width follows the box, the height stays the content's own. Content 60 high in a box 40
    // high keeps its 60, and the lower 20 are not drawn.
    void resizeEvent(QResizeEvent*) override
    {
        if (m_content) {
            m_content->setGeometry(0, 0, width(), m_content->sizeHint().height());
        }
    }

private:
    QWidget* m_content = nullptr;
};

// The bar of buttons along the window's foot, on a thin material.
class ButtonBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fill is partly transparent, so the panel colour painted by the view shows through; the
    // line marks the upper edge.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), srgb(0.22, 0.22, 0.25, 0.35));
        painter.setPen(QPen(Palette::border(), 1));
        painter.drawLine(rect().topLeft(), rect().topRight());
    }
};

} // namespace

// Builds from top to bottom: header, preview card, choices, button bar. The rows and checkboxes
// have to exist before the closing refresh, which reads them all. Either callback may be empty;
// its button then does nothing.
ArchiveImportOptionsView::ArchiveImportOptionsView(ArchiveImportPreview archive, int archiveCount,
                                                   ManualArchiveImportOptions initialOptions, std::function<void()> onCancel,
                                                   std::function<void(const ArchiveImportOptionsResult&)> onImport,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_archive(std::move(archive))
    , m_archiveCount(archiveCount)
    , m_onCancel(std::move(onCancel))
    , m_onImport(std::move(onImport))
    // The starting choice is in place before the view is shown, so nothing can act before it.
    , m_state(ArchiveImportOptionsState::fromInitialOptions(initialOptions, archiveCount))
{
    setObjectName(QStringLiteral("ArchiveImportOptionsView"));
    // paintEvent fills the background itself.
    setAutoFillBackground(false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(14, 14, 14, 14);
    contentLayout->setSpacing(10);

    const QString fileName = QFileInfo(m_archive.archivePath).fileName();
    auto* header = new QVBoxLayout();
    header->setSpacing(4);
    auto* title = optionsLabel(QStringLiteral("How should Brimwell import this archive?"), TextStyle::title3, QFont::DemiBold,
                            Qt::white, content);
    title->setObjectName(QStringLiteral("archiveImportTitle"));
    header->addWidget(title);
    auto* subtitle = lineLabel(archiveImportSubtitle(fileName, m_archiveCount), TextStyle::caption,
                               Palette::secondaryText(), content);
    subtitle->setObjectName(QStringLiteral("archiveImportSubtitle"));
    header->addWidget(subtitle);
    contentLayout->addLayout(header);

    // The card sits in a slot of fixed height; a shorter card is centred in it.
    auto* slot = new QWidget(content);
    // The fixed height keeps the choices below at the same place however many entries the preview
    // lists.
    slot->setFixedHeight(previewSlotHeight);
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBackground(8, slot);
    card->setObjectName(QStringLiteral("archivePreviewCard"));
    // Filled before it goes into the slot's layout, since buildPreviewCard also fixes the card's
    // height.
    buildPreviewCard(card);
    slotLayout->addWidget(card, 0, Qt::AlignVCenter);
    m_previewCard = card;
    contentLayout->addWidget(slot);

    contentLayout->addWidget(buildChoices());
    contentLayout->addStretch(1);
    // The content takes all spare height, so the button bar stays at the foot at its natural
    // height.
    root->addWidget(content, 1);

    auto* bar = new ButtonBar(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 12, 12, 12);
    barLayout->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), bar);
    // In a dialog an auto-default button becomes the default one while it has the focus; switched
    // off here, Cancel does not take Return over from Import.
    m_cancelButton->setAutoDefault(false);
    m_importButton = new QPushButton(QStringLiteral("Import"), bar);
    m_importButton->setDefault(true);
    m_importButton->setAutoDefault(true);
    m_importButton->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                                 " border-radius: 5px; padding: 4px 16px; }"
                                                 "QPushButton:pressed { background-color: %2; }")
                                      .arg(Palette::accent().name(), Palette::accent().darker(120).name()));
    barLayout->addWidget(m_cancelButton);
    barLayout->addWidget(m_importButton);
    root->addWidget(bar);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_onCancel) {
            m_onCancel();
        }
    });
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        if (m_onImport) {
            // The result is made at the moment of the click, so it holds the latest choices,
            // including checkbox changes that did not go through refresh.
            m_onImport(m_state.result());
        }
    });
    // Until this call no row is marked and no row or checkbox is disabled to match the starting
    // state.
    refresh();
}

// Works out the figures once and builds the card from them in three parts: title line, counts line
// and entry list. The card's height is taken from the finished layout, so that step must stay
// after the last widget is added.
void ArchiveImportOptionsView::buildPreviewCard(QWidget* card)
{
    const ArchiveImportPreviewFigures figures = archiveImportPreviewFigures(m_archive.entries);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    top->addWidget(symbolLabel(QStringLiteral("shippingbox"), 14, Qt::white, card));
    top->addWidget(optionsLabel(QStringLiteral("Archive preview"), TextStyle::subheadline, QFont::DemiBold, Qt::white, card));
    top->addStretch(1);
    auto* name = lineLabel(QFileInfo(m_archive.archivePath).fileName(), TextStyle::caption, Palette::secondaryText(), card);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The name shares the spare width with the stretch before it and is elided when it needs more.
    top->addWidget(name, 1);
    layout->addLayout(top);

    auto* counts = lineLabel(archiveImportCountsLine(figures), TextStyle::caption, Palette::secondaryText(), card);
    counts->setObjectName(QStringLiteral("archivePreviewCounts"));
    layout->addWidget(counts);

    // The list keeps its natural height inside a box that cuts it at the card's edge.
    auto* clip = new ClippingBox(card);
    auto* list = new QWidget(clip);
    // Set while the list is still empty; the box asks the list for its size hint each time, so
    // rows added later are counted.
    clip->setContent(list);
    list->setObjectName(QStringLiteral("archivePreviewEntries"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    // This can be so for an archive with entries, if none of them is supported or a nested
    // archive. The counts line above still gives its folders.
    if (figures.previewEntries.isEmpty()) {
        listLayout->addWidget(lineLabel(QStringLiteral("No supported model files were found in this archive."),
                                        TextStyle::caption, Palette::secondaryText(), list));
    } else {
        for (const ArchiveEntryItem& entry : figures.previewEntries) {
            auto* row = new QWidget(list);
            row->setObjectName(QStringLiteral("archivePreviewEntry"));
            row->setProperty("entryPath", entry.entryPath);
            // Supported as the counts line counts it: what the library indexes, not only what a slicer takes.
            const bool supported = isImportableArchiveEntry(entry);
            // The preview keeps only supported entries and nested archives, so an entry that is
            // not supported is a nested archive and gets the box symbol.
            row->setProperty("symbol", supported ? QStringLiteral("cube") : QStringLiteral("shippingbox"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(8);
            rowLayout->addWidget(supported ? symbolLabel(QStringLiteral("cube"), 14, Palette::accent(), row)
                                                       : symbolLabel(QStringLiteral("shippingbox"), 14, Palette::secondaryText(), row));
            // Replaces the width of 14 that symbolLabel set. The symbol is centred in the 18, and
            // the paths of all rows start at the same place.
            rowLayout->itemAt(0)->widget()->setFixedWidth(18);
            rowLayout->addWidget(lineLabel(entry.entryPath, TextStyle::caption, Qt::white, row), 1);
            // The size is never cut, in whatever font the style gives it; the path gives way.
            auto* size = new ElidedLabel(Qt::ElideNone, row);
            size->setFont(textStyleFont(TextStyle::caption));
            size->setColour(Palette::secondaryText());
            size->setText(optionalByteCountText(entry.fileSizeBytes));
            size->setObjectName(QStringLiteral("archivePreviewEntrySize"));
            size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            rowLayout->addWidget(size);
            listLayout->addWidget(row);
        }
        // With 10 entries in the archive and 2 listed the line reads "...and 8 more", and the 8
        // include files that cannot be imported.
        if (figures.hiddenEntryCount > 0) {
            auto* more = lineLabel(QStringLiteral("...and %1 more").arg(figures.hiddenEntryCount), TextStyle::caption,
                                   Palette::secondaryText(), list);
            more->setObjectName(QStringLiteral("archivePreviewMore"));
            listLayout->addWidget(more);
        }
    }
    layout->addWidget(clip, 1);
    // The card takes its natural height up to the slot's; the list never asks for more.
    card->setFixedHeight(std::min(layout->sizeHint().height(), previewSlotHeight));
    // Has to follow the height calculation above. An ignored policy makes the layout count the
    // box's height hint as zero, so set earlier it would leave the list out of the card's height.
    // Set now, it lets the list be cut where the card has reached its limit.
    clip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
}

// Ties a row to the state by two functions: `isSelected` tells refresh whether to mark the row,
// `action` changes the state on a click. The row starts as a child of the view and moves to the
// choices widget when its column is added to that widget's layout.
QAbstractButton* ArchiveImportOptionsView::addOptionRow(QLayout* column, const QString& title, const QString& description,
                                                        std::function<bool(const ArchiveImportOptionsState&)> isSelected,
                                                        std::function<void(ArchiveImportOptionsState&)> action)
{
    auto* row = new OptionRowButton(title, description, this);
    row->setObjectName(title);
    // A checkable button flips its own mark before it reports the click. Clicking the row that is
    // already selected would thus unmark it; refresh sets the mark again from the state, so it
    // must run even when the action changed nothing.
    connect(row, &QAbstractButton::clicked, this, [this, action] {
        action(m_state);
        refresh();
    });
    column->addWidget(row);
    m_rows.append(Row{row, std::move(isSelected)});
    return row;
}

// Creates the rows and checkboxes and records the ones refresh has to enable or disable. The rows
// of a group know nothing of each other: only one is marked because their tests on the state
// exclude one another.
QWidget* ArchiveImportOptionsView::buildChoices()
{
    auto* choices = new QWidget(this);
    auto* columns = new QHBoxLayout(choices);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(12);

    auto* left = new QVBoxLayout();
    left->setSpacing(6);
    left->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    left->addWidget(choiceHeading(QStringLiteral("Library view"), choices));
    addOptionRow(left, QStringLiteral("Show as one model"), QStringLiteral("Import the archive/package as a single library item."),
                 [](const ArchiveImportOptionsState& state) { return !state.showContainedModels; },
                 [](ArchiveImportOptionsState& state) { state.chooseShowAsOneModel(); });
    addOptionRow(left, QStringLiteral("Show contained models separately"),
                 QStringLiteral("Add supported models inside the archive as separate library items."),
                 [](const ArchiveImportOptionsState& state) { return state.showContainedModels; },
                 [](ArchiveImportOptionsState& state) { state.chooseShowContainedModels(); });
    left->addSpacing(4);
    left->addWidget(choiceHeading(QStringLiteral("Storage"), choices));
    // Showing the archive as one model clears extraction, so this row is then the marked one of
    // the two, though dimmed.
    m_storageRows << addOptionRow(left, QStringLiteral("Keep archive packed"),
                                  QStringLiteral("Copy the archive into the library and index its contained models."),
                                  [](const ArchiveImportOptionsState& state) { return !state.extractArchiveContents; },
                                  [](ArchiveImportOptionsState& state) { state.chooseKeepArchivePacked(); });
    m_storageRows << addOptionRow(left, QStringLiteral("Extract supported models"),
                                  QStringLiteral("Copy supported model files out of the archive into the library."),
                                  [](const ArchiveImportOptionsState& state) { return state.extractArchiveContents; },
                                  [](ArchiveImportOptionsState& state) { state.chooseExtractSupportedModels(); });

    auto* right = new QVBoxLayout();
    right->setSpacing(6);
    right->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    right->addWidget(choiceHeading(QStringLiteral("Folder handling"), choices));
    // The lambda itself is used only in this method and may capture by reference. The two
    // functions it hands on live as long as the row, so they copy `handling`.
    const auto folderRow = [&](ManualArchiveFolderHandling handling, const QString& title, const QString& description) {
        return addOptionRow(
            right, title, description,
            [handling](const ArchiveImportOptionsState& state) { return state.selectedFolderHandling == handling; },
            [handling](ArchiveImportOptionsState& state) { state.chooseFolderHandling(handling); });
    };
    folderRow(ManualArchiveFolderHandling::currentFolder, QStringLiteral("Current folder"),
              QStringLiteral("Place files or indexed models in the selected import folder."));
    folderRow(ManualArchiveFolderHandling::archiveNamedFolder, QStringLiteral("Folder named after archive"),
              QStringLiteral("Create a folder for the archive and place supported models inside it."));
    // Remembered because refresh disables it while the archive is one model. The other two folder
    // rows stay clickable then, and their choice is handed back in the result's folder handling.
    m_keepStructureRow = folderRow(ManualArchiveFolderHandling::preserveArchiveFolders, QStringLiteral("Keep folder structure"),
                                   QStringLiteral("Preserve folders from the archive when adding supported models."));
    right->addSpacing(4);
    right->addWidget(choiceHeading(QStringLiteral("Options"), choices));
    m_skipFirstFolder = new QCheckBox(QStringLiteral("Skip first folder in archive"), choices);
    m_skipFirstFolder->setFont(textStyleFont(TextStyle::caption));
    m_skipFirstFolder->setFocusPolicy(Qt::NoFocus);
    // No refresh is needed, as no other widget depends on this flag.
    connect(m_skipFirstFolder, &QCheckBox::toggled, this, [this](bool on) { m_state.ignoreFirstFolderWhenPreservingFolders = on; });
    right->addWidget(m_skipFirstFolder);
    // The same limit as in fromInitialOptions, which starts the flag ticked from two archives on.
    // With one archive there is no box and the flag stays false.
    if (m_archiveCount >= 2) {
        m_applyToAll = new QCheckBox(QStringLiteral("Apply this choice to all archives"), choices);
        m_applyToAll->setFont(textStyleFont(TextStyle::caption));
        m_applyToAll->setFocusPolicy(Qt::NoFocus);
        styleCheckBox(m_applyToAll, true);
        connect(m_applyToAll, &QCheckBox::toggled, this, [this](bool on) { m_state.applyToAll = on; });
        right->addWidget(m_applyToAll);
    }

    // Equal stretch shares the width evenly between both columns.
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    return choices;
}

// Compares the exact title and returns the first match, or null if there is none, so titles must
// differ between all groups.
QAbstractButton* ArchiveImportOptionsView::optionRow(const QString& title) const
{
    for (const Row& row : m_rows) {
        if (row.button->text() == title) {
            return row.button;
        }
    }
    return nullptr;
}

// Brings every row and checkbox in line with m_state and never changes the state. Calling it twice
// does the same as calling it once.
void ArchiveImportOptionsView::refresh()
{
    for (const Row& row : m_rows) {
        // setChecked does not emit clicked, so no row's action runs from here.
        row.button->setChecked(row.isSelected(m_state));
    }
    for (QAbstractButton* row : m_storageRows) {
        // Storage matters only for contained models. The actions of these rows also switch
        // contained models on, so disabling them keeps a click here from undoing "Show as one
        // model".
        row->setEnabled(m_state.showContainedModels);
    }
    m_keepStructureRow->setEnabled(m_state.showContainedModels);
    {
        // Without the blocker setChecked would emit toggled and run the handler that writes to the
        // state being shown.
        const QSignalBlocker blocker(m_skipFirstFolder);
        m_skipFirstFolder->setChecked(m_state.ignoreFirstFolderWhenPreservingFolders);
    }
    // The box can be used only while folders are kept. Its tick survives being disabled: choosing
    // another folder handling leaves the flag alone, and the result still carries it. Kept folders
    // cannot be combined with one model, since that choice resets the folder handling and disables
    // the row.
    styleCheckBox(m_skipFirstFolder, m_state.selectedFolderHandling == ManualArchiveFolderHandling::preserveArchiveFolders);
    // The box exists only when there are several archives.
    if (m_applyToAll) {
        const QSignalBlocker blocker(m_applyToAll);
        m_applyToAll->setChecked(m_state.applyToAll);
    }
}

void ArchiveImportOptionsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
}

// Return and Enter click the Import button, so they take the same path as the mouse. The event
// stays accepted and does not travel on to the parent, which might otherwise act on the same key
// press. Other keys go to QWidget, which passes on what it does not use.
void ArchiveImportOptionsView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_importButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brimwell
