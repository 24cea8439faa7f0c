#pragma once

#include "model/dmx_types.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class TDMXDongleOutput;

// One attached USB DMX dongle as the driver reports it.
struct TDongleInfo {
    QString Description;
    QString SerialNo;
    TDongleType DongleType = TDongleType::dtDMXOpen;

    bool operator==(const TDongleInfo&) const = default;
};

// The name the operator picks a dongle by: "DMX Open" or "DMX Pro", then " (description)" and
// " S/N serial" where the dongle has them.
QString dongleName(const TDongleInfo& dongle);

// The first entry with serial number `serialNo`; failing that the first with description `description`;
// failing that -1. Both comparisons are exact.
int indexOfDongle(const std::vector<TDongleInfo>& dongles, const QString& serialNo, const QString& description);

// How a dongle list tells the engine that a rebuild begins and ends. Called on the list's own thread;
// the engine hands the effect over to the UI thread and returns at once.
class TDongleListEvents {
public:
    virtual ~TDongleListEvents() = default;
    virtual void OnBeginUpdate() = 0;
    virtual void OnEndUpdate() = 0;
};

// The dongles attached to the machine. A real list rebuilds itself on a thread of its own when asked
// (`Update`) and brackets every rebuild with the two events; a request made during a rebuild is dropped.
// Every member may be called from any thread.
class TDongleList {
public:
    virtual ~TDongleList() = default;

    // Whether there is a driver to list dongles with at all.
    virtual bool Available() const = 0;
    virtual bool UpdateBusy() const = 0;
    // A copy of the entries, in the driver's order; empty while a rebuild runs.
    virtual std::vector<TDongleInfo> Items() const = 0;
    virtual void Update() = 0;
    // The output side of entry `index`, which output opens and sends through; null outside the list.
    virtual std::shared_ptr<TDMXDongleOutput> Dongle(int index) const = 0;

    void SetEvents(TDongleListEvents* events) { fEvents.store(events, std::memory_order_release); }

protected:
    TDongleListEvents* Events() const { return fEvents.load(std::memory_order_acquire); }

private:
    std::atomic<TDongleListEvents*> fEvents{nullptr};
};

// What stands in while no driver is loaded: nothing attached, nothing to rebuild.
class TNoDongleList : public TDongleList {
public:
    bool Available() const override { return false; }
    bool UpdateBusy() const override { return false; }
    std::vector<TDongleInfo> Items() const override { return {}; }
    void Update() override {}
    std::shared_ptr<TDMXDongleOutput> Dongle(int) const override { return {}; }
};
