/*
 * Lays the lists it takes from the controller out as one flat list of rows, a header before each
 * section's entries. The constructor fills it once; it connects to no signal, so its owner has to
 * call reload() when the lists change. With three collections, no folders and two watched folders
 * there are eight rows, with the headers at 0, 4 and 5.
 */
#include "views/sidebar/SidebarFolderListModel.h"

#include "app/state/AppState.h"
#include "platform/ShownTextCut.h"
#include "views/sidebar/SidebarFolderStyle.h"

namespace brimwell {

QString sidebarSectionTitle(SidebarRow::Section section)
{
    switch (section) {
    case SidebarRow::Section::library:
        return QStringLiteral("LIBRARY");
    case SidebarRow::Section::folders:
        return QStringLiteral("FOLDERS");
    case SidebarRow::Section::watchedFolders:
        return QStringLiteral("WATCHED FOLDERS");
    }
    return {};
}

SidebarFolderListModel::SidebarFolderListModel(AppState& appState, QObject* parent)
    : QAbstractListModel(parent)
    , m_appState(appState)
{
    reload();
}

int SidebarFolderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarFolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const SidebarRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.isHeader ? sidebarSectionTitle(row.section) : row.folder.name;
    case Qt::ToolTipRole:
        return row.isHeader ? QVariant() : QVariant(shownToolTip(sidebarRowToolTip(row.folder)));
    default:
        return {};
    }
}

// A linear search in which the first match wins. Headers are skipped because they carry a default
// folder, whose id is not that of an entry. Check for -1 before passing the result to rowAt(),
// which takes it straight to the list.
int SidebarFolderListModel::rowOfFolder(const QString& id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (!m_rows.at(row).isHeader && m_rows.at(row).folder.id == id) {
            return row;
        }
    }
    return -1;
}

void SidebarFolderListModel::reload()
{
    QList<SidebarRow> rows;
    auto addSection = [&rows](SidebarRow::Section section, const QList<LibraryFolder>& folders) {
        rows.append(SidebarRow{section, true, {}});
        for (const LibraryFolder& folder : folders) {
            rows.append(SidebarRow{section, false, folder});
        }
    };
    addSection(SidebarRow::Section::library, m_appState.sidebarCollectionFolders());
    addSection(SidebarRow::Section::folders, m_appState.sidebarLibraryFolders());
    addSection(SidebarRow::Section::watchedFolders, m_appState.sidebarWatchedFolders());
    // A reset makes views drop their selection and persistent indexes, so equal rows end here
    // without one.
    if (rows == m_rows) {
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace brimwell
