#include "QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace brimwell {

namespace {

constexpr int quitSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only do what is safe in a signal handler: it writes a byte
// that the event loop reads.
int quitSignalSockets[2] = {-1, -1};

extern "C" void noteQuitSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full socket already holds a quit that has not been read yet.
    [[maybe_unused]] const ssize_t written = ::write(quitSignalSockets[0], &byte, 1);
    errno = savedErrno;
}

void setQuitSignalHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : quitSignalNumbers) {
        ::sigaction(number, &action, nullptr);
    }
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_quit(std::move(quit))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSignalSockets) != 0) {
        throw std::runtime_error("cannot create the socket pair for the quit signals");
    }
    m_notifier = new QSocketNotifier(quitSignalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(quitSignalSockets[1], bytes, sizeof bytes) > 0) {
        }
        if (m_quit) {
            m_quit();
        }
    });
    setQuitSignalHandler(noteQuitSignal);
}

QuitSignals::~QuitSignals()
{
    setQuitSignalHandler(SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(quitSignalSockets[0]);
    ::close(quitSignalSockets[1]);
    quitSignalSockets[0] = -1;
    quitSignalSockets[1] = -1;
}

} // namespace brimwell
