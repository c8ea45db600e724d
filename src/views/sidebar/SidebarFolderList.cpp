/*
 * Shows the library's folders and watched folders as one list with section headers, and turns
 * mouse, keyboard, menu and drag input into calls on AppState or on the callbacks in
 * BrowserActions. The selected folder is kept in AppState and QListView's own selection is off.
 * Input handlers find the row under the cursor with rowAt() and test its parts with
 * SidebarRowGeometry; a tap then goes through activate() and an arrow key through
 * selectFolderRow(). Changes come back as AppState signals, which either reload the row model or
 * just repaint. Rows are replaced on a reload, so handlers copy a folder before they call anything
 * that may cause one.
 */
#include "views/sidebar/SidebarFolderList.h"

#include "app/state/AppState.h"
#include "platform/ShownTextCut.h"
#include "views/browser/ModelTileContextMenu.h"
#include "views/sidebar/SidebarFolderListModel.h"
#include "views/sidebar/SidebarFolderMenu.h"
#include "views/sidebar/SidebarFolderStyle.h"
#include "views/sidebar/SidebarRowDelegate.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

namespace brimwell {

SidebarFolderList::SidebarFolderList(AppState& appState, BrowserActions actions, QWidget* parent)
    : QListView(parent)
    , m_appState(appState)
    , m_actions(std::move(actions))
{
    m_rows = new SidebarFolderListModel(appState, this);
    m_delegate = new SidebarRowDelegate(appState, this);
    setModel(m_rows);
    setItemDelegate(m_delegate);
    // The base class must not keep a selection of its own, which could disagree with AppState's
    // selected folder.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view ask for the size of each row instead of applying the first row's height to the
    // whole list.
    setUniformItemSizes(false);
    setMouseTracking(true);
    setAcceptDrops(true);
    // Drag events arrive at the viewport, which is a widget of its own, and reach the handlers
    // below from there.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));

    // These three signals can change which rows exist or what they contain, so the model is read
    // again. A new selected folder changes neither, and a repaint is enough for it.
    auto reload = [this] { reloadRows(); };
    connect(&appState, &AppState::foldersChanged, this, reload);
    connect(&appState, &AppState::collapsedFolderIDsChanged, this, reload);
    connect(&appState, &AppState::favouriteModelKeysChanged, this, reload);
    connect(&appState, &AppState::selectedFolderChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&appState, &AppState::isSidebarCollapsedChanged, this, [this] {
        // Row heights differ between the two forms.
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
}

void SidebarFolderList::reloadRows()
{
    m_rows->reload();
    viewport()->update();
}

// Accepts the application's own model format, or plain text that comes without URLs. Files dragged
// from a file manager carry URLs and are refused, while data in the own format passes even if URLs
// come with it. Null data counts as no model drag.
bool SidebarFolderList::isModelDrag(const QMimeData* data)
{
    if (!data) {
        return false;
    }
    if (data->hasFormat(QString::fromLatin1(modelIDMimeType))) {
        return true;
    }
    return data->hasText() && !data->hasUrls();
}

// The pointer refers to a row inside the model and may dangle after a reload, so use it at once or
// copy what is needed. Returns null where there is no row, and then leaves `rect` untouched;
// callers pass in an empty one and can tell by that.
const SidebarRow* SidebarFolderList::rowAt(const QPoint& point, QRect* rect) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) {
        return nullptr;
    }
    if (rect) {
        *rect = visualRect(index);
    }
    return &m_rows->rowAt(index.row());
}

// The rectangle is in viewport coordinates and moves with scrolling. A folder without a row gives
// an empty one.
QRect SidebarFolderList::entryRect(const QString& folderID) const
{
    const int row = m_rows->rowOfFolder(folderID);
    return row < 0 ? QRect() : visualRect(m_rows->index(row));
}

// The row's depth goes into the geometry, so the chevron's place depends on how deeply the folder
// is nested.
QRect SidebarFolderList::chevronRect(const QString& folderID) const
{
    const int row = m_rows->rowOfFolder(folderID);
    if (row < 0) {
        return {};
    }
    return SidebarRowGeometry::chevron(visualRect(m_rows->index(row)), m_rows->rowAt(row).folder.depth);
}

// Headers have no folder ID to look up, so the rows are searched for the header of the wanted
// section. Uses the same geometry as the hit test in activate().
QRect SidebarFolderList::headerButtonRect(bool watchedFolders) const
{
    const auto wanted = watchedFolders ? SidebarRow::Section::watchedFolders : SidebarRow::Section::folders;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const SidebarRow& entry = m_rows->rowAt(row);
        if (entry.isHeader && entry.section == wanted) {
            return SidebarRowGeometry::headerButton(visualRect(m_rows->index(row)), wanted);
        }
    }
    return {};
}

// Only notes the press; the action waits for the release. A press of another button clears
// m_pressed and so cancels a pending tap. QListView is not called, which keeps its own press
// handling out of the way.
void SidebarFolderList::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPoint = event->position().toPoint();
    event->accept();
}

void SidebarFolderList::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void SidebarFolderList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click is one more tap.
    mousePressEvent(event);
}

void SidebarFolderList::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool tapped = m_pressed && event->button() == Qt::LeftButton;
    // Cleared before activate(), since a callback there may open a dialog with its own event loop,
    // and the finished press must not still count then.
    m_pressed = false;
    if (tapped) {
        activate(event->position().toPoint());
    }
}

// Checks from the most specific target to the least: a header reacts at its button alone, the
// chevron folds or unfolds, and the remaining area of an entry selects the folder. In the
// collapsed sidebar headers do nothing and the chevron test is skipped, so the whole entry
// selects.
void SidebarFolderList::activate(const QPoint& point)
{
    QRect rect;
    const SidebarRow* row = rowAt(point, &rect);
    if (!row) {
        return;
    }
    const bool collapsed = m_appState.isSidebarCollapsed();
    if (row->isHeader) {
        if (collapsed || !SidebarRowGeometry::headerButton(rect, row->section).contains(point)) {
            return;
        }
        if (row->section == SidebarRow::Section::folders) {
            // Callbacks may be unset, and calling an empty std::function throws. std::nullopt
            // means no parent folder is given, unlike the menu's subfolder entry, which passes its
            // folder.
            if (m_actions.createFolder) {
                m_actions.createFolder(std::nullopt);
            }
        } else if (row->section == SidebarRow::Section::watchedFolders) {
            m_appState.addWatchedFolder();
        }
        return;
    }
    // A copy, because folding emits collapsedFolderIDsChanged, which reloads the rows and can
    // leave `row` pointing at nothing.
    const LibraryFolder folder = row->folder;
    if (!collapsed && SidebarRowGeometry::chevron(rect, folder.depth).contains(point)) {
        // A leaf's chevron is invisible and does nothing.
        if (m_appState.folderHasChildren(folder)) {
            m_appState.toggleFolderCollapsed(folder);
        }
        return;
    }
    // The folder is set first, so that the reconciling step works from the new folder;
    // selectFolderRow() keeps the same order.
    m_appState.setSelectedFolder(folder);
    m_appState.reconcileSelectionWithVisibleModels();
}

// Handles Up and Down without modifiers and leaves other keys to QListView. Take the rows header,
// A, header, B, numbered 0 to 3: Down from A tries 2, skips the header and selects B at 3. Up from
// A passes 0, runs off the list and changes nothing, but the key still counts as handled.
void SidebarFolderList::keyPressEvent(QKeyEvent* event)
{
    const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    if (step == 0 || event->modifiers() != Qt::NoModifier) {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    // The next entry up or down, over the section headers; from no listed
    // entry the first (or last) one.
    const std::optional<LibraryFolder>& selected = m_appState.selectedFolder();
    int row = selected ? m_rows->rowOfFolder(selected->id) : -1;
    // Starts one step outside the list, so the first step lands on an end row: Down goes from -1
    // to 0, and Up in a list of four goes from 4 to 3. This also covers a selected folder that has
    // no row at present.
    if (row < 0) {
        row = step > 0 ? -1 : m_rows->rowCount();
    }
    for (row += step; row >= 0 && row < m_rows->rowCount(); row += step) {
        if (!m_rows->rowAt(row).isHeader) {
            selectFolderRow(row);
            return;
        }
    }
}

void SidebarFolderList::selectFolderRow(int row)
{
    // As a tap on the entry: its models show in the browser; and the entry
    // comes into view.
    m_appState.setSelectedFolder(m_rows->rowAt(row).folder);
    m_appState.reconcileSelectionWithVisibleModels();
    // The row number still fits after the selection change, because selectedFolderChanged leads to
    // a repaint here and not to a reload.
    scrollTo(m_rows->index(row));
}

// Builds the menu without showing it. Returns null if the folder has no entries, so callers must
// check; otherwise `parent` owns the menu. A permission callback that is unset counts as a
// refusal.
QMenu* SidebarFolderList::makeFolderMenu(const LibraryFolder& folder, QWidget* parent) const
{
    const bool canEdit = m_actions.canDropOnFolder && m_actions.canDropOnFolder(folder);
    const bool canMove = m_actions.canMoveActionModels && m_actions.canMoveActionModels(folder);
    const QList<SidebarFolderMenuEntry> entries = sidebarFolderMenuEntries(folder, canEdit, canMove);
    if (entries.isEmpty()) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    using Action = SidebarFolderMenuEntry::Action;
    for (const SidebarFolderMenuEntry& entry : entries) {
        if (entry.isDivider()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.title);
        // Stays empty if the matching callback is unset. The entry is then still listed, but
        // disabled and not connected.
        std::function<void()> run;
        switch (entry.action) {
        case Action::createSubfolder:
            if (m_actions.createFolder) {
                // Callback and folder are captured by value, because the action runs later, when
                // the rows may have been reloaded.
                run = [create = m_actions.createFolder, folder] { create(folder); };
            }
            break;
        case Action::renameFolder:
            if (m_actions.renameFolder) {
                run = [act = m_actions.renameFolder, folder] { act(folder); };
            }
            break;
        case Action::hideFolder:
            if (m_actions.hideFolderFromScans) {
                run = [act = m_actions.hideFolderFromScans, folder] { act(folder); };
            }
            break;
        case Action::deleteFolder:
            if (m_actions.deleteFolder) {
                run = [act = m_actions.deleteFolder, folder] { act(folder); };
            }
            break;
        case Action::editFolderMetadata:
            if (m_actions.editFolderMetadata) {
                run = [act = m_actions.editFolderMetadata, folder] { act(folder); };
            }
            break;
        case Action::moveSelectedHere:
            if (m_actions.moveSelectedModels) {
                run = [act = m_actions.moveSelectedModels, folder] { act(folder); };
            }
            break;
        case Action::none:
            break;
        }
        action->setEnabled(entry.isEnabled && run);
        if (entry.isDestructive) {
            action->setProperty("destructive", true);
        }
        // The timer has no context object, so the call still happens if the menu deletes itself in
        // the meantime; `run` holds its own copies of what it needs.
        if (run) {
            // Runs after the menu has closed, so prompts do not stack on it.
            QObject::connect(action, &QAction::triggered, menu, [run] { QTimer::singleShot(0, run); });
        }
    }
    return menu;
}

void SidebarFolderList::contextMenuEvent(QContextMenuEvent* event)
{
    const SidebarRow* row = rowAt(event->pos());
    if (!row || row->isHeader) {
        return;
    }
    QMenu* menu = makeFolderMenu(row->folder, this);
    if (!menu) {
        return;
    }
    // popup() returns at once while the menu is still open, so it cannot be deleted here and has
    // to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// Answers tooltip requests itself and passes other events on. An expanded header has a tip over
// its button alone. An entry has one over its whole row, with a different text when the cursor is
// on the icon of a collapsed sidebar.
bool SidebarFolderList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QRect rect;
        const SidebarRow* row = rowAt(help->pos(), &rect);
        QString tip;
        if (row && row->isHeader && !m_appState.isSidebarCollapsed()
            && SidebarRowGeometry::headerButton(rect, row->section).contains(help->pos())) {
            tip = row->section == SidebarRow::Section::folders ? QStringLiteral("Create Folder")
                                                               : QStringLiteral("Add Watched Folder");
        } else if (row && !row->isHeader) {
            const bool overCollapsedIcon = m_appState.isSidebarCollapsed()
                && SidebarRowGeometry::icon(rect, row->folder.depth, true).contains(help->pos());
            tip = shownToolTip(overCollapsedIcon ? sidebarIconToolTip(row->folder) : sidebarRowToolTip(row->folder));
        }
        // Nothing to show here, so a tip left from the previous row is taken down. The function
        // still returns true, which keeps QListView from handling the request as well.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The tip disappears when the cursor leaves `rect`. That rectangle is in viewport
            // coordinates, so the viewport has to be the widget passed along.
            QToolTip::showText(help->globalPos(), tip, viewport(), rect);
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

void SidebarFolderList::setTargetedDropFolderID(const std::optional<QString>& id)
{
    // Move events keep coming during a drag, so an unchanged target returns early and saves a
    // repaint.
    if (id == m_targetedDropFolderID) {
        return;
    }
    m_targetedDropFolderID = id;
    m_delegate->setTargetedDropFolderID(id);
    viewport()->update();
}

void SidebarFolderList::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isModelDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // Taken over the whole list, so moving between rows stays one drag; each
    // row then says whether it takes the drop.
    event->acceptProposedAction();
    // QDragEnterEvent derives from QDragMoveEvent, so the row under the cursor is judged at once,
    // without waiting for the first move.
    dragMoveEvent(event);
}

// Decides row by row: an entry that sidebarAcceptsModelDrop() approves becomes the target, while
// headers, other entries and empty space clear it.
void SidebarFolderList::dragMoveEvent(QDragMoveEvent* event)
{
    if (!isModelDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    QRect rect;
    const SidebarRow* row = rowAt(event->position().toPoint(), &rect);
    if (row && !row->isHeader && sidebarAcceptsModelDrop(row->folder)) {
        setTargetedDropFolderID(row->folder.id);
        event->setDropAction(Qt::MoveAction);
        // The answer holds for the whole row, so Qt may leave out further move events until the
        // cursor leaves that rectangle. The refusal below works the same way, with an empty
        // rectangle where there is no row.
        event->accept(rect);
    } else {
        setTargetedDropFolderID(std::nullopt);
        event->ignore(rect.isValid() ? rect : QRect());
    }
}

void SidebarFolderList::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargetedDropFolderID(std::nullopt);
    event->accept();
}

void SidebarFolderList::dropEvent(QDropEvent* event)
{
    // Done before the checks, because no leave event follows a drop and an early return would
    // otherwise leave the row marked.
    setTargetedDropFolderID(std::nullopt);
    const SidebarRow* row = rowAt(event->position().toPoint());
    if (!row || row->isHeader || !isModelDrag(event->mimeData()) || !m_actions.handleModelDrop) {
        event->ignore();
        return;
    }
    // Copied because the handler may change folders, and foldersChanged would reload the rows
    // during the call.
    const LibraryFolder folder = row->folder;
    // The handler's result decides what the drag source is told: true reports a move, false a
    // refused drop.
    if (m_actions.handleModelDrop(*event->mimeData(), folder)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace brimwell
