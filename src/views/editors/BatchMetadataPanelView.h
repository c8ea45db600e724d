#pragma once

// The editor that changes chosen metadata fields of many models at once, or
// of every model in one folder, and can keep the chosen values as the
// folder's defaults for future imports. Every field sits in a card headed by
// a checkbox; only ticked fields are applied.

#include "app/state/PresentationStates.h"
#include "views/editors/MetadataTextField.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace brimwell {

class AppState;
class BatchMetadataFieldCard;
class EditorFailureBanner;
class ProjectTypePicker;

class BatchMetadataPanelView : public QWidget {
    Q_OBJECT

public:
    BatchMetadataPanelView(AppState& appState, const BatchMetadataEditorState& state, QWidget* parent = nullptr);
    ~BatchMetadataPanelView() override;

    const BatchMetadataEditorState& state() const { return m_state; }

    // The form as it stands: every flag and every text, ticked or not.
    BatchMetadataEditorValues values() const;
    // Closes the editor; nothing is written.
    void cancel();
    // Hands the form over (applyRequested) for the controller's update, which
    // closes the editor when it succeeds.
    void apply();

    // The card whose checkbox carries `title`.
    BatchMetadataFieldCard* card(const QString& title) const;
    QList<BatchMetadataFieldCard*> cards() const { return m_cards; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* countLine() const { return m_countLine; }
    // None when the folder-defaults choice is not offered.
    QCheckBox* saveFolderDefaultsBox() const { return m_saveFolderDefaults; }
    QLabel* folderDefaultsNote() const { return m_folderDefaultsNote; }
    // Why the last update failed; hidden while there is no such reason.
    EditorFailureBanner* failureBanner() const { return m_failure; }
    QWidget* subtitleLabel() const { return m_subtitle; }
    MetadataTextField* textField(const QString& cardTitle) const;
    ProjectTypePicker* projectTypePicker() const { return m_projectType; }
    QPlainTextEdit* descriptionEditor() const { return m_description; }
    QString previewUpAxis() const { return m_previewUpAxis; }
    void setPreviewUpAxis(const QString& axis);

signals:
    void applyRequested(const BatchMetadataEditorValues& values);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeContent();
    BatchMetadataFieldCard* addCard(const QString& title, QWidget* content);
    MetadataTextField* addTextCard(const QString& title, const QString& placeholder,
                                   const MetadataTextField::Options& options, const QString& text);
    QWidget* makeUpAxisPicker(QWidget* parent);
    bool isTicked(const QString& title) const;
    QString fieldText(const QString& cardTitle) const;
    void updateApplyEnabled();
    void followEditorState();
    void connectEditsToFailure();

    AppState& m_appState;
    BatchMetadataEditorState m_state;
    // The failure reason of the controller's editor state as last read: a
    // reason is shown when it arrives, not again each time the state changes.
    QString m_stateErrorText;
    EditorFailureBanner* m_failure = nullptr;
    QString m_previewUpAxis = QStringLiteral("Z");

    QList<BatchMetadataFieldCard*> m_cards;
    ProjectTypePicker* m_projectType = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QList<QPushButton*> m_upAxisSegments;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_countLine = nullptr;
    QCheckBox* m_saveFolderDefaults = nullptr;
    QLabel* m_folderDefaultsNote = nullptr;
    QWidget* m_subtitle = nullptr;
    QWidget* m_cardParent = nullptr;
    QScrollArea* m_scroll = nullptr;
};

// One field of the batch editor: a checkbox titled with what it does, over
// the field's control, which is dimmed and locked while the box is unticked
// (its text is kept either way).
class BatchMetadataFieldCard : public QWidget {
    Q_OBJECT

public:
    BatchMetadataFieldCard(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    bool isTicked() const;
    void setTicked(bool ticked);
    QCheckBox* checkBox() const { return m_checkBox; }
    QWidget* content() const { return m_content; }
    // The opacity the content is drawn at.
    double contentOpacity() const;

signals:
    void tickedChanged(bool ticked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateContent();

    QCheckBox* m_checkBox = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace brimwell
