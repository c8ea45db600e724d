/*
 * Presents the visible models as a flat list of positions into the state's model list. Signals
 * from the state lead to refresh, directly or through one queued call, and refresh replaces the
 * positions and drops the lookup caches built from them. Those caches are filled on demand by
 * const methods, so a row number or key reference holds only until the next refresh.
 */
#include "views/browser/ModelBrowserListModel.h"

#include "app/state/AppState.h"
#include "views/browser/ModelTileMetrics.h"
#include "views/browser/ModelTileView.h"

#include <QTimer>

namespace brimwell {

ModelBrowserListModel::ModelBrowserListModel(AppState& appState, QObject* parent)
    : QAbstractListModel(parent)
    , m_appState(appState)
{
    // Not queued: the stored positions index the old list, and modelAt could read a wrong or
    // absent entry before the next turn.
    connect(&appState, &AppState::modelsChanged, this, &ModelBrowserListModel::refresh);
    for (auto signal : {&AppState::selectedFolderChanged, &AppState::searchTextChanged, &AppState::sortModeChanged,
                        &AppState::selectedTypeFiltersChanged, &AppState::selectedSourceFiltersChanged,
                        &AppState::isDuplicateFilterEnabledChanged, &AppState::favouriteModelKeysChanged}) {
        connect(&appState, signal, this, &ModelBrowserListModel::scheduleRefresh);
    }
    m_positions = appState.visibleModelIndices();
}

int ModelBrowserListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(m_positions.size());
}

QVariant ModelBrowserListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return modelAt(index.row()).title;
    case Qt::AccessibleTextRole:
        return modelAt(index.row()).title;
    case Qt::AccessibleDescriptionRole:
        return accessibleDescription(modelAt(index.row()));
    case ModelIDRole:
        return modelAt(index.row()).id;
    case ModelPositionRole:
        return qlonglong(m_positions[size_t(index.row())]);
    default:
        return {};
    }
}

QString ModelBrowserListModel::accessibleDescription(const ModelItem& model) const
{
    // The painted controls of a tile, said the way their hints read.
    QStringList parts;
    if (m_appState.isFavourite(model)) {
        parts.append(QStringLiteral("Favourite"));
    }
    if (ModelTileView::showsPrintStatusControl(m_appState.showPrintedStatusMarkers(), m_appState.isSelectionMode(),
                                               !m_appState.isWatchedFolderModel(model.id))) {
        parts.append(printStatusAccessibilityLabel(model.printedStatus));
        parts.append(QStringLiteral("Changes the model's print status"));
    }
    // A favourite with the print control reads as "Favourite", the status label and the hint,
    // joined by full stops; with neither, the text is empty.
    return parts.join(QStringLiteral(". "));
}

const ModelItem& ModelBrowserListModel::modelAt(int row) const
{
    // The row is not checked here, so callers must pass one from 0 to rowCount() - 1, as data()
    // does.
    return m_appState.models().at(m_positions[size_t(row)]);
}

int ModelBrowserListModel::rowOfModel(const QString& modelID) const
{
    // Built on the first lookup after a refresh, then reused. If an ID occurred twice, the later
    // row would win.
    if (m_rowsByModelID.isEmpty() && !m_positions.empty()) {
        m_rowsByModelID.reserve(qsizetype(m_positions.size()));
        for (size_t row = 0; row < m_positions.size(); ++row) {
            m_rowsByModelID.insert(modelAt(int(row)).id, int(row));
        }
    }
    return m_rowsByModelID.value(modelID, -1);
}

const QString& ModelBrowserListModel::thumbnailKey(int row, ViewMode mode) const
{
    // Keys depend on the view mode, so a change of mode drops both directions of the cache.
    if (mode != m_thumbnailKeyMode) {
        m_thumbnailKeys.clear();
        m_rowsByThumbnailKey.clear();
        m_thumbnailKeyMode = mode;
    }
    if (m_thumbnailKeys.size() != m_positions.size()) {
        // Null strings mark keys not made yet: with 200 rows, 200 empty slots are set up, and each
        // key is computed when its row is first asked for.
        m_thumbnailKeys.assign(m_positions.size(), QString());
    }
    QString& key = m_thumbnailKeys[size_t(row)];
    if (key.isNull()) {
        key = thumbnailCacheKey(modelAt(row), mode);
        m_rowsByThumbnailKey.insert(key, row);
    }
    return key;
}

int ModelBrowserListModel::rowOfThumbnailKey(const QString& key) const
{
    // Finds just the rows whose key thumbnailKey has already made in the current mode since the
    // last refresh.
    return m_rowsByThumbnailKey.value(key, -1);
}

void ModelBrowserListModel::scheduleRefresh()
{
    // Changing the search text and the sort mode in one turn queues a single refresh, since the
    // second signal stops here.
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call to refresh clears the flag, so the queued call then has nothing left to
        // do.
        if (m_refreshPending) {
            refresh();
        }
    });
}

void ModelBrowserListModel::reconcileSelectionOnRefresh()
{
    m_reconcilePending = true;
    scheduleRefresh();
}

void ModelBrowserListModel::refresh()
{
    // Cleared first, so a change signalled while the rows are being replaced can queue another
    // refresh.
    m_refreshPending = false;
    beginResetModel();
    m_positions = m_appState.visibleModelIndices();
    // The caches must be empty before endResetModel, because views may query rows as soon as the
    // reset is announced, and old entries would name the wrong rows.
    m_thumbnailKeys.clear();
    m_rowsByThumbnailKey.clear();
    m_rowsByModelID.clear();
    endResetModel();
    if (m_reconcilePending) {
        // Cleared before the call, so a refresh set off by the selection change does not reconcile
        // again.
        m_reconcilePending = false;
        m_appState.reconcileSelectionWithVisibleModels(m_positions);
    }
}

} // namespace brimwell
