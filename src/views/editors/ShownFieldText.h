#pragma once

// What an editor field shows of a stored text that is longer than it lays
// out, and how an edit of that part goes back into the whole text. The field
// shows the beginning, cut where the text's own pieces meet (between tags,
// between lines, between words), and the rest stays unseen and unchanged: an
// edit of what is shown never drops or splits what is not.

#include <QString>

namespace brimwell {

struct ShownFieldText {
    // Where a text may be cut.
    enum class Boundary {
        // Between two tags, at a comma: a tag is shown whole or not at all.
        tags,
        // At a line break; a first line longer than the field is cut as words.
        lines,
        // At white space; a first word longer than the field is cut between
        // two characters.
        words,
    };

    // The beginning the field shows and the user edits.
    QString shown;
    // What parted the shown beginning from the rest (the comma, the line
    // break, the space), empty when the text is whole or cut inside a word.
    QString separator;
    // The rest of the stored text, as it was.
    QString unseen;

    // Whether the field shows the whole text.
    bool isWhole() const { return separator.isEmpty() && unseen.isEmpty(); }

    // The whole text once the shown part reads `edited`: the edited part, the
    // separator and the unseen rest. With the shown part emptied, the unseen
    // rest alone. joined(shown) is the text the cut was made of.
    QString joined(const QString& edited) const;

    bool operator==(const ShownFieldText&) const = default;
};

// `text` cut for a field that shows at most `maximumCharacters` of it, at the
// last `boundary` within them; a text that fits is shown whole.
ShownFieldText shownFieldText(const QString& text, qsizetype maximumCharacters, ShownFieldText::Boundary boundary);

} // namespace brimwell
