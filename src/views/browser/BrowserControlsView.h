#pragma once

#include "app/rules/BrowserModes.h"
#include "views/browser/BrowserActions.h"

#include <QString>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QToolButton;

namespace brimwell {

class AppState;
class ElidedLabel;

// The texts of the browser controls, by the state they show.
QString typeMenuLabel(qsizetype selectedTypeFilterCount);
QString sourceMenuLabel(qsizetype selectedSourceFilterCount);
QString viewModeTitle(ViewMode mode);
QString viewModeSymbol(ViewMode mode);
QString sortModeTitle(SortMode mode);
QString importsToReviewLabel(qsizetype count);
// How many imports wait for review (each model once, see
// importsAwaitingReviewCount), or 0 when the button is not shown (always 0
// while the remote library is active).
qsizetype importsToReviewButtonCount(bool isRemoteLibraryActive, qsizetype importsAwaitingReview);

// The control strip above the browser: the library's name and path with the
// search field, then sort, the type and source filters, duplicates, view
// mode, selection mode with its bulk actions, the imports-to-review button
// and the Import menu. It shows the controller's values and calls its actions.
class BrowserControlsView : public QWidget {
    Q_OBJECT

public:
    // `reconcileSelection` keeps the selection inside the visible models after
    // the search or the duplicates filter changed; by default the controller's.
    BrowserControlsView(AppState& appState, BrowserActions actions, std::function<void()> reconcileSelection = {},
                        QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QToolButton* sortButton(SortMode mode) const;
    QToolButton* typeMenuButton() const { return m_typeButton; }
    QToolButton* sourceMenuButton() const { return m_sourceButton; }
    QToolButton* duplicatesButton() const { return m_duplicatesButton; }
    QToolButton* viewMenuButton() const { return m_viewButton; }
    QToolButton* selectButton() const { return m_selectButton; }
    QToolButton* metadataButton() const { return m_metadataButton; }
    QToolButton* sendButton() const { return m_sendButton; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    QToolButton* reviewButton() const { return m_reviewButton; }
    QToolButton* importButton() const { return m_importButton; }
    QString libraryPath() const;

    // Fill the menus from the state of now (they also do so as they open).
    void populateTypeMenu();
    void populateSourceMenu();
    void populateViewMenu();

    // Whether some bordered buttons show their symbols alone (their texts as
    // tooltips) because the row is too narrow for their labels.
    bool isCompact() const { return m_compact; }
    // Whether the row's gaps and paddings are narrowed to make room.
    bool isTight() const { return m_tight; }
    // Whether the actions (selection, bulk actions, imports to review and
    // Import) stand in the first row, beside a search field narrowed for them.
    bool isActionsRaised() const { return m_actionsRaised; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fitSecondRow();
    // Places the actions in the first row or the second, narrows the gaps and
    // paddings (or not) and takes the labels off the first `droppedLabels`
    // buttons in the order they give way.
    void setFitStep(bool actionsRaised, bool tight, qsizetype droppedLabels);
    // Moves the actions into the given row, keeping their order.
    void placeActions(bool raised);
    void populateFilterMenu(QMenu* menu, const QStringList& values, const QSet<QString>& selected,
                            const QString& emptyText, const std::function<void(const QString&)>& toggle);

    AppState& m_appState;
    BrowserActions m_actions;
    QHBoxLayout* m_firstRow = nullptr;
    QHBoxLayout* m_secondRow = nullptr;
    QList<QToolButton*> m_compactable;
    QList<QToolButton*> m_rowActions;
    bool m_compact = false;
    bool m_tight = false;
    bool m_actionsRaised = false;
    static constexpr int searchWidth = 320;
    // The narrowest the search field gets to make room for the actions: still
    // room for a few words beside its clear button.
    static constexpr int narrowestSearchWidth = 180;
    QWidget* m_sortSegments = nullptr;
    static constexpr int sortSegmentsWidth = 318;
    std::function<void()> m_reconcileSelection;
    ElidedLabel* m_path = nullptr;
    QLineEdit* m_search = nullptr;
    QButtonGroup* m_sortGroup = nullptr;
    QToolButton* m_typeButton = nullptr;
    QToolButton* m_sourceButton = nullptr;
    QToolButton* m_duplicatesButton = nullptr;
    QToolButton* m_viewButton = nullptr;
    QToolButton* m_selectButton = nullptr;
    QToolButton* m_metadataButton = nullptr;
    QToolButton* m_sendButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_reviewButton = nullptr;
    QToolButton* m_importButton = nullptr;
};

} // namespace brimwell
