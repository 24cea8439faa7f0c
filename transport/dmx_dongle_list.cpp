/*
 * A background thread keeps the dongle list current. Update sets a start flag and wakes the
 * thread. The thread then rebuilds outside its own lock: it asks the driver for a device count,
 * may wait for slow devices to report descriptions, builds one dongle per listed device and hands
 * the new vector to the list under the list's lock. The list empties before the begin notice, so
 * Items reads empty while a rebuild runs. Dongle and Choose hand out copies, so callers keep
 * working after the next rebuild.
 */
#include "transport/dmx_dongle_list.h"

#include "transport/dmx_dongle.h"

#include <algorithm>

namespace {
// A device counts only if this user may open it and its description is still empty.
bool listedWithoutDescription(const TFTDeviceDetail& detail)
{
    // A device this user may not open never reports a description; waiting for it would be in vain.
    return (detail.Flags & ft::kFlagNoAccess) == 0 && detailText(detail.Description).isEmpty();
}
} // namespace

TDongleListUpdater::TDongleListUpdater(TDMXDongleList& list, std::shared_ptr<TD2XXDriver> driver)
    : fList(list)
    , fDriver(std::move(driver))
    , fThread([this] { run(); })
{
}

TDongleListUpdater::~TDongleListUpdater()
{
    {
        std::lock_guard lock(fLock);
        fTerminated = true;
    }
    fWake.notify_all();
    fThread.join();
}

void TDongleListUpdater::Update()
{
    {
        std::lock_guard lock(fLock);
        if (fUpdateBusy)
            return;
        fUpdateStart = true;
    }
    fWake.notify_all();
}

bool TDongleListUpdater::UpdateBusy() const
{
    std::lock_guard lock(fLock);
    return fUpdateBusy;
}

void TDongleListUpdater::SkipDescriptionWait()
{
    {
        std::lock_guard lock(fLock);
        if (!fUpdateBusy)
            return;
        fSkipWait = true;
    }
    fWake.notify_all();
}

void TDongleListUpdater::run()
{
    std::unique_lock lock(fLock);
    for (;;) {
        // The predicate catches a request made before the thread first waits, and it ignores
        // spurious wakeups.
        fWake.wait(lock, [this] { return fUpdateStart || fTerminated; });
        if (fTerminated)
            return;
        fUpdateStart = false;
        fUpdateBusy = true;
        // A skip asked for during the previous rebuild must not cut this one's wait short.
        fSkipWait = false;
        // The rebuild can take seconds; holding the lock would block UpdateBusy, and
        // SkipDescriptionWait could never set its flag.
        lock.unlock();
        rebuild();
        lock.lock();
        fUpdateBusy = false;
        // A rebuild cut short by the list going away is told to no one: its owner is going too.
        if (fTerminated)
            return;
        // The handler may call back into Update or UpdateBusy, which would deadlock on the
        // non-recursive mutex if it were still held.
        lock.unlock();
        if (TDongleListEvents* events = fList.Events())
            events->OnEndUpdate();
        lock.lock();
    }
}

void TDongleListUpdater::rebuild()
{
    // The list is emptied before the begin notice, so a handler reading Items then sees no stale
    // entries.
    fList.beginRebuild();
    if (TDongleListEvents* events = fList.Events())
        events->OnBeginUpdate();

    TD2XXDriver& driver = *fDriver;
    std::vector<std::unique_ptr<TDMXDongle>> entries;
    std::uint32_t count = 0;
    driver.CreateDeviceInfoList(&count);
    if (count > 0) {
        driver.CreateDeviceInfoList(&count);
        TFTDeviceDetail detail;
        if (count > 0) {
            // Only the last device is checked to decide whether to wait at all;
            // waitForDescriptions then checks every device.
            ReadDeviceDetail(driver, count - 1, &detail);
            if (listedWithoutDescription(detail))
                waitForDescriptions(count);
        }
        // For example, 300 devices list 255 and leave 45 unlisted; min keeps the subtraction below
        // from wrapping when count is under the cap.
        const std::uint32_t listed = std::min(count, dongles::kMaxDevices);
        for (std::uint32_t index = 0; index < listed; ++index) {
            ReadDeviceDetail(driver, index, &detail);
            const QByteArray description = detailText(detail.Description);
            auto dongle = std::make_unique<TDMXDongle>(fDriver);
            dongle->SetDevice(description, detailText(detail.SerialNumber), static_cast<std::int32_t>(detail.LocID),
                              dongleTypeOf(description), (detail.Flags & ft::kFlagNoAccess) != 0);
            entries.push_back(std::move(dongle));
        }
    }
    const std::uint32_t unlisted = count - std::min(count, dongles::kMaxDevices);
    fList.endRebuild(std::move(entries), static_cast<int>(unlisted));
}

void TDongleListUpdater::waitForDescriptions(std::uint32_t& count)
{
    TD2XXDriver& driver = *fDriver;
    TFTDeviceDetail detail;
    for (int attempt = 1; attempt <= dongles::kDescriptionAttempts; ++attempt) {
        // Each attempt rebuilds the driver's list, so count follows devices that arrive or leave
        // during the wait.
        driver.CreateDeviceInfoList(&count);
        bool allDescribed = true;
        for (std::uint32_t index = 0; index < count && allDescribed; ++index) {
            ReadDeviceDetail(driver, index, &detail);
            allDescribed = !listedWithoutDescription(detail);
        }
        // The last attempt never pauses. With 101 attempts there are at most 100 pauses of 100 ms,
        // about 10 s before the rebuild goes on with empty descriptions.
        if (allDescribed || attempt == dongles::kDescriptionAttempts || !pause())
            return;
    }
}

bool TDongleListUpdater::pause()
{
    std::unique_lock lock(fLock);
    // A timeout leaves the predicate false, so the wait goes on; termination or a skip makes it
    // true, and pause returns false.
    return !fWake.wait_for(lock, dongles::kDescriptionPause, [this] { return fTerminated || fSkipWait; });
}

TDMXDongleList::TDMXDongleList(std::shared_ptr<TD2XXDriver> driver)
    : fDriver(std::move(driver))
    , fListUpdater(std::make_unique<TDongleListUpdater>(*this, fDriver))
{
}

TDMXDongleList::~TDMXDongleList()
{
    // The thread reads the entries and raises the events: it goes first.
    fListUpdater.reset();
}

bool TDMXDongleList::UpdateBusy() const
{
    return fListUpdater->UpdateBusy();
}

std::vector<TDongleInfo> TDMXDongleList::Items() const
{
    std::lock_guard lock(fLock);
    return itemsLocked();
}

std::vector<TDongleInfo> TDMXDongleList::itemsLocked() const
{
    std::vector<TDongleInfo> items;
    items.reserve(fEntries.size());
    for (const auto& entry : fEntries)
        items.push_back(entry->Info());
    return items;
}

void TDMXDongleList::Update()
{
    fListUpdater->Update();
}

std::shared_ptr<TDMXDongleOutput> TDMXDongleList::Dongle(int index) const
{
    std::lock_guard lock(fLock);
    return dongleLocked(index);
}

TDongleList::TChoice TDMXDongleList::Choose(const TDongleKey& key) const
{
    std::lock_guard lock(fLock);
    if (fEntries.empty())
        return {};
    // When no entry matches, indexOfDongle gives -1, which becomes 0, the first entry.
    const int index = std::max(indexOfDongle(itemsLocked(), key), 0);
    return {index, dongleLocked(index)};
}

std::shared_ptr<TDMXDongleOutput> TDMXDongleList::dongleLocked(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= fEntries.size())
        return {};
    // The copy has the entry's identity but no open handle. The caller owns it alone, so the next
    // rebuild cannot free it.
    auto dongle = std::make_shared<TDMXDongle>(fDriver);
    dongle->Assign(*fEntries[static_cast<std::size_t>(index)]);
    return dongle;
}

void TDMXDongleList::SkipDescriptionWait()
{
    fListUpdater->SkipDescriptionWait();
}

int TDMXDongleList::Unlisted() const
{
    std::lock_guard lock(fLock);
    return fUnlisted;
}

void TDMXDongleList::beginRebuild()
{
    std::lock_guard lock(fLock);
    fEntries.clear();
    fUnlisted = 0;
}

void TDMXDongleList::endRebuild(std::vector<std::unique_ptr<TDMXDongle>> entries, int unlisted)
{
    std::lock_guard lock(fLock);
    fEntries = std::move(entries);
    fUnlisted = unlisted;
}
