#pragma once

// Records what the application put on the clipboard, in order. Installed for
// its lifetime.
//
//     test::RecordingClipboard clipboard;
//     ... clipboard.copied.last() ...

#include "platform/Clipboard.h"

#include <QString>
#include <QStringList>

namespace brimwell::test {

struct RecordingClipboard {
    RecordingClipboard()
    {
        Clipboard::setHandler([this](const QString& text) { copied.append(text); });
    }
    ~RecordingClipboard() { Clipboard::setHandler(nullptr); }
    RecordingClipboard(const RecordingClipboard&) = delete;
    RecordingClipboard& operator=(const RecordingClipboard&) = delete;

    QStringList copied;
};

} // namespace brimwell::test
