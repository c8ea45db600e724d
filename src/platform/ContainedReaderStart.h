#pragma once

#include <cstdint>

class QProcess;

namespace brimwell {

// What a reader program started for one file may take.
struct ContainedReaderLimits {
    // Its address space; 0 for no limit (a sanitized build reserves more
    // shadow memory than any limit admits).
    std::uint64_t addressSpaceBytes = 0;
    // Its processor time: past it the system sends SIGXCPU, two seconds
    // later SIGKILL.
    int cpuSeconds = 0;
};

// Sets up `process` (before its start) as a reader program of untrusted
// files: it ends with the program that starts it, however that ends, takes
// no more than `limits`, writes no core file, and holds no descriptor of
// the starter's but its standard input, output and error. The signal that
// ends it comes when the thread that starts it ends: that thread must wait
// for the reader.
void setUpContainedReader(QProcess& process, const ContainedReaderLimits& limits);

} // namespace brimwell
