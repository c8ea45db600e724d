/*
 * Draws the browser's control strip: heading and search on the first row; sorting, filters, view,
 * selection and import on the second. The app state holds the values; a click changes it, its
 * signals call refresh(), and refresh() copies the state back into the widgets. Since labels and
 * visibility can change there, it ends by fitting the second row to the width, as a resize does.
 * The fitting tries ever tighter arrangements from the widest one on, moving buttons between the
 * two rows that the constructor built.
 */
#include "views/browser/BrowserControlsView.h"

#include "app/state/AppState.h"
#include "services/library/AppSettings.h"
#include "views/style/ElidedLabel.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brimwell {

// Shows the number of chosen filters only when there are some: 0 gives "Type", 3 gives "Type (3)".
QString typeMenuLabel(qsizetype count)
{
    return count == 0 ? QStringLiteral("Type") : QStringLiteral("Type (%1)").arg(count);
}

QString sourceMenuLabel(qsizetype count)
{
    return count == 0 ? QStringLiteral("Source") : QStringLiteral("Source (%1)").arg(count);
}

QString viewModeTitle(ViewMode mode)
{
    switch (mode) {
    case ViewMode::large:
        return QStringLiteral("Large tiles");
    case ViewMode::compact:
        return QStringLiteral("Compact tiles");
    case ViewMode::list:
        return QStringLiteral("List");
    }
    return {};
}

QString viewModeSymbol(ViewMode mode)
{
    switch (mode) {
    case ViewMode::large:
        return QStringLiteral("square.grid.2x2");
    case ViewMode::compact:
        return QStringLiteral("rectangle.grid.2x2");
    case ViewMode::list:
        return QStringLiteral("list.bullet");
    }
    return {};
}

QString sortModeTitle(SortMode mode)
{
    switch (mode) {
    case SortMode::title:
        return QStringLiteral("Title A-Z");
    case SortMode::newest:
        return QStringLiteral("Newest");
    case SortMode::size:
        return QStringLiteral("Size");
    case SortMode::group:
        return QStringLiteral("Group");
    }
    return {};
}

QString importsToReviewLabel(qsizetype count)
{
    return QStringLiteral("Imports to review (%1)").arg(count);
}

// Zero hides the review button, so a remote library never shows it: with 4 imports waiting the
// result is 4 for a local library and 0 for a remote one.
qsizetype importsToReviewButtonCount(bool isRemoteLibraryActive, qsizetype importsAwaitingReview)
{
    return isRemoteLibraryActive ? 0 : importsAwaitingReview;
}

namespace {

// The order here and in the list below is the order of the sort segments and of the view menu's
// entries.
const QList<SortMode> sortModes{SortMode::title, SortMode::newest, SortMode::size, SortMode::group};
const QList<ViewMode> viewModes{ViewMode::large, ViewMode::compact, ViewMode::list};

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(textStyleFont(TextStyle::caption, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondaryText().name(QColor::HexArgb)));
    return label;
}

// The symbol name is kept as a property because an icon cannot be asked for it; the bordered
// property is what the style sheet selects on. Without a focus policy of its own, a clicked button
// leaves the text cursor in the search field.
QToolButton* borderedButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setProperty("symbol", symbol);
    button->setIcon(tintedSystemSymbol(symbol, Qt::white));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setProperty("bordered", true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void setSymbol(QToolButton* button, const QString& symbol, const QColor& colour)
{
    button->setProperty("symbol", symbol);
    button->setIcon(tintedSystemSymbol(symbol, colour));
}

// Style sheet rules on a property are not evaluated again when it changes, so the button is
// unpolished and polished to take the new look. An unset property reads as false, and an unchanged
// value skips the work.
void setTinted(QToolButton* button, bool tinted)
{
    if (button->property("tinted").toBool() == tinted) {
        return;
    }
    button->setProperty("tinted", tinted);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// `tight`: the narrower paddings a crowded row gives way with first.
QString controlsStyleSheet(bool tight)
{
    const QString accent = Palette::accent().name();
    // %5 is the side padding of bordered buttons, 5 pixels when tight and 8 otherwise; %6 is that
    // of the sort segments, 4 or 6. The rules by object name outrank the property rules, which is
    // how Import gets its filled background though it is also bordered.
    return QStringLiteral(
               "QToolButton[bordered=\"true\"] { color: white; background: rgba(255,255,255,0.07);"
               " border: 1px solid rgba(255,255,255,0.13); border-radius: 6px; padding: 3px %5px; }"
               "QToolButton[bordered=\"true\"]:hover { background: rgba(255,255,255,0.12); }"
               "QToolButton[bordered=\"true\"]:disabled { color: rgba(255,255,255,0.35); }"
               "QToolButton[tinted=\"true\"] { color: %1; border-color: %1; }"
               "QToolButton[bordered=\"true\"]::menu-indicator { image: none; width: 0; }"
               "QToolButton#importButton { background: %1; border-color: %1; color: white; font-weight: 600; }"
               "QToolButton[segment=\"true\"] { color: white; background: transparent; border: none;"
               " border-radius: 5px; padding: 3px %6px; }"
               "QToolButton[segment=\"true\"]:checked { background: rgba(255,255,255,0.20); }"
               "QWidget#sortSegments { background: rgba(255,255,255,0.07); border: 1px solid rgba(255,255,255,0.13);"
               " border-radius: 6px; }"
               "QToolButton#reviewButton { color: white; background: %2; border: 1px solid %3; border-radius: 7px;"
               " padding: 6px 12px; }"
               "QLineEdit#searchField { color: white; background: %4; border: 1px solid rgba(255,255,255,0.16);"
               " border-radius: 6px; padding: 4px 8px; selection-background-color: %1; }")
        .arg(accent, Palette::destructiveFill().name(), Palette::destructiveStroke().name(), Palette::field().name(),
             tight ? QStringLiteral("5") : QStringLiteral("8"), tight ? QStringLiteral("4") : QStringLiteral("6"));
}

} // namespace

// Builds both rows, connects them to the app state and ends with refresh(), which gives the
// widgets their first real values. The app state must outlive the view, which keeps a reference to
// it.
BrowserControlsView::BrowserControlsView(AppState& appState, BrowserActions actions,
                                         std::function<void()> reconcileSelection, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_actions(std::move(actions))
    , m_reconcileSelection(std::move(reconcileSelection))
{
    // Without a function from the caller the app state's own reconciling is used, so
    // m_reconcileSelection can be called unchecked later.
    if (!m_reconcileSelection) {
        m_reconcileSelection = [&appState] { appState.reconcileSelectionWithVisibleModels(); };
    }
    setStyleSheet(controlsStyleSheet(false));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 16, 22, 16);
    layout->setSpacing(14);
    layout->addStretch(1);

    auto* first = new QHBoxLayout;
    m_firstRow = first;
    auto* heading = new QVBoxLayout;
    heading->setSpacing(3);
    auto* title = new QLabel(QStringLiteral("Library"), this);
    title->setFont(textStyleFont(TextStyle::headline, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    // Elided in the middle, so the start of the path and its last folder stay readable.
    m_path = new ElidedLabel(Qt::ElideMiddle, this);
    m_path->setFont(textStyleFont(TextStyle::caption));
    m_path->setColour(Palette::secondaryText());
    heading->addWidget(title);
    heading->addWidget(m_path);
    first->addLayout(heading, 1);
    first->addSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setFixedWidth(searchWidth);
    m_search->setClearButtonEnabled(true);
    first->addWidget(m_search);
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    m_secondRow = second;
    second->setSpacing(10);
    second->addWidget(captionLabel(QStringLiteral("Sort"), this));
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("sortSegments"));
    segments->setAttribute(Qt::WA_StyledBackground);
    segments->setFixedWidth(sortSegmentsWidth);
    m_sortSegments = segments;
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(2, 2, 2, 2);
    segmentLayout->setSpacing(2);
    m_sortGroup = new QButtonGroup(this);
    m_sortGroup->setExclusive(true);
    for (SortMode mode : sortModes) {
        auto* segment = new QToolButton(segments);
        segment->setText(sortModeTitle(mode));
        segment->setCheckable(true);
        segment->setProperty("segment", true);
        segment->setFocusPolicy(Qt::NoFocus);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The mode's number is the button's id in the group, by which sortButton() and refresh()
        // find it again.
        m_sortGroup->addButton(segment, int(mode));
        segmentLayout->addWidget(segment);
        connect(segment, &QToolButton::clicked, this, [this, mode] {
            m_appState.setSortMode(mode);
            refresh(); // the picker shows the controller's mode, not its own
        });
    }
    second->addWidget(segments);

    auto* filterLabel = captionLabel(QStringLiteral("Filter"), this);
    filterLabel->setContentsMargins(4, 0, 0, 0);
    second->addWidget(filterLabel);
    m_typeButton = borderedButton(QStringLiteral("Type"), QStringLiteral("line.3.horizontal.decrease"), this);
    m_typeButton->setPopupMode(QToolButton::InstantPopup);
    m_typeButton->setMenu(new QMenu(m_typeButton));
    // The menu is filled as it opens, so it lists the filters on offer at that moment and nothing
    // has to update it while it is closed.
    connect(m_typeButton->menu(), &QMenu::aboutToShow, this, &BrowserControlsView::populateTypeMenu);
    second->addWidget(m_typeButton);
    m_sourceButton = borderedButton(QStringLiteral("Source"), QStringLiteral("link"), this);
    m_sourceButton->setPopupMode(QToolButton::InstantPopup);
    m_sourceButton->setMenu(new QMenu(m_sourceButton));
    connect(m_sourceButton->menu(), &QMenu::aboutToShow, this, &BrowserControlsView::populateSourceMenu);
    second->addWidget(m_sourceButton);
    m_duplicatesButton = borderedButton(QStringLiteral("Duplicates"), QStringLiteral("doc.on.doc"), this);
    connect(m_duplicatesButton, &QToolButton::clicked, this, [this] {
        // Only the state is changed here; the button's look follows from the change signal. The
        // selection is reconciled because the filter affects which models are visible.
        m_appState.setIsDuplicateFilterEnabled(!m_appState.isDuplicateFilterEnabled());
        m_reconcileSelection();
    });
    second->addWidget(m_duplicatesButton);

    auto* viewLabel = captionLabel(QStringLiteral("View"), this);
    viewLabel->setContentsMargins(4, 0, 0, 0);
    second->addWidget(viewLabel);
    m_viewButton = borderedButton(viewModeTitle(ViewMode::large), viewModeSymbol(ViewMode::large), this);
    m_viewButton->setPopupMode(QToolButton::InstantPopup);
    m_viewButton->setMenu(new QMenu(m_viewButton));
    connect(m_viewButton->menu(), &QMenu::aboutToShow, this, &BrowserControlsView::populateViewMenu);
    second->addWidget(m_viewButton);

    m_selectButton = borderedButton(QStringLiteral("Select"), QStringLiteral("checkmark.circle"), this);
    connect(m_selectButton, &QToolButton::clicked, this, [this] { m_appState.toggleSelectionMode(); });
    second->addWidget(m_selectButton);
    m_metadataButton = borderedButton(QStringLiteral("Metadata"), QStringLiteral("tag"), this);
    m_sendButton = borderedButton(QStringLiteral("Send"), QStringLiteral("paperplane"), this);
    m_deleteButton = borderedButton(QStringLiteral("Delete"), QStringLiteral("trash"), this);
    m_deleteButton->setProperty("destructive", true);
    // An empty std::function throws when called, so an unset action gets no connection at all.
    auto connectAction = [this](QToolButton* button, const BrowserActions::Action& action) {
        if (action) {
            connect(button, &QToolButton::clicked, this, action);
        }
    };
    connectAction(m_metadataButton, m_actions.editSelectedMetadata);
    connectAction(m_sendButton, m_actions.sendSelectedToSlicer);
    connectAction(m_deleteButton, m_actions.deleteSelectedModels);
    second->addWidget(m_metadataButton);
    second->addWidget(m_sendButton);
    second->addWidget(m_deleteButton);
    second->addStretch(1);

    m_reviewButton = new QToolButton(this);
    m_reviewButton->setObjectName(QStringLiteral("reviewButton"));
    m_reviewButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_reviewButton->setIcon(tintedSystemSymbol(QStringLiteral("archivebox.fill"), Qt::white));
    m_reviewButton->setIconSize(QSize(12, 12));
    m_reviewButton->setFont(textStyleFont(TextStyle::callout, QFont::DemiBold));
    m_reviewButton->setToolTip(QStringLiteral("Review imports that need a manual folder or archive choice"));
    m_reviewButton->setFocusPolicy(Qt::NoFocus);
    connectAction(m_reviewButton, m_actions.reviewImports);
    second->addWidget(m_reviewButton);

    m_importButton = borderedButton(QStringLiteral("Import"), QStringLiteral("square.and.arrow.down"), this);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setPopupMode(QToolButton::InstantPopup);
    auto* importMenu = new QMenu(m_importButton);
    QAction* importFiles = importMenu->addAction(systemSymbol(QStringLiteral("doc.badge.plus")), QStringLiteral("Import Files"));
    QAction* importFolder
        = importMenu->addAction(systemSymbol(QStringLiteral("folder.badge.plus")), QStringLiteral("Import Folder"));
    importFiles->setEnabled(bool(m_actions.importFiles));
    importFolder->setEnabled(bool(m_actions.importFolder));
    if (m_actions.importFiles) {
        connect(importFiles, &QAction::triggered, this, m_actions.importFiles);
    }
    if (m_actions.importFolder) {
        connect(importFolder, &QAction::triggered, this, m_actions.importFolder);
    }
    m_importButton->setMenu(importMenu);
    second->addWidget(m_importButton);
    layout->addLayout(second);
    layout->addStretch(1);
    // The order in which buttons give up their labels: the least important
    // first. Select (Done) and Import always keep theirs, as does the
    // imports-to-review button, whose count is in its text.
    m_compactable = {m_duplicatesButton, m_sourceButton, m_typeButton, m_viewButton,
                     m_sendButton,       m_metadataButton, m_deleteButton};
    // What moves up beside the search field when the second row is crowded.
    m_rowActions = {m_selectButton, m_metadataButton, m_sendButton, m_deleteButton, m_reviewButton, m_importButton};

    // Field and state are linked both ways, and the two comparisons stop an echo. Typing "be"
    // writes the state; its signal finds the field already at "be" and only reconciles the
    // selection. A search set elsewhere takes the other path, into the field.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != m_appState.searchText()) {
            m_appState.setSearchText(text);
        }
    });
    connect(&appState, &AppState::searchTextChanged, this, [this] {
        if (m_search->text() != m_appState.searchText()) {
            m_search->setText(m_appState.searchText());
        }
        m_reconcileSelection();
    });
    // The braced list compiles only while these signals share one pointer type. One with other
    // parameters needs its own connect(), as does the settings' signal below, which belongs to
    // another class.
    for (auto signal : {&AppState::sortModeChanged, &AppState::viewModeChanged, &AppState::selectedTypeFiltersChanged,
                        &AppState::selectedSourceFiltersChanged, &AppState::isDuplicateFilterEnabledChanged,
                        &AppState::isSelectionModeChanged, &AppState::selectedModelIDsChanged,
                        &AppState::selectedModelChanged, &AppState::modelsChanged}) {
        connect(&appState, signal, this, &BrowserControlsView::refresh);
    }
    connect(&appState.settings(), &AppSettings::libraryFolderPathChanged, this, &BrowserControlsView::refresh);
    m_search->setText(appState.searchText());
    refresh();
}

QToolButton* BrowserControlsView::sortButton(SortMode mode) const
{
    return qobject_cast<QToolButton*>(m_sortGroup->button(int(mode)));
}

QString BrowserControlsView::libraryPath() const
{
    return m_path->text();
}

// Reads everything again rather than tracking what changed, so it can serve as the handler for all
// the signals connected above. It only sets values and starts no library action.
void BrowserControlsView::refresh()
{
    m_path->setText(m_appState.libraryRootPath());
    // The exclusive group unchecks the other segments. setChecked() does not emit clicked(), so
    // this does not set the sort mode again.
    if (QAbstractButton* current = m_sortGroup->button(int(m_appState.sortMode()))) {
        current->setChecked(true);
    }
    m_typeButton->setText(typeMenuLabel(m_appState.selectedTypeFilters().size()));
    m_sourceButton->setText(sourceMenuLabel(m_appState.selectedSourceFilters().size()));

    const bool duplicates = m_appState.isDuplicateFilterEnabled();
    setSymbol(m_duplicatesButton, duplicates ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("doc.on.doc"),
              duplicates ? Palette::accent() : QColor(Qt::white));
    setTinted(m_duplicatesButton, duplicates);

    const ViewMode mode = m_appState.viewMode();
    m_viewButton->setText(viewModeTitle(mode));
    setSymbol(m_viewButton, viewModeSymbol(mode), Qt::white);

    const bool selecting = m_appState.isSelectionMode();
    m_selectButton->setText(selecting ? QStringLiteral("Done") : QStringLiteral("Select"));
    setSymbol(m_selectButton, selecting ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("checkmark.circle"),
              selecting ? Palette::accent() : QColor(Qt::white));
    setTinted(m_selectButton, selecting);
    const bool hasSelection = !m_appState.selectedModelIDs().isEmpty();
    // Hidden buttons take no room in the row, so leaving selection mode also loosens the fit.
    m_metadataButton->setVisible(selecting);
    m_sendButton->setVisible(selecting);
    m_deleteButton->setVisible(selecting);
    m_metadataButton->setEnabled(hasSelection && m_actions.editSelectedMetadata);
    // Sending asks the app state whether the targets can be sent, where the other two need only a
    // non-empty selection.
    m_sendButton->setEnabled(selecting && m_appState.canSendTargetsToSlicer() && m_actions.sendSelectedToSlicer);
    m_deleteButton->setEnabled(hasSelection && m_actions.deleteSelectedModels);

    const bool remote = m_appState.isRemoteLibraryActive();
    const qsizetype reviewCount = remote ? 0 : importsToReviewButtonCount(false, m_appState.importsAwaitingReviewCount());
    m_reviewButton->setVisible(reviewCount > 0);
    m_reviewButton->setText(importsToReviewLabel(reviewCount));
    m_reviewButton->setEnabled(bool(m_actions.reviewImports));
    for (QToolButton* button : std::as_const(m_compactable)) {
        if (button->toolButtonStyle() == Qt::ToolButtonIconOnly) {
            button->setToolTip(button->text());
        }
    }
    fitSecondRow();
}

// Rebuilds the menu from nothing: an entry to clear the filters while any is active, then the
// values, with a checkmark on the chosen ones. clear() also deletes the old actions, as the menu
// owns them.
void BrowserControlsView::populateFilterMenu(QMenu* menu, const QStringList& values, const QSet<QString>& selected,
                                             const QString& emptyText,
                                             const std::function<void(const QString&)>& toggle)
{
    menu->clear();
    // Comes before the check for an empty list, so filters can still be cleared when there are no
    // values to show.
    if (m_appState.activeFilterCount() >= 1) {
        menu->addAction(systemSymbol(QStringLiteral("xmark.circle")), QStringLiteral("Clear filters"), this,
                        [this] { m_appState.clearFilters(); });
        menu->addSeparator();
    }
    if (values.isEmpty()) {
        menu->addAction(emptyText)->setEnabled(false);
        return;
    }
    for (const QString& value : values) {
        // A value is a name from the library: an "&" in it is shown, not
        // taken for a keyboard shortcut.
        QAction* action = menu->addAction(QString(value).replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (selected.contains(value)) {
            action->setIcon(systemSymbol(QStringLiteral("checkmark")));
            action->setProperty("symbol", QStringLiteral("checkmark"));
        }
        // toggle and value are copied, as the action outlives this call. The copy is the unescaped
        // name: "Nuts & Bolts" is labelled with "&&" but passed on as it is.
        connect(action, &QAction::triggered, this, [toggle, value] { toggle(value); });
    }
}

void BrowserControlsView::populateTypeMenu()
{
    populateFilterMenu(m_typeButton->menu(), m_appState.availableTypeFilters(), m_appState.selectedTypeFilters(),
                       QStringLiteral("No types"), [this](const QString& value) { m_appState.toggleTypeFilter(value); });
}

void BrowserControlsView::populateSourceMenu()
{
    populateFilterMenu(m_sourceButton->menu(), m_appState.availableSourceFilters(), m_appState.selectedSourceFilters(),
                       QStringLiteral("No sources"), [this](const QString& value) { m_appState.toggleSourceFilter(value); });
}

void BrowserControlsView::populateViewMenu()
{
    QMenu* menu = m_viewButton->menu();
    menu->clear();
    for (ViewMode mode : viewModes) {
        const bool current = mode == m_appState.viewMode();
        const QString symbol = current ? QStringLiteral("checkmark") : viewModeSymbol(mode);
        QAction* action = menu->addAction(systemSymbol(symbol), viewModeTitle(mode));
        action->setProperty("symbol", symbol);
        connect(action, &QAction::triggered, this, [this, mode] { m_appState.setViewMode(mode); });
    }
}

void BrowserControlsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitSecondRow();
}

// A narrow window (the sidebar open beside the details column) cannot hold
// every label of the second row; rather than letting the controls run into
// each other, the strip gives way step by step. First the actions move up
// into the first row, where the search field narrows for them (down to a
// width that still takes a few words); then the gaps and paddings narrow;
// only then do buttons fall back to their symbols one at a time, the least
// important first.
void BrowserControlsView::fitSecondRow()
{
    // A resize that arrives before the second row exists has nothing to fit.
    if (!m_secondRow) {
        return;
    }
    const QMargins margins = layout()->contentsMargins();
    // The width left between the side margins: 900 wide with margins of 22 gives 856.
    const int available = width() - margins.left() - margins.right();
    // A row caches its sizes; without invalidate() the minimum could still be that of the previous
    // step. Hidden buttons do not count towards it.
    const auto needs = [](QHBoxLayout* row) {
        row->invalidate();
        return row->minimumSize().width();
    };
    // Starts from the roomiest arrangement, whatever is in place now, so labels come back when the
    // strip widens and the result does not depend on earlier widths.
    setFitStep(false, false, 0);
    m_search->setFixedWidth(searchWidth);
    if (needs(m_secondRow) <= available) {
        return;
    }
    // Tests an arrangement with raised actions. The search field is set to its narrowest first,
    // since the first row now has to hold the actions too; what is left over goes back to the
    // field, up to searchWidth. With 856 available and a first row needing 800, the field can gain
    // 56.
    const auto raisedFits = [&] {
        m_search->setFixedWidth(narrowestSearchWidth);
        if (needs(m_secondRow) > available) {
            return false;
        }
        const int spare = available - needs(m_firstRow);
        if (spare < 0) {
            return false;
        }
        m_search->setFixedWidth(std::min(searchWidth, narrowestSearchWidth + spare));
        return true;
    };
    setFitStep(true, false, 0);
    if (raisedFits()) {
        return;
    }
    // The first round, with none dropped, tries narrower gaps and paddings alone. If even seven
    // dropped labels do not fit, that last and tightest arrangement stays, with the search field
    // at its narrowest.
    for (qsizetype dropped = 0; dropped <= m_compactable.size(); ++dropped) {
        setFitStep(true, true, dropped);
        if (raisedFits()) {
            return;
        }
    }
}

// Moves the action buttons between the rows. The early return lets the stepwise fitting call this
// for each step without taking the rows apart again.
void BrowserControlsView::placeActions(bool raised)
{
    if (raised == m_actionsRaised) {
        return;
    }
    m_actionsRaised = raised;
    // The actions keep the gaps they have in the second row; the first row's
    // own are wider.
    m_firstRow->setSpacing(raised ? m_secondRow->spacing() : -1);
    // The flag already holds the new value, so the row to empty is the one opposite to the target.
    // removeWidget() only takes a button out of the layout; the button keeps its parent and its
    // visibility.
    for (QToolButton* button : std::as_const(m_rowActions)) {
        (raised ? m_secondRow : m_firstRow)->removeWidget(button);
    }
    if (raised) {
        // They follow the search field in list order, which puts Import at the right end.
        for (QToolButton* button : std::as_const(m_rowActions)) {
            m_firstRow->addWidget(button);
        }
        return;
    }
    // Back in their places: the selection and bulk buttons after the view
    // menu, the rest after the spacer at the end.
    int at = m_secondRow->indexOf(m_viewButton) + 1;
    // The index rises with each insertion to keep the order: with the view button at 7, Select
    // goes to 8, Metadata to 9, Send to 10 and Delete to 11, which pushes the spacer to 12.
    for (QToolButton* button : {m_selectButton, m_metadataButton, m_sendButton, m_deleteButton}) {
        m_secondRow->insertWidget(at++, button);
    }
    m_secondRow->addWidget(m_reviewButton);
    m_secondRow->addWidget(m_importButton);
}

// Puts the strip into one exact arrangement from any earlier one. fitSecondRow() measures right
// after a call, so whatever an arrangement changes in the rows has to be set here.
void BrowserControlsView::setFitStep(bool actionsRaised, bool tight, qsizetype droppedLabels)
{
    // placeActions() gives the first row the second row's spacing from before this step; the block
    // below corrects it if the tightness changes.
    placeActions(actionsRaised);
    if (tight != m_tight) {
        m_tight = tight;
        setStyleSheet(controlsStyleSheet(tight));
        m_secondRow->setSpacing(tight ? 6 : 10);
        if (m_actionsRaised) {
            m_firstRow->setSpacing(tight ? 6 : 10);
        }
        // Comes after the style sheet, because the minimum depends on the paddings it sets.
        m_sortSegments->setFixedWidth(tight ? m_sortSegments->minimumSizeHint().width() : sortSegmentsWidth);
    }
    m_compact = droppedLabels > 0;
    for (qsizetype i = 0; i < m_compactable.size(); ++i) {
        QToolButton* button = m_compactable.at(i);
        // The first entries lose their labels: 2 dropped turns Duplicates and Source into icons.
        // Going through the whole list also restores the labels of the others.
        const bool iconOnly = i < droppedLabels;
        button->setToolButtonStyle(iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        button->setToolTip(iconOnly ? button->text() : QString());
    }
}

void BrowserControlsView::paintEvent(QPaintEvent*)
{
    // Fills the background directly; the child widgets are drawn over it.
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
}

} // namespace brimwell
