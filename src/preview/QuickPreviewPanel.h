#pragma once

#include <QWidget>

class QImage;
class QLabel;
class QStackedWidget;
class QPlainTextEdit;
class QPushButton;

namespace brimwell {

class QuickLookPreviewer;

// How the panel shows one file.
enum class QuickPreviewKind { image, text, model, facts };

// The kind of preview for a file: images that decode, text (by content type,
// or plain UTF-8 without NUL bytes), STL models, facts for everything else.
// An image's decoded picture is handed out in `picture` when asked for.
QuickPreviewKind quickPreviewKind(const QString& path, QImage* picture = nullptr);

// "Name", "Kind", "Size", "Created", "Modified" lines for a file.
QStringList quickLookFacts(const QString& path);

// The shared quick preview panel: one window that shows the previewer's files
// one at a time, with previous and next (buttons and arrow keys); Escape or
// Space closes it.
class QuickPreviewPanel : public QWidget {
    Q_OBJECT

public:
    explicit QuickPreviewPanel(QuickLookPreviewer* dataSource, QWidget* parent = nullptr);

    // Asks the data source again and shows its first item.
    void reloadData();
    void showItem(int index);
    int currentIndex() const { return m_index; }
    QuickPreviewKind currentKind() const { return m_kind; }
    // The widget that shows the current item.
    QWidget* currentView() const;
    // The data source's note as the panel shows it (one line); empty when hidden.
    QString shownNote() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutNote();

    QuickLookPreviewer* m_dataSource;
    int m_index = -1;
    QuickPreviewKind m_kind = QuickPreviewKind::facts;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
    QString m_noteText;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_image = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_facts = nullptr;
    QWidget* m_model = nullptr;
};

} // namespace brimwell
