// The little the engine needs from the operating system: a monotonic clock,
// short sleeps, spin locks and the timer-period request of the run.
#pragma once
#include <atomic>

double monotonic_seconds();
void sleep_ms(int ms);
void yield_cpu();

struct SpinLock {
    static constexpr int SPINS_BEFORE_YIELD = 100;
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
    // The locks guard a few lines of work; a holder that lost its core is
    // given the processor back instead of being waited for in a hot spin.
    void lock() {
        for (int spins = 0; flag.test_and_set(std::memory_order_acquire); ++spins)
            if (spins >= SPINS_BEFORE_YIELD) yield_cpu();
    }
    void unlock() { flag.clear(std::memory_order_release); }
};

extern SpinLock output_lock;
extern SpinLock report_lock;
extern SpinLock depth_stats_lock;

// Process set-up the platform asks for (a closed output pipe must not kill the
// engine). Called once, first thing at start-up.
void platform_init();

// The three process-wide locks. create_locks returns 0 or the error code of
// the lock that could not be made; spin locks on an atomic flag cannot fail.
int create_locks();
void destroy_locks();

// Sleep granularity for the run: returns the period actually requested in ms
// (0 when the system has no such setting; Linux sleeps are fine-grained
// already, so both calls are silent no-ops there).
int request_timer_period(int wanted_ms);
void release_timer_period(int period_ms);
