#pragma once

#include "model/dmx_types.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TDMXDongleOutput;

// One attached USB DMX dongle as the driver reports it.
struct TDongleInfo {
    QString Description;
    QString SerialNo;
    TDongleType DongleType = TDongleType::dtDMXOpen;
    // Attached, but this user may not open it: the driver could read neither text.
    bool NoAccess = false;
    // Where it is plugged in (the driver's location id; 0 when unknown): what tells apart two dongles with the same
    // serial number, as clone chips often have.
    std::int32_t Location = 0;

    bool operator==(const TDongleInfo&) const = default;
};

// How the dongle to use is remembered.
struct TDongleKey {
    QString SerialNo;
    QString Description;
    std::int32_t Location = 0;
};

// The name the operator picks a dongle by: "DMX Open" or "DMX Pro", then " (description)" and
// " S/N serial" where the dongle has them; a dongle this user may not open says so in place of both.
QString dongleName(const TDongleInfo& dongle);

// The entry with the serial number of `key` plugged in where `key` says; failing that the first with its serial
// number; failing that the first with its description; failing that -1. The comparisons are exact.
int indexOfDongle(const std::vector<TDongleInfo>& dongles, const TDongleKey& key);

// What the system tells about a device arriving or leaving.
enum class TDeviceEvent : std::uint8_t { deArrival, deRemoval, deOther };
// A serial port device (an FTDI chip) or anything else on the bus.
enum class TDeviceKind : std::uint8_t { dkPort, dkOther };
struct TDeviceChange {
    TDeviceEvent Event = TDeviceEvent::deOther;
    TDeviceKind Kind = TDeviceKind::dkOther;
};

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
    // The entry indexOfDongle finds for `key`, the first when none matches, with its output side, both read at once:
    // a rebuild cannot come between. -1 and null on an empty list.
    struct TChoice {
        int Index = -1;
        std::shared_ptr<TDMXDongleOutput> Dongle;
    };
    virtual TChoice Choose(const TDongleKey& key) const = 0;
    // Output is about to open a dongle: a rebuild waiting for a slow device's description stops waiting.
    virtual void SkipDescriptionWait() {}
    // Attached devices the last rebuild left out of the list, beyond the most it holds.
    virtual int Unlisted() const { return 0; }

    // A device arrived or left: a port device coming or going asks for a rebuild, anything else is ignored.
    void USBDeviceChanged(const TDeviceChange& change);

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
    TChoice Choose(const TDongleKey&) const override { return {}; }
};
