#pragma once

#include <QtGlobal>

#include <ctime>

namespace brimwell::test {

// Processor time: what work costs, however busy the machine is with other
// work (waiting for a processor does not count).
enum class ProcessorClock : clockid_t {
    thread = CLOCK_THREAD_CPUTIME_ID,   // the calling thread's
    process = CLOCK_PROCESS_CPUTIME_ID, // all of this process's threads'
};

inline double processorSeconds(ProcessorClock clock)
{
    timespec now{};
    clock_gettime(clockid_t(clock), &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline qint64 processorMilliseconds(ProcessorClock clock)
{
    timespec now{};
    clock_gettime(clockid_t(clock), &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace brimwell::test
