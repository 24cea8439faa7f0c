/*
 * Gives the tests their Windows system helpers. Named pipes and the file size limit have no
 * counterpart here: makeNamedPipe answers false and TFileSizeLimit stays inactive. Adapters come
 * from two tables joined by interface index, the interface table for names and state and the IPv4
 * address table for the first address of each. The other helpers imitate what the system delivers
 * to the program: WM_DEVICECHANGE sent to the device watch's message-only window, a Ctrl+C event
 * through a fresh console, and WM_QUERYENDSESSION handed to Qt's native event filters.
 */
#include "tests/support/platform.h"

#include "engine/usb_monitor_windows.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QHostAddress>

#include <winsock2.h>

// The interface table's records need the IP helper's address types declared first.
#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <windows.h>

#include <dbt.h>

#include <algorithm>
#include <string>
#include <vector>

bool makeNamedPipe(const QString&)
{
    // The file system offers no FIFO, so the caller skips.
    return false;
}

bool makeSymbolicLink(const QString& target, const QString& path)
{
    const std::wstring link = QDir::toNativeSeparators(path).toStdWString();
    const std::wstring named = QDir::toNativeSeparators(target).toStdWString();
    // The unprivileged flag lets a non-elevated process make the link when developer mode is on;
    // otherwise the call fails and false is returned.
    return ::CreateSymbolicLinkW(link.c_str(), named.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

// Nothing is saved on this platform; the type exists only to complete the unique_ptr.
struct TFileSizeLimit::TSaved {};

// fSaved stays null, so Active() reports false and the test skips.
TFileSizeLimit::TFileSizeLimit(std::uint64_t) {}

TFileSizeLimit::~TFileSizeLimit() = default;

std::vector<TSystemAdapter> systemAdapters()
{
    std::vector<TSystemAdapter> adapters;
    MIB_IF_TABLE2* interfaces = nullptr;
    // When the interface table cannot be read, the list comes back empty.
    if (::GetIfTable2(&interfaces) != NO_ERROR)
        return adapters;
    for (ULONG i = 0; i < interfaces->NumEntries; ++i) {
        const MIB_IF_ROW2& row = interfaces->Table[i];
        // Loopback interfaces and any not operationally up are left out.
        if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK || row.OperStatus != IfOperStatusUp)
            continue;
        // Alias is the name the system shows for the interface; the address is filled in from the
        // second table below.
        adapters.push_back({QString::fromWCharArray(row.Alias), row.InterfaceIndex, QString()});
    }
    ::FreeMibTable(interfaces);

    ULONG size = 0;
    std::vector<std::uint8_t> buffer;
    // The first call, with no buffer, only asks for the size; any other answer leaves every
    // adapter without an address.
    if (::GetIpAddrTable(nullptr, &size, FALSE) == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
        // Should the table grow between the two calls, this one fails and the addresses stay
        // empty.
        if (::GetIpAddrTable(table, &size, FALSE) == NO_ERROR) {
            for (DWORD i = 0; i < table->dwNumEntries; ++i) {
                const MIB_IPADDRROW& address = table->table[i];
                for (TSystemAdapter& adapter : adapters) {
                    // The first row for an index wins and later ones are ignored, while rows for
                    // left-out interfaces match no adapter; dwAddr is in network order and ntohl
                    // gives the host order QHostAddress expects.
                    if (adapter.Index == address.dwIndex && adapter.PrimaryAddress.isEmpty())
                        adapter.PrimaryAddress = QHostAddress(::ntohl(address.dwAddr)).toString();
                }
            }
        }
    }
    // Sorting by index gives the order the declaration promises, the same on both platforms.
    std::sort(adapters.begin(), adapters.end(),
              [](const TSystemAdapter& a, const TSystemAdapter& b) { return a.Index < b.Index; });
    return adapters;
}

TSystemError adapterTableError()
{
    // What GetAdaptersAddresses answers a buffer that is too small with.
    wchar_t* text = nullptr;
    // The system allocates the buffer and returns its length in characters; trimmed() then drops
    // the line break that ends system message texts.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, ERROR_BUFFER_OVERFLOW, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString message = QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed();
    ::LocalFree(text);
    return {ERROR_BUFFER_OVERFLOW, message};
}

const char* systemLibraryWithoutDriver()
{
    return "version.dll";
}

bool sendDeviceInterfaceChange(std::uint32_t event, const QString& interfaceName)
{
    // The window is looked up by the class the program registers for its device watch; when the
    // watch is not running, none is found.
    HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, kDeviceWatchWindowClass, nullptr);
    if (!window)
        return false;
    // The record with the name behind it, as the system builds it.
    const std::wstring name = interfaceName.toStdWString();
    // The size is the fixed part up to dbcc_name plus the name and its terminator; a 10-character
    // name adds 22 bytes. The vector starts zeroed, so the terminator and the unset fields are
    // zero.
    std::vector<std::uint8_t> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                     (name.size() + 1) * sizeof(wchar_t));
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
    broadcast->dbcc_size = static_cast<DWORD>(record.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Only the characters are copied; the final wide character keeps the zero from the vector.
    std::copy(name.begin(), name.end(), broadcast->dbcc_name);
    ::SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast));
    // SendMessageW returns only after the window procedure has handled the message, so the watch
    // has already seen the change.
    return true;
}

bool sendEndRequest()
{
    // A console of its own, shared with no other program (the test runner among them), so that Ctrl+C reaches
    // this process alone; a test started from a pipe could send none anyway.
    ::FreeConsole();
    // AllocConsole fails while a console is still attached. Process group 0 sends the event to
    // every process on this console, which is now only this one.
    return ::AllocConsole() && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

bool sendEndSessionQuery()
{
    // There is no dispatcher until a Qt application object exists.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    MSG query{};
    query.message = WM_QUERYENDSESSION;
    query.lParam = ENDSESSION_LOGOFF;
    qintptr result = 0;
    // Qt's filters take Windows MSG records under this event type name. True means the query was
    // delivered, whatever the filters answered.
    dispatcher->filterNativeEvent("windows_generic_MSG", &query, &result);
    return true;
}
