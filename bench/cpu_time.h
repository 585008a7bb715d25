#pragma once

// CPU time a process has used so far (all its threads), in milliseconds: a figure that a busy
// machine inflates far less than wall time. -1 when the process's clock cannot be read.
#include <ctime>
#include <sys/types.h>
#include <unistd.h>

namespace ondrel::bench {

inline double processCpuMs(pid_t pid = 0)
{
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid > 0 && clock_getcpuclockid(pid, &clock) != 0)
        return -1;
    timespec spent{};
    if (clock_gettime(clock, &spent) != 0)
        return -1;
    return spent.tv_sec * 1e3 + spent.tv_nsec / 1e6;
}

} // namespace ondrel::bench
