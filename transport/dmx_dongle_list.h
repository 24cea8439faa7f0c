#pragma once

#include "transport/d2xx_unit.h"
#include "transport/dongle_list.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDMXDongle;
class TDMXDongleList;

namespace dongles {
// The device index is 8 bits: the list holds at most this many dongles.
inline constexpr std::uint32_t kMaxDevices = 255;
// A device that is still being set up reports an empty description; the rebuild waits for it this many
// times, this long each, before it goes on regardless.
inline constexpr int kDescriptionAttempts = 101;
inline constexpr std::chrono::milliseconds kDescriptionPause{100};
} // namespace dongles

// The list's updater thread: idles until a rebuild is asked for, then rebuilds the list from the driver between a
// begin and an end notice. Several requests before it starts give one rebuild; a request during one is dropped.
class TDongleListUpdater {
public:
    TDongleListUpdater(TDMXDongleList& list, std::shared_ptr<TD2XXDriver> driver);
    // Tells the thread to terminate, ending any wait for descriptions, and joins it.
    ~TDongleListUpdater();
    TDongleListUpdater(const TDongleListUpdater&) = delete;
    TDongleListUpdater& operator=(const TDongleListUpdater&) = delete;

    void Update();
    bool UpdateBusy() const;
    void SkipDescriptionWait();

private:
    void run();
    void rebuild();
    // Waits for every listed device that can be read to report a description; `count` follows the latest build.
    void waitForDescriptions(std::uint32_t& count);
    // One pause between attempts; false once the wait is to end.
    bool pause();

    TDMXDongleList& fList;
    std::shared_ptr<TD2XXDriver> fDriver;

    mutable std::mutex fLock;
    std::condition_variable fWake;
    bool fUpdateStart = false;
    bool fUpdateBusy = false;
    bool fSkipWait = false;
    bool fTerminated = false;

    std::thread fThread; // last: starts after every member above exists
};

// The FTDI devices attached, one dongle each, rebuilt by the updater thread. The entries are made by that
// thread and never changed afterwards; everyone else reads them under the lock. The active dongle is not the
// list's: `Dongle` hands out a copy of an entry, which survives the next rebuild.
class TDMXDongleList final : public TDongleList {
public:
    explicit TDMXDongleList(std::shared_ptr<TD2XXDriver> driver);
    ~TDMXDongleList() override;

    bool Available() const override { return true; }
    bool UpdateBusy() const override;
    std::vector<TDongleInfo> Items() const override;
    void Update() override;
    std::shared_ptr<TDMXDongleOutput> Dongle(int index) const override;
    TChoice Choose(const TDongleKey& key) const override;
    void SkipDescriptionWait() override;
    int Unlisted() const override;

private:
    friend class TDongleListUpdater;
    // Called by the updater: the list empties before the begin notice and fills before the end notice.
    void beginRebuild();
    void endRebuild(std::vector<std::unique_ptr<TDMXDongle>> entries, int unlisted);
    // Under fLock.
    std::vector<TDongleInfo> itemsLocked() const;
    std::shared_ptr<TDMXDongleOutput> dongleLocked(int index) const;

    std::shared_ptr<TD2XXDriver> fDriver;
    mutable std::mutex fLock;
    std::vector<std::unique_ptr<TDMXDongle>> fEntries;
    int fUnlisted = 0;
    std::unique_ptr<TDongleListUpdater> fListUpdater; // last: its thread uses everything above
};
