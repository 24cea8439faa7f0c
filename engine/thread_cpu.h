#pragma once

#include <chrono>
#include <thread>

// The CPU time a running thread has used so far, from the system's own count; zero where it cannot be read. One
// implementation per platform.
std::chrono::nanoseconds threadCpuTime(std::thread& thread);
