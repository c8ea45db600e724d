#pragma once

// What the two metadata editor overlays share: the panel background with its
// leading border line, the header with a title, a one-line subtitle, Cancel
// and an accent-tinted confirm button, and the border-coloured divider.

#include <QString>

class QLabel;
class QPainter;
class QPushButton;
class QRect;
class QWidget;

namespace brimwell {

struct EditorHeader {
    QWidget* widget = nullptr;
    QLabel* title = nullptr;
    QWidget* subtitle = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* confirmButton = nullptr;
};

// The header row; the confirm button carries the "checkmark" symbol.
EditorHeader makeEditorHeader(QWidget* parent, const QString& title, const QString& subtitle, const QString& confirmTitle);
// A 1-pt line in the border colour.
QWidget* makeEditorDivider(QWidget* parent);
// The panel's fill and the 1-pt border line along its leading edge.
void paintEditorPanelBackground(QPainter& painter, const QRect& rect);

} // namespace brimwell
