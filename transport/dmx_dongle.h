#pragma once

#include "model/dmx_types.h"
#include "transport/d2xx_unit.h"
#include "transport/dongle_list.h"
#include "transport/dongle_output.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

namespace dmx {
inline constexpr std::uint32_t kBaudRate = 250000;
// One slot on the wire: a start bit, 8 data bits and 2 stop bits at 250000 baud.
inline constexpr std::chrono::microseconds kSlotTime{44};
// The break and the mark after it, each at least this long.
inline constexpr std::chrono::microseconds kBreakTime{1000};
inline constexpr std::chrono::microseconds kMarkAfterBreakTime{1000};
// A frame: the start code and 512 slots.
inline constexpr int kFrameBytes = kDMXSlots + 1;

// Messages to a DMX Pro: start byte, label, data length (low byte first), data, end byte.
inline constexpr std::uint8_t kProStart = 0x7E;
inline constexpr std::uint8_t kProEnd = 0xE7;
inline constexpr std::uint8_t kProLabelFrame = 0x06;
inline constexpr std::uint8_t kProLabelClose = 0x05;
inline constexpr int kProHeaderSize = 4;
} // namespace dmx

// What a device's description makes it: "DMX USB PRO" in any letter case is a Pro, anything else an Open.
TDongleType dongleTypeOf(const QByteArray& description);

// One USB DMX dongle, driven through the FTDI driver. A "DMX Open" is a plain USB serial chip for which the
// dongle makes the DMX512 break itself; a "DMX Pro" takes framed messages and makes the signal on its own.
// Its identity (texts, location, kind) is set before it is shared and never changes afterwards. Open and Close
// run while the frame sender is idle, SendFrame on the frame sender thread.
class TDMXDongle final : public TDMXDongleOutput {
public:
    explicit TDMXDongle(std::shared_ptr<TD2XXDriver> driver);
    // An open device is let go without a close message: output is not switched off at exit.
    ~TDMXDongle() override;
    TDMXDongle(const TDMXDongle&) = delete;
    TDMXDongle& operator=(const TDMXDongle&) = delete;

    // What the driver reported for the device; the texts are the driver's bytes.
    void SetDevice(const QByteArray& description, const QByteArray& serialNo, std::int32_t location,
                   TDongleType dongleType, bool noAccess);
    // Takes the identity of `source` (texts, location, kind), not its device or last error.
    void Assign(const TDMXDongle& source);

    QByteArray SerialNoBytes() const { return fSerialNo; }
    std::int32_t Location() const override { return fLocation; }
    TDongleInfo Info() const;
    QString DongleName() const { return dongleName(Info()); }
    bool IsOpen() const { return fHandle != nullptr; }

    bool Open(QString* message) override;
    // A DMX Pro only; its widget then makes the RDM line.
    std::unique_ptr<TRdmTransport> OpenRdm(QString* message) override;
    // A DMX Pro is told first that output ends.
    void Close() override;
    bool SendFrame(const TDMXArray& frame, int dataSize) override;
    QString LastDMXError() const override { return fLastDMXError; }
    bool Valid() const override { return !fSerialNo.isEmpty() || !fDescription.isEmpty(); }
    QString SerialNo() const override { return displayText(fSerialNo); }
    QString Description() const override { return displayText(fDescription); }

private:
    using TClock = std::chrono::steady_clock;

    // Writes and returns the count the driver took; 0 when it reports a failure.
    std::uint32_t writeDevice(const std::uint8_t* data, std::uint32_t count);
    // Opens the device by where it is plugged in, else its serial number, else its description, and sets up its
    // serial line; null, with the reason for the operator, on failure.
    TFTHandle openDevice(QString* message);
    void closeDevice();
    void sendOpenFrame(const TDMXArray& frame, std::uint32_t size, QString& failure);
    void sendProFrame(const TDMXArray& frame, std::uint32_t size, QString& failure);
    // Returns once the previous frame's bytes have left the wire.
    void waitForLine();

    std::shared_ptr<TD2XXDriver> fDriver;
    QByteArray fDescription;
    QByteArray fSerialNo;
    std::int32_t fLocation = 0;
    TDongleType fDongleType = TDongleType::dtDMXOpen;
    bool fNoAccess = false;

    TFTHandle fHandle = nullptr;
    // Frame sender thread only, from here on.
    QString fLastDMXError;
    std::array<std::uint8_t, dmx::kFrameBytes> fTxBuffer{};
    // The last frame's bytes cannot have left the wire before the first time, and have surely left it by the
    // second; both are unset until a frame has gone out.
    TClock::time_point fLineFreeEarliest;
    TClock::time_point fLineFreeLatest;
};
