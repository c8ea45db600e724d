#pragma once

// A text field of the metadata editors: one line, or a box that grows with
// its text between a smallest and a largest number of lines, on a rounded
// field background; with its label above it, or with the label only as the
// placeholder.
//
// The field lays out what it shows on the main thread, so it shows at most
// maximumShownCharacters of a text (stored texts from before the upload
// bounds, or from a server, can be megabytes), cut where the text's pieces
// meet (ShownFieldText). The unseen rest stays here: text() is the shown
// part, edited or not, joined with it, so saving an edited field keeps every
// tag and line the field did not show, and an untouched field gives its text
// as it was set.

#include "views/editors/ShownFieldText.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace brimwell {

class MetadataTextField : public QWidget {
    Q_OBJECT

public:
    enum class Axis {
        horizontal,
        vertical,
    };

    struct Options {
        Axis axis = Axis::horizontal;
        // Lines shown by a growing field.
        int minimumLines = 3;
        int maximumLines = 6;
        // The label as a heading above the field (otherwise only the placeholder).
        bool showsLabel = true;
        // A list of tags, cut between two tags; otherwise a growing field is
        // cut between lines and a one-line field between words.
        bool holdsTags = false;
    };

    // Characters a field shows at most: more than any text a person writes
    // into it (the upload bounds of a summary and print settings, a full list
    // of tags), few enough to lay out at once.
    static constexpr qsizetype maximumShownCharacters = 24'000;

    MetadataTextField(const QString& label, const Options& options, QWidget* parent = nullptr);

    // The whole text: what the field holds joined with the unseen rest of the
    // text set, if it showed only its beginning.
    QString text() const;
    void setText(const QString& text);
    // What the field holds: the text, or the beginning of a longer one.
    QString shownText() const;
    QString label() const { return m_label; }

    // One of the two is set, by the axis.
    QLineEdit* lineEdit() const { return m_lineEdit; }
    QPlainTextEdit* textEdit() const { return m_textEdit; }
    // The lines a growing field shows now.
    int shownLines() const { return m_shownLines; }

signals:
    void textChanged(const QString& text);

private:
    void fitToText();
    void editorTextChanged();
    ShownFieldText::Boundary boundary() const;

    QString m_label;
    // The text set, cut, when the field shows only its beginning.
    std::optional<ShownFieldText> m_cut;
    // The shown part was edited since the text was set.
    bool m_edited = false;
    Options m_options;
    QLineEdit* m_lineEdit = nullptr;
    QPlainTextEdit* m_textEdit = nullptr;
    int m_shownLines = 1;
};

} // namespace brimwell
