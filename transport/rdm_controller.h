#pragma once

#include "transport/rdm_packets.h"
#include "transport/rdm_transport.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// How one GET or SET ended.
enum class TRdmOutcome : std::uint8_t {
    // The device answered with the data asked for (every part of an overflowing answer).
    roAck,
    // The device refused; NackReason says why.
    roNack,
    // No readable answer came, after the retries, or an ACK_TIMER's answer was not ready in time.
    roTimeout,
    // Sent to a broadcast or vendorcast UID, which no device answers.
    roBroadcast,
    // The line is gone (the dongle was pulled, the network is down).
    roFailed,
};

struct TRdmResult {
    TRdmOutcome Outcome = TRdmOutcome::roTimeout;
    std::uint16_t NackReason = 0;
    std::vector<std::uint8_t> Data;

    bool Ok() const { return Outcome == TRdmOutcome::roAck; }
    // For the operator: "answered", the NACK reason's name, "timeout", "sent to all", "line failed".
    QString StatusText() const;
};

// Answers the controller heard and did not take. None of them ends an exchange early: the controller waits on
// and retries as if nothing had come.
struct TRdmCounters {
    int Short = 0;
    // Not an RDM packet, or not an answer to what was asked (another command class, parameter or response type).
    int NotAnAnswer = 0;
    int BadChecksum = 0;
    int WrongTransaction = 0;
    // From another device than the one asked, or addressed to another controller.
    int OtherUid = 0;
    // Attempts without a readable answer that were sent again.
    int Retries = 0;
    // Discovery branches with garbled answers: two or more devices answered at once.
    int Collisions = 0;

    int Malformed() const { return Short + NotAnAnswer + BadChecksum + WrongTransaction + OtherUid; }
};

struct TRdmControllerOptions {
    // Further attempts after one without a readable answer.
    int Retries = 2;
    // How long ACK_TIMER answers are waited for, in all, before the request counts as timed out.
    std::chrono::milliseconds AckTimerBudget{30000};
    // How often an answer that is not ready yet is asked for again.
    std::chrono::milliseconds QueuedMessagePoll{std::chrono::milliseconds(rdm::kAckTimerUnitMs)};
    // The most an ACK_OVERFLOW answer may add up to: a device that never ends is cut off.
    std::size_t MaxOverflowBytes = 4096;
    // The most discovery branches one discovery sends, so that a line full of noise ends too.
    int MaxBranches = 100000;
    // How the controller waits out an ACK_TIMER; an owner that must be able to stop it hands in its own wait.
    std::function<void(std::chrono::milliseconds)> Sleep;
    // Asked before each packet: true ends the command at once, as a failed line, so that an owner going away
    // never waits out retries, ACK_TIMERs or a whole discovery.
    std::function<bool()> Abandoned;
};

// The result of a full discovery.
struct TRdmDiscovery {
    std::vector<TRdmUid> Uids;
    // The line failed or the branch budget ran out: the list may lack devices.
    bool Complete = true;
    int Branches = 0;
};

// An E1.20 controller on one transport: it numbers its requests, runs discovery (by branches with mute and
// un-mute where it owns the line, from the node's table otherwise), and sends GET and SET with retries, waiting
// out ACK_TIMER and collecting ACK_OVERFLOW. Whatever comes back, malformed or from the wrong device, is counted
// and ignored, never trusted. Used by one thread at a time; every call returns within bounded time.
class TRdmController {
public:
    explicit TRdmController(TRdmTransport& transport, TRdmControllerOptions options = {});

    TRdmResult Get(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t pid,
                   std::span<const std::uint8_t> data = {});
    TRdmResult Set(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t pid, std::span<const std::uint8_t> data);
    // Finds every device on the line, anew: un-mutes all, then branches.
    TRdmDiscovery Discover();

    const TRdmCounters& Counters() const { return fCounters; }
    // The transaction number the next request will carry.
    std::uint8_t NextTransaction() const { return fTransaction; }

private:
    // One request as asked, through ACK_TIMER and ACK_OVERFLOW to its end.
    TRdmResult transact(const TRdmPacket& request);
    // Sends `request` (a fresh transaction number each attempt) until a readable answer comes or the retries
    // run out.
    std::optional<TRdmPacket> exchange(TRdmPacket request, TRdmOutcome* outcome);
    // Whether `answer` answers `request`; counts it when not.
    bool takes(const TRdmPacket& request, std::span<const std::uint8_t> answer, TRdmPacket* reply);
    TRdmPacket requestTo(const TRdmUid& uid, std::uint16_t subDevice, std::uint8_t commandClass, std::uint16_t pid,
                         std::span<const std::uint8_t> data) const;
    bool mute(const TRdmUid& uid);
    void sleep(std::chrono::milliseconds length) const;
    bool abandoned() const { return fOptions.Abandoned && fOptions.Abandoned(); }

    TRdmTransport& fTransport;
    TRdmControllerOptions fOptions;
    std::uint8_t fTransaction = 0;
    TRdmCounters fCounters;
};
