#pragma once

#include "app/state/PresentationStates.h"
#include "views/details/DetailsActions.h"
#include "views/details/SheetFileList.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace brimwell {

class AppState;
class RelatedFilePictureView;

// The related files sheet: the other files stored with a model, filtered by
// kind, with the highlighted image shown beside the list (copied out by the
// controller first) and an Open action that opens the file with its default
// application and dismisses the sheet.
class RelatedFilesView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize sheetSize{820, 560};

    RelatedFilesView(AppState& appState, RelatedFilesSheet relatedFiles, QWidget* parent = nullptr);
    RelatedFilesView(AppState& appState, RelatedFilesSheet relatedFiles, DetailsActions actions,
                     QWidget* parent = nullptr);

    const RelatedFilesSheet& relatedFiles() const { return m_relatedFiles; }
    const QString& selectedFilter() const { return m_selectedFilter; }
    void setSelectedFilter(const QString& filter);
    const std::optional<QString>& selectedFileID() const { return m_selectedFileID; }
    void setSelectedFileID(const std::optional<QString>& id);
    QList<RelatedFileItem> filteredFiles() const;
    std::optional<RelatedFileItem> selectedFile() const;
    // The local copy shown in the picture box, when there is one.
    const std::optional<QString>& previewPath() const { return m_previewPath; }

    QListView* list() const { return m_list; }
    QComboBox* filterPicker() const { return m_filterPicker; }
    RelatedFilePictureView* pictureBox() const { return m_picture; }

Q_SIGNALS:
    // The sheet asked to close; the controller's sheet is cleared already.
    void dismissed();
    // A picture load ended (with or without a copy to show).
    void previewLoadFinished();

private:
    void fillList();
    void selectFirstFile();
    void showSelection();
    QCoro::Task<void> loadPreview();
    void setPreviewPath(const std::optional<QString>& path);
    void dismiss();
    void open();

    AppState& m_appState;
    RelatedFilesSheet m_relatedFiles;
    DetailsActions m_actions;
    QString m_selectedFilter;
    std::optional<QString> m_selectedFileID;
    std::optional<QString> m_previewPath;
    // Counts picture loads; only the newest may show its result.
    quint64 m_previewRun = 0;
    QComboBox* m_filterPicker = nullptr;
    SheetFileList* m_list = nullptr;
    RelatedFilePictureView* m_picture = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_details = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_openButton = nullptr;
    bool m_filling = false;
};

} // namespace brimwell
