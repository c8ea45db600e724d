#pragma once

#include "app/state/ArchiveImportPreview.h"
#include "views/import/ArchiveImportOptionsState.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;

namespace brimwell {

// The content of the "Import Archive" window: what the archive holds, the
// choices for it in two columns, and "Cancel" and "Import". It never closes
// its window; the callbacks tell the window's owner what was chosen.
class ArchiveImportOptionsView : public QWidget {
    Q_OBJECT

public:
    ArchiveImportOptionsView(ArchiveImportPreview archive, int archiveCount, ManualArchiveImportOptions initialOptions,
                             std::function<void()> onCancel,
                             std::function<void(const ArchiveImportOptionsResult&)> onImport, QWidget* parent = nullptr);

    const ArchiveImportOptionsState& state() const { return m_state; }

    // The option row with a title ("Show as one model", "Keep folder structure", ...).
    QAbstractButton* optionRow(const QString& title) const;
    QCheckBox* skipFirstFolderCheckBox() const { return m_skipFirstFolder; }
    // Absent (nullptr) when the run offers one archive.
    QCheckBox* applyToAllCheckBox() const { return m_applyToAll; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* importButton() const { return m_importButton; }
    QWidget* previewCard() const { return m_previewCard; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildPreviewCard(QWidget* card);
    QWidget* buildChoices();
    QAbstractButton* addOptionRow(QLayout* column, const QString& title, const QString& description,
                                  std::function<bool(const ArchiveImportOptionsState&)> isSelected,
                                  std::function<void(ArchiveImportOptionsState&)> action);
    // Redraws the rows and checkboxes from the state.
    void refresh();

    ArchiveImportPreview m_archive;
    int m_archiveCount;
    std::function<void()> m_onCancel;
    std::function<void(const ArchiveImportOptionsResult&)> m_onImport;
    ArchiveImportOptionsState m_state;

    struct Row {
        QAbstractButton* button;
        std::function<bool(const ArchiveImportOptionsState&)> isSelected;
    };
    QList<Row> m_rows;
    QList<QAbstractButton*> m_storageRows;
    QAbstractButton* m_keepStructureRow = nullptr;
    QCheckBox* m_skipFirstFolder = nullptr;
    QCheckBox* m_applyToAll = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_importButton = nullptr;
    QWidget* m_previewCard = nullptr;
};

} // namespace brimwell
