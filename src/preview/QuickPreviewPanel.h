#pragma once

#include "platform/CancellationToken.h"
#include "preview/QuickPreviewContent.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QPlainTextEdit;
class QPushButton;

namespace brimwell {

class QuickLookPreviewer;

// The shared quick preview panel: one window that shows the previewer's files
// one at a time, with previous and next (buttons and arrow keys); Escape or
// Space closes it. What a file holds is read away from the window's thread:
// until it arrives the panel shows the file's facts. A read ends once its file
// is no longer shown: the panel moved on, closed or ended.
class QuickPreviewPanel : public QWidget {
    Q_OBJECT

public:
    explicit QuickPreviewPanel(QuickLookPreviewer* dataSource, QWidget* parent = nullptr);
    ~QuickPreviewPanel() override;

    // Asks the data source again and shows its first item.
    void reloadData();
    void showItem(int index);
    int currentIndex() const { return m_index; }
    // What the panel shows now: facts while the current item is still read.
    QuickPreviewKind currentKind() const { return m_kind; }
    // Whether the current item is still being read.
    bool isLoading() const { return m_loading; }
    // The widget that shows the current item.
    QWidget* currentView() const;
    // The data source's note as the panel shows it (one line); empty when hidden.
    QString shownNote() const;
    // The reads of every panel still running, wanted or not.
    static int readsRunning();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutNote();
    // Tells the current item's read it is no longer wanted and drops its result.
    void dropRead();
    void startRead();
    void showContent(const QuickPreviewContent& content);

    QuickLookPreviewer* m_dataSource;
    int m_index = -1;
    QuickPreviewKind m_kind = QuickPreviewKind::facts;
    bool m_loading = false;
    // Counts the items shown: a read for an earlier one finds it changed.
    quint64 m_generation = 0;
    // Cancelled when the current item's read is no longer wanted.
    CancellationToken m_unwanted;
    QString m_path; // the current item's file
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
