#pragma once

// The single-model metadata editor: an overlay in which the user edits one
// model's texts, project type and print settings, writes its description in
// the rich-text editor page and arranges its images. The form is a copy of
// the model as it was when the editor opened; Save hands the whole form to
// the controller, which writes it and closes the editor.

#include "app/state/PresentationStates.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace brimwell {

namespace views {
class TiptapMetadataEditorController;
class TiptapMetadataEditorView;
} // namespace views

class AppState;
class EditorFailureBanner;
class ElidedLabel;
class MetadataImageSection;
class MetadataTextField;
class ProjectTypePicker;
class RichTextToolbar;

class MetadataEditorPanelView : public QWidget {
    Q_OBJECT

public:
    MetadataEditorPanelView(AppState& appState, const MetadataEditorState& state, QWidget* parent = nullptr);
    ~MetadataEditorPanelView() override;

    const MetadataEditorState& state() const { return m_state; }

    // The caption under the editor, from the description as last saved here.
    QString descriptionSummary() const;
    // Closes the editor; nothing is written.
    void cancel();
    // Reads the description from the editor page and hands the form over
    // (saveRequested); gives what it handed over, or none when the page could
    // not be read (the status line then says so and nothing is handed over).
    QCoro::Task<std::optional<MetadataEditorValues>> save();
    // Sends one toolbar command to the editor page.
    void runEditorCommand(const QString& name, const QString& value);

    // The form as it stands, with `description` as the description.
    MetadataEditorValues formValues(const QString& description) const;

    views::TiptapMetadataEditorController* editorController() const { return m_editorController; }
    views::TiptapMetadataEditorView* editorView() const { return m_editorView; }
    MetadataImageSection* imageSection() const { return m_images; }
    RichTextToolbar* toolbar() const { return m_toolbar; }
    MetadataTextField* field(const QString& label) const;
    ProjectTypePicker* projectTypePicker() const { return m_projectType; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* loadingLabel() const { return m_loadingLabel; }
    QLabel* descriptionCaption() const { return m_descriptionCaption; }
    QScrollArea* fieldColumn() const { return m_leftColumn; }
    // Why the last save was refused, and that the editor page stopped; hidden
    // while there is neither.
    EditorFailureBanner* failureBanner() const { return m_failure; }

signals:
    // The form handed over by Save, for the controller's save action.
    void saveRequested(const MetadataEditorValues& values);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFieldColumn();
    QWidget* makeDescriptionColumn();
    void updateSaveEnabled();
    void updateLoadingLabel();
    void layOutColumns();
    void followEditorState();
    void connectEditsToFailure();
    // Shows `reason` in the failure band (none: hides it), with what the
    // editor says once its page has stopped.
    void showFailure(const QString& reason);

    AppState& m_appState;
    MetadataEditorState m_state;
    // The description as last stored here: the model's at first, the editor's
    // after a Save.
    QString m_description;
    bool m_wasShown = false;
    // The refusal reason of the controller's editor state as last read: a
    // reason is shown when it arrives, not again each time the state changes.
    QString m_stateErrorText;

    views::TiptapMetadataEditorController* m_editorController = nullptr;
    views::TiptapMetadataEditorView* m_editorView = nullptr;
    QList<MetadataTextField*> m_fields;
    ProjectTypePicker* m_projectType = nullptr;
    MetadataImageSection* m_images = nullptr;
    RichTextToolbar* m_toolbar = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_descriptionCaption = nullptr;
    EditorFailureBanner* m_failure = nullptr;
    QWidget* m_body = nullptr;
    QScrollArea* m_leftColumn = nullptr;
};

} // namespace brimwell
