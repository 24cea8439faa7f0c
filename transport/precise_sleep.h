#pragma once

#include <chrono>

// Sleeps until `deadline` on the steady clock with the finest timer the system offers: the DMX Open dongle's
// break and mark last a millisecond each, far below an ordinary sleep's granularity on Windows. An absolute
// deadline is never cut short, only lengthened by a busy machine. One implementation per platform.
void sleepUntil(std::chrono::steady_clock::time_point deadline);
