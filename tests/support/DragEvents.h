#pragma once

#include <QEvent>
#include <QPoint>

class QMimeData;
class QWidget;

namespace brimwell::test {

// Sends one drag event of `type` (enter, move, drop or leave) carrying `data`
// at `at` with `action` to `target`, and says whether the target accepted it.
bool sendDragEvent(QWidget* target, QEvent::Type type, const QMimeData* data, QPoint at, Qt::DropAction action);

} // namespace brimwell::test
