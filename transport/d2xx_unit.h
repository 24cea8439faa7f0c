#pragma once

#include "model/protocol_limits.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The FTDI driver as the dongles and the dongle list use it: the D2XX operations the program relies on, as one
// table of our own. The library loaded at run time (LoadD2XX) implements it: libftdi1 on Linux
// (d2xx_libftdi.cpp), FTDI's D2XX driver on Windows (d2xx_ftd2xx.cpp); so does a simulated driver for the tests
// and the benchmark. Every operation returns a status, 0 meaning success; callers test only zero against
// non-zero.

using TFTStatus = std::uint32_t;
// An open device; the driver that opened it is the only one that understands it.
using TFTHandle = void*;

namespace ft {
inline constexpr TFTStatus kOk = 0;
inline constexpr TFTStatus kInvalidHandle = 1;
inline constexpr TFTStatus kDeviceNotFound = 2;
inline constexpr TFTStatus kDeviceNotOpened = 3;
inline constexpr TFTStatus kIoError = 4;
inline constexpr TFTStatus kInvalidParameter = 6;
// The loaded library lacks the entry point the operation needs.
inline constexpr TFTStatus kNotSupported = 17;
inline constexpr TFTStatus kOtherError = 18;

// The FTDI chips DMX dongles are built on.
inline constexpr std::uint16_t kVendorId = 0x0403;
inline constexpr std::array<std::uint16_t, 5> kProductIds{0x6001, 0x6010, 0x6011, 0x6014, 0x6015};

// The serial number or description to open by goes through a 50-byte zero-terminated buffer.
inline constexpr std::size_t kNameBufferSize = 50;

// Serial line settings as the open operation's callers pass them.
inline constexpr std::uint8_t kBits8 = 8;
inline constexpr std::uint8_t kStopBits2 = 2;
inline constexpr std::uint8_t kParityNone = 0;
inline constexpr std::uint8_t kParitySpace = 4;

// Modem status word: the line status sits in the second byte; this bit is set once the transmitter has sent
// its last bit.
inline constexpr std::uint32_t kTransmitterEmpty = 0x40u << 8;

// Device flag of our own: the device is attached, but this user may not open it.
inline constexpr std::uint32_t kFlagNoAccess = 0x100;
} // namespace ft

// What the open operation finds a device by.
enum class TOpenBy : std::uint8_t { SerialNumber = 1, Description = 2, Location = 4 };

// The detail of one listed device. The texts are 8-bit and zero-terminated unless they fill their buffers.
struct TFTDeviceDetail {
    std::uint32_t Flags = 0;
    std::uint32_t LocID = 0;
    std::array<char, ft::kSerialNumberSize> SerialNumber{};
    std::array<char, ft::kDescriptionSize> Description{};
};

class TD2XXDriver {
public:
    virtual ~TD2XXDriver() = default;

    // The device list: rebuilt by the first, read by the second. Used by one thread, the dongle list's updater.
    virtual TFTStatus CreateDeviceInfoList(std::uint32_t* count) = 0;
    virtual TFTStatus GetDeviceInfoDetail(std::uint32_t index, TFTDeviceDetail* detail) = 0;

    // One device. `name` (zero-terminated) serves SerialNumber and Description, `location` serves Location.
    // A handle is used by one thread at a time.
    virtual TFTStatus OpenEx(TOpenBy by, const char* name, std::uint32_t location, TFTHandle* handle) = 0;
    virtual TFTStatus Close(TFTHandle handle) = 0;
    // Returns once the chip has taken the bytes, not once they have left the wire.
    virtual TFTStatus Write(TFTHandle handle, const std::uint8_t* data, std::uint32_t count,
                            std::uint32_t* written) = 0;
    // The bytes the device has received, up to `count`; waits a short while (the driver's latency, tens of
    // milliseconds) for the first when none have come. A DMX Pro answers RDM this way.
    virtual TFTStatus Read(TFTHandle handle, std::uint8_t* data, std::uint32_t count, std::uint32_t* received) = 0;
    virtual TFTStatus SetBaudRate(TFTHandle handle, std::uint32_t baudRate) = 0;
    virtual TFTStatus SetDataCharacteristics(TFTHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                             std::uint8_t parity) = 0;
    virtual TFTStatus SetBreakOn(TFTHandle handle) = 0;
    virtual TFTStatus SetBreakOff(TFTHandle handle) = 0;
    virtual TFTStatus GetModemStatus(TFTHandle handle, std::uint32_t* status) = 0;
};

// The library the program binds at start: libftdi1.so.2 on Linux, ftd2xx.dll on Windows.
extern const char kD2XXLibrary[];

// Loads the driver library `library` (a build of that library) and resolves its entry points. Null when the
// library cannot be loaded; a library that lacks some entry point still loads, and the operations needing it fail
// with ft::kNotSupported. The library is unloaded when the last holder lets go.
std::shared_ptr<TD2XXDriver> LoadD2XX(const char* library = kD2XXLibrary);
// What the operator is told when the USB connection is chosen without that library: its name, and how to get it.
QString missingDriverText();

// The wrappers the dongle opens with. A serial number or description is cut to the 49 bytes its buffer holds.
TFTStatus OpenBySerialNumber(TD2XXDriver& driver, const QByteArray& serialNo, TFTHandle* handle);
TFTStatus OpenByDescription(TD2XXDriver& driver, const QByteArray& description, TFTHandle* handle);
TFTStatus OpenByLocation(TD2XXDriver& driver, std::uint32_t location, TFTHandle* handle);
// Reads the detail of device `index` into a zeroed `detail`: an index the driver rejects leaves it zero.
TFTStatus ReadDeviceDetail(TD2XXDriver& driver, std::uint32_t index, TFTDeviceDetail* detail);

// The bytes of a driver text: up to its first zero, or the whole buffer when it has none.
QByteArray detailText(std::span<const char> buffer);
// A driver text as the operator reads it and the settings keep it: UTF-8 where the bytes are UTF-8, else one
// character per byte; control characters, which would break a list entry or the settings file, become U+FFFD.
QString displayText(const QByteArray& text);

// The location id of a device: its bus and the port numbers from the root hub down, so that two devices with
// the same serial number are still told apart. 0 (no location) where the path does not fit: more than five
// ports deep, a port above 15 or a bus outside 1..255.
std::uint32_t usbLocation(int bus, std::span<const std::uint8_t> ports);
