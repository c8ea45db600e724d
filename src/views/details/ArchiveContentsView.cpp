/*
 * Builds a fixed-size sheet that lists an archive's entries and offers Open, Send and Preview for
 * the selected one. The sheet keeps its own copy of the archive data and remembers the selection
 * as an entry ID, which both the list and the initial selection write. A change of selection
 * passes through updateButtons, and the button handlers look the entry up again from that ID when
 * clicked. The work itself is done by the callables in the actions object, any of which may be
 * empty. Send and Preview then close the sheet through dismiss, while Open leaves it up.
 */
#include "views/details/ArchiveContentsView.h"

#include "app/state/AppState.h"
#include "views/thumbnails/ModelPlaceholderThumbnailView.h"
#include "views/details/ArchiveEntryTexts.h"
#include "views/details/SheetChrome.h"
#include "views/details/SheetFileList.h"
#include "views/style/ActionButton.h"
#include "views/style/ElidedLabel.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimwell {

// Takes the actions from the app state and leaves all construction to the other constructor, so
// both ways of creating the sheet build the same widgets.
ArchiveContentsView::ArchiveContentsView(AppState& appState, ArchiveContentsSheet archive, QWidget* parent)
    : ArchiveContentsView(appState, std::move(archive), DetailsActions::forAppState(appState), parent)
{
}

// Accepts the actions from the caller. An empty callable is allowed: its button stays disabled and
// its handler returns early.
ArchiveContentsView::ArchiveContentsView(AppState& appState, ArchiveContentsSheet archive, DetailsActions actions,
                                         QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_archive(std::move(archive))
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("sheetRoot"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(sheetStyleSheet());
    setFixedSize(sheetSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    QWidget* header = makeSheetBar(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(18, 18, 18, 18);
    headerColumn->setSpacing(6);
    auto* titleRow = new QHBoxLayout();
    auto* symbol = new QLabel(header);
    {
        // The package symbol of the placeholder artwork, at the title's size.
        const qreal ratio = devicePixelRatioF();
        // The pixmap is allocated in device pixels but drawn in logical ones: at a ratio of 2 it
        // holds 52 by 52 pixels, while the painter still sees a 26 by 26 box with its centre at
        // (13, 13).
        QPixmap box(QSize(26, 26) * ratio);
        box.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, so it must be cleared before the symbol is drawn
        // over it.
        box.fill(Qt::transparent);
        QPainter painter(&box);
        painter.setRenderHint(QPainter::Antialiasing);
        ModelPlaceholderThumbnailView::drawSymbol(painter, QStringLiteral("archivebox.fill"), QPointF(13, 13), 24,
                                                  Palette::accent());
        painter.end();
        symbol->setPixmap(box);
    }
    symbol->setStyleSheet(QStringLiteral("background: transparent;"));
    titleRow->addWidget(symbol);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(makeSheetLabel(QStringLiteral("Archive Contents"), textStyleFont(TextStyle::title3, QFont::DemiBold),
                                     Qt::white, header));
    auto* modelTitle = new ElidedLabel(Qt::ElideRight, header);
    modelTitle->setObjectName(QStringLiteral("archiveModelTitle"));
    modelTitle->setFont(textStyleFont(TextStyle::callout));
    modelTitle->setColour(Palette::secondaryText());
    modelTitle->setText(m_archive.model.title);
    titles->addWidget(modelTitle);
    titleRow->addLayout(titles, 1);
    headerColumn->addLayout(titleRow);
    QLabel* hint = makeSheetLabel(
        QStringLiteral("Choose a file to preview, open with its default application, or send a supported model file to your slicer."),
        textStyleFont(TextStyle::callout), Palette::secondaryText(), header);
    hint->setWordWrap(true);
    headerColumn->addWidget(hint);
    column->addWidget(header);

    // Entries.
    auto* listBackground = new QWidget(this);
    listBackground->setAttribute(Qt::WA_StyledBackground);
    listBackground->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.16);"));
    auto* listLayout = new QVBoxLayout(listBackground);
    listLayout->setContentsMargins(8, 8, 8, 8);
    m_list = new SheetFileList({18, 26, 6, 8}, listBackground);
    m_list->setObjectName(QStringLiteral("archiveEntryList"));
    QList<SheetFileRow> rows;
    for (const ArchiveEntryItem& entry : std::as_const(m_archive.entries)) {
        // The entry's ID travels with its row and comes back through currentRowChanged, which is
        // how a row is matched to its entry.
        rows.append({entry.id, entry.entryPath, archiveEntryIconName(entry),
                     entry.canPreview ? Palette::accent() : Palette::secondaryText(), archiveEntryDetailTexts(entry)});
    }
    m_list->setRows(rows);
    // Connected only after setRows, because updateButtons uses the three buttons, which are
    // created further down. The list has already moved its current row here, so only the ID and
    // the buttons need to follow.
    connect(m_list, &SheetFileList::currentRowChanged, this, [this](const QString& id) {
        m_selectedEntryID = id;
        updateButtons();
    });
    listLayout->addWidget(m_list);
    // The list has the only stretch in the column, so it takes the height that the header and the
    // button bar leave.
    column->addWidget(listBackground, 1);

    // Buttons.
    const SheetButtonBar bar =
        makeSheetButtonBar(archiveFileCountText(m_archive.entries.size(), m_archive.unlistedFiles), this);
    // A count with reasons may take two lines beside the buttons.
    bar.count->setWordWrap(true);
    bar.buttons->setStretchFactor(bar.count, 1);
    QHBoxLayout* buttons = bar.buttons;
    connect(bar.close, &QPushButton::clicked, this, &ArchiveContentsView::dismiss);
    m_openButton = makeActionButton(QStringLiteral("Open"), QStringLiteral("arrow.up.right.square"),
                                    ActionButtonStyle::bordered, bar.bar);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    connect(m_openButton, &QPushButton::clicked, this, &ArchiveContentsView::open);
    buttons->addWidget(m_openButton);
    m_sendButton = makeActionButton(QStringLiteral("Send"), QStringLiteral("paperplane"), ActionButtonStyle::bordered, bar.bar);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    connect(m_sendButton, &QPushButton::clicked, this, &ArchiveContentsView::send);
    buttons->addWidget(m_sendButton);
    m_previewButton = makeActionButton(QStringLiteral("Preview"), QStringLiteral("eye"), ActionButtonStyle::prominent, bar.bar);
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    m_previewButton->setDefault(true);
    connect(m_previewButton, &QPushButton::clicked, this, &ArchiveContentsView::preview);
    buttons->addWidget(m_previewButton);
    column->addWidget(bar.bar);

    // Each showing starts on the first entry.
    setSelectedEntryID(m_archive.entries.isEmpty() ? std::nullopt : std::optional<QString>(m_archive.entries.first().id));
}

// Looks the entry up on each call instead of storing it, so m_selectedEntryID is the single record
// of the selection. Callers must handle an empty result.
std::optional<ArchiveEntryItem> ArchiveContentsView::selectedEntry() const
{
    return selectedArchiveEntry(m_archive.entries, m_selectedEntryID);
}

// Selects from code rather than from a click, so it also has to move the list's highlight. Needs
// the list and all three buttons to exist, hence its call at the end of the constructor. An
// archive without entries passes nullopt.
void ArchiveContentsView::setSelectedEntryID(const std::optional<QString>& id)
{
    m_selectedEntryID = id;
    m_list->highlightRow(id);
    updateButtons();
}

// Open needs just an entry and its action, while Send and Preview also need the entry's own flag.
// With all actions set, an entry with canSendToSlicer true and canPreview false enables Open and
// Send but not Preview.
void ArchiveContentsView::updateButtons()
{
    const std::optional<ArchiveEntryItem> entry = selectedEntry();
    m_openButton->setEnabled(entry && m_actions.openArchiveEntry);
    m_sendButton->setEnabled(entry && entry->canSendToSlicer && m_actions.sendArchiveEntryToSlicer);
    m_previewButton->setEnabled(entry && entry->canPreview && m_actions.previewArchiveSheetEntry);
}

void ArchiveContentsView::dismiss()
{
    // Clears the app state only while it still holds this archive, so closing a sheet that has
    // already been replaced does not remove its successor.
    if (m_appState.archiveContentsSheet() && m_appState.archiveContentsSheet()->id == m_archive.id) {
        m_appState.setArchiveContentsSheet(std::nullopt);
    }
    // Sent even when the state was left alone, and after any clearing, so listeners see the
    // updated state.
    Q_EMIT dismissed();
}

void ArchiveContentsView::open()
{
    const std::optional<ArchiveEntryItem> entry = selectedEntry();
    if (!entry || !m_actions.openArchiveEntry) {
        return;
    }
    // Runs to its end even when the sheet goes meanwhile.
    m_actions.openArchiveEntry(*entry, m_archive);
}

// The canSendToSlicer flag is enforced by the disabled button, not here, so any other caller must
// check it first.
void ArchiveContentsView::send()
{
    const std::optional<ArchiveEntryItem> entry = selectedEntry();
    if (!entry || !m_actions.sendArchiveEntryToSlicer) {
        return;
    }
    m_actions.sendArchiveEntryToSlicer(*entry, m_archive);
    // Comes last because the call above still reads m_archive, and listeners to dismissed may let
    // go of the sheet.
    dismiss();
}

// Follows the same order as send, and likewise leaves the canPreview check to the button's enabled
// state.
void ArchiveContentsView::preview()
{
    const std::optional<ArchiveEntryItem> entry = selectedEntry();
    if (!entry || !m_actions.previewArchiveSheetEntry) {
        return;
    }
    // The preview is prepared after the sheet has gone.
    m_actions.previewArchiveSheetEntry(*entry, m_archive);
    dismiss();
}

} // namespace brimwell
