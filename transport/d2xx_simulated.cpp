/*
 * Simulates FTDI devices behind the D2XX driver interface, with devices plugged in and out by id
 * and each recording what reaches its wire. Every call takes the one lock fLock, and the condition
 * variable fChanged wakes waiters on any change that matters: a write entering, a list build, an
 * unplug or a released hold. Writes keep LineBusyUntil, when the line will be idle, moving ahead
 * by one slot time per byte. A peer attached to a device hears each write and queues answers in
 * Input for Read to hand over. TWireRecord rebuilds DMX frames, Pro messages and break overlaps
 * from the timed events afterwards.
 */
#include "transport/d2xx_simulated.h"

#include <algorithm>
#include <cstring>

namespace {
// One slot on the wire at 250000 baud, 8N2.
constexpr std::chrono::microseconds kSlotTime{44};
// The longest that WaitForWrites and WaitForListBuilds wait; they return false if their count is
// not reached by then.
constexpr std::chrono::seconds kWaitLimit{10};
// How long a read waits for a first byte, as an FTDI chip's latency timer.
constexpr std::chrono::milliseconds kReadLatency{16};
// Pro framing: the start byte, a label, a two-byte little-endian length, the data, then the end
// byte. The header is the first four of these.
constexpr std::uint8_t kProStart = 0x7E;
constexpr std::uint8_t kProEnd = 0xE7;
constexpr qsizetype kProHeaderSize = 4;

// The bytes of `text` as far as its buffer takes them; a text that fills the buffer has no terminating zero.
template <std::size_t N>
void copyText(const QByteArray& text, std::array<char, N>& buffer)
{
    // Zeroing first leaves a zero after a shorter text. For example, "ab" in a 16-byte buffer
    // becomes 'a', 'b' and 14 zeros, while a 20-byte text keeps only its first 16 bytes.
    buffer = {};
    std::memcpy(buffer.data(), text.constData(), std::min(N, static_cast<std::size_t>(text.size())));
}

// A device's text as the driver compares it: up to the first zero.
QByteArray comparable(const QByteArray& text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.left(zero);
}
} // namespace

std::vector<QByteArray> TWireRecord::Writes() const
{
    std::vector<QByteArray> writes;
    for (const TWireEvent& event : Events) {
        if (event.Kind == TWireEvent::TKind::Write)
            writes.push_back(event.Bytes);
    }
    return writes;
}

// Each BreakOn opens a frame carrying its overlap flag, and a BreakOff that ends it sets the
// break's length. Writes count only after such a BreakOff, and every later write up to the next
// BreakOn is appended. Writes before any break or during one are dropped. Example: BreakOn at t,
// BreakOff at t+100 µs and a 513-byte write at t+112 µs give Break 100 µs, MarkAfterBreak 12 µs
// and 513 bytes.
std::vector<TWireFrame> TWireRecord::DMXFrames() const
{
    std::vector<TWireFrame> frames;
    bool inBreak = false;
    bool afterBreak = false;
    TSimClock::time_point breakEnd;
    for (const TWireEvent& event : Events) {
        switch (event.Kind) {
        case TWireEvent::TKind::BreakOn:
            frames.push_back({event.Time, {}, {}, {}, event.Overlap});
            inBreak = true;
            afterBreak = false;
            break;
        case TWireEvent::TKind::BreakOff:
            if (inBreak) {
                frames.back().Break = event.Time - frames.back().BreakStart;
                breakEnd = event.Time;
                afterBreak = true;
            }
            inBreak = false;
            break;
        case TWireEvent::TKind::Write:
            if (!afterBreak)
                break;
            // Only the frame's first write sets the mark after break, measured from the break's
            // end.
            if (frames.back().Bytes.isEmpty())
                frames.back().MarkAfterBreak = event.Time - breakEnd;
            frames.back().Bytes += event.Bytes;
            break;
        default:
            break;
        }
    }
    // A break that never ended is no frame.
    if (inBreak)
        frames.pop_back();
    return frames;
}

std::vector<TProMessage> TWireRecord::ProMessages() const
{
    // Pro messages are sought across write boundaries, so a message split over two writes is still
    // found.
    QByteArray stream;
    for (const QByteArray& bytes : Writes())
        stream += bytes;
    std::vector<TProMessage> messages;
    qsizetype at = 0;
    while ((at = stream.indexOf(static_cast<char>(kProStart), at)) >= 0 && at + kProHeaderSize <= stream.size()) {
        TProMessage message;
        message.Label = static_cast<std::uint8_t>(stream[at + 1]);
        const qsizetype length = static_cast<std::uint8_t>(stream[at + 2]) |
                                 static_cast<qsizetype>(static_cast<std::uint8_t>(stream[at + 3])) << 8;
        // mid gives fewer bytes when the stream ends early; Complete then stays false.
        message.Data = stream.mid(at + kProHeaderSize, length);
        const qsizetype end = at + kProHeaderSize + length;
        message.Complete = end < stream.size() && static_cast<std::uint8_t>(stream[end]) == kProEnd;
        messages.push_back(message);
        // Example: 7E 06 02 00 AA BB E7 gives label 6, length 2 and data AA BB, with E7 at at+6,
        // so Complete is true and the scan resumes after it. An incomplete message resumes one
        // byte on, so a start byte inside its data can begin another message.
        at = message.Complete ? end + 1 : at + 1;
    }
    return messages;
}

int TWireRecord::Overlaps() const
{
    return static_cast<int>(std::count_if(Events.begin(), Events.end(), [](const TWireEvent& event) {
        return event.Kind == TWireEvent::TKind::BreakOn && event.Overlap;
    }));
}

int TWireRecord::Count(TWireEvent::TKind kind) const
{
    return static_cast<int>(
        std::count_if(Events.begin(), Events.end(), [kind](const TWireEvent& event) { return event.Kind == kind; }));
}

TSimulatedD2XX::TSimulatedD2XX(std::chrono::milliseconds writeTimeout)
    : fWriteTimeout(writeTimeout)
{
}

int TSimulatedD2XX::Plug(const TSimDevice& device)
{
    std::lock_guard lock(fLock);
    // Ids come from a counter that only grows, so an unplugged id is never handed out again by
    // this object.
    const int id = fNextId++;
    fDevices[id].Identity = device;
    return id;
}

void TSimulatedD2XX::Unplug(int id)
{
    {
        std::lock_guard lock(fLock);
        // at throws for an unknown id. Clearing Open as well lets the same device be opened again
        // once it is plugged back.
        fDevices.at(id).Attached = false;
        fDevices.at(id).Open = false;
    }
    // Notifying outside the lock wakes held writes and waiting reads, which then see the device
    // detached and return kIoError.
    fChanged.notify_all();
}

void TSimulatedD2XX::SetFault(int id, TSimFault fault)
{
    std::lock_guard lock(fLock);
    fDevices.at(id).Fault = fault;
}

void TSimulatedD2XX::AttachPeer(int id, std::shared_ptr<TSimLinePeer> peer)
{
    std::lock_guard lock(fLock);
    fDevices.at(id).Peer = std::move(peer);
}

void TSimulatedD2XX::HoldWrites(int id, bool held)
{
    {
        std::lock_guard lock(fLock);
        fDevices.at(id).WritesHeld = held;
    }
    fChanged.notify_all();
}

void TSimulatedD2XX::HoldListBuilds(bool held)
{
    {
        std::lock_guard lock(fLock);
        fListBuildsHeld = held;
    }
    fChanged.notify_all();
}

bool TSimulatedD2XX::WaitForWrites(int id, int count)
{
    std::unique_lock lock(fLock);
    // WritesEntered counts writes as they enter, before any hold. A true result therefore means a
    // write has reached the device, even if it is still blocked by HoldWrites.
    return fChanged.wait_for(lock, kWaitLimit, [&] { return fDevices.at(id).WritesEntered >= count; });
}

bool TSimulatedD2XX::WaitForListBuilds(int count)
{
    std::unique_lock lock(fLock);
    return fChanged.wait_for(lock, kWaitLimit, [&] { return fListBuilds >= count; });
}

TWireRecord TSimulatedD2XX::Wire(int id) const
{
    std::lock_guard lock(fLock);
    return fDevices.at(id).Wire;
}

bool TSimulatedD2XX::IsOpen(int id) const
{
    std::lock_guard lock(fLock);
    return fDevices.at(id).Open;
}

int TSimulatedD2XX::ListBuilds() const
{
    std::lock_guard lock(fLock);
    return fListBuilds;
}

TOpenBy TSimulatedD2XX::LastOpenBy() const
{
    std::lock_guard lock(fLock);
    return fLastOpenBy;
}

QByteArray TSimulatedD2XX::LastOpenName() const
{
    std::lock_guard lock(fLock);
    return fLastOpenName;
}

TFTStatus TSimulatedD2XX::CreateDeviceInfoList(std::uint32_t* count)
{
    std::unique_lock lock(fLock);
    // The build is counted and announced before the hold wait, so WaitForListBuilds sees a build
    // that is still held.
    ++fListBuilds;
    fChanged.notify_all();
    fChanged.wait(lock, [this] { return !fListBuildsHeld; });
    fListed.clear();
    for (auto& [id, device] : fDevices) {
        if (!device.Attached)
            continue;
        // BuildsSeen counts only the builds that listed this device. GetDeviceInfoDetail compares
        // it with EmptyDescriptionBuilds: with 1, the first build leaves the description uncopied
        // and the second copies it.
        ++device.BuildsSeen;
        fListed.push_back(id);
    }
    *count = static_cast<std::uint32_t>(fListed.size());
    return ft::kOk;
}

TFTStatus TSimulatedD2XX::GetDeviceInfoDetail(std::uint32_t index, TFTDeviceDetail* detail)
{
    std::lock_guard lock(fLock);
    if (index >= fListed.size())
        return ft::kDeviceNotFound;
    // fListed holds ids from the last build, so an index keeps pointing at the same device even if
    // others are plugged in later.
    const TDevice& device = fDevices.at(fListed[index]);
    // Gone since the list was built.
    if (!device.Attached)
        return ft::kDeviceNotFound;
    detail->LocID = device.Identity.Location;
    // A device without access gives its location and the flag, but no texts.
    if (device.Identity.NoAccess) {
        detail->Flags |= ft::kFlagNoAccess;
        return ft::kOk;
    }
    copyText(device.Identity.SerialNo, detail->SerialNumber);
    if (device.BuildsSeen > device.Identity.EmptyDescriptionBuilds)
        copyText(device.Identity.Description, detail->Description);
    return ft::kOk;
}

TFTStatus TSimulatedD2XX::OpenEx(TOpenBy by, const char* name, std::uint32_t location, TFTHandle* handle)
{
    std::lock_guard lock(fLock);
    *handle = nullptr;
    // The way of opening and the name are recorded even when the open then fails.
    fLastOpenBy = by;
    fLastOpenName = name ? QByteArray(name) : QByteArray();
    const auto matches = [&](const TDevice& device) {
        switch (by) {
        case TOpenBy::SerialNumber:
            // Texts are compared only up to their first zero, as the real driver compares them.
            return comparable(device.Identity.SerialNo) == fLastOpenName;
        case TOpenBy::Description:
            return comparable(device.Identity.Description) == fLastOpenName;
        case TOpenBy::Location:
            return device.Identity.Location == location;
        }
        return false;
    };
    const auto found = std::find_if(fDevices.begin(), fDevices.end(),
                                    [&](const auto& entry) { return entry.second.Attached && matches(entry.second); });
    if (found == fDevices.end())
        return ft::kDeviceNotFound;
    TDevice& device = found->second;
    // A chip serves one open at a time.
    if (device.Identity.NoAccess || device.Open)
        return ft::kDeviceNotOpened;
    device.Open = true;
    device.Wire.Events.push_back({TWireEvent::TKind::Open, TSimClock::now(), {}, 0, false});
    // The handle is the address of a heap int holding the device id, owned by fHandles. Once Close
    // erases it, a stale handle finds nothing and gets kInvalidHandle.
    auto owned = std::make_unique<int>(found->first);
    *handle = owned.get();
    fHandles[owned.get()] = std::move(owned);
    return ft::kOk;
}

TFTStatus TSimulatedD2XX::Close(TFTHandle handle)
{
    std::lock_guard lock(fLock);
    const auto found = fHandles.find(handle);
    if (found == fHandles.end())
        return ft::kInvalidHandle;
    TDevice& device = fDevices.at(*found->second);
    // The handle is dropped even for an unplugged device, so a later Close with it returns
    // kInvalidHandle rather than kIoError.
    fHandles.erase(found);
    if (!device.Attached)
        return ft::kIoError;
    device.Open = false;
    device.Wire.Events.push_back({TWireEvent::TKind::Close, TSimClock::now(), {}, 0, false});
    return ft::kOk;
}

// The caller must already hold fLock. status tells apart a handle that is not known
// (kInvalidHandle) from one whose device has been unplugged (kIoError).
TSimulatedD2XX::TDevice* TSimulatedD2XX::deviceOf(TFTHandle handle, TFTStatus* status)
{
    const auto found = fHandles.find(handle);
    if (found == fHandles.end()) {
        *status = ft::kInvalidHandle;
        return nullptr;
    }
    TDevice& device = fDevices.at(*found->second);
    if (!device.Attached) {
        *status = ft::kIoError;
        return nullptr;
    }
    *status = ft::kOk;
    return &device;
}

TFTStatus TSimulatedD2XX::Write(TFTHandle handle, const std::uint8_t* data, std::uint32_t count, std::uint32_t* written)
{
    std::unique_lock lock(fLock);
    *written = 0;
    TFTStatus status = ft::kOk;
    TDevice* device = deviceOf(handle, &status);
    if (!device)
        return status;
    // Counted before the hold wait, so a blocked write is visible to WaitForWrites.
    ++device->WritesEntered;
    fChanged.notify_all();
    fChanged.wait(lock, [&] { return !device->WritesHeld || !device->Attached; });
    if (!device->Attached)
        return ft::kIoError;

    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    switch (device->Fault) {
    case TSimFault::sfWriteTimeout:
        // The library gives up after its write timeout; nothing went out.
        fChanged.wait_for(lock, fWriteTimeout, [] { return false; });
        return ft::kIoError;
    case TSimFault::sfUnplugDuringWrite:
        // Half of the bytes still go out and are recorded, and the peer hears them. The device is
        // detached only after that.
        bytes.truncate(bytes.size() / 2);
        break;
    case TSimFault::sfShortWrite:
        // The chip takes one byte fewer, and written reports the shorter count.
        bytes.chop(1);
        break;
    default:
        break;
    }

    // The chip takes the bytes once its transmit buffer has room for them.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const auto roomAt = [&] {
        // Room comes once the backlog still to send has shrunk to what leaves space for these
        // bytes. A write as large as the buffer, or larger, since min clamps it, must therefore
        // wait until the line is idle.
        return device->LineBusyUntil - kSlotTime * (kTransmitBuffer - std::min(size, kTransmitBuffer));
    };
    // wait_until can return early on any notify, so the time is checked again each round.
    while (TSimClock::now() < roomAt())
        fChanged.wait_until(lock, roomAt());
    const TSimClock::time_point start = std::max(TSimClock::now(), device->LineBusyUntil);
    // The bytes follow what is still queued. For example, 513 bytes busy the line for 513 × 44 µs
    // = 22.572 ms.
    device->LineBusyUntil = start + kSlotTime * size;
    device->Wire.Events.push_back({TWireEvent::TKind::Write, start, bytes, 0, false});
    if (device->Peer) {
        // The peer is given the time the last byte leaves, so the time at which each answer
        // appears can be set from it.
        for (TSimAnswer& answer : device->Peer->Hear(bytes, device->LineBusyUntil))
            device->Input.push_back(std::move(answer));
        fChanged.notify_all();
    }

    if (device->Fault == TSimFault::sfUnplugDuringWrite) {
        device->Attached = false;
        device->Open = false;
        return ft::kIoError;
    }
    *written = size;
    return ft::kOk;
}

TFTStatus TSimulatedD2XX::Read(TFTHandle handle, std::uint8_t* data, std::uint32_t count, std::uint32_t* received)
{
    std::unique_lock lock(fLock);
    *received = 0;
    TFTStatus status = ft::kOk;
    TDevice* device = deviceOf(handle, &status);
    if (!device)
        return status;
    // Like the chip, hand over what has come; with nothing there, wait up to the latency for the first bytes.
    const TSimClock::time_point latencyEnd = TSimClock::now() + kReadLatency;
    const auto ready = [&] { return !device->Input.empty() && device->Input.front().At <= TSimClock::now(); };
    // Each wait ends at the earlier of the latency end and the first queued answer's time, so an
    // answer due within the latency is caught without waiting longer.
    while (!ready() && device->Attached && TSimClock::now() < latencyEnd) {
        const TSimClock::time_point next =
            device->Input.empty() ? latencyEnd : std::min(latencyEnd, device->Input.front().At);
        fChanged.wait_until(lock, next);
    }
    if (!device->Attached)
        return ft::kIoError;
    // Copying stops at an answer still due in the future. An answer only partly taken keeps the
    // rest of its bytes at the front of Input for the next read.
    while (*received < count && ready()) {
        QByteArray& bytes = device->Input.front().Bytes;
        const auto taken = static_cast<qsizetype>(
            std::min<std::uint32_t>(count - *received, static_cast<std::uint32_t>(bytes.size())));
        std::memcpy(data + *received, bytes.constData(), static_cast<std::size_t>(taken));
        *received += static_cast<std::uint32_t>(taken);
        bytes.remove(0, taken);
        if (bytes.isEmpty())
            device->Input.pop_front();
    }
    // With nothing ready within the latency, the read still succeeds, with zero bytes received.
    return ft::kOk;
}

TFTStatus TSimulatedD2XX::record(TFTHandle handle, TWireEvent::TKind kind, std::uint32_t value, TSimFault failsWith)
{
    std::lock_guard lock(fLock);
    TFTStatus status = ft::kOk;
    TDevice* device = deviceOf(handle, &status);
    if (!device)
        return status;
    // The device's one fault fails only the call it names, and nothing is recorded for that call.
    if (device->Fault == failsWith)
        return ft::kIoError;
    const TSimClock::time_point now = TSimClock::now();
    // A break set while bytes are still going out cuts them off.
    const bool overlap = kind == TWireEvent::TKind::BreakOn && now < device->LineBusyUntil;
    device->Wire.Events.push_back({kind, now, {}, value, overlap});
    return ft::kOk;
}

TFTStatus TSimulatedD2XX::SetBaudRate(TFTHandle handle, std::uint32_t baudRate)
{
    return record(handle, TWireEvent::TKind::BaudRate, baudRate, TSimFault::sfBaudRateFails);
}

TFTStatus TSimulatedD2XX::SetDataCharacteristics(TFTHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                 std::uint8_t parity)
{
    // Packed as word length, stop bits and parity, one byte each. For example, 8, 2, 0 becomes
    // 0x080200.
    const std::uint32_t value = std::uint32_t{wordLength} << 16 | std::uint32_t{stopBits} << 8 | parity;
    return record(handle, TWireEvent::TKind::DataCharacteristics, value, TSimFault::sfLineFails);
}

TFTStatus TSimulatedD2XX::SetBreakOn(TFTHandle handle)
{
    return record(handle, TWireEvent::TKind::BreakOn, 0, TSimFault::sfBreakOnFails);
}

TFTStatus TSimulatedD2XX::SetBreakOff(TFTHandle handle)
{
    return record(handle, TWireEvent::TKind::BreakOff, 0, TSimFault::sfBreakOffFails);
}

TFTStatus TSimulatedD2XX::GetModemStatus(TFTHandle handle, std::uint32_t* status)
{
    std::lock_guard lock(fLock);
    *status = 0;
    TFTStatus result = ft::kOk;
    const TDevice* device = deviceOf(handle, &result);
    if (!device)
        return result;
    // Only the transmitter-empty bit is ever reported, and only once LineBusyUntil has passed;
    // every other bit stays zero.
    if (TSimClock::now() >= device->LineBusyUntil)
        *status = ft::kTransmitterEmpty;
    return ft::kOk;
}
