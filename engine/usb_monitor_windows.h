#pragma once

// The class of the hidden window that hears device-change messages: a test finds the window by it and sends it
// what the system would.
inline constexpr wchar_t kDeviceWatchWindowClass[] = L"OrvelTesterDeviceWatch";
