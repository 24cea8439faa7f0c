#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// What the tests need of the system, one implementation per platform (platform_linux.cpp, platform_windows.cpp).
// Where a platform has no such thing the helper says so, and the test skips with that reason.

// Makes a named pipe at `path`. False where the file system has none (Windows).
bool makeNamedPipe(const QString& path);

// Makes a symbolic link at `path` naming `target` (which need not exist). False where the system refuses (Windows
// without the privilege or developer mode); QFile::link would make a shell shortcut there, an ordinary file.
bool makeSymbolicLink(const QString& target, const QString& path);

// Limits the size of the files this process writes to `bytes` while it lives, as a disk that fills up would.
// Active() is false where the system cannot (Windows).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(std::uint64_t bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool Active() const { return fSaved != nullptr; }

private:
    struct TSaved;
    std::unique_ptr<TSaved> fSaved;
};

// One adapter of the machine as the system's other tables show it.
struct TSystemAdapter {
    QString Name;
    std::uint32_t Index = 0;
    QString PrimaryAddress; // empty when the adapter has no IPv4 address
};

// The machine's adapters that are up, loopback left out, by another road than the program's reader (Linux: the
// name index and the interface ioctls; Windows: the interface table and the address table), in index order.
std::vector<TSystemAdapter> systemAdapters();

// An error code the adapter table may answer with, and the system's own text for it.
struct TSystemError {
    int Code = 0;
    QString Text;
};
TSystemError adapterTableError();

// A library of the system that is no FTDI driver, to load in its place.
const char* systemLibraryWithoutDriver();

// Hands the device watch of this process an arrival (0x8000) or removal (0x8004) of the USB device interface
// `interfaceName`, as the system does. False where the platform has no such message (Linux: udev's events come
// from the kernel).
bool sendDeviceInterfaceChange(std::uint32_t event, const QString& interfaceName);

// Asks this process to end as the platform's terminal or service manager does: SIGTERM on Linux, Ctrl+Break
// from its console on Windows. False where that cannot be sent.
bool sendEndRequest();

// Sends the native event filters of this process the end-of-session query a desktop sends before logging out
// (WM_QUERYENDSESSION on Windows). False where the platform has none of its own (Linux: the session manager's
// request reaches Qt's commitDataRequest instead).
bool sendEndSessionQuery();
