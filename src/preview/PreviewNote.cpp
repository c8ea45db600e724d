/*
 * Shows a short message over a preview and hides it again after a fixed time. showText starts one
 * timer per message and tells them apart by a generation counter. The two coroutines ask Workspace
 * to reveal or open a file and put up a note only when that is refused.
 */
#include "preview/PreviewNote.h"

#include "platform/Workspace.h"

#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// Long enough to read a path.
constexpr int noteMilliseconds = 6000;

} // namespace

PreviewNote::PreviewNote(const MeshPreviewTheme& theme, QWidget* parent)
    : PreviewPanel(theme, 8, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    m_label = new PreviewLabel(QString(), PreviewLabel::Style::caption, theme.text, false, this);
    m_label->setObjectName(QStringLiteral("noteText"));
    m_label->setWrapWidth(m_textWidth);
    layout->addWidget(m_label);
    hide();
}

void PreviewNote::showText(const QString& text)
{
    m_label->setText(text);
    show();
    raise();
    // An older timer leaves a newer note alone.
    const int generation = ++m_generation;
    // With the note as its context, the timer's call is dropped if the note is destroyed first.
    QTimer::singleShot(noteMilliseconds, this, [this, generation] {
        if (generation == m_generation) {
            hide();
        }
    });
}

QString PreviewNote::shownText() const
{
    return isVisibleTo(parentWidget()) ? m_label->text() : QString();
}

void PreviewNote::setTextWidth(int width)
{
    // PreviewLabel takes a width of zero or less as no wrapping at all, so at least 1 is passed
    // on.
    width = std::max(width, 1);
    // Unchanged, it asks for no new layout (which would place the note again).
    if (width != m_textWidth) {
        m_textWidth = width;
        m_label->setWrapWidth(width);
    }
}

QCoro::Task<void> revealFileWithNote(QString path, QPointer<PreviewNote> note)
{
    auto revealing = Workspace::revealFile(path);
    const bool shown = co_await std::move(revealing);
    // The note may be destroyed while the coroutine is suspended; the QPointer is then null and
    // the refusal goes unreported.
    if (!shown && note) {
        note->showText(Workspace::revealRefusedText(QFileInfo(path).fileName()));
    }
}

QCoro::Task<void> openFileWithNote(QString path, QPointer<PreviewNote> note)
{
    auto opening = Workspace::openFile(path);
    const bool opened = co_await std::move(opening);
    if (!opened && note) {
        note->showText(Workspace::openRefusedText(QFileInfo(path).fileName()));
    }
}

} // namespace brimwell
