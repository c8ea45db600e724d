/*
 * Sends copied text to the one process-wide handler if it is set, otherwise to Qt's clipboard,
 * which needs the QGuiApplication to exist.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

namespace brimwell {

namespace {

Clipboard::Handler& clipboardHandler()
{
    static Clipboard::Handler value;
    return value;
}

} // namespace

void Clipboard::setText(const QString& text)
{
    if (clipboardHandler()) {
        clipboardHandler()(text);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}

void Clipboard::setHandler(Handler handler)
{
    clipboardHandler() = std::move(handler);
}

} // namespace brimwell
