/*
 * Shows the files stored with one model as a filterable list, with a picture and details beside
 * it, and opens the chosen one. The selection is held as a file id and not as a row, so it can be
 * matched again after the rows are rebuilt. A filter change refills the list and selects its first
 * file; a new id also starts an asynchronous picture load. Loads carry a run number, and a result
 * whose number is out of date is dropped. Highlighting a row from code must not count as the
 * user's choice, which the filling flag sees to.
 */
#include "views/RelatedFilesView.h"

#include "app/AppState.h"
#include "views/ActionButton.h"
#include "views/Palette.h"
#include "views/RelatedFilePictureView.h"
#include "views/RelatedFileTexts.h"
#include "views/SheetChrome.h"
#include "views/SheetRowDelegate.h"
#include "views/TextStyles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace brimwell {

// Takes its actions from the app state and hands the rest on. The other constructor accepts them
// from the caller, and an unset action turns off what depends on it.
RelatedFilesView::RelatedFilesView(AppState& appState, RelatedFilesSheet relatedFiles, QWidget* parent)
    : RelatedFilesView(appState, std::move(relatedFiles), DetailsActions::forAppState(appState), parent)
{
}

// The widgets are built before anything is selected, because showSelection() writes to the labels,
// the picture and the Open button. The starting filter is the first of relatedFileFilters(), so
// that list must not be empty.
RelatedFilesView::RelatedFilesView(AppState& appState, RelatedFilesSheet relatedFiles, DetailsActions actions,
                                   QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_relatedFiles(std::move(relatedFiles))
    , m_actions(std::move(actions))
    , m_selectedFilter(relatedFileFilters().first())
{
    setObjectName(QStringLiteral("sheetRoot"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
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
    m_filterPicker = new QComboBox(header);
    m_filterPicker->setObjectName(QStringLiteral("filterPicker"));
    m_filterPicker->addItems(relatedFileFilters());
    m_filterPicker->setFixedWidth(150);
    // Connected after the items are added, since filling an empty combo box selects its first
    // entry and reports that as a change.
    connect(m_filterPicker, &QComboBox::currentTextChanged, this, &RelatedFilesView::setSelectedFilter);
    headerRow->addWidget(m_filterPicker, 0, Qt::AlignVCenter);
    column->addWidget(header);

    // List and picture.
    auto* content = new QHBoxLayout();
    content->setContentsMargins(14, 14, 14, 14);
    content->setSpacing(14);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("relatedFileList"));
    m_list->setMinimumWidth(420);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    // setItemDelegate() and setModel() do not take ownership, so the list is made the parent of
    // the delegate and of the model.
    m_list->setItemDelegate(new SheetRowDelegate({17, 24, 5, 0}, m_list));
    m_list->setStyleSheet(QStringLiteral("QListView { background: rgba(0,0,0,0.16); border-radius: 6px; padding: 4px; }"));
    m_rows = new QStandardItemModel(m_list);
    m_list->setModel(m_rows);
    // setModel() gives the view a new selection model, so this connection has to come after it.
    // Row changes made by the code itself are skipped through m_filling; an invalid index, as when
    // no row is current, leaves the selected id alone.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!m_filling && current.isValid()) {
            setSelectedFileID(current.data(SheetRowDelegate::idRole).toString());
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
    // Room for two lines, rounded up so that the second is not cut: a line spacing of 17.6 gives
    // 35.2, hence 36.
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
    QWidget* bar = makeSheetBar(this);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(14, 14, 14, 14);
    buttons->setSpacing(10);
    m_count = makeSheetLabel({}, textStyleFont(TextStyle::callout), Palette::secondaryText(), bar);
    m_count->setObjectName(QStringLiteral("fileCount"));
    buttons->addWidget(m_count);
    buttons->addStretch(1);
    QPushButton* close = makeActionButton(QStringLiteral("Close"), {}, ActionButtonStyle::bordered, bar);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &RelatedFilesView::dismiss);
    buttons->addWidget(close);
    m_openButton = makeActionButton(QStringLiteral("Open"), QStringLiteral("arrow.up.right.square"),
                                    ActionButtonStyle::prominent, bar);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    m_openButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, &RelatedFilesView::open);
    buttons->addWidget(m_openButton);
    column->addWidget(bar);

    fillList();
    selectFirstFile();
    // The first load runs even when the first file was already "selected".
    showSelection();
    // A load already begun by selectFirstFile() is superseded, because this one takes a higher run
    // number.
    loadPreview();
}

QList<RelatedFileItem> RelatedFilesView::filteredFiles() const
{
    return filteredRelatedFiles(m_relatedFiles.files, m_selectedFilter);
}

std::optional<RelatedFileItem> RelatedFilesView::selectedFile() const
{
    return selectedRelatedFile(filteredFiles(), m_selectedFileID);
}

void RelatedFilesView::setSelectedFilter(const QString& filter)
{
    if (filter == m_selectedFilter) {
        return;
    }
    // Stored before the picker is set: changing the picker calls this method again, and that inner
    // call must find the filter equal and return at once.
    m_selectedFilter = filter;
    if (m_filterPicker->currentText() != filter) {
        m_filterPicker->setCurrentText(filter);
    }
    fillList();
    // The earlier choice is not kept, even if the new filter still lets it through; the first row
    // is selected instead.
    selectFirstFile();
    showSelection();
}

// Rebuilds the rows and the count from the filtered files. Each row carries its file's id under
// idRole, which is how a click and showSelection() get from row to file and back.
void RelatedFilesView::fillList()
{
    m_filling = true;
    m_rows->clear();
    const QList<RelatedFileItem> files = filteredFiles();
    for (const RelatedFileItem& file : files) {
        auto* item = new QStandardItem(file.relativePath);
        item->setData(file.id, SheetRowDelegate::idRole);
        item->setData(relatedFileIconName(file), SheetRowDelegate::symbolRole);
        item->setData(file.isImage() ? Palette::accent() : Palette::secondaryText(), SheetRowDelegate::symbolColourRole);
        item->setData(QStringList{relatedFileDetailText(file)}, SheetRowDelegate::detailPartsRole);
        item->setToolTip(file.relativePath);
        m_rows->appendRow(item);
    }
    m_count->setText(QString::number(files.size()) + QStringLiteral(" files"));
    m_filling = false;
}

void RelatedFilesView::selectFirstFile()
{
    const QList<RelatedFileItem> files = filteredFiles();
    // An empty list clears the selected id instead of leaving one from the previous filter.
    setSelectedFileID(files.isEmpty() ? std::nullopt : std::optional<QString>(files.first().id));
}

// The display is updated even for an unchanged id, because fillList() may have replaced the rows
// and lost the highlight. The picture is loaded again only for a new id.
void RelatedFilesView::setSelectedFileID(const std::optional<QString>& id)
{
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
    QModelIndex found;
    if (m_selectedFileID) {
        for (int row = 0; row < m_rows->rowCount(); ++row) {
            const QModelIndex index = m_rows->index(row, 0);
            if (index.data(SheetRowDelegate::idRole).toString() == *m_selectedFileID) {
                found = index;
                break;
            }
        }
    }
    if (found.isValid()) {
        m_list->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    } else {
        m_list->selectionModel()->clearSelection();
    }
    m_filling = false;
    m_name->setText(file ? file->displayName : QString());
    m_details->setText(selectedFileDetails(file));
    m_picture->setPlaceholderSymbol(file ? relatedFileIconName(*file) : QStringLiteral("doc"));
    m_openButton->setEnabled(file && m_actions.openRelatedFile);
}

// Callers do not await this coroutine. It clears the old picture at once, then asks for a file
// path and may resume after the view has been destroyed. Example: A starts as run 1, B is chosen
// and becomes run 2; when A's path arrives, 1 no longer equals 2 and it is dropped without
// previewLoadFinished().
QCoro::Task<void> RelatedFilesView::loadPreview()
{
    const quint64 run = ++m_previewRun;
    setPreviewPath(std::nullopt);
    const std::optional<RelatedFileItem> file = selectedFile();
    // Non-images, an empty selection and an unset action finish here, so the signal is sent for
    // them too.
    if (!file || !file->isImage() || !m_actions.materializeRelatedFile) {
        Q_EMIT previewLoadFinished();
        co_return;
    }
    QPointer<RelatedFilesView> self(this);
    // The action and the sheet are copied into the coroutine, since the members may be gone while
    // it is suspended.
    const auto materialize = m_actions.materializeRelatedFile;
    const RelatedFilesSheet sheet = m_relatedFiles;
    std::optional<QString> path;
    try {
        path = co_await materialize(*file, sheet, false);
    } catch (...) {
        // A file that cannot be copied out keeps the symbol; nothing is reported.
        path.reset();
    }
    // A load for a file that is no longer selected, or for a sheet that has
    // gone, shows nothing.
    if (!self || self->m_previewRun != run) {
        co_return;
    }
    // After the wait the view is reached only through the guarded pointer, never through this.
    self->setPreviewPath(path);
    Q_EMIT self->previewLoadFinished();
}

void RelatedFilesView::setPreviewPath(const std::optional<QString>& path)
{
    m_previewPath = path;
    m_picture->setPicturePath(path.value_or(QString()));
}

void RelatedFilesView::dismiss()
{
    // A picture load still running shows nothing any more.
    ++m_previewRun;
    // The app state may hold another sheet by now; it is cleared only if it is still this one.
    if (m_appState.relatedFilesSheet() && m_appState.relatedFilesSheet()->id == m_relatedFiles.id) {
        m_appState.setRelatedFilesSheet(std::nullopt);
    }
    Q_EMIT dismissed();
}

// Starts the action first and closes afterwards. With no file or no action the sheet stays open.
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
