#pragma once

#include "app/state/PresentationStates.h"
#include "views/details/DetailsActions.h"
#include "views/details/SheetFileList.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace brimwell {

class AppState;

// The archive contents sheet: the entries of an archive-backed model, one row
// each, and the actions on the highlighted entry (open with its default
// application, send to the slicer, preview). The first entry is highlighted
// when the sheet opens. Closing, sending and previewing dismiss the sheet;
// opening leaves it up so that several entries can be opened in turn.
class ArchiveContentsView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize sheetSize{680, 520};

    ArchiveContentsView(AppState& appState, ArchiveContentsSheet archive, QWidget* parent = nullptr);
    ArchiveContentsView(AppState& appState, ArchiveContentsSheet archive, DetailsActions actions,
                        QWidget* parent = nullptr);

    const ArchiveContentsSheet& archive() const { return m_archive; }
    const std::optional<QString>& selectedEntryID() const { return m_selectedEntryID; }
    // The entry the buttons act on.
    std::optional<ArchiveEntryItem> selectedEntry() const;
    void setSelectedEntryID(const std::optional<QString>& id);
    QListView* list() const { return m_list; }

Q_SIGNALS:
    // The sheet asked to close; the controller's sheet is cleared already.
    void dismissed();

private:
    void updateButtons();
    void dismiss();
    void open();
    void send();
    void preview();

    AppState& m_appState;
    ArchiveContentsSheet m_archive;
    DetailsActions m_actions;
    std::optional<QString> m_selectedEntryID;
    SheetFileList* m_list = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_previewButton = nullptr;
};

} // namespace brimwell
