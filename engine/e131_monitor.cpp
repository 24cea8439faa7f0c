#include "engine/e131_monitor.h"

#include "engine/thread_cpu.h"
#include "transport/acn_reader.h"

#include <QStringList>

#include <algorithm>
#include <variant>

namespace {
// Room for the largest packet read (a full discovery page, 1144 bytes); a longer datagram arrives cut short
// and is counted as malformed.
static_assert(TGroupReceiver::kDatagramRoom >= e131::kMaxDiscoveryPacketSize);
// Batches read before the thread looks at the time again, so a flood cannot hold up snapshots and timeouts.
constexpr int kBatchesPerWake = 16;
} // namespace

TE131Monitor::TE131Monitor(TMonitorEvents* events, TMonitorLimits limits)
    : fEvents(events)
    , fLimits(limits)
{
}

TE131Monitor::~TE131Monitor()
{
    Stop();
}

std::vector<std::uint16_t> TE131Monitor::watchable(std::vector<std::uint16_t> universes)
{
    std::erase_if(universes, [](std::uint16_t u) { return !e131::isUniverse(u); });
    std::sort(universes.begin(), universes.end());
    universes.erase(std::unique(universes.begin(), universes.end()), universes.end());
    if (universes.size() > static_cast<std::size_t>(kMaxWatched))
        universes.resize(static_cast<std::size_t>(kMaxWatched));
    return universes;
}

bool TE131Monitor::Start(const TE131MonitorConfig& config, QString* error)
{
    Stop();
    if (!fSocket.Open(config.Port, kReceiveBuffer, error))
        return false;
    fBoundPort = fSocket.Port();
    fReceiveBufferSize = fSocket.ReceiveBufferSize();
    fDatagrams.store(0, std::memory_order_relaxed);
    fTable = std::make_unique<TMonitorTable>(fLimits);
    if (config.OwnCID)
        fTable->SetOwnCID(*config.OwnCID);
    fInterface = config.Interface;
    fWatched = watchable(config.Universes);
    fTable->SetWatched(TMonitorProtocol::E131, fWatched);
    fJoined.clear();
    fJoinProblem.clear();
    fMalformed = 0;
    fStop = false;
    fPendingUniverses.reset();
    // Joined before the thread starts, so that whatever is sent once Start returns is heard.
    updateGroups();
    publish(TMonitorClock::now(), false);
    fThread = std::thread([this] { run(); });
    return true;
}

void TE131Monitor::Stop()
{
    if (!fThread.joinable())
        return;
    {
        std::lock_guard lock(fLock);
        fStop = true;
    }
    fSocket.Wake();
    fThread.join();
    // Closing the socket leaves its groups.
    fSocket.Close();
    fBoundPort = 0;
    fReceiveBufferSize = 0;
    fTable.reset();
    fJoined.clear();
}

void TE131Monitor::SetUniverses(std::vector<std::uint16_t> universes)
{
    if (!fThread.joinable())
        return;
    {
        std::lock_guard lock(fLock);
        fPendingUniverses = std::move(universes);
    }
    fSocket.Wake();
}

std::shared_ptr<const TMonitorSnapshot> TE131Monitor::Snapshot() const
{
    std::lock_guard lock(fLock);
    return fSnapshot;
}

std::chrono::nanoseconds TE131Monitor::ThreadCpuTime()
{
    return threadCpuTime(fThread);
}

void TE131Monitor::updateGroups()
{
    std::vector<std::uint16_t> wanted = fWatched;
    wanted.push_back(e131::kDiscoveryUniverse);
    int syncGroups = 0;
    for (const std::uint16_t sync : fTable->NamedSyncAddresses())
        if (!std::binary_search(fWatched.begin(), fWatched.end(), sync) && syncGroups < kMaxSyncGroups) {
            wanted.push_back(sync);
            ++syncGroups;
        }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted == fJoined)
        return;

    for (const std::uint16_t universe : fJoined)
        if (!std::binary_search(wanted.begin(), wanted.end(), universe))
            fSocket.Leave(e131::multicastGroup(universe), fInterface);
    std::vector<std::uint16_t> joined;
    QStringList refused;
    int lastError = 0;
    for (const std::uint16_t universe : wanted) {
        if (std::binary_search(fJoined.begin(), fJoined.end(), universe)) {
            joined.push_back(universe);
            continue;
        }
        if (const int err = fSocket.Join(e131::multicastGroup(universe), fInterface); err != 0) {
            refused << QString::number(universe);
            lastError = err;
        } else {
            joined.push_back(universe);
        }
    }
    fJoined = std::move(joined);
    fJoinProblem = refused.isEmpty() ? QString()
                                     : QStringLiteral("Universes %1 cannot be received by multicast: %2")
                                           .arg(refused.join(QStringLiteral(", ")), socketErrorText(lastError));
    fDirty = true;
}

void TE131Monitor::run()
{
    TMonitorTime lastPublish = TMonitorClock::now();
    TMonitorTime nextExpire = lastPublish + kExpireInterval;
    for (;;) {
        const TMonitorTime before = TMonitorClock::now();
        // Asleep until a datagram or a command comes, or until something shown is due to change.
        std::chrono::milliseconds timeout{-1};
        if (fDirty)
            timeout = std::chrono::ceil<std::chrono::milliseconds>(
                std::max(lastPublish + kSnapshotInterval - before, TMonitorTime::duration{}));
        else if (fTable->AnyActive())
            timeout =
                std::chrono::ceil<std::chrono::milliseconds>(std::max(nextExpire - before, TMonitorTime::duration{}));
        const TGroupReceiver::TWoke woke = fSocket.Wait(timeout);

        if (woke.Woken) {
            std::optional<std::vector<std::uint16_t>> universes;
            {
                std::lock_guard lock(fLock);
                if (fStop)
                    return;
                universes.swap(fPendingUniverses);
            }
            if (universes) {
                fWatched = watchable(std::move(*universes));
                fTable->SetWatched(TMonitorProtocol::E131, fWatched);
                updateGroups();
            }
        }
        TMonitorTime now = TMonitorClock::now();
        if (woke.Readable)
            fDirty = drain(now) || fDirty;
        if (now >= nextExpire) {
            fDirty = fTable->Expire(now) || fDirty;
            nextExpire = now + kExpireInterval;
            updateGroups();
        }
        if (fDirty && now - lastPublish >= kSnapshotInterval) {
            publish(now, true);
            lastPublish = now;
        }
    }
}

bool TE131Monitor::drain(TMonitorTime& now)
{
    bool read = false;
    for (int round = 0; round < kBatchesPerWake; ++round) {
        const std::span<const TReceivedDatagram> received = fSocket.Receive();
        if (received.empty())
            break;
        read = true;
        now = TMonitorClock::now();
        for (const TReceivedDatagram& datagram : received) {
            if (datagram.Truncated) {
                ++fMalformed;
                continue;
            }
            take(datagram.Bytes.data(), datagram.Bytes.size(), datagram.Address, datagram.Port, now);
        }
        fDatagrams.fetch_add(received.size(), std::memory_order_relaxed);
        if (received.size() < TGroupReceiver::kBatch)
            break;
    }
    return read;
}

void TE131Monitor::take(const std::uint8_t* data, std::size_t size, std::uint32_t address, std::uint16_t port,
                        TMonitorTime now)
{
    TE131Packet packet;
    if (readE131({data, size}, &packet) != TE131Error::None) {
        ++fMalformed;
        return;
    }
    const TEndpoint from{address, port};
    if (const auto* dataPacket = std::get_if<TE131DataPacket>(&packet))
        fTable->TakeE131Data(now, from, *dataPacket);
    else if (const auto* sync = std::get_if<TE131SyncPacket>(&packet))
        fTable->TakeE131Sync(now, from, *sync);
    else if (const auto* page = std::get_if<TE131DiscoveryPage>(&packet))
        fTable->TakeE131Discovery(now, from, *page);
}

void TE131Monitor::publish(TMonitorTime now, bool notify)
{
    auto snapshot = std::make_shared<TMonitorSnapshot>();
    snapshot->Taken = now;
    snapshot->Universes = fTable->Universes();
    snapshot->Discovered = fTable->Discovered();
    snapshot->Datagrams = fDatagrams.load(std::memory_order_relaxed);
    snapshot->Malformed = fMalformed;
    snapshot->Refused = fTable->Refused();
    snapshot->SocketDrops = fSocket.Drops();
    snapshot->Joined = fJoined;
    snapshot->JoinProblem = fJoinProblem;
    {
        std::lock_guard lock(fLock);
        fSnapshot = std::move(snapshot);
    }
    fDirty = false;
    if (notify && fEvents)
        fEvents->OnMonitorSnapshot();
}
