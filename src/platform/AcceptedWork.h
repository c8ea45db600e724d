#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace brimwell {

// Work the program has accepted from the user and must not drop at the end:
// a coroutine on the main thread (a metadata save with its pictures, the runs
// queued behind it) whose later steps need the event loop to turn. While an
// AcceptedWork lives, the program's end keeps the event loop turning for it.
// Made, moved and destroyed on the main thread.
class AcceptedWork {
public:
    // Registers the work; `description` says in the log what it was, should it
    // not finish in time.
    explicit AcceptedWork(QString description);
    // Unregisters it: the work is done (or was given up on purpose).
    ~AcceptedWork();
    AcceptedWork(AcceptedWork&& other) noexcept;
    AcceptedWork& operator=(AcceptedWork&& other) noexcept;
    AcceptedWork(const AcceptedWork&) = delete;
    AcceptedWork& operator=(const AcceptedWork&) = delete;

private:
    void release();

    std::uint64_t m_key = 0;
};

// What is registered now, oldest first.
QStringList unfinishedAcceptedWork();

// Turns the calling (main) thread's event loop, user input held back, until
// no accepted work is left or `deadline` passes. Gives what is left.
QStringList finishAcceptedWork(QDeadlineTimer deadline);

} // namespace brimwell
