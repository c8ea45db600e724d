#pragma once

#include "views/browser/BrowserActions.h"

#include <QListView>

#include <optional>

class QMimeData;

namespace brimwell {

class AppState;
class SidebarFolderListModel;
class SidebarRowDelegate;
struct SidebarRow;

// The sidebar's list of entries in three sections. A click on an entry shows
// its models in the browser; its chevron opens or closes the branch; the
// section headers' buttons create a folder or add a watched folder. Each entry
// has the folder menu and takes model drags from the browser's tiles where the
// entry accepts them, highlighting the entry the drag hovers. Up and Down
// select the entry above or below and show its models.
class SidebarFolderList : public QListView {
    Q_OBJECT

public:
    SidebarFolderList(AppState& appState, BrowserActions actions, QWidget* parent = nullptr);

    SidebarFolderListModel& rows() const { return *m_rows; }
    // The entry a model drag hovers and that takes it; none otherwise.
    const std::optional<QString>& targetedDropFolderID() const { return m_targetedDropFolderID; }

    // The row rectangle of an entry, by id, in viewport coordinates (empty when not listed).
    QRect entryRect(const QString& folderID) const;
    QRect chevronRect(const QString& folderID) const;
    // The button of the FOLDERS (first) or WATCHED FOLDERS (second) header.
    QRect headerButtonRect(bool watchedFolders) const;

    // The context menu of an entry, built from the controller's state of now.
    QMenu* makeFolderMenu(const LibraryFolder& folder, QWidget* parent) const;

    // Whether a drag's data can be a model drop (model ids or plain text; a
    // drag of files is an import and is left to the window).
    static bool isModelDrag(const QMimeData* data);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    const SidebarRow* rowAt(const QPoint& point, QRect* rect = nullptr) const;
    void setTargetedDropFolderID(const std::optional<QString>& id);
    void activate(const QPoint& point);
    void selectFolderRow(int row);
    void reloadRows();

    AppState& m_appState;
    BrowserActions m_actions;
    SidebarFolderListModel* m_rows = nullptr;
    SidebarRowDelegate* m_delegate = nullptr;
    std::optional<QString> m_targetedDropFolderID;
    QPoint m_pressPoint;
    bool m_pressed = false;
};

} // namespace brimwell
