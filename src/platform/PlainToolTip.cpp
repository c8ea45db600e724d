/*
 * Escapes a text only when Qt would take it for markup; other text passes through unchanged.
 */
#include "platform/PlainToolTip.h"

#include <QTextDocument>

namespace brimwell {

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

} // namespace brimwell
