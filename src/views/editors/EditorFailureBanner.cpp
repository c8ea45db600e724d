/*
 * Paints a tinted band with one wrapped label and ties its visibility to the reason: the
 * constructor starts it hidden, and setReason() shows it for a text and hides it for an empty
 * string.
 */
#include "views/editors/EditorFailureBanner.h"

#include "views/style/Palette.h"
#include "views/style/TextStyles.h"
#include "views/style/WrappedTextLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace brimwell {

EditorFailureBanner::EditorFailureBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("editorFailure"));
    auto* row = new QHBoxLayout(this);
    // The header's side padding, so the reason lines up with the title.
    row->setContentsMargins(22, 10, 22, 10);
    m_label = new WrappedTextLabel(QString(), textStyleFont(TextStyle::callout), Qt::white, maximumLines, this);
    row->addWidget(m_label);
    hide();
}

void EditorFailureBanner::setReason(const QString& reason)
{
    m_label->setText(reason);
    // Read back from the label, so that a screen reader gets the same cut text as the one shown.
    setAccessibleDescription(m_label->text());
    setVisible(!reason.isEmpty());
}

QString EditorFailureBanner::reason() const
{
    return m_label->text();
}

void EditorFailureBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(Palette::destructiveFill(), 0.55));
    // A one-pixel line along the bottom edge, drawn over the fill.
    painter.fillRect(QRect(0, height() - 1, width(), 1), withOpacity(Palette::destructiveStroke(), 0.6));
}

} // namespace brimwell
