/*
 * Finds a window of another process by its process id and sends it events through Xlib, on a
 * connection of its own. Callers check isOpen() first, because the other methods use the display
 * without testing it, and then call findShownWindowOf(), which stores the window that both sending
 * methods address. Xlib buffers requests, so each sender ends with XSync to have the server handle
 * them before it returns.
 */
#include "tools/ProgramWindow.h"

#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace brimwell::test {

namespace {

// The other program's windows come and go while they are looked at: an error
// about one that has just gone is no reason to end the test program, which
// is what Xlib does by default.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

// The display is opened by its member initializer, before the constructor body sets the error
// handler. That handler holds for the whole process, not just for this display.
struct ProgramWindow::Connection {
    Connection() { XSetErrorHandler(ignoreXError); }
    Display* display = XOpenDisplay(nullptr);
    ~Connection()
    {
        if (display) {
            XCloseDisplay(display);
        }
    }
};

ProgramWindow::ProgramWindow()
    : m_connection(std::make_unique<Connection>())
{
}

ProgramWindow::~ProgramWindow() = default;

bool ProgramWindow::isOpen() const
{
    return m_connection->display != nullptr;
}

bool ProgramWindow::findShownWindowOf(qint64 pid)
{
    Display* display = m_connection->display;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Cleared before the search, so that a failed one leaves no window from an earlier call
    // behind. Zero also keeps the loop below going until a match is found.
    m_window = 0;
    // This lists only the direct children of the root window, not windows nested deeper.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return false;
    }
    for (unsigned int i = 0; i < count && !m_window; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) {
            continue;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Asks for one item at most. A window without the property still gives Success, but with
        // no data, hence the second test.
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data)
                == Success
            && data) {
            // Format 32 properties come as longs.
            if (format == 32 && items == 1 && static_cast<qint64>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                m_window = children[i];
            }
            // Xlib allocates the data, so it is freed whether or not the id matched.
            XFree(data);
        }
    }
    if (children) {
        XFree(children);
    }
    return m_window != 0;
}

void ProgramWindow::typeQuitShortcut() const
{
    Display* display = m_connection->display;
    // The window in front first, as a window manager puts it when clicked.
    XSetInputFocus(display, m_window, RevertToParent, CurrentTime);
    // The sync makes sure the server has handled the focus change; the pause then gives the other
    // program time to react to it before the key arrives.
    XSync(display, False);
    QThread::msleep(50);
    // One structure serves for both press and release, with only the type changed in between.
    // Control is given as modifier state, so no separate event for the Control key is sent.
    XKeyEvent key{};
    key.display = display;
    key.window = m_window;
    key.root = DefaultRootWindow(display);
    key.subwindow = None;
    key.time = CurrentTime;
    key.same_screen = True;
    key.state = ControlMask;
    key.keycode = XKeysymToKeycode(display, XK_q);
    key.type = KeyPress;
    XSendEvent(display, m_window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(display, m_window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XSync(display, False);
}

void ProgramWindow::pressCloseButton() const
{
    Display* display = m_connection->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. It asks that program to close; the window is not destroyed from here.
    XSendEvent(display, m_window, False, NoEventMask, &event);
    XSync(display, False);
}

} // namespace brimwell::test
