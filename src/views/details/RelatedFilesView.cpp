/*
 * Builds the sheet and keeps its list, texts and picture in step with a filter and a selected id.
 * A new filter refills the list and selects its first file; selections go through
 * setSelectedFileID, which refreshes the texts and starts a picture load when the id has changed.
 * Loads are coroutines that can finish late, so a run counter decides whose result is shown. The
 * list also reports row changes made by code, and m_filling mutes those. Opening a file ends in
 * the same dismiss as the Close button.
 */
#include "views/details/RelatedFilesView.h"

#include "app/state/AppState.h"
#include "platform/PopUpMenu.h"
#include "views/details/ArchiveEntryTexts.h"
#include "views/details/RelatedFilePictureView.h"
#include "views/details/RelatedFileTexts.h"
#include "views/details/SheetChrome.h"
#include "views/style/ActionButton.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimwell {

// Builds the actions from the app state. The other constructor takes them from the caller, and an
// action left empty switches its feature off: no Open button, or no pictures.
RelatedFilesView::RelatedFilesView(AppState& appState, RelatedFilesSheet relatedFiles, QWidget* parent)
    : RelatedFilesView(appState, std::move(relatedFiles), DetailsActions::forAppState(appState), parent)
{
}

RelatedFilesView::RelatedFilesView(AppState& appState, RelatedFilesSheet relatedFiles, DetailsActions actions,
                                   QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_relatedFiles(std::move(relatedFiles))
    , m_actions(std::move(actions))
    , m_selectedFilter(relatedFileFilters().first())
{
    setObjectName(QStringLiteral("sheetRoot"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(sheetStyleSheet()
                  + QStringLiteral("QComboBox { color: white; background: rgba(255,255,255,0.08);"
                                   " border: 1px solid rgba(255,255,255,0.14); border-radius: 6px; padding: 3px 8px; }"
                                   "QComboBox QAbstractItemView { color: white; background: %1;"
                                   " selection-background-color: %2; }")
                        .arg(Palette::field().name(), Palette::accent().name()));
    setFixedSize(sheetSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    QWidget* header = makeSheetBar(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 18, 18, 18);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    QLabel* title = makeSheetLabel(m_relatedFiles.model.title + QStringLiteral(" - Related files"),
                                   textStyleFont(TextStyle::title3, QFont::DemiBold), Qt::white, header);
    title->setObjectName(QStringLiteral("relatedFilesTitle"));
    titles->addWidget(title);
    QLabel* hint = makeSheetLabel(
        QStringLiteral("Browse images, instructions, PDFs and other files stored with this model or inside its archive."),
        textStyleFont(TextStyle::callout), Palette::secondaryText(), header);
    hint->setWordWrap(true);
    titles->addWidget(hint);
    headerRow->addLayout(titles, 1);
    m_filterPicker = new PopUpMenu(header);
    m_filterPicker->setObjectName(QStringLiteral("filterPicker"));
    m_filterPicker->addItems(relatedFileFilters());
    m_filterPicker->setFixedWidth(150);
    // Connected after the titles are added, since the first one added becomes current and emits
    // this signal while the list and labels are still null.
    connect(m_filterPicker, &QComboBox::currentTextChanged, this, &RelatedFilesView::setSelectedFilter);
    headerRow->addWidget(m_filterPicker, 0, Qt::AlignVCenter);
    column->addWidget(header);

    // List and picture.
    auto* content = new QHBoxLayout();
    content->setContentsMargins(14, 14, 14, 14);
    content->setSpacing(14);
    m_list = new SheetFileList({17, 24, 5, 0}, this);
    m_list->setObjectName(QStringLiteral("relatedFileList"));
    m_list->setMinimumWidth(420);
    // Set on the list itself, so it takes precedence over the transparent list background in the
    // sheet's own style.
    m_list->setStyleSheet(QStringLiteral("QListView { background: rgba(0,0,0,0.16); border-radius: 6px; padding: 4px; }"));
    connect(m_list, &SheetFileList::currentRowChanged, this, [this](const QString& id) {
        // Without this test the highlighting done by showSelection would come back here and enter
        // setSelectedFileID again.
        if (!m_filling) {
            setSelectedFileID(id);
        }
    });
    content->addWidget(m_list, 1);
    auto* previewColumn = new QWidget(this);
    previewColumn->setFixedWidth(280);
    auto* previewLayout = new QVBoxLayout(previewColumn);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(10);
    m_picture = new RelatedFilePictureView(previewColumn);
    m_picture->setObjectName(QStringLiteral("pictureBox"));
    previewLayout->addWidget(m_picture);
    const QFont nameFont = textStyleFont(TextStyle::headline, QFont::DemiBold);
    m_name = makeSheetLabel({}, nameFont, Qt::white, previewColumn);
    m_name->setObjectName(QStringLiteral("selectedFileName"));
    m_name->setWordWrap(true);
    // Leaves room for two lines of a wrapped name, rounded up so that the second is not clipped by
    // a fraction.
    m_name->setMaximumHeight(qCeil(QFontMetricsF(nameFont).lineSpacing() * 2));
    previewLayout->addWidget(m_name);
    m_details = makeSheetLabel({}, textStyleFont(TextStyle::caption), Palette::secondaryText(), previewColumn);
    m_details->setObjectName(QStringLiteral("selectedFileDetails"));
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewLayout->addWidget(m_details);
    previewLayout->addStretch(1);
    content->addWidget(previewColumn, 0, Qt::AlignTop);
    column->addLayout(content, 1);

    // Buttons.
    const SheetButtonBar bar = makeSheetButtonBar({}, this);
    // Created empty; fillList writes the count, so the bar has to exist before the first fill.
    m_count = bar.count;
    connect(bar.close, &QPushButton::clicked, this, &RelatedFilesView::dismiss);
    m_openButton = makeActionButton(QStringLiteral("Open"), QStringLiteral("arrow.up.right.square"),
                                    ActionButtonStyle::prominent, bar.bar);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    m_openButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, &RelatedFilesView::open);
    bar.buttons->addWidget(m_openButton);
    column->addWidget(bar.bar);

    // The filling starts only here because it writes to the list, count, labels, picture and Open
    // button created above.
    fillList();
    selectFirstFile();
    // The first load runs even when the first file was already "selected".
    showSelection();
    loadPreview();
}

QList<RelatedFileItem> RelatedFilesView::filteredFiles() const
{
    // Worked out anew on each call, so it follows the filter without a cached list to keep
    // current.
    return filteredRelatedFiles(m_relatedFiles.files, m_selectedFilter);
}

std::optional<RelatedFileItem> RelatedFilesView::selectedFile() const
{
    // Looks among the filtered files only: an id that the filter has dropped gives the first file
    // kept, and an empty result gives none.
    return selectedRelatedFile(filteredFiles(), m_selectedFileID);
}

void RelatedFilesView::setSelectedFilter(const QString& filter)
{
    // Ends the round trip with the picker: setCurrentText below emits currentTextChanged, which
    // calls this method again with the filter that is stored by then. Storing it after that call
    // would run the refill twice.
    if (filter == m_selectedFilter) {
        return;
    }
    m_selectedFilter = filter;
    if (m_filterPicker->currentText() != filter) {
        m_filterPicker->setCurrentText(filter);
    }
    fillList();
    selectFirstFile();
    showSelection();
}

void RelatedFilesView::fillList()
{
    // Replacing the rows can move the list's current row. The flag keeps such moves from being
    // taken as a choice by the user.
    m_filling = true;
    const QList<RelatedFileItem> files = filteredFiles();
    QList<SheetFileRow> rows;
    for (const RelatedFileItem& file : files) {
        rows.append({file.id, file.relativePath, relatedFileIconName(file),
                     file.isImage() ? Palette::accent() : Palette::secondaryText(), {relatedFileDetailText(file)}});
    }
    m_list->setRows(rows);
    m_count->setText(fileCountText(files.size()));
    m_filling = false;
}

void RelatedFilesView::selectFirstFile()
{
    const QList<RelatedFileItem> files = filteredFiles();
    // With no files left the id is cleared, so the name, details and picture of the earlier
    // selection go too.
    setSelectedFileID(files.isEmpty() ? std::nullopt : std::optional<QString>(files.first().id));
}

void RelatedFilesView::setSelectedFileID(const std::optional<QString>& id)
{
    // Compared before the id is overwritten. Selecting the same id again refreshes the texts but
    // keeps the picture: if the first image is selected under "All files" and the filter changes
    // to "Images", no new load starts.
    const bool changed = id != m_selectedFileID;
    m_selectedFileID = id;
    showSelection();
    if (changed) {
        loadPreview();
    }
}

void RelatedFilesView::showSelection()
{
    const std::optional<RelatedFileItem> file = selectedFile();
    // The highlighted row follows the selected id.
    m_filling = true;
    m_list->highlightRow(m_selectedFileID);
    m_filling = false;
    m_name->setText(file ? file->displayName : QString());
    m_details->setText(selectedFileDetails(file));
    m_picture->setPlaceholderSymbol(file ? relatedFileIconName(*file) : QStringLiteral("doc"));
    // Needs both a file and an action to open it with; open tests the same two.
    m_openButton->setEnabled(file && m_actions.openRelatedFile);
}

QCoro::Task<void> RelatedFilesView::loadPreview()
{
    // Raised before anything else, so a load still running is outdated even when the new selection
    // has no picture to load.
    const quint64 run = ++m_previewRun;
    // Removes the previous picture at once; the symbol is shown while the new copy is being made.
    setPreviewPath(std::nullopt);
    const std::optional<RelatedFileItem> file = selectedFile();
    if (!file || !file->isImage() || !m_actions.materializeRelatedFile) {
        // Nothing has been awaited yet, so in this case the signal is emitted before the call
        // returns.
        Q_EMIT previewLoadFinished();
        co_return;
    }
    // The widget can be destroyed while the coroutine waits. Code after the co_await therefore
    // tests this pointer before it touches a member.
    QPointer<RelatedFilesView> self(this);
    // The action and the sheet are copied into the coroutine, so they remain valid during the wait
    // even if the widget and its members are gone.
    const auto materialize = m_actions.materializeRelatedFile;
    const RelatedFilesSheet sheet = m_relatedFiles;
    std::optional<QString> path;
    try {
        auto materializing = materialize(*file, sheet, false);
        path = co_await std::move(materializing);
    } catch (...) {
        // A file that cannot be copied out keeps the symbol; nothing is reported.
        path.reset();
    }
    // A load for a file that is no longer selected, or for a sheet that has
    // gone, shows nothing.
    if (!self || self->m_previewRun != run) {
        // Leaves without previewLoadFinished: a listener hears from the newer run instead, and
        // after dismiss from none.
        co_return;
    }
    self->setPreviewPath(path);
    Q_EMIT self->previewLoadFinished();
}

void RelatedFilesView::setPreviewPath(const std::optional<QString>& path)
{
    m_previewPath = path;
    // No path becomes an empty string, which makes the picture box clear itself and show its
    // symbol.
    m_picture->setPicturePath(path.value_or(QString()));
}

void RelatedFilesView::dismiss()
{
    // A picture load still running shows nothing any more.
    ++m_previewRun;
    // The app state may already hold another sheet. Comparing ids makes sure that only this one is
    // cleared.
    if (m_appState.relatedFilesSheet() && m_appState.relatedFilesSheet()->id == m_relatedFiles.id) {
        m_appState.setRelatedFilesSheet(std::nullopt);
    }
    Q_EMIT dismissed();
}

void RelatedFilesView::open()
{
    const std::optional<RelatedFileItem> file = selectedFile();
    if (!file || !m_actions.openRelatedFile) {
        return;
    }
    // Runs to its end after the sheet has gone; the status line shows the outcome.
    m_actions.openRelatedFile(*file, m_relatedFiles);
    dismiss();
}

} // namespace brimwell
