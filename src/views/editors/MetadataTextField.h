#pragma once

// A text field of the metadata editors: one line, or a box that grows with
// its text between a smallest and a largest number of lines, on a rounded
// field background; with its label above it, or with the label only as the
// placeholder.

#include <QWidget>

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

    MetadataTextField(const QString& label, const Options& options, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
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

    QString m_label;
    Options m_options;
    QLineEdit* m_lineEdit = nullptr;
    QPlainTextEdit* m_textEdit = nullptr;
    int m_shownLines = 1;
};

} // namespace brimwell
