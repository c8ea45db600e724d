#pragma once

// Typing into the editors' text fields as a person does, for the tests of
// stored texts longer than a field shows.

#include "views/editors/MetadataTextField.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <QTextCursor>

namespace brimwell::test {

// More tags than an editor field shows: `count` distinct tags of seven
// characters ("t000000", "t000001", ...).
inline QStringList numberedTags(qsizetype count)
{
    QStringList tags;
    tags.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        tags << QString::number(i).rightJustified(7, QLatin1Char('t'));
    }
    return tags;
}

enum class TypedAt { start, end };

// Types `typed` at the start or the end of what `field` shows, with the keys,
// and gives the whole text the field then holds by rights: `stored` with the
// typed text at that place.
inline QString typeIntoField(MetadataTextField& field, const QString& stored, TypedAt at, const QString& typed)
{
    const qsizetype shownLength = field.shownText().size();
    QWidget* editor = field.lineEdit() ? static_cast<QWidget*>(field.lineEdit()) : field.textEdit();
    if (field.lineEdit()) {
        at == TypedAt::start ? field.lineEdit()->home(false) : field.lineEdit()->end(false);
    } else {
        field.textEdit()->moveCursor(at == TypedAt::start ? QTextCursor::Start : QTextCursor::End);
    }
    QTest::keyClicks(editor, typed);
    return at == TypedAt::start ? typed + stored : stored.first(shownLength) + typed + stored.sliced(shownLength);
}

} // namespace brimwell::test
