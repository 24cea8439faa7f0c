/*
 * Reads a running thread's CPU clock through pthread_getcpuclockid and clock_gettime; an
 * unjoinable thread or failing call gives zero.
 */
#include "engine/thread_cpu.h"

#include <pthread.h>
#include <time.h>

std::chrono::nanoseconds threadCpuTime(std::thread& thread)
{
    clockid_t clock{};
    timespec used{};
    if (!thread.joinable() || ::pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        ::clock_gettime(clock, &used) != 0)
        return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}
