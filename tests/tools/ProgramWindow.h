#pragma once

#include <QtGlobal>

#include <memory>

namespace brimwell::test {

// Another program's top-level window on the X display the tests run on
// ($DISPLAY), reached the way a user and the window manager reach it.
class ProgramWindow {
public:
    // The connection; isOpen() says whether the display answered.
    ProgramWindow();
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    bool isOpen() const;

    // Whether the process now shows a top-level window; the one found is the
    // one the calls below reach.
    bool findShownWindowOf(qint64 pid);

    // Ctrl+Q typed into the window, the window in front.
    void typeQuitShortcut() const;

    // The window's close button, as the window manager passes it on.
    void pressCloseButton() const;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    unsigned long m_window = 0;
};

} // namespace brimwell::test
