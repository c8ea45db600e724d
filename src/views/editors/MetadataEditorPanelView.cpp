/*
 * Keeps a form filled from a copy of the model and sends it to AppState as one set of values. The
 * constructor makes the page controller first, then the header, the failure band and the two
 * columns, and connects the signals between them once the widgets exist. On Save a coroutine waits
 * for the page's HTML, then reads the fields and passes everything to AppState::saveMetadata().
 * Failure texts from the editor state, from reading the page and from a stopped page all go
 * through showFailure(). The panel does not close itself: cancel() only clears the editor state in
 * AppState.
 */
#include "views/editors/MetadataEditorPanelView.h"

#include "app/state/AppState.h"
#include "services/library/AppSettings.h"
#include "views/editors/EditorFailureBanner.h"
#include "views/editors/EditorPanelChrome.h"
#include "views/editors/MetadataEditorRules.h"
#include "views/editors/MetadataImageSection.h"
#include "views/editors/MetadataTextField.h"
#include "views/editors/ProjectTypePicker.h"
#include "views/editors/RichTextToolbar.h"
#include "views/editors/richtext/TiptapMetadataEditorController.h"
#include "views/editors/richtext/TiptapMetadataEditorView.h"
#include "views/style/Palette.h"
#include "views/style/RoundedBox.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// The colour goes into the label's own palette, and plain text keeps markup characters literal.
QLabel* colouredLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The left column's width: a share of the body, within bounds.
int fieldColumnWidth(int bodyWidth)
{
    // Worked widths: 700 gives 294 and is raised to 320, 900 gives 378 and stays, 1200 gives 504
    // and is cut to 430.
    return std::clamp(int(bodyWidth * 0.42), 320, 430);
}

} // namespace

MetadataEditorPanelView::MetadataEditorPanelView(AppState& appState, const MetadataEditorState& state, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_state(state)
    , m_description(state.model.richDescription)
{
    // The controller is made once per panel and lives as long as it, so the
    // page keeps its content across updates of the view.
    m_editorController = new views::TiptapMetadataEditorController(state.model.richDescription, this);
    // The writer holds a guarded pointer, so a message that arrives once the panel is gone is
    // dropped instead of reaching a dead object.
    QPointer<MetadataEditorPanelView> self(this);
    m_editorController->setLogFileWriter([self](const QString& category, const QString& message) {
        if (self) {
            self->m_appState.log(category, message);
        }
    });

    auto* layout = new QVBoxLayout(this);
    // The one pixel on the left stays free of child widgets, so that the border line from
    // paintEvent() remains visible.
    layout->setContentsMargins(1, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(makeEditorDivider(this));
    m_failure = new EditorFailureBanner(this);
    // While the band is hidden the layout gives it no room, and the body starts right under the
    // divider.
    layout->addWidget(m_failure);

    m_body = new QWidget(this);
    auto* body = new QHBoxLayout(m_body);
    body->setContentsMargins(22, 0, 22, 0);
    body->setSpacing(22);
    body->addWidget(makeFieldColumn());
    body->addWidget(makeDescriptionColumn(), 1);
    layout->addWidget(m_body, 1);

    connect(m_editorController, &views::TiptapMetadataEditorController::isReadyChanged, this,
            &MetadataEditorPanelView::updateLoadingLabel);
    // The signals report only later changes, so the label and the Save button get their first
    // state by hand.
    updateLoadingLabel();
    updateSaveEnabled();

    // Remembered before the connection below, so that followEditorState() does not take the text
    // the editor opened with for a new one.
    m_stateErrorText = state.errorText;
    showFailure(m_stateErrorText);
    connect(&m_appState, &AppState::metadataEditorChanged, this, &MetadataEditorPanelView::followEditorState);
    // Comes after the fields are filled and the first reason is shown; connected earlier, the
    // filling itself could count as an edit.
    connectEditsToFailure();
    // The empty reason is enough here: showFailure() asks the controller whether the page has
    // stopped and adds that message itself.
    connect(m_editorController, &views::TiptapMetadataEditorController::pageStopped, this, [this] { showFailure(QString()); });
}

MetadataEditorPanelView::~MetadataEditorPanelView() = default;

QWidget* MetadataEditorPanelView::makeHeader()
{
    const EditorHeader header =
        makeEditorHeader(this, QStringLiteral("Edit Metadata"), m_state.model.fileName, QStringLiteral("Save"));
    m_cancelButton = header.cancelButton;
    m_saveButton = header.confirmButton;
    connect(m_cancelButton, &QPushButton::clicked, this, &MetadataEditorPanelView::cancel);
    // save() is a coroutine that runs on by itself; the task it returns is not needed here and is
    // dropped.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    return header.widget;
}

// Builds the scrolling left column. The order of the addField() calls is the order on screen, with
// the project type picker placed between Tags and Print Settings.
QWidget* MetadataEditorPanelView::makeFieldColumn()
{
    m_leftColumn = new QScrollArea(this);
    m_leftColumn->setFrameShape(QFrame::NoFrame);
    m_leftColumn->setWidgetResizable(true);
    m_leftColumn->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_leftColumn->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_leftColumn->viewport()->setAutoFillBackground(false);
    m_leftColumn->setAutoFillBackground(false);

    auto* content = new QWidget(m_leftColumn);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 18, 0, 18);
    column->setSpacing(14);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(12);
    const ModelItem& model = m_state.model;
    const MetadataTextField::Options oneLine{MetadataTextField::Axis::horizontal, 1, 1, true};
    const MetadataTextField::Options growing{MetadataTextField::Axis::vertical, 3, 6, true};
    const MetadataTextField::Options tags{MetadataTextField::Axis::vertical, 3, 6, true, true};
    // The label is also the key by which field() finds the widget again. formValues() and
    // updateSaveEnabled() use the result without a null check, so a label changed here must be
    // changed there too.
    auto addField = [&](const QString& label, const QString& text, const MetadataTextField::Options& options) {
        auto* field = new MetadataTextField(label, options, content);
        field->setText(text);
        m_fields.append(field);
        fields->addWidget(field);
        return field;
    };
    MetadataTextField* title = addField(QStringLiteral("Title"), model.title, oneLine);
    // Connected after the title has been filled; the slot needs m_saveButton, which makeHeader()
    // has already set.
    connect(title, &MetadataTextField::textChanged, this, &MetadataEditorPanelView::updateSaveEnabled);
    addField(QStringLiteral("Author"), editableAuthor(model.author), oneLine);
    addField(QStringLiteral("Author Profile"), model.authorUrl, oneLine);
    addField(QStringLiteral("Folder"), model.folder, oneLine);
    addField(QStringLiteral("Source URL"), model.sourceUrl, oneLine);
    addField(QStringLiteral("Summary"), model.summary, growing);
    // The list becomes one editable text, so the tags "lamp" and "desk" appear as "lamp, desk".
    // formValues() hands that text on without splitting it.
    addField(QStringLiteral("Tags"), model.tags.join(QStringLiteral(", ")), tags);
    m_projectType = new ProjectTypePicker(QStringLiteral("Project Type"), content);
    m_projectType->setSelection(model.projectType);
    fields->addWidget(m_projectType);
    addField(QStringLiteral("Print Settings"), model.printSettings, growing);
    column->addLayout(fields);

    m_images = new MetadataImageSection(model, content);
    column->addWidget(m_images);
    column->addStretch(1);

    // setWidget() switches the content's background filling on, so the call that switches it off
    // has to follow this line.
    m_leftColumn->setWidget(content);
    // The scroll area paints its content in the window colour unless told not to.
    content->setAutoFillBackground(false);
    return m_leftColumn;
}

QWidget* MetadataEditorPanelView::makeDescriptionColumn()
{
    auto* columnWidget = new QWidget(this);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 18, 0, 18);
    column->setSpacing(12);

    column->addWidget(colouredLabel(QStringLiteral("Description"), textStyleFont(TextStyle::headline, QFont::DemiBold),
                                    Palette::accent(), columnWidget));

    // The toolbar knows nothing of the page controller: its commands come back through this
    // callback to runEditorCommand(). Capturing this is fine, as the toolbar is a descendant of
    // the panel.
    m_toolbar = new RichTextToolbar([this](const QString& name, const QString& value) { runEditorCommand(name, value); },
                                    columnWidget);
    column->addWidget(m_toolbar);

    auto* box = new RoundedBox(withOpacity(Palette::panel(), 0.74), Palette::border(), columnWidget);
    box->setMinimumHeight(320);
    auto* boxLayout = new QVBoxLayout(box);
    // The page is inset by the outline so the rounded edge stays visible.
    boxLayout->setContentsMargins(1, 1, 1, 1);
    m_editorView = new views::TiptapMetadataEditorView(m_editorController, m_state.model.sourceUrl, box);
    boxLayout->addWidget(m_editorView);
    m_loadingLabel = colouredLabel(QStringLiteral("Loading editor..."), textStyleFont(TextStyle::caption),
                                   Palette::secondaryText(), box);
    // The label is in no layout, since it floats over the page's corner. It therefore needs its
    // own position and size, and raise() puts it above the editor view, its sibling in the box.
    m_loadingLabel->move(12, 12);
    m_loadingLabel->adjustSize();
    m_loadingLabel->raise();
    column->addWidget(box, 1);

    m_descriptionCaption = colouredLabel(descriptionSummary(), textStyleFont(TextStyle::caption),
                                         Palette::secondaryText(), columnWidget);
    column->addWidget(m_descriptionCaption);
    return columnWidget;
}

// Compares labels exactly, case included, and gives null when none matches.
MetadataTextField* MetadataEditorPanelView::field(const QString& label) const
{
    for (MetadataTextField* field : m_fields) {
        if (field->label() == label) {
            return field;
        }
    }
    return nullptr;
}

// Works from m_description, which changes only in save(), so the caption does not follow the
// typing in the page.
QString MetadataEditorPanelView::descriptionSummary() const
{
    return metadataDescriptionSummary(m_description);
}

void MetadataEditorPanelView::cancel()
{
    m_appState.setMetadataEditor(std::nullopt);
}

// Takes the description as a parameter because the page can only be read asynchronously, while all
// other values are at hand. The texts go out as typed, without trimming.
MetadataEditorValues MetadataEditorPanelView::formValues(const QString& description) const
{
    MetadataEditorValues values;
    values.id = m_state.model.id;
    values.title = field(QStringLiteral("Title"))->text();
    values.author = field(QStringLiteral("Author"))->text();
    values.authorUrl = field(QStringLiteral("Author Profile"))->text();
    values.folder = field(QStringLiteral("Folder"))->text();
    values.sourceUrl = field(QStringLiteral("Source URL"))->text();
    values.summary = field(QStringLiteral("Summary"))->text();
    values.description = description;
    values.tags = field(QStringLiteral("Tags"))->text();
    values.projectType = m_projectType->selection();
    values.printSettings = field(QStringLiteral("Print Settings"))->text();
    values.imageBase64s = m_images->imagesToSave();
    values.savesFirstImageAsStoredThumbnail = m_images->savesFirstImageAsStoredThumbnail();
    return values;
}

QCoro::Task<std::optional<MetadataEditorValues>> MetadataEditorPanelView::save()
{
    // The panel can be deleted while the page is being read. The guarded pointer tells whether it
    // was, and the separate AppState reference stays usable without touching a member.
    QPointer<MetadataEditorPanelView> self(this);
    AppState& appState = m_appState;
    // Accepted from the press: a quit while the page is read waits for it.
    AcceptedWork pressed = AppState::acceptMetadataSave(m_state.model.id);
    // A new save leaves the last one's reason behind.
    showFailure(QString());
    QString html;
    try {
        auto reading = m_editorController->getHTML();
        html = co_await std::move(reading);
    } catch (const views::TiptapEditorReadError& error) {
        // Saving the older text as if it were the user's would lose the edit
        // silently; the form stays open with the user's changes.
        appState.setStatusText(error.userMessage());
        if (self) {
            showFailure(error.userMessage());
        }
        co_return std::nullopt;
    }
    // Must come before any member is touched, as this may no longer exist after the wait.
    if (!self) {
        co_return std::nullopt;
    }
    m_description = html;
    m_descriptionCaption->setText(descriptionSummary());
    // The fields are read only now, so changes made to them while the page was being read are
    // included.
    const MetadataEditorValues values = formValues(html);
    // From here on only locals are used, so the lines below do not depend on the panel outliving
    // the slots of this signal.
    emit saveRequested(values);
    appState.saveMetadata(values, std::move(pressed));
    co_return values;
}

void MetadataEditorPanelView::runEditorCommand(const QString& name, const QString& value)
{
    m_editorController->runCommand(name, value);
}

void MetadataEditorPanelView::updateSaveEnabled()
{
    // Trimmed for this check only: a title of three spaces disables Save, while " Lamp " enables
    // it and is handed over with its spaces.
    m_saveButton->setEnabled(!field(QStringLiteral("Title"))->text().trimmed().isEmpty());
}

// Skips a closed editor, another model's editor and a reason already seen. Without the last check,
// any other change of the state would bring back a reason that the user's edit had just cleared. A
// reason that turns empty counts as a change too and clears the band.
void MetadataEditorPanelView::followEditorState()
{
    const std::optional<MetadataEditorState>& editor = m_appState.metadataEditor();
    if (!editor || editor->id != m_state.id || editor->errorText == m_stateErrorText) {
        return;
    }
    m_stateErrorText = editor->errorText;
    showFailure(m_stateErrorText);
}

// Puts the band's text together from up to three parts, so an empty reason removes only the save
// failure and leaves what the page has to say.
void MetadataEditorPanelView::showFailure(const QString& reason)
{
    // A page that stopped stays stopped, and what the page cannot hold of the
    // description stays out of it: both are said for as long as the editor is open.
    QStringList said;
    said << reason;
    if (m_editorController->hasPageStopped()) {
        said << views::editorPageStoppedMessage();
    }
    said << views::editorUnheldEmbedsMessage(m_editorController->unheldEmbedCount());
    // Empty parts would leave stray spaces in the joined text. With all of them gone the result is
    // empty, and setReason() hides the band.
    said.removeAll(QString());
    m_failure->setReason(said.join(QLatin1Char(' ')));
}

// Walks m_fields, so it has to run after makeFieldColumn() has filled the list.
void MetadataEditorPanelView::connectEditsToFailure()
{
    // The user is answering the reason: it has been read.
    const auto edited = [this] { showFailure(QString()); };
    for (MetadataTextField* field : m_fields) {
        connect(field, &MetadataTextField::textChanged, this, edited);
    }
    connect(m_projectType, &ProjectTypePicker::selectionPicked, this, edited);
}

void MetadataEditorPanelView::updateLoadingLabel()
{
    m_loadingLabel->setVisible(!m_editorController->isReady());
}

void MetadataEditorPanelView::layOutColumns()
{
    // Only this column has a fixed width; the description column has the stretch and takes the
    // rest.
    m_leftColumn->setFixedWidth(fieldColumnWidth(width()));
}

void MetadataEditorPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, but the stored images are to be
    // loaded once, on the first.
    if (m_wasShown) {
        return;
    }
    m_wasShown = true;
    m_editorController->setDiagnosticMode(m_appState.settings().diagnosticMode());
    m_images->loadStoredImages(m_appState);
}

void MetadataEditorPanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The column's width depends on the panel's, so it is worked out anew at each resize.
    layOutColumns();
}

void MetadataEditorPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintEditorPanelBackground(painter, rect());
}

} // namespace brimwell
