#pragma once

#include <QString>

#include <functional>

namespace brimwell {

// The desktop's clipboard, for what the application copies. Tests replace the
// handler to record what would have been copied: the system clipboard of a
// display is shared by every program on it, and which of two programs' copies
// holds depends on the display's timing, not on what either program did.
class Clipboard {
public:
    using Handler = std::function<void(const QString& text)>;

    // Puts plain text on the system clipboard (or hands it to the handler).
    static void setText(const QString& text);

    // nullptr restores the system clipboard.
    static void setHandler(Handler handler);
};

} // namespace brimwell
