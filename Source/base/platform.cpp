#include "base/platform.h"

#include <csignal>
#include <ctime>
#include <sched.h>

SpinLock output_lock;
SpinLock report_lock;
SpinLock depth_stats_lock;

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void sleep_ms(int ms) {
    if (ms <= 0) {
        yield_cpu();
        return;
    }
    timespec wait{ms / 1000, long(ms % 1000) * 1000000L};
    // A signal may cut the sleep short; the callers poll anyway, so a short
    // sleep is harmless.
    nanosleep(&wait, nullptr);
}

void yield_cpu() { sched_yield(); }

void platform_init() {
    // A GUI that goes away closes our output pipe; the engine then ends on the
    // end of its input instead of dying on the first write.
    std::signal(SIGPIPE, SIG_IGN);
}

int create_locks() {
    output_lock.unlock();
    report_lock.unlock();
    depth_stats_lock.unlock();
    return 0;
}

void destroy_locks() {}

int request_timer_period(int) { return 0; }

void release_timer_period(int) {}
