#pragma once

#include "transport/d2xx_unit.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// A simulated FTDI driver for the tests and the benchmark, behind the same operation table as libftdi1:
// virtual devices that can be plugged and unplugged, faults on demand, and a recorder of each device's serial
// line. Like a real chip, a device takes a write at once (while its transmit buffer has room) and then needs
// the bytes' wire time, 44 us a slot, to send them; the recorder keeps that timeline on the monotonic clock.

using TSimClock = std::chrono::steady_clock;

// Bytes a device's line sends back to the host, and when they reach it.
struct TSimAnswer {
    TSimClock::time_point At;
    QByteArray Bytes;
};

// What sits at the far end of a device's serial line (a DMX Pro's controller): it hears every byte written to
// the device and may answer. Called with the driver's lock held, so it must not call the driver.
class TSimLinePeer {
public:
    virtual ~TSimLinePeer() = default;
    // `bytes` were written, the last of them leaving the chip at `sent`.
    virtual std::vector<TSimAnswer> Hear(const QByteArray& bytes, TSimClock::time_point sent) = 0;
};

// A virtual device as the driver lists it.
struct TSimDevice {
    // The driver's bytes; 64 (16) of them fill the buffer without a terminating zero.
    QByteArray Description;
    QByteArray SerialNo;
    std::uint32_t Location = 0;
    // List builds during which the description still reads empty, as while a device is being set up.
    int EmptyDescriptionBuilds = 0;
    // Attached, but this user may not open it.
    bool NoAccess = false;
};

enum class TSimFault : std::uint8_t {
    sfNone,
    // The next write puts part of its bytes on the wire, then the device is gone.
    sfUnplugDuringWrite,
    // Writes take one byte less than asked.
    sfShortWrite,
    // Writes take nothing and fail after the driver's write timeout.
    sfWriteTimeout,
    sfBreakOnFails,
    sfBreakOffFails,
    sfBaudRateFails,
    sfLineFails,
};

// One thing that happened on a device.
struct TWireEvent {
    enum class TKind : std::uint8_t { Open, Close, BaudRate, DataCharacteristics, BreakOn, BreakOff, Write };
    TKind Kind = TKind::Open;
    // For a write, when its first byte went onto the wire, each byte after it 44 us later; otherwise when the
    // call came.
    TSimClock::time_point Time;
    // Write: the bytes the chip took.
    QByteArray Bytes;
    // BaudRate: the rate; DataCharacteristics: word length, stop bits and parity, a byte each from the top.
    std::uint32_t Value = 0;
    // BreakOn: the line was still sending the bytes before.
    bool Overlap = false;
};

// A DMX512 frame as an Open dongle's line carried it.
struct TWireFrame {
    TSimClock::time_point BreakStart;
    std::chrono::nanoseconds Break{};
    std::chrono::nanoseconds MarkAfterBreak{};
    // Start code and slots.
    QByteArray Bytes;
    // Its break cut into the bytes of the frame before.
    bool Overlap = false;
};

// A message in a Pro dongle's byte stream: start byte, label, length, data, end byte.
struct TProMessage {
    std::uint8_t Label = 0;
    QByteArray Data;
    // The end byte came where the length said it would.
    bool Complete = false;
};

// The timeline of one device's serial line, and what it decodes to.
struct TWireRecord {
    std::vector<TWireEvent> Events;

    std::vector<QByteArray> Writes() const;
    // Frames from each break to the next; only breaks that ended make a frame.
    std::vector<TWireFrame> DMXFrames() const;
    // Every byte written, in order, read as Pro messages.
    std::vector<TProMessage> ProMessages() const;
    int Overlaps() const;
    int Count(TWireEvent::TKind kind) const;
};

class TSimulatedD2XX final : public TD2XXDriver {
public:
    // Writes the chip takes at once, without waiting for the wire.
    static constexpr std::uint32_t kTransmitBuffer = 1024;

    explicit TSimulatedD2XX(std::chrono::milliseconds writeTimeout = std::chrono::milliseconds(100));

    // Plugs a device in; returns its id, which is never used again for another device.
    int Plug(const TSimDevice& device);
    // Its handles stay, and every call on them fails.
    void Unplug(int id);
    void SetFault(int id, TSimFault fault);
    // What answers on device `id`'s line from now on; nothing does when null.
    void AttachPeer(int id, std::shared_ptr<TSimLinePeer> peer);
    // While held, writes to device `id` wait inside the driver, as a frame held on its way to the wire.
    void HoldWrites(int id, bool held);
    // While held, list builds wait inside the driver, so that a rebuild stays under way.
    void HoldListBuilds(bool held);

    // Wait (10 s at most) until that many writes to `id` have come in, or that many list builds have begun.
    bool WaitForWrites(int id, int count);
    bool WaitForListBuilds(int count);

    TWireRecord Wire(int id) const;
    bool IsOpen(int id) const;
    int ListBuilds() const;
    // What the last open was asked for, its name as the driver got it.
    TOpenBy LastOpenBy() const;
    QByteArray LastOpenName() const;

    TFTStatus CreateDeviceInfoList(std::uint32_t* count) override;
    TFTStatus GetDeviceInfoDetail(std::uint32_t index, TFTDeviceDetail* detail) override;
    TFTStatus OpenEx(TOpenBy by, const char* name, std::uint32_t location, TFTHandle* handle) override;
    TFTStatus Close(TFTHandle handle) override;
    TFTStatus Write(TFTHandle handle, const std::uint8_t* data, std::uint32_t count, std::uint32_t* written) override;
    TFTStatus Read(TFTHandle handle, std::uint8_t* data, std::uint32_t count, std::uint32_t* received) override;
    TFTStatus SetBaudRate(TFTHandle handle, std::uint32_t baudRate) override;
    TFTStatus SetDataCharacteristics(TFTHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                     std::uint8_t parity) override;
    TFTStatus SetBreakOn(TFTHandle handle) override;
    TFTStatus SetBreakOff(TFTHandle handle) override;
    TFTStatus GetModemStatus(TFTHandle handle, std::uint32_t* status) override;

private:
    struct TDevice {
        TSimDevice Identity;
        bool Attached = true;
        bool Open = false;
        bool WritesHeld = false;
        int WritesEntered = 0;
        int BuildsSeen = 0;
        TSimFault Fault = TSimFault::sfNone;
        // When the last byte taken leaves the wire.
        TSimClock::time_point LineBusyUntil;
        TWireRecord Wire;
        std::shared_ptr<TSimLinePeer> Peer;
        // What the line's peer sent back that the host has not read yet.
        std::deque<TSimAnswer> Input;
    };

    // The attached, open device behind `handle`; null (with the status to return) otherwise.
    TDevice* deviceOf(TFTHandle handle, TFTStatus* status);
    TFTStatus record(TFTHandle handle, TWireEvent::TKind kind, std::uint32_t value, TSimFault failsWith);

    const std::chrono::milliseconds fWriteTimeout;
    mutable std::mutex fLock;
    std::condition_variable fChanged;
    std::map<int, TDevice> fDevices;
    int fNextId = 1;
    // An open handle is the id of its device, owned here.
    std::map<const void*, std::unique_ptr<int>> fHandles;
    std::vector<int> fListed;
    int fListBuilds = 0;
    bool fListBuildsHeld = false;
    TOpenBy fLastOpenBy = TOpenBy::SerialNumber;
    QByteArray fLastOpenName;
};
