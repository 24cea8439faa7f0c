#include "transport/precise_sleep.h"

#include <windows.h>

#include <algorithm>

#include <mmsystem.h>

namespace {
// Windows 10 1803 and later: a waitable timer that is not rounded to the system tick (15.6 ms by default).
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x00000002;
#endif
// A due time in 100-nanosecond units, negative for "from now".
using TTicks = std::chrono::duration<LONGLONG, std::ratio<1, 10'000'000>>;

// One timer per thread that sleeps, made on its first sleep and closed with the thread.
class TThreadTimer {
public:
    TThreadTimer()
    {
        fHandle = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (!fHandle) {
            // An older system: an ordinary timer, with the system tick shortened to a millisecond for the process.
            ::timeBeginPeriod(1);
            fTickShortened = true;
            fHandle = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
    }
    ~TThreadTimer()
    {
        if (fHandle)
            ::CloseHandle(fHandle);
        if (fTickShortened)
            ::timeEndPeriod(1);
    }
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    // False when the timer could not be set: the caller then waits another way.
    bool Wait(TTicks length)
    {
        LARGE_INTEGER due{};
        due.QuadPart = -std::max<LONGLONG>(length.count(), 1);
        return fHandle && ::SetWaitableTimer(fHandle, &due, 0, nullptr, nullptr, FALSE) &&
               ::WaitForSingleObject(fHandle, INFINITE) == WAIT_OBJECT_0;
    }

private:
    HANDLE fHandle = nullptr;
    bool fTickShortened = false;
};
} // namespace

void sleepUntil(std::chrono::steady_clock::time_point deadline)
{
    thread_local TThreadTimer timer;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        if (!timer.Wait(std::chrono::ceil<TTicks>(deadline - now)))
            ::Sleep(1);
    }
}
