#include "AcceptedWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <map>
#include <mutex>
#include <utility>

namespace brimwell {

namespace {

struct AcceptedWorkRegistry {
    std::mutex mutex;
    std::uint64_t lastKey = 0;
    std::map<std::uint64_t, QString> descriptions;
};

AcceptedWorkRegistry& acceptedWorkRegistry()
{
    // Never destroyed: an object that holds accepted work may outlive the statics.
    static auto* registry = new AcceptedWorkRegistry();
    return *registry;
}

} // namespace

AcceptedWork::AcceptedWork(QString description)
{
    AcceptedWorkRegistry& registry = acceptedWorkRegistry();
    const std::lock_guard lock(registry.mutex);
    m_key = ++registry.lastKey;
    registry.descriptions.emplace(m_key, std::move(description));
}

AcceptedWork::~AcceptedWork()
{
    release();
}

AcceptedWork::AcceptedWork(AcceptedWork&& other) noexcept
    : m_key(std::exchange(other.m_key, 0))
{
}

AcceptedWork& AcceptedWork::operator=(AcceptedWork&& other) noexcept
{
    if (this != &other) {
        release();
        m_key = std::exchange(other.m_key, 0);
    }
    return *this;
}

void AcceptedWork::release()
{
    if (m_key == 0) {
        return;
    }
    AcceptedWorkRegistry& registry = acceptedWorkRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.descriptions.erase(std::exchange(m_key, 0));
}

QStringList unfinishedAcceptedWork()
{
    AcceptedWorkRegistry& registry = acceptedWorkRegistry();
    const std::lock_guard lock(registry.mutex);
    QStringList descriptions;
    for (const auto& entry : registry.descriptions) {
        descriptions << entry.second;
    }
    return descriptions;
}

QStringList finishAcceptedWork(QDeadlineTimer deadline)
{
    if (unfinishedAcceptedWork().isEmpty() || !QCoreApplication::instance()) {
        return unfinishedAcceptedWork();
    }
    // The application's own loop has ended (a quit); this one runs only the
    // steps the accepted work still has. The user's input waits: the windows
    // may still show, but nothing new is accepted now.
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&loop, deadline] {
        if (unfinishedAcceptedWork().isEmpty() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    check.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return unfinishedAcceptedWork();
}

} // namespace brimwell
