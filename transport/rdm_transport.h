#pragma once

#include "transport/rdm_packets.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What came back for one RDM packet put on a line.
struct TRdmExchange {
    enum class TStatus : std::uint8_t {
        // Bytes came: an answer to read (RDM packet, start code first, or a discovery response).
        esReceived,
        // Nothing came within the transport's bounded wait.
        esTimeout,
        // Sent to a broadcast or vendorcast UID: nobody answers, nothing was awaited.
        esBroadcast,
        // The packet could not be sent: the device or the network is gone.
        esFailed,
    };
    TStatus Status = TStatus::esTimeout;
    std::vector<std::uint8_t> Bytes;
};

// How devices are found on a transport's line.
enum class TRdmDiscoveryKind : std::uint8_t {
    // The controller runs E1.20 discovery itself, branch by branch (a DMX Pro on the line).
    rdBranch,
    // Someone else does (an Art-Net node keeps the table of devices); the controller asks for the table.
    rdTableOfDevices,
};

// One line that RDM reaches devices on. Used by one thread at a time, the RDM controller's; every call returns
// within a bounded time.
class TRdmTransport {
public:
    virtual ~TRdmTransport() = default;

    // The UID this controller sends as its source.
    virtual TRdmUid ControllerUid() const = 0;
    virtual TRdmDiscoveryKind DiscoveryKind() const = 0;

    // Sends `packet` (start code to checksum) and waits, within the transport's bound, for the answer: one RDM
    // packet, start code first. A packet to a broadcast or vendorcast UID returns at once with esBroadcast.
    virtual TRdmExchange Request(std::span<const std::uint8_t> packet) = 0;
    // After an answer the controller could not take (late, garbled, from another device): waits the rest of the
    // last request's bound for another. A line that carries one answer per request returns esTimeout at once.
    virtual TRdmExchange AwaitAnother() = 0;
    // rdBranch: sends a DISC_UNIQUE_BRANCH and returns the raw bytes heard, which may be several devices' answers
    // on top of one another.
    virtual TRdmExchange Branch(std::span<const std::uint8_t> packet) = 0;
    // rdTableOfDevices: the table as the node has it, after it discovers anew when `flush`; nothing when it did
    // not answer in time.
    virtual std::optional<std::vector<TRdmUid>> TableOfDevices(bool flush) = 0;
};
