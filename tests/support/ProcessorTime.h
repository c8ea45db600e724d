#pragma once

#include <QtGlobal>

#include <ctime>

#include <sys/resource.h>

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

// What the child processes that have ended and been waited for spent, user
// and system time together.
inline double finishedChildrenProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace brimwell::test
