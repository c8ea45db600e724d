#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace brimwell {

// A thread a service keeps for itself (a listener, a watcher, a serial queue,
// an HTTP loop) is stopped and joined by the end of the program's work, before
// exit destroys the statics it may read, rather than left running into them.
// The service holds one of these for as long as it may have its thread.
class ServiceThreadStop {
public:
    // `stopAndJoin` stops the thread and waits for it. Called on the main
    // thread, once the program's event loop has returned; may be called again
    // by the service itself later (its destructor), so it must be harmless
    // the second time.
    ServiceThreadStop(QString name, std::function<void()> stopAndJoin);
    ~ServiceThreadStop();
    ServiceThreadStop(const ServiceThreadStop&) = delete;
    ServiceThreadStop& operator=(const ServiceThreadStop&) = delete;

private:
    std::uint64_t m_key = 0;
};

// Stops and joins every registered thread, the newest first (so the queues
// that the others log into go last). Gives the names of those stopped.
QStringList stopServiceThreads();

} // namespace brimwell
