#include "engine/thread_cpu.h"

#include <windows.h>

#include <pthread.h>

#include <cstdint>

namespace {
// FILETIME counts in units of 100 ns.
std::chrono::nanoseconds fromFileTime(const FILETIME& time)
{
    const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ticks) * 100);
}
} // namespace

std::chrono::nanoseconds threadCpuTime(std::thread& thread)
{
    if (!thread.joinable())
        return {};
    // std::thread runs on winpthreads here; the Windows thread is behind its pthread.
    const HANDLE handle = ::pthread_gethandle(thread.native_handle());
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!handle || !::GetThreadTimes(handle, &created, &exited, &kernel, &user))
        return {};
    return fromFileTime(kernel) + fromFileTime(user);
}
