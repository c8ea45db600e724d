#pragma once

#include <QPushButton>

namespace brimwell {

// The push buttons of the details column and the sheets: a title with an
// optional symbol, in the bordered style or, when prominent, filled with the
// accent colour. Their look comes from actionButtonStyleSheet().
enum class ActionButtonStyle { bordered, prominent };

QPushButton* makeActionButton(const QString& title, const QString& symbol, ActionButtonStyle style,
                              QWidget* parent);

// The style sheet that draws the buttons made above; set it on a container.
QString actionButtonStyleSheet();

} // namespace brimwell
