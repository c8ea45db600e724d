#pragma once

// A text field of the metadata editors: one line, or a box that grows with
// its text between a smallest and a largest number of lines, on a rounded
// field background; with its label above it, or with the label only as the
// placeholder.
//
// The field lays out what it shows on the main thread, so it shows at most
// maximumShownCharacters of a text (stored texts from before the upload
// bounds, or from a server, can be megabytes). The whole text stays here and
// is what text() gives until the user edits the field: saving an untouched
// field keeps its text as it was.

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
    };

    // Characters a field shows at most: more than any text a person writes
    // into it (the upload bounds of a summary and print settings, a full list
    // of tags), few enough to lay out at once.
    static constexpr qsizetype maximumShownCharacters = 24'000;

    MetadataTextField(const QString& label, const Options& options, QWidget* parent = nullptr);

    // The whole text set, while the field is untouched; after an edit, what
    // the field holds.
    QString text() const;
    void setText(const QString& text);
    // What the field holds: the text, or the beginning of a longer one cut
    // with "…".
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

    QString m_label;
    // The text set, when the field shows only its beginning and has not been
    // edited since.
    std::optional<QString> m_wholeText;
    Options m_options;
    QLineEdit* m_lineEdit = nullptr;
    QPlainTextEdit* m_textEdit = nullptr;
    int m_shownLines = 1;
};

} // namespace brimwell
