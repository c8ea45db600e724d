#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace brimwell {

// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) as a call on
// the main thread's event loop: the program then ends the way its own Quit
// ends it, waiting for its work, rather than being cut off in the middle of it.
// One at a time per program; while it lives, the signals no longer end the
// program by themselves.
class QuitSignals : public QObject {
public:
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> m_quit;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace brimwell
