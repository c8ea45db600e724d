#pragma once

#include "app/rules/BrowserModes.h"
#include "services/library/LibraryRecords.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <vector>

namespace brimwell {

class AppState;

// The browser's rows: the controller's visible models, held as positions in
// its model list (no copies). The rows follow every change of the values the
// visible list depends on; changes that arrive together are applied once, on
// the event loop's next turn, except a new model list, which is applied at
// once so that no row ever points past it.
class ModelBrowserListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ModelIDRole = Qt::UserRole + 1,
        ModelPositionRole,
    };

    explicit ModelBrowserListModel(AppState& appState, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const ModelItem& modelAt(int row) const;
    // What a screen reader says of a tile besides its title: the favourite
    // mark and the print-status control with its hint.
    QString accessibleDescription(const ModelItem& model) const;
    // The row showing a model, or -1.
    int rowOfModel(const QString& modelID) const;
    // The thumbnail cache key of a row in a view mode, made once per row.
    const QString& thumbnailKey(int row, ViewMode mode) const;
    // The row whose thumbnail has this key, or -1.
    int rowOfThumbnailKey(const QString& key) const;

    // Keeps the controller's selection inside the visible models once the rows
    // are next brought up to date, with the list computed for them.
    void reconcileSelectionOnRefresh();

    // Applies pending changes now.
    void refresh();
    // Whether a change waits for the next turn of the event loop.
    bool hasPendingRefresh() const { return m_refreshPending; }

private:
    void scheduleRefresh();

    AppState& m_appState;
    std::vector<qsizetype> m_positions;
    mutable std::vector<QString> m_thumbnailKeys;
    mutable ViewMode m_thumbnailKeyMode = ViewMode::large;
    mutable QHash<QString, int> m_rowsByThumbnailKey;
    mutable QHash<QString, int> m_rowsByModelID;
    bool m_refreshPending = false;
    bool m_reconcilePending = false;
};

} // namespace brimwell
