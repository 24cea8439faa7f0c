// The D2XX operations on libftdi1, which is loaded at run time: the program starts and offers the network
// connections on a machine without it, and DriverLoaded tells the truth. Only libftdi1's header is needed to
// build; the library itself is never linked.

#include "transport/d2xx_unit.h"

#include <ftdi.h>

#include <dlfcn.h>

#include <array>
#include <mutex>
#include <vector>

struct libusb_device;

const char kD2XXLibrary[] = "libftdi1.so.2";

namespace {
// libftdi's default of 5 s would stall the frame sender, and the output switch waiting for it, whenever a
// dongle is pulled during a write.
constexpr int kWriteTimeoutMs = 100;
// A read returns when the chip has nothing more to give, at the latest once this has passed.
constexpr int kReadTimeoutMs = 100;
constexpr int kMaxPortNumbers = 7;
// ftdi_usb_open_desc's "device not found", the one failure after which another product id is worth a try.
constexpr int kFtdiNotFound = -3;
// ftdi_usb_get_strings: the device could not be opened, which for a listed device means no permission.
constexpr int kFtdiCannotOpen = -4;

template <class Function>
Function entryPoint(void* library, const char* name)
{
    // POSIX guarantees that an object pointer from dlsym converts to the function pointer it names.
    return reinterpret_cast<Function>(::dlsym(library, name));
}

// An open device: its libftdi context and the line settings, which libftdi sets together with the break.
struct TFtdiDevice {
    ftdi_context* Context = nullptr;
    ftdi_bits_type Bits = BITS_8;
    ftdi_stopbits_type StopBits = STOP_BIT_1;
    ftdi_parity_type Parity = NONE;
};

TFtdiDevice* device(TFTHandle handle)
{
    return static_cast<TFtdiDevice*>(handle);
}

class TLibFtdiDriver final : public TD2XXDriver {
public:
    explicit TLibFtdiDriver(void* library);
    ~TLibFtdiDriver() override;
    TLibFtdiDriver(const TLibFtdiDriver&) = delete;
    TLibFtdiDriver& operator=(const TLibFtdiDriver&) = delete;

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
    ftdi_context* newContext() const;
    std::uint32_t locationOf(libusb_device* device) const;
    int openByLocation(ftdi_context* context, std::uint32_t location) const;
    int openByStrings(ftdi_context* context, const char* description, const char* serial) const;
    void freeList();
    TFTStatus setLine(TFTHandle handle, ftdi_break_type breakType);

    void* fLibrary;
    // Null where the library lacks the entry point.
    decltype(&ftdi_new) fNew;
    decltype(&ftdi_free) fFree;
    decltype(&ftdi_get_library_version) fLibraryVersion;
    decltype(&ftdi_usb_find_all) fFindAll;
    decltype(&ftdi_list_free) fListFree;
    decltype(&ftdi_usb_get_strings) fGetStrings;
    decltype(&ftdi_usb_open_desc) fOpenDesc;
    decltype(&ftdi_usb_open_dev) fOpenDev;
    decltype(&ftdi_usb_close) fClose;
    decltype(&ftdi_set_baudrate) fSetBaudRate;
    decltype(&ftdi_set_line_property2) fSetLineProperty;
    decltype(&ftdi_write_data) fWriteData;
    decltype(&ftdi_read_data) fReadData;
    decltype(&ftdi_poll_modem_status) fPollModemStatus;
    // libusb's, reached through libftdi's own dependency on it.
    std::uint8_t (*fBusNumber)(libusb_device*);
    int (*fPortNumbers)(libusb_device*, std::uint8_t*, int);
    // Closing hands the device back to the kernel's serial driver only from libftdi 1.5 on.
    bool fReattach = false;

    // The device list of the last build, kept for the detail reads that follow it.
    std::mutex fListLock;
    ftdi_context* fListContext = nullptr;
    ftdi_device_list* fList = nullptr;
    std::vector<libusb_device*> fListed;
};

TLibFtdiDriver::TLibFtdiDriver(void* library)
    : fLibrary(library)
    , fNew(entryPoint<decltype(fNew)>(library, "ftdi_new"))
    , fFree(entryPoint<decltype(fFree)>(library, "ftdi_free"))
    , fLibraryVersion(entryPoint<decltype(fLibraryVersion)>(library, "ftdi_get_library_version"))
    , fFindAll(entryPoint<decltype(fFindAll)>(library, "ftdi_usb_find_all"))
    , fListFree(entryPoint<decltype(fListFree)>(library, "ftdi_list_free"))
    , fGetStrings(entryPoint<decltype(fGetStrings)>(library, "ftdi_usb_get_strings"))
    , fOpenDesc(entryPoint<decltype(fOpenDesc)>(library, "ftdi_usb_open_desc"))
    , fOpenDev(entryPoint<decltype(fOpenDev)>(library, "ftdi_usb_open_dev"))
    , fClose(entryPoint<decltype(fClose)>(library, "ftdi_usb_close"))
    , fSetBaudRate(entryPoint<decltype(fSetBaudRate)>(library, "ftdi_set_baudrate"))
    , fSetLineProperty(entryPoint<decltype(fSetLineProperty)>(library, "ftdi_set_line_property2"))
    , fWriteData(entryPoint<decltype(fWriteData)>(library, "ftdi_write_data"))
    , fReadData(entryPoint<decltype(fReadData)>(library, "ftdi_read_data"))
    , fPollModemStatus(entryPoint<decltype(fPollModemStatus)>(library, "ftdi_poll_modem_status"))
    , fBusNumber(entryPoint<decltype(fBusNumber)>(library, "libusb_get_bus_number"))
    , fPortNumbers(entryPoint<decltype(fPortNumbers)>(library, "libusb_get_port_numbers"))
{
    if (fLibraryVersion) {
        const ftdi_version_info version = fLibraryVersion();
        fReattach = version.major > 1 || (version.major == 1 && version.minor >= 5);
    }
}

TLibFtdiDriver::~TLibFtdiDriver()
{
    freeList();
    if (fListContext)
        fFree(fListContext);
    ::dlclose(fLibrary);
}

ftdi_context* TLibFtdiDriver::newContext() const
{
    // No context where libusb cannot start, for example on a machine without USB.
    if (!fNew || !fFree)
        return nullptr;
    ftdi_context* context = fNew();
    if (!context)
        return nullptr;
    context->usb_write_timeout = kWriteTimeoutMs;
    context->usb_read_timeout = kReadTimeoutMs;
    if (fReattach)
        context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    return context;
}

std::uint32_t TLibFtdiDriver::locationOf(libusb_device* device) const
{
    if (!fBusNumber || !fPortNumbers)
        return 0;
    std::array<std::uint8_t, kMaxPortNumbers> ports{};
    const int depth = fPortNumbers(device, ports.data(), kMaxPortNumbers);
    if (depth <= 0)
        return 0;
    return usbLocation(fBusNumber(device), std::span(ports.data(), static_cast<std::size_t>(depth)));
}

void TLibFtdiDriver::freeList()
{
    if (fList && fListFree)
        fListFree(&fList);
    fList = nullptr;
    fListed.clear();
}

TFTStatus TLibFtdiDriver::CreateDeviceInfoList(std::uint32_t* count)
{
    std::lock_guard lock(fListLock);
    *count = 0;
    freeList();
    if (!fFindAll)
        return ft::kNotSupported;
    if (!fListContext)
        fListContext = newContext();
    if (!fListContext)
        return ft::kOtherError;
    // Vendor and product 0 ask for the standard FTDI ids, those of kProductIds.
    if (fFindAll(fListContext, &fList, 0, 0) < 0)
        return ft::kIoError;
    for (ftdi_device_list* entry = fList; entry; entry = entry->next)
        fListed.push_back(entry->dev);
    *count = static_cast<std::uint32_t>(fListed.size());
    return ft::kOk;
}

TFTStatus TLibFtdiDriver::GetDeviceInfoDetail(std::uint32_t index, TFTDeviceDetail* detail)
{
    std::lock_guard lock(fListLock);
    if (index >= fListed.size())
        return ft::kDeviceNotFound;
    if (!fGetStrings)
        return ft::kNotSupported;
    libusb_device* listed = fListed[index];
    detail->LocID = locationOf(listed);
    const int result = fGetStrings(fListContext, listed, nullptr, 0, detail->Description.data(),
                                   static_cast<int>(detail->Description.size()), detail->SerialNumber.data(),
                                   static_cast<int>(detail->SerialNumber.size()));
    if (result == kFtdiCannotOpen) {
        // Listed by its place, without texts: there is nothing to read them with.
        detail->Flags |= ft::kFlagNoAccess;
        detail->Description = {};
        detail->SerialNumber = {};
        return ft::kOk;
    }
    return result == 0 ? ft::kOk : ft::kIoError;
}

int TLibFtdiDriver::openByLocation(ftdi_context* context, std::uint32_t location) const
{
    if (!fFindAll || !fListFree || !fOpenDev)
        return kFtdiNotFound;
    ftdi_device_list* list = nullptr;
    if (fFindAll(context, &list, 0, 0) < 0)
        return kFtdiNotFound;
    int result = kFtdiNotFound;
    for (ftdi_device_list* entry = list; entry; entry = entry->next) {
        if (locationOf(entry->dev) == location) {
            result = fOpenDev(context, entry->dev);
            break;
        }
    }
    fListFree(&list);
    return result;
}

int TLibFtdiDriver::openByStrings(ftdi_context* context, const char* description, const char* serial) const
{
    if (!fOpenDesc)
        return kFtdiNotFound;
    int result = kFtdiNotFound;
    for (const std::uint16_t product : ft::kProductIds) {
        const int tried = fOpenDesc(context, ft::kVendorId, product, description, serial);
        if (tried == 0)
            return 0;
        if (result == kFtdiNotFound)
            result = tried;
    }
    return result;
}

TFTStatus TLibFtdiDriver::OpenEx(TOpenBy by, const char* name, std::uint32_t location, TFTHandle* handle)
{
    *handle = nullptr;
    if (!fClose)
        return ft::kNotSupported;
    ftdi_context* context = newContext();
    if (!context)
        return ft::kOtherError;
    int result = kFtdiNotFound;
    switch (by) {
    case TOpenBy::Location:
        result = openByLocation(context, location);
        break;
    case TOpenBy::SerialNumber:
        result = openByStrings(context, nullptr, name);
        break;
    case TOpenBy::Description:
        result = openByStrings(context, name, nullptr);
        break;
    }
    if (result != 0) {
        fFree(context);
        return result == kFtdiNotFound ? ft::kDeviceNotFound : ft::kDeviceNotOpened;
    }
    *handle = new TFtdiDevice{context};
    return ft::kOk;
}

TFTStatus TLibFtdiDriver::Close(TFTHandle handle)
{
    TFtdiDevice* open = device(handle);
    if (!open)
        return ft::kInvalidHandle;
    // With libftdi 1.5 and later this also gives the device back to the kernel's serial driver.
    const int result = fClose(open->Context);
    fFree(open->Context);
    delete open;
    return result == 0 ? ft::kOk : ft::kIoError;
}

TFTStatus TLibFtdiDriver::Write(TFTHandle handle, const std::uint8_t* data, std::uint32_t count, std::uint32_t* written)
{
    *written = 0;
    if (!fWriteData)
        return ft::kNotSupported;
    const int result = fWriteData(device(handle)->Context, data, static_cast<int>(count));
    if (result < 0)
        return ft::kIoError;
    *written = static_cast<std::uint32_t>(result);
    return ft::kOk;
}

TFTStatus TLibFtdiDriver::Read(TFTHandle handle, std::uint8_t* data, std::uint32_t count, std::uint32_t* received)
{
    *received = 0;
    if (!fReadData)
        return ft::kNotSupported;
    const int result = fReadData(device(handle)->Context, data, static_cast<int>(count));
    if (result < 0)
        return ft::kIoError;
    *received = static_cast<std::uint32_t>(result);
    return ft::kOk;
}

TFTStatus TLibFtdiDriver::SetBaudRate(TFTHandle handle, std::uint32_t baudRate)
{
    if (!fSetBaudRate)
        return ft::kNotSupported;
    return fSetBaudRate(device(handle)->Context, static_cast<int>(baudRate)) == 0 ? ft::kOk : ft::kIoError;
}

TFTStatus TLibFtdiDriver::SetDataCharacteristics(TFTHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                 std::uint8_t parity)
{
    if ((wordLength != BITS_7 && wordLength != BITS_8) || stopBits > STOP_BIT_2 || parity > ft::kParitySpace)
        return ft::kInvalidParameter;
    TFtdiDevice* open = device(handle);
    // libftdi's enumerations number these as D2XX does.
    open->Bits = static_cast<ftdi_bits_type>(wordLength);
    open->StopBits = static_cast<ftdi_stopbits_type>(stopBits);
    open->Parity = static_cast<ftdi_parity_type>(parity);
    return setLine(handle, BREAK_OFF);
}

TFTStatus TLibFtdiDriver::setLine(TFTHandle handle, ftdi_break_type breakType)
{
    if (!fSetLineProperty)
        return ft::kNotSupported;
    const TFtdiDevice* open = device(handle);
    return fSetLineProperty(open->Context, open->Bits, open->StopBits, open->Parity, breakType) == 0 ? ft::kOk
                                                                                                     : ft::kIoError;
}

TFTStatus TLibFtdiDriver::SetBreakOn(TFTHandle handle)
{
    return setLine(handle, BREAK_ON);
}

TFTStatus TLibFtdiDriver::SetBreakOff(TFTHandle handle)
{
    return setLine(handle, BREAK_OFF);
}

TFTStatus TLibFtdiDriver::GetModemStatus(TFTHandle handle, std::uint32_t* status)
{
    *status = 0;
    if (!fPollModemStatus)
        return ft::kNotSupported;
    unsigned short polled = 0;
    if (fPollModemStatus(device(handle)->Context, &polled) != 0)
        return ft::kIoError;
    *status = polled;
    return ft::kOk;
}
} // namespace

std::shared_ptr<TD2XXDriver> LoadD2XX(const char* library)
{
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    return std::make_shared<TLibFtdiDriver>(handle);
}

QString missingDriverText()
{
    return QStringLiteral("libftdi1 (libftdi1.so.2, required for DMX dongles) is not loaded.\n"
                          "Please install the Debian package libftdi1-2 and restart the application.");
}
