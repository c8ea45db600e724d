#pragma once

#include <QString>

class QWidget;

namespace brimwell::test {

// Saves a picture of a widget (a window or part of one) as PNG into
// <build>/test-artifacts/<name>.png and gives the path. Tests call it on
// failure so that what the user would have seen can be looked at.
QString grabWidgetToPng(QWidget* widget, const QString& name);

} // namespace brimwell::test
