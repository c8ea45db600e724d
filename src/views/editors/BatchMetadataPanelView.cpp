/*
 * Builds the batch editor's form as a list of titled cards, and turns the whole form into one
 * values object when Apply is pressed. A card's title doubles as its lookup key: the same
 * constants create the cards and later find their ticks and texts. Tick changes flow from a card
 * to the panel, which enables Apply while at least one card is ticked. Cancel and Apply both go
 * through AppState, whose change signal brings a failure reason back to the banner; an edit to a
 * card then clears it. The cards must exist before the edit connections are made, since those walk
 * the finished list.
 */
#include "views/editors/BatchMetadataPanelView.h"

#include "app/state/AppState.h"
#include "views/editors/EditorFailureBanner.h"
#include "views/editors/EditorPanelChrome.h"
#include "views/editors/MetadataEditorRules.h"
#include "views/editors/MetadataTextField.h"
#include "views/editors/ProjectTypePicker.h"
#include "views/style/Palette.h"
#include "views/style/RoundedBox.h"
#include "views/style/TextStyles.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// The content column's widest extent, its padding included.
constexpr int contentMaximumWidth = 720;
constexpr double uncheckedOpacity = 0.45;

// These titles are both the checkbox labels and the keys that card() compares, so they must stay
// distinct. With two alike, a lookup would stop at the first card and the second would never be
// read.
const QString moveToFolderTitle = QStringLiteral("Move to Folder");
const QString setAuthorTitle = QStringLiteral("Set Author");
const QString setAuthorUrlTitle = QStringLiteral("Set Author URL");
const QString setSourceUrlTitle = QStringLiteral("Set Source URL");
const QString replaceTagsTitle = QStringLiteral("Replace Tags");
const QString setProjectTypeTitle = QStringLiteral("Set Project Type");
const QString setUpAxisTitle = QStringLiteral("Set Model Up Axis");
const QString replaceSummaryTitle = QStringLiteral("Replace Summary");
const QString replaceDescriptionTitle = QStringLiteral("Replace Description");
const QString replacePrintSettingsTitle = QStringLiteral("Replace Print Settings");

// The cards' text fields, with the placeholder as their only label.
const MetadataTextField::Options batchOneLineField{MetadataTextField::Axis::horizontal, 1, 1, false};
const MetadataTextField::Options batchGrowingField{MetadataTextField::Axis::vertical, 2, 5, false};
const MetadataTextField::Options batchTagsField{MetadataTextField::Axis::vertical, 2, 5, false, true};

// Sets both text roles so that one helper serves labels and check boxes, whichever of the two the
// style draws with. Starting from the widget's current palette keeps its other colours.
void colourText(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QCheckBox* accentCheckBox(const QString& title, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setFont(textStyleFont(TextStyle::callout, QFont::DemiBold));
    colourText(box, Palette::accent());
    return box;
}

// The object names "first" and "last" pick which outer corners are rounded, so the joined buttons
// look like one control. The single arg() fills both places of %1, and HexArgb keeps the alpha
// that a plain colour name would drop.
QString segmentStyle()
{
    return QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,0.07);"
                          " border: 1px solid rgba(255,255,255,0.13); padding: 3px 14px; }"
                          "QPushButton:checked { background: %1; border-color: %1; }"
                          "QPushButton#first { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
                          "QPushButton#last { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }")
        .arg(withOpacity(Palette::accent(), 0.55).name(QColor::HexArgb));
}

} // namespace

// Takes over `content`: it becomes a child of the card and is deleted with it. The opacity effect
// is installed before the first updateContent(), which casts to that type without checking. That
// first call is made by hand because a new check box starts unticked without sending toggled.
BatchMetadataFieldCard::BatchMetadataFieldCard(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_checkBox = accentCheckBox(title, this);
    layout->addWidget(m_checkBox);
    content->setParent(this);
    layout->addWidget(content);
    content->setGraphicsEffect(new QGraphicsOpacityEffect(content));
    // The content is locked or unlocked before the signal goes out, so listeners find the card
    // already in its new state.
    connect(m_checkBox, &QCheckBox::toggled, this, [this](bool ticked) {
        updateContent();
        emit tickedChanged(ticked);
    });
    updateContent();
}

QString BatchMetadataFieldCard::title() const
{
    return m_checkBox->text();
}

bool BatchMetadataFieldCard::isTicked() const
{
    return m_checkBox->isChecked();
}

// Goes through the check box, so a real change takes the same path as a click; setting the value
// it already has emits nothing.
void BatchMetadataFieldCard::setTicked(bool ticked)
{
    m_checkBox->setChecked(ticked);
}

// The unchecked cast relies on the constructor having installed this type of effect. Content
// without an effect counts as fully opaque.
double BatchMetadataFieldCard::contentOpacity() const
{
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_content->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void BatchMetadataFieldCard::updateContent()
{
    const bool ticked = isTicked();
    m_content->setEnabled(ticked);
    if (auto* effect = static_cast<QGraphicsOpacityEffect*>(m_content->graphicsEffect())) {
        effect->setOpacity(ticked ? 1.0 : uncheckedOpacity);
    }
    // The border colour in paintEvent() depends on the tick, so the card itself must be repainted,
    // not just its content.
    update();
}

void BatchMetadataFieldCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor stroke = isTicked() ? withOpacity(Palette::accent(), 0.5) : Palette::border();
    paintRoundedBox(painter, rect(), withOpacity(Palette::field(), 0.72), stroke);
}

// Keeps its own copy of `state`, so the form's targets stay fixed while AppState's editor state
// changes; followEditorState() matches the two by id. The order matters: the buttons and the
// banner are made first, then the cards, and only then the steps that read or connect them.
BatchMetadataPanelView::BatchMetadataPanelView(AppState& appState, const BatchMetadataEditorState& state, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 0, 0);
    layout->setSpacing(0);

    const EditorHeader header = makeEditorHeader(this, state.title, state.subtitle, QStringLiteral("Apply"));
    m_cancelButton = header.cancelButton;
    m_applyButton = header.confirmButton;
    m_subtitle = header.subtitle;
    connect(m_cancelButton, &QPushButton::clicked, this, &BatchMetadataPanelView::cancel);
    connect(m_applyButton, &QPushButton::clicked, this, &BatchMetadataPanelView::apply);
    layout->addWidget(header.widget);
    layout->addWidget(makeEditorDivider(this));
    // Above the scrolled form, so the reason stays in sight wherever the form is scrolled to.
    m_failure = new EditorFailureBanner(this);
    layout->addWidget(m_failure);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setWidget(makeContent());
    // QScrollArea::setWidget() switches the widget's background filling on, so it has to be
    // switched off after that call, or the panel's painted background would be covered.
    m_scroll->widget()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    // No card is ticked yet, so Apply starts disabled.
    updateApplyEnabled();

    // Remembered as already read, so that a later state change carrying the same text does not
    // bring the reason up again. An editor that opens with a reason shows it at once.
    m_stateErrorText = state.errorText;
    m_failure->setReason(m_stateErrorText);
    connect(&m_appState, &AppState::batchMetadataEditorChanged, this, &BatchMetadataPanelView::followEditorState);
    // Connected after the fields have their starting texts, so that filling in the initial folder
    // does not count as an edit and clear the reason just set.
    connectEditsToFailure();
}

BatchMetadataPanelView::~BatchMetadataPanelView() = default;

// Returns a widget without a parent; the scroll area takes ownership of it. The order of the
// addCard() and addTextCard() calls is the order on screen, because the cards are laid out
// afterwards from m_cards.
QWidget* BatchMetadataPanelView::makeContent()
{
    auto* outer = new QWidget;
    outer->setAutoFillBackground(false);
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);

    auto* column = new QWidget(outer);
    column->setMaximumWidth(contentMaximumWidth);
    // Must be set before the first card is made, since addCard() passes it on as the parent.
    m_cardParent = column;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);
    // The column takes the width up to its limit; the rest stays empty to its right.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outerLayout->addWidget(column, 1);
    outerLayout->addStretch(0);

    m_countLine = new QLabel(batchMetadataCountLine(m_state.targetCount), column);
    m_countLine->setFont(textStyleFont(TextStyle::callout));
    m_countLine->setWordWrap(true);
    colourText(m_countLine, Palette::secondaryText());
    stack->addWidget(m_countLine);

    addTextCard(moveToFolderTitle, QStringLiteral("Folder"), batchOneLineField, m_state.initialFolder);
    addTextCard(setAuthorTitle, QStringLiteral("Author"), batchOneLineField, QString());
    addTextCard(setAuthorUrlTitle, QStringLiteral("Author Profile"), batchOneLineField, QString());
    addTextCard(setSourceUrlTitle, QStringLiteral("Source URL"), batchOneLineField, QString());
    addTextCard(replaceTagsTitle, QStringLiteral("Tags"), batchTagsField, QString());
    m_projectType = new ProjectTypePicker(QStringLiteral("Project Type"));
    addCard(setProjectTypeTitle, m_projectType);
    addCard(setUpAxisTitle, makeUpAxisPicker(column));
    addTextCard(replaceSummaryTitle, QStringLiteral("Summary"), batchGrowingField, QString());

    auto* descriptionBox = new RoundedBox(withOpacity(Palette::panel(), 0.74), Palette::border());
    auto* descriptionLayout = new QVBoxLayout(descriptionBox);
    descriptionLayout->setContentsMargins(10, 10, 10, 10);
    m_description = new QPlainTextEdit(descriptionBox);
    m_description->setFrameShape(QFrame::NoFrame);
    // The 120 is meant for the whole box: less its margins of 10 above and 10 below, 100 is left
    // for the editor.
    m_description->setMinimumHeight(120 - 20);
    m_description->setAccessibleName(QStringLiteral("Description"));
    QPalette palette = m_description->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_description->setPalette(palette);
    m_description->viewport()->setAutoFillBackground(false);
    descriptionLayout->addWidget(m_description);
    // The card's content is the surrounding box, not a MetadataTextField, so textField() gives
    // null for this title and values() reads m_description directly.
    addCard(replaceDescriptionTitle, descriptionBox);
    addTextCard(replacePrintSettingsTitle, QStringLiteral("Print Settings"), batchGrowingField, QString());

    for (BatchMetadataFieldCard* card : m_cards) {
        stack->addWidget(card);
    }

    // When the choice is not offered, both members stay null, which values() allows for.
    if (m_state.allowsFolderDefaults) {
        auto* dividerBox = new QVBoxLayout;
        dividerBox->setContentsMargins(0, 3, 0, 3);
        dividerBox->addWidget(makeEditorDivider(column));
        stack->addLayout(dividerBox);
        m_saveFolderDefaults = accentCheckBox(QStringLiteral("Save checked metadata as defaults for this folder"), column);
        stack->addWidget(m_saveFolderDefaults);
        m_folderDefaultsNote = new QLabel(
            QStringLiteral("Apply this to all future imports to this folder (will not overwrite existing metadata)"), column);
        m_folderDefaultsNote->setFont(textStyleFont(TextStyle::caption));
        m_folderDefaultsNote->setWordWrap(true);
        colourText(m_folderDefaultsNote, Palette::secondaryText());
        stack->addWidget(m_folderDefaultsNote);
    }
    // Takes up spare height when the form is shorter than the view, so the cards stay at the top
    // instead of spreading out.
    stack->addStretch(1);
    return outer;
}

// Registers the card but does not place it in a layout; makeContent() does that once all cards
// exist. A card made later would be found by card() and counted for Apply, yet would have no place
// in the column.
BatchMetadataFieldCard* BatchMetadataPanelView::addCard(const QString& title, QWidget* content)
{
    auto* card = new BatchMetadataFieldCard(title, content, m_cardParent);
    connect(card, &BatchMetadataFieldCard::tickedChanged, this, &BatchMetadataPanelView::updateApplyEnabled);
    m_cards.append(card);
    return card;
}

// A starting text does not tick the card: the initial folder is visible from the start, but its
// flag stays false until the user ticks the box.
MetadataTextField* BatchMetadataPanelView::addTextCard(const QString& title, const QString& placeholder,
                                                       const MetadataTextField::Options& options, const QString& text)
{
    auto* field = new MetadataTextField(placeholder, options);
    field->setText(text);
    addCard(title, field);
    return field;
}

QWidget* BatchMetadataPanelView::makeUpAxisPicker(QWidget* parent)
{
    auto* picker = new QWidget(parent);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* label = new QLabel(QStringLiteral("Up Axis"), picker);
    row->addWidget(label);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    // A button group is exclusive by default, so one segment is checked at a time and clicking the
    // checked one leaves it checked.
    auto* group = new QButtonGroup(picker);
    const QList<std::pair<QString, QString>> choices{{QStringLiteral("Z up"), QStringLiteral("Z")},
                                                     {QStringLiteral("Y up"), QStringLiteral("Y")}};
    for (qsizetype i = 0; i < choices.size(); ++i) {
        auto* segment = new QPushButton(choices.at(i).first, picker);
        segment->setCheckable(true);
        segment->setObjectName(i == 0 ? QStringLiteral("first") : QStringLiteral("last"));
        // Holds the value that setPreviewUpAxis() compares, so the visible label "Z up" can differ
        // from the stored "Z".
        segment->setProperty("axis", choices.at(i).second);
        segment->setStyleSheet(segmentStyle());
        group->addButton(segment);
        segments->addWidget(segment);
        m_upAxisSegments.append(segment);
        connect(segment, &QPushButton::clicked, this, [this, axis = choices.at(i).second] { setPreviewUpAxis(axis); });
    }
    row->addLayout(segments);
    row->addStretch(1);
    // Needs the segments to be in m_upAxisSegments already; it checks the one for the default "Z".
    setPreviewUpAxis(m_previewUpAxis);
    return picker;
}

// Serves both clicks and calls from code. Going from "Z" to "Y", the exclusive group refuses to
// uncheck Z directly, and checking Y is what clears it. setChecked() does not emit clicked, so
// this does not call itself again.
void BatchMetadataPanelView::setPreviewUpAxis(const QString& axis)
{
    m_previewUpAxis = axis;
    for (QPushButton* segment : m_upAxisSegments) {
        segment->setChecked(segment->property("axis").toString() == axis);
    }
}

// Compares the whole title, case included, and gives null when no card matches.
BatchMetadataFieldCard* BatchMetadataPanelView::card(const QString& title) const
{
    for (BatchMetadataFieldCard* card : m_cards) {
        if (card->title() == title) {
            return card;
        }
    }
    return nullptr;
}

// Null also for a card that exists but holds another kind of control: project type, up axis and
// description.
MetadataTextField* BatchMetadataPanelView::textField(const QString& cardTitle) const
{
    BatchMetadataFieldCard* found = card(cardTitle);
    return found ? qobject_cast<MetadataTextField*>(found->content()) : nullptr;
}

// A title without a card counts as unticked.
bool BatchMetadataPanelView::isTicked(const QString& title) const
{
    BatchMetadataFieldCard* found = card(title);
    return found && found->isTicked();
}

QString BatchMetadataPanelView::fieldText(const QString& cardTitle) const
{
    MetadataTextField* field = textField(cardTitle);
    return field ? field->text() : QString();
}

// The model IDs and the folder scope come unchanged from the state the editor was opened with.
// Flags and texts are read separately, so an unticked card still hands over its text beside a
// false flag, and the receiver has to look at the flag first.
BatchMetadataEditorValues BatchMetadataPanelView::values() const
{
    BatchMetadataEditorValues values;
    values.modelIDs = m_state.modelIDs;
    values.folderScope = m_state.folderScope;
    values.moveToFolder = isTicked(moveToFolderTitle);
    values.folder = fieldText(moveToFolderTitle);
    values.setAuthor = isTicked(setAuthorTitle);
    values.author = fieldText(setAuthorTitle);
    values.setAuthorUrl = isTicked(setAuthorUrlTitle);
    values.authorUrl = fieldText(setAuthorUrlTitle);
    values.setSourceUrl = isTicked(setSourceUrlTitle);
    values.sourceUrl = fieldText(setSourceUrlTitle);
    values.replaceTags = isTicked(replaceTagsTitle);
    values.tags = fieldText(replaceTagsTitle);
    values.setProjectType = isTicked(setProjectTypeTitle);
    values.projectType = m_projectType->selection();
    values.replaceSummary = isTicked(replaceSummaryTitle);
    values.summary = fieldText(replaceSummaryTitle);
    values.replaceDescription = isTicked(replaceDescriptionTitle);
    values.description = m_description->toPlainText();
    values.replacePrintSettings = isTicked(replacePrintSettingsTitle);
    values.printSettings = fieldText(replacePrintSettingsTitle);
    values.setPreviewUpAxis = isTicked(setUpAxisTitle);
    values.previewUpAxis = m_previewUpAxis;
    // The box is null when folder defaults are not offered, which reads as false.
    values.saveFolderDefaults = m_saveFolderDefaults && m_saveFolderDefaults->isChecked();
    return values;
}

void BatchMetadataPanelView::cancel()
{
    m_appState.setBatchMetadataEditor(std::nullopt);
}

void BatchMetadataPanelView::apply()
{
    // A new update leaves the last one's reason behind.
    m_failure->setReason(QString());
    // Read once, so that the signal's listeners and AppState get the same form even if a listener
    // changes a field.
    const BatchMetadataEditorValues form = values();
    emit applyRequested(form);
    m_appState.applyBatchMetadata(form);
}

// Only the cards count. Ticking the folder-defaults box alone leaves Apply disabled, as there
// would be no checked metadata to save.
void BatchMetadataPanelView::updateApplyEnabled()
{
    bool anyTicked = false;
    for (BatchMetadataFieldCard* card : m_cards) {
        anyTicked = anyTicked || card->isTicked();
    }
    m_applyButton->setEnabled(anyTicked);
}

// Runs on each change of the editor state, but acts only when this same editor, by id, carries a
// different reason. A closed editor or one with another id is ignored.
void BatchMetadataPanelView::followEditorState()
{
    const std::optional<BatchMetadataEditorState>& editor = m_appState.batchMetadataEditor();
    if (!editor || editor->id != m_state.id || editor->errorText == m_stateErrorText) {
        return;
    }
    m_stateErrorText = editor->errorText;
    m_failure->setReason(m_stateErrorText);
}

// Covers text fields through their cards. The project type, the description and the axis segments
// need connections of their own, as their cards' content is not a MetadataTextField. The segments
// use clicked, so setting the axis from code leaves the reason standing.
void BatchMetadataPanelView::connectEditsToFailure()
{
    // The user is answering the reason: it has been read.
    const auto edited = [this] { m_failure->setReason(QString()); };
    for (BatchMetadataFieldCard* card : m_cards) {
        connect(card, &BatchMetadataFieldCard::tickedChanged, this, edited);
        if (auto* field = qobject_cast<MetadataTextField*>(card->content())) {
            connect(field, &MetadataTextField::textChanged, this, edited);
        }
    }
    connect(m_projectType, &ProjectTypePicker::selectionPicked, this, edited);
    connect(m_description, &QPlainTextEdit::textChanged, this, edited);
    for (QPushButton* segment : m_upAxisSegments) {
        connect(segment, &QPushButton::clicked, this, edited);
    }
}

void BatchMetadataPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintEditorPanelBackground(painter, rect());
}

} // namespace brimwell
