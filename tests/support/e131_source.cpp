/*
 * Builds E1.31 data, sync and discovery packets from the stored source record and sends each
 * through this source's own UDP socket, reporting whether the send succeeded. Data and sync
 * packets draw on one shared sequence counter, so their numbers interleave in send order;
 * discovery packets take no number from it. Two free helpers let tests poll an E1.31 monitor: one
 * waits until a snapshot meets a condition, the other picks one E1.31 universe out of a snapshot.
 */
#include "tests/support/e131_source.h"

#include <QDeadlineTimer>
#include <QTest>

#include <array>

E131TestSource::E131TestSource(const QUuid& cid, const char* name, std::uint8_t priority)
{
    fSource.CID = cidFromUuid(cid);
    fSource.Name = QByteArray(name);
    fSource.Priority = priority;
    // Multicast loops back to this machine's receivers.
    fSocket.Open(nullptr);
}

E131TestSource::~E131TestSource() = default;

void E131TestSource::SetMulticastInterface(std::uint32_t index)
{
    fSocket.SetMulticastInterface(index);
}

bool E131TestSource::SendData(std::uint32_t address, std::uint16_t port, std::uint16_t universe,
                              const std::vector<int>& levels, std::uint8_t startCode, std::uint8_t options)
{
    // Slot 0 stays zero and level i lands in slot i + 1. Levels past kDMXSlots are dropped, and
    // each int is cut to a byte, so 300 becomes 44.
    TDMXArray frame{};
    for (std::size_t i = 0; i < levels.size() && i < static_cast<std::size_t>(kDMXSlots); ++i)
        frame[i + 1] = static_cast<std::uint8_t>(levels[i]);
    // A copy, so a non-zero start code for this one packet never sticks in fSource.
    TSACNSource source = fSource;
    source.StartCode = startCode;
    std::array<std::uint8_t, e131::kMaxPacketSize> packet{};
    const std::size_t length =
        buildSACNPacket(source, universe, fSequence++, frame, static_cast<int>(levels.size()), packet, options);
    return SendRaw(address, port,
                   QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(length)));
}

bool E131TestSource::SendSync(std::uint32_t address, std::uint16_t port, std::uint16_t syncAddress)
{
    std::array<std::uint8_t, e131::kSyncPacketSize> packet{};
    // Uses the same counter as SendData, so a sync sent between two data packets takes the number
    // in between them.
    const std::size_t length = buildSyncPacket(fSource.CID, fSequence++, syncAddress, packet);
    return SendRaw(address, port,
                   QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(length)));
}

bool E131TestSource::SendDiscovery(std::uint32_t address, std::uint16_t port,
                                   const std::vector<std::uint16_t>& universes)
{
    std::array<std::uint8_t, e131::kMaxDiscoveryPacketSize> packet{};
    const std::size_t length = buildDiscoveryPacket(fSource, universes, packet);
    return SendRaw(address, port,
                   QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(length)));
}

bool E131TestSource::SendRaw(std::uint32_t address, std::uint16_t port, const QByteArray& datagram) const
{
    // Only a SendTo result of 0 counts as sent.
    return fSocket.SendTo(address, port,
                          std::span(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                                    static_cast<std::size_t>(datagram.size()))) == 0;
}

bool waitForSnapshot(const TE131Monitor& monitor, const std::function<bool(const TMonitorSnapshot&)>& condition,
                     int timeoutMs)
{
    // Checks first, then the deadline, then waits, so a snapshot that arrives just before the
    // deadline still counts. A null snapshot never satisfies the condition.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const auto snapshot = monitor.Snapshot();
        if (snapshot && condition(*snapshot))
            return true;
        if (deadline.hasExpired())
            return false;
        // qWait serves Qt events for the 10 ms, so timers and sockets on this thread keep working
        // while the test waits.
        QTest::qWait(10);
    }
}

const TMonitorUniverse* snapshotUniverse(const TMonitorSnapshot& snapshot, std::uint16_t number)
{
    // Returns the first E1.31 entry with this number. An entry of another protocol with the same
    // number is skipped.
    for (const TMonitorUniverse& universe : snapshot.Universes)
        if (universe.Protocol == TMonitorProtocol::E131 && universe.Universe == number)
            return &universe;
    return nullptr;
}
