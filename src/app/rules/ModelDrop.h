#pragma once

// What a drop of model tiles on a sidebar folder carries: model ids, one per
// line, under a type of our own, and the same text as plain text so other
// programs see it too.

#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace brimwell {

// The drag type of model ids.
inline constexpr char modelIDDragType[] = "com.brimwell.mac.model-id";

// The text of one dropped item: the model-id type when it is there (as UTF-8;
// none when it does not decode), else its plain text, else any other text
// type; none when it holds no text.
std::optional<QString> droppedModelIDText(const QMimeData& data);

// The ids in the dropped texts, in order: each text split at line breaks,
// each piece trimmed, empty pieces and repeats left out.
QStringList collectDroppedModelIDs(const QStringList& texts);

} // namespace brimwell
