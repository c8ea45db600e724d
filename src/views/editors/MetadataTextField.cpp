/*
 * Edits one text in a rounded box, either on a single line or in an area that grows with its
 * content. A text too long to show is cut by setText: the editor gets the shown part, and m_cut
 * keeps what text() needs to put the whole together again. m_edited tells text() whether to take
 * the editor's content or the shown part exactly as it was cut. Both kinds of editor report
 * changes through editorTextChanged.
 */
#include "views/editors/MetadataTextField.h"

#include "services/local/LocalConnectorImportMetadata.h"
#include "views/style/Palette.h"
#include "views/style/RoundedBox.h"
#include "views/style/TextStyles.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace brimwell {

// An uploaded list of tags is shown whole, so every tag of it can be edited.
static_assert(maximumUploadTagTextCharacters <= MetadataTextField::maximumShownCharacters);

namespace {

// Lets the rounded box behind the editor show through instead of the editor's own base colour.
void makeTransparent(QWidget* editor)
{
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(palette);
    editor->setAutoFillBackground(false);
}

} // namespace

// Creates a line edit or a text edit, depending on the axis; the other methods tell which one is
// in use by testing the pointers.
MetadataTextField::MetadataTextField(const QString& label, const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_options(options)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (options.showsLabel) {
        auto* heading = new QLabel(label, this);
        heading->setFont(textStyleFont(TextStyle::callout, QFont::DemiBold));
        QPalette palette = heading->palette();
        palette.setColor(QPalette::WindowText, Palette::accent());
        heading->setPalette(palette);
        layout->addWidget(heading);
    }

    auto* box = new RoundedBox(withOpacity(Palette::panel(), 0.74), Palette::border(), this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 8, 10, 8);
    if (options.axis == Axis::horizontal) {
        m_lineEdit = new QLineEdit(box);
        m_lineEdit->setFrame(false);
        m_lineEdit->setPlaceholderText(label);
        m_lineEdit->setAccessibleName(label);
        makeTransparent(m_lineEdit);
        boxLayout->addWidget(m_lineEdit);
        connect(m_lineEdit, &QLineEdit::textChanged, this, &MetadataTextField::editorTextChanged);
    } else {
        m_textEdit = new QPlainTextEdit(box);
        m_textEdit->setFrameShape(QFrame::NoFrame);
        m_textEdit->setPlaceholderText(label);
        m_textEdit->setAccessibleName(label);
        // Tab moves on to the next field instead of entering a tab character.
        m_textEdit->setTabChangesFocus(true);
        m_textEdit->document()->setDocumentMargin(0);
        m_textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        makeTransparent(m_textEdit);
        makeTransparent(m_textEdit->viewport());
        boxLayout->addWidget(m_textEdit);
        // The height is fitted first, so listeners to textChanged find the field at its new size.
        connect(m_textEdit, &QPlainTextEdit::textChanged, this, [this] {
            fitToText();
            editorTextChanged();
        });
        // Lines can also wrap anew when the width changes, with no change of text to report it.
        connect(m_textEdit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &MetadataTextField::fitToText);
        fitToText();
    }
    layout->addWidget(box);
}

// The full value, including any part the editor does not show. The textChanged signal carries the
// shown part alone, so whoever needs the whole must call this.
QString MetadataTextField::text() const
{
    if (!m_cut) {
        return shownText();
    }
    // Untouched, the shown part as it was cut: the editor may give a text
    // back other than it was set (white space, line ends).
    return m_cut->joined(m_edited ? shownText() : m_cut->shown);
}

QString MetadataTextField::shownText() const
{
    return m_lineEdit ? m_lineEdit->text() : m_textEdit->toPlainText();
}

void MetadataTextField::setText(const QString& text)
{
    // Compared with the full value. Setting the same text again leaves the cursor, the cut and the
    // edited state as they are.
    if (this->text() == text) {
        return;
    }
    ShownFieldText cut = shownFieldText(text, maximumShownCharacters, boundary());
    const QString shown = cut.shown;
    // Dropped before the editor changes, because that change runs editorTextChanged at once: a
    // listener calling text() would otherwise get the new shown part joined to the old remainder.
    m_cut.reset();
    if (m_lineEdit) {
        m_lineEdit->setText(shown);
    } else {
        m_textEdit->setPlainText(shown);
    }
    // After the field took the shown part, whose change counts as an edit.
    m_edited = false;
    // For a text shown whole m_cut stays empty, and text() reads the editor directly.
    if (!cut.isWhole()) {
        m_cut = std::move(cut);
    }
}

// Runs for typing and for setText alike, so listeners hear of both.
void MetadataTextField::editorTextChanged()
{
    m_edited = true;
    emit textChanged(shownText());
}

// Chooses where shownFieldText may cut. Tags take precedence over the axis, so a tag field is cut
// between tags whether it has one line or several.
ShownFieldText::Boundary MetadataTextField::boundary() const
{
    if (m_options.holdsTags) {
        return ShownFieldText::Boundary::tags;
    }
    return m_options.axis == Axis::vertical ? ShownFieldText::Boundary::lines : ShownFieldText::Boundary::words;
}

void MetadataTextField::fitToText()
{
    // A single-line field has no height to fit.
    if (!m_textEdit) {
        return;
    }
    // The plain-text layout measures its height in lines, wrapped lines included.
    const int lines = int(m_textEdit->document()->documentLayout()->documentSize().height());
    // The minimum must not exceed the maximum, as std::clamp requires. With limits 3 and 8, a text
    // of 12 lines shows 8 and gets a scroll bar, while one of 2 lines still takes the height of 3.
    m_shownLines = std::clamp(lines, m_options.minimumLines, m_options.maximumLines);
    const int height = m_shownLines * m_textEdit->fontMetrics().lineSpacing() + 2 * m_textEdit->frameWidth() + 4;
    m_textEdit->setFixedHeight(height);
    m_textEdit->setVerticalScrollBarPolicy(lines > m_options.maximumLines ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
}

} // namespace brimwell
