#include "transport/dmx_dongle.h"

#include "transport/precise_sleep.h"
#include "transport/pro_rdm_transport.h"

#include <algorithm>
#include <cstring>

namespace {
// How often the transmitter is asked whether it is empty once the last frame could have left the wire.
constexpr std::chrono::microseconds kLinePollInterval{100};

const QString kBreakOnFailed = QStringLiteral("Set USB Break On");
const QString kBreakOffFailed = QStringLiteral("Set USB Break Off");
const QString kWriteFailed = QStringLiteral("Write USB Device Buffer");

std::chrono::microseconds wireTime(std::uint32_t bytes)
{
    return dmx::kSlotTime * bytes;
}
} // namespace

TDongleType dongleTypeOf(const QByteArray& description)
{
    return description.compare("DMX USB PRO", Qt::CaseInsensitive) == 0 ? TDongleType::dtDMXPro
                                                                        : TDongleType::dtDMXOpen;
}

TDMXDongle::TDMXDongle(std::shared_ptr<TD2XXDriver> driver)
    : fDriver(std::move(driver))
{
}

TDMXDongle::~TDMXDongle()
{
    closeDevice();
}

void TDMXDongle::SetDevice(const QByteArray& description, const QByteArray& serialNo, std::int32_t location,
                           TDongleType dongleType, bool noAccess)
{
    fDescription = description;
    fSerialNo = serialNo;
    fLocation = location;
    fDongleType = dongleType;
    fNoAccess = noAccess;
}

void TDMXDongle::Assign(const TDMXDongle& source)
{
    SetDevice(source.fDescription, source.fSerialNo, source.fLocation, source.fDongleType, source.fNoAccess);
}

TDongleInfo TDMXDongle::Info() const
{
    return {Description(), SerialNo(), fDongleType, fNoAccess, fLocation};
}

TFTHandle TDMXDongle::openDevice(QString* message)
{
    TD2XXDriver& driver = *fDriver;
    // The place on the bus tells apart two dongles with the same serial number.
    TFTHandle handle = nullptr;
    TFTStatus status = ft::kOk;
    if (fLocation >= 1)
        status = OpenByLocation(driver, static_cast<std::uint32_t>(fLocation), &handle);
    else if (!fSerialNo.isEmpty())
        status = OpenBySerialNumber(driver, fSerialNo, &handle);
    else
        status = OpenByDescription(driver, fDescription, &handle);
    if (status != ft::kOk) {
        *message = DongleName() + QStringLiteral(" could not be opened. Check that it is still plugged in and that "
                                                 "no other program is using it.");
        return nullptr;
    }

    // A device that cannot be set up is let go again: nothing would ever close it.
    if (driver.SetBaudRate(handle, dmx::kBaudRate) != ft::kOk) {
        *message = QStringLiteral("Error configuring DMX dongle baud rate");
        driver.Close(handle);
        return nullptr;
    }
    if (driver.SetDataCharacteristics(handle, ft::kBits8, ft::kStopBits2, ft::kParityNone) != ft::kOk) {
        *message = QStringLiteral("Error configuring DMX dongle stop bits");
        driver.Close(handle);
        return nullptr;
    }
    return handle;
}

bool TDMXDongle::Open(QString* message)
{
    if (fHandle)
        return true;
    fHandle = openDevice(message);
    if (!fHandle)
        return false;
    fLineFreeEarliest = {};
    fLineFreeLatest = {};
    return true;
}

namespace {
// The Pro's RDM line, which owns the device it was opened on.
class TDongleRdmLine final : public TRdmTransport {
public:
    TDongleRdmLine(std::shared_ptr<TD2XXDriver> driver, TFTHandle handle)
        : fDriver(driver)
        , fHandle(handle)
        , fLine(std::move(driver), handle)
    {
        fLine.ReadSerialNumber();
    }
    ~TDongleRdmLine() override { fDriver->Close(fHandle); }
    TDongleRdmLine(const TDongleRdmLine&) = delete;
    TDongleRdmLine& operator=(const TDongleRdmLine&) = delete;

    TRdmUid ControllerUid() const override { return fLine.ControllerUid(); }
    TRdmDiscoveryKind DiscoveryKind() const override { return fLine.DiscoveryKind(); }
    TRdmExchange Request(std::span<const std::uint8_t> packet) override { return fLine.Request(packet); }
    TRdmExchange AwaitAnother() override { return fLine.AwaitAnother(); }
    TRdmExchange Branch(std::span<const std::uint8_t> packet) override { return fLine.Branch(packet); }
    std::optional<std::vector<TRdmUid>> TableOfDevices(bool flush) override { return fLine.TableOfDevices(flush); }

private:
    std::shared_ptr<TD2XXDriver> fDriver;
    TFTHandle fHandle;
    TProRdmTransport fLine;
};
} // namespace

const QString kNoRdmOnOpenDongle = QStringLiteral("RDM runs over a DMX Pro dongle; a DMX Open dongle cannot carry it.");

std::unique_ptr<TRdmTransport> TDMXDongleOutput::OpenRdm(QString* message)
{
    *message = kNoRdmOnOpenDongle;
    return nullptr;
}

std::unique_ptr<TRdmTransport> TDMXDongle::OpenRdm(QString* message)
{
    if (fDongleType != TDongleType::dtDMXPro)
        return TDMXDongleOutput::OpenRdm(message);
    if (fHandle) {
        *message = DongleName() + QStringLiteral(" is sending levels; switch output off for RDM.");
        return nullptr;
    }
    TFTHandle handle = openDevice(message);
    if (!handle)
        return nullptr;
    return std::make_unique<TDongleRdmLine>(fDriver, handle);
}

void TDMXDongle::Close()
{
    if (!fHandle)
        return;
    if (fDongleType == TDongleType::dtDMXPro) {
        // Results are of no use here: the device is closed either way.
        const std::array<std::uint8_t, dmx::kProHeaderSize> header{dmx::kProStart, dmx::kProLabelClose, 0, 0};
        writeDevice(header.data(), header.size());
        writeDevice(&dmx::kProEnd, 1);
    }
    closeDevice();
}

void TDMXDongle::closeDevice()
{
    if (!fHandle)
        return;
    fDriver->Close(fHandle);
    fHandle = nullptr;
}

std::uint32_t TDMXDongle::writeDevice(const std::uint8_t* data, std::uint32_t count)
{
    std::uint32_t written = 0;
    if (fDriver->Write(fHandle, data, count, &written) != ft::kOk)
        return 0;
    return written;
}

bool TDMXDongle::SendFrame(const TDMXArray& frame, int dataSize)
{
    if (!fHandle) {
        fLastDMXError = kWriteFailed;
        return false;
    }
    const auto size = static_cast<std::uint32_t>(std::clamp(dataSize, 1, dmx::kFrameBytes));
    // Every step runs; a failed one only records its text, and the last failure's text is the one kept.
    QString failure;
    if (fDongleType == TDongleType::dtDMXPro)
        sendProFrame(frame, size, failure);
    else
        sendOpenFrame(frame, size, failure);
    if (failure.isEmpty())
        return true;
    fLastDMXError = failure;
    return false;
}

void TDMXDongle::sendOpenFrame(const TDMXArray& frame, std::uint32_t size, QString& failure)
{
    TD2XXDriver& driver = *fDriver;
    // A break that starts while the last frame is still going out would cut its last slots off.
    waitForLine();
    // Each wait counts from the moment the driver call returned, when the line is surely in its new state.
    if (driver.SetBreakOn(fHandle) != ft::kOk)
        failure = kBreakOnFailed;
    sleepUntil(TClock::now() + dmx::kBreakTime);
    if (driver.SetBreakOff(fHandle) != ft::kOk)
        failure = kBreakOffFailed;
    sleepUntil(TClock::now() + dmx::kMarkAfterBreakTime);

    std::memcpy(fTxBuffer.data(), frame.data(), size);
    const TClock::time_point writeStart = TClock::now();
    const std::uint32_t written = writeDevice(fTxBuffer.data(), size);
    if (written != size)
        failure = kWriteFailed;
    fLineFreeEarliest = writeStart + wireTime(written);
    fLineFreeLatest = TClock::now() + wireTime(written);
}

void TDMXDongle::sendProFrame(const TDMXArray& frame, std::uint32_t size, QString& failure)
{
    const std::array<std::uint8_t, dmx::kProHeaderSize> header{dmx::kProStart, dmx::kProLabelFrame,
                                                               static_cast<std::uint8_t>(size % 256),
                                                               static_cast<std::uint8_t>(size / 256)};
    if (writeDevice(header.data(), header.size()) != header.size())
        failure = kWriteFailed;
    std::memcpy(fTxBuffer.data(), frame.data(), size);
    if (writeDevice(fTxBuffer.data(), size) != size)
        failure = kWriteFailed;
    if (writeDevice(&dmx::kProEnd, 1) != 1)
        failure = kWriteFailed;
}

void TDMXDongle::waitForLine()
{
    if (fLineFreeLatest == TClock::time_point{})
        return;
    // A write returns when the chip has taken the bytes, long before they are all on the wire. Before the
    // earliest moment they cannot have gone; after that the chip says when its transmitter is empty, and by the
    // latest moment they have gone whatever it says.
    sleepUntil(fLineFreeEarliest);
    for (;;) {
        const TClock::time_point now = TClock::now();
        if (now >= fLineFreeLatest)
            return;
        std::uint32_t status = 0;
        if (fDriver->GetModemStatus(fHandle, &status) != ft::kOk) {
            sleepUntil(fLineFreeLatest);
            return;
        }
        if (status & ft::kTransmitterEmpty)
            return;
        sleepUntil(std::min(now + kLinePollInterval, fLineFreeLatest));
    }
}
