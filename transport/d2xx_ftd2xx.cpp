// The D2XX operations on FTDI's own D2XX driver (ftd2xx.dll), which most dongles ship with on Windows. It is
// loaded at run time: the program starts and offers the network connections on a machine without it, and
// DriverLoaded tells the truth. The entry points are declared here as FTDI documents them; the driver's header
// and import library are not needed to build.

#include "transport/d2xx_unit.h"

#include <windows.h>

#include <algorithm>

const char kD2XXLibrary[] = "ftd2xx.dll";

namespace {
// As the program's other driver does: a write to a dongle pulled out must not stall the frame sender for the
// driver's default of forever, and a read returns what came within this time.
constexpr ULONG kWriteTimeoutMs = 100;
constexpr ULONG kReadTimeoutMs = 100;
// FT_GetDeviceInfoDetail's flag for a device another program has open: D2XX then reads neither of its texts.
constexpr DWORD kFlagOpened = 0x1;

using FT_HANDLE = void*;
using FT_STATUS = ULONG;
using TOpenEx = FT_STATUS(WINAPI*)(void* arg, DWORD flags, FT_HANDLE* handle);
using TClose = FT_STATUS(WINAPI*)(FT_HANDLE handle);
using TReadWrite = FT_STATUS(WINAPI*)(FT_HANDLE handle, void* buffer, DWORD count, DWORD* done);
using TSetBaudRate = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG baudRate);
using TSetDataCharacteristics = FT_STATUS(WINAPI*)(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity);
using TSetBreak = FT_STATUS(WINAPI*)(FT_HANDLE handle);
using TGetStatus = FT_STATUS(WINAPI*)(FT_HANDLE handle, DWORD* status);
using TSetTimeouts = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout);
using TCreateDeviceInfoList = FT_STATUS(WINAPI*)(DWORD* count);
using TGetDeviceInfoDetail = FT_STATUS(WINAPI*)(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* location,
                                                void* serialNumber, void* description, FT_HANDLE* handle);

template <class Function>
Function entryPoint(HMODULE library, const char* name)
{
    // GetProcAddress answers every name with the one generic function type; the name fixes the real one.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

class TFtd2xxDriver final : public TD2XXDriver {
public:
    explicit TFtd2xxDriver(HMODULE library);
    ~TFtd2xxDriver() override;
    TFtd2xxDriver(const TFtd2xxDriver&) = delete;
    TFtd2xxDriver& operator=(const TFtd2xxDriver&) = delete;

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
    HMODULE fLibrary;
    // Null where the library lacks the entry point.
    TOpenEx fOpenEx;
    TClose fClose;
    TReadWrite fRead;
    TReadWrite fWrite;
    TSetBaudRate fSetBaudRate;
    TSetDataCharacteristics fSetDataCharacteristics;
    TSetBreak fSetBreakOn;
    TSetBreak fSetBreakOff;
    TGetStatus fGetModemStatus;
    TGetStatus fGetQueueStatus;
    TSetTimeouts fSetTimeouts;
    TCreateDeviceInfoList fCreateDeviceInfoList;
    TGetDeviceInfoDetail fGetDeviceInfoDetail;
};

TFtd2xxDriver::TFtd2xxDriver(HMODULE library)
    : fLibrary(library)
    , fOpenEx(entryPoint<TOpenEx>(library, "FT_OpenEx"))
    , fClose(entryPoint<TClose>(library, "FT_Close"))
    , fRead(entryPoint<TReadWrite>(library, "FT_Read"))
    , fWrite(entryPoint<TReadWrite>(library, "FT_Write"))
    , fSetBaudRate(entryPoint<TSetBaudRate>(library, "FT_SetBaudRate"))
    , fSetDataCharacteristics(entryPoint<TSetDataCharacteristics>(library, "FT_SetDataCharacteristics"))
    , fSetBreakOn(entryPoint<TSetBreak>(library, "FT_SetBreakOn"))
    , fSetBreakOff(entryPoint<TSetBreak>(library, "FT_SetBreakOff"))
    , fGetModemStatus(entryPoint<TGetStatus>(library, "FT_GetModemStatus"))
    , fGetQueueStatus(entryPoint<TGetStatus>(library, "FT_GetQueueStatus"))
    , fSetTimeouts(entryPoint<TSetTimeouts>(library, "FT_SetTimeouts"))
    , fCreateDeviceInfoList(entryPoint<TCreateDeviceInfoList>(library, "FT_CreateDeviceInfoList"))
    , fGetDeviceInfoDetail(entryPoint<TGetDeviceInfoDetail>(library, "FT_GetDeviceInfoDetail"))
{
}

TFtd2xxDriver::~TFtd2xxDriver()
{
    ::FreeLibrary(fLibrary);
}

TFTStatus TFtd2xxDriver::CreateDeviceInfoList(std::uint32_t* count)
{
    *count = 0;
    if (!fCreateDeviceInfoList)
        return ft::kNotSupported;
    DWORD listed = 0;
    const FT_STATUS status = fCreateDeviceInfoList(&listed);
    if (status == ft::kOk)
        *count = listed;
    return status;
}

TFTStatus TFtd2xxDriver::GetDeviceInfoDetail(std::uint32_t index, TFTDeviceDetail* detail)
{
    if (!fGetDeviceInfoDetail)
        return ft::kNotSupported;
    DWORD flags = 0;
    DWORD type = 0;
    DWORD id = 0;
    DWORD location = 0;
    FT_HANDLE open = nullptr;
    // The driver writes at most 16 and 64 bytes, the sizes of these buffers.
    const FT_STATUS status = fGetDeviceInfoDetail(index, &flags, &type, &id, &location, detail->SerialNumber.data(),
                                                  detail->Description.data(), &open);
    if (status != ft::kOk)
        return status;
    detail->LocID = location;
    if ((flags & kFlagOpened) != 0) {
        // Listed by its place, without texts: another program has it, and this one cannot open it.
        detail->Flags |= ft::kFlagNoAccess;
        detail->Description = {};
        detail->SerialNumber = {};
    }
    return ft::kOk;
}

TFTStatus TFtd2xxDriver::OpenEx(TOpenBy by, const char* name, std::uint32_t location, TFTHandle* handle)
{
    *handle = nullptr;
    if (!fOpenEx || !fClose)
        return ft::kNotSupported;
    // D2XX takes the location itself in place of the pointer.
    void* argument = by == TOpenBy::Location ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(location))
                                             : const_cast<char*>(name);
    FT_HANDLE opened = nullptr;
    const FT_STATUS status = fOpenEx(argument, static_cast<DWORD>(by), &opened);
    if (status != ft::kOk)
        return status;
    if (fSetTimeouts) {
        if (const FT_STATUS timeouts = fSetTimeouts(opened, kReadTimeoutMs, kWriteTimeoutMs); timeouts != ft::kOk) {
            fClose(opened);
            return timeouts;
        }
    }
    *handle = opened;
    return ft::kOk;
}

TFTStatus TFtd2xxDriver::Close(TFTHandle handle)
{
    if (!handle)
        return ft::kInvalidHandle;
    return fClose(handle);
}

TFTStatus TFtd2xxDriver::Write(TFTHandle handle, const std::uint8_t* data, std::uint32_t count, std::uint32_t* written)
{
    *written = 0;
    if (!fWrite)
        return ft::kNotSupported;
    DWORD done = 0;
    // FT_Write only reads the buffer, though its declaration does not say so.
    const FT_STATUS status = fWrite(handle, const_cast<std::uint8_t*>(data), count, &done);
    *written = done;
    return status;
}

TFTStatus TFtd2xxDriver::Read(TFTHandle handle, std::uint8_t* data, std::uint32_t count, std::uint32_t* received)
{
    *received = 0;
    if (!fRead || !fGetQueueStatus)
        return ft::kNotSupported;
    if (count == 0)
        return ft::kOk;
    // FT_Read waits until it has every byte asked for; what has come is taken as it is, and only the first byte
    // is waited for (up to the read timeout) when nothing has.
    DWORD queued = 0;
    if (const FT_STATUS status = fGetQueueStatus(handle, &queued); status != ft::kOk)
        return status;
    DWORD done = 0;
    if (queued == 0) {
        if (const FT_STATUS status = fRead(handle, data, 1, &done); status != ft::kOk || done == 0)
            return status;
        if (const FT_STATUS status = fGetQueueStatus(handle, &queued); status != ft::kOk) {
            *received = done;
            return status;
        }
    }
    const DWORD wanted = std::min<DWORD>(queued, count - done);
    DWORD more = 0;
    const FT_STATUS status = wanted > 0 ? fRead(handle, data + done, wanted, &more) : FT_STATUS{ft::kOk};
    *received = done + more;
    return status;
}

TFTStatus TFtd2xxDriver::SetBaudRate(TFTHandle handle, std::uint32_t baudRate)
{
    return fSetBaudRate ? fSetBaudRate(handle, baudRate) : ft::kNotSupported;
}

TFTStatus TFtd2xxDriver::SetDataCharacteristics(TFTHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                std::uint8_t parity)
{
    // D2XX numbers word length, stop bits and parity as the table does.
    return fSetDataCharacteristics ? fSetDataCharacteristics(handle, wordLength, stopBits, parity) : ft::kNotSupported;
}

TFTStatus TFtd2xxDriver::SetBreakOn(TFTHandle handle)
{
    return fSetBreakOn ? fSetBreakOn(handle) : ft::kNotSupported;
}

TFTStatus TFtd2xxDriver::SetBreakOff(TFTHandle handle)
{
    return fSetBreakOff ? fSetBreakOff(handle) : ft::kNotSupported;
}

TFTStatus TFtd2xxDriver::GetModemStatus(TFTHandle handle, std::uint32_t* status)
{
    *status = 0;
    if (!fGetModemStatus)
        return ft::kNotSupported;
    // The modem status in the first byte and the line status in the second, as the table expects.
    DWORD polled = 0;
    const FT_STATUS result = fGetModemStatus(handle, &polled);
    if (result == ft::kOk)
        *status = polled;
    return result;
}
} // namespace

std::shared_ptr<TD2XXDriver> LoadD2XX(const char* library)
{
    // Only the system's folders and the program's own are searched, never the current folder.
    HMODULE handle = ::LoadLibraryExA(library, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!handle)
        return nullptr;
    return std::make_shared<TFtd2xxDriver>(handle);
}

QString missingDriverText()
{
    return QStringLiteral("FTDI's D2XX driver (ftd2xx.dll, required for DMX dongles) is not loaded.\n"
                          "Please install the D2XX driver from FTDI and restart the application.");
}
