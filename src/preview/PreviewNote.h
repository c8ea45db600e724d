#pragma once

#include "preview/MeshPreviewTheme.h"
#include "preview/PreviewToolbarButton.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

namespace brimwell {

// A note floating over a preview for a few seconds: where a screenshot went,
// or why an action of the toolbar did nothing. Its text wraps (anywhere, if
// a path has no room otherwise) within the width it is given, so a long
// message is read whole instead of running off the window's edge.
class PreviewNote : public PreviewPanel {
    Q_OBJECT

public:
    explicit PreviewNote(const MeshPreviewTheme& theme, QWidget* parent = nullptr);

    // Shows `text` for its full time; a later note replaces it and has its own.
    void showText(const QString& text);
    // The text shown; empty once the note has gone.
    QString shownText() const;
    // The widest the text may run before it wraps.
    void setTextWidth(int width);

private:
    PreviewLabel* m_label = nullptr;
    int m_textWidth = 420;
    int m_generation = 0;
};

// Shows the file in the file manager; when none takes it, the note says so
// in the words the main window uses.
QCoro::Task<void> revealFileWithNote(QString path, QPointer<PreviewNote> note);
// Opens the file in its default application; when none takes it, the note
// says so in the main window's words.
QCoro::Task<void> openFileWithNote(QString path, QPointer<PreviewNote> note);

} // namespace brimwell
