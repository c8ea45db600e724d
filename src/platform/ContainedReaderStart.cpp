#include "platform/ContainedReaderStart.h"

#include <QProcess>

#include <csignal>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brimwell {

namespace {

// Marks every descriptor above standard error close-on-exec, so that
// whatever the starter holds open without the flag (sockets, pipes, files a
// library opened) does not reach the reader. QProcess's own pipe that tells
// the start went well is close-on-exec already. System calls only: this
// runs between fork and exec.
void closeStartersDescriptorsOnExec()
{
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    // A kernel older than the flag: each descriptor the process may hold.
    rlimit open{};
    const int last = ::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY ? int(open.rlim_cur) : 65536;
    for (int fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

} // namespace

void setUpContainedReader(QProcess& process, const ContainedReaderLimits& limits)
{
    const rlimit addressSpace{rlim_t(limits.addressSpaceBytes), rlim_t(limits.addressSpaceBytes)};
    const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds) + 2};
    const rlimit noCore{0, 0};
    const bool limitAddressSpace = limits.addressSpaceBytes > 0;
    const bool limitCpu = limits.cpuSeconds > 0;
    const pid_t starter = ::getpid();
    process.setChildProcessModifier([addressSpace, cpu, noCore, limitAddressSpace, limitCpu, starter] {
        // Between fork and exec: system calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != starter) {
            ::_exit(127); // the starter ended before the signal was asked for
        }
        if (limitAddressSpace) {
            ::setrlimit(RLIMIT_AS, &addressSpace);
        }
        if (limitCpu) {
            ::setrlimit(RLIMIT_CPU, &cpu);
        }
        ::setrlimit(RLIMIT_CORE, &noCore); // a crash writes no core file of gigabytes
        closeStartersDescriptorsOnExec();
    });
}

} // namespace brimwell
