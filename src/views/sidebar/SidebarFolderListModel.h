#pragma once

#include "services/library/LibraryRecords.h"

#include <QAbstractListModel>
#include <QList>

namespace brimwell {

class AppState;

// The sidebar's three sections, each a header row followed by its entries in
// the controller's order: LIBRARY (the collections), FOLDERS (Unsorted and the
// library's folders) and WATCHED FOLDERS. Sections are present even when they
// have no entries.
struct SidebarRow {
    enum class Section { library, folders, watchedFolders };

    Section section = Section::library;
    bool isHeader = false;
    LibraryFolder folder; // entries only

    bool operator==(const SidebarRow&) const = default;
};

QString sidebarSectionTitle(SidebarRow::Section section);

class SidebarFolderListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RowRole = Qt::UserRole + 1,
    };

    explicit SidebarFolderListModel(AppState& appState, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const SidebarRow& rowAt(int row) const { return m_rows.at(row); }
    const QList<SidebarRow>& rows() const { return m_rows; }
    // The row of an entry by its id; -1 when it is not listed.
    int rowOfFolder(const QString& id) const;

    // Rebuilds the rows from the controller's lists.
    void reload();

private:
    AppState& m_appState;
    QList<SidebarRow> m_rows;
};

} // namespace brimwell
