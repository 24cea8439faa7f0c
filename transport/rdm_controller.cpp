/*
 * Runs RDM requests and discovery over one TRdmTransport. Get and Set build a packet with
 * requestTo and pass it to transact. transact loops over exchange, which sends with retries and
 * filters every received answer through takes; transact then follows ACK_TIMER with QUEUED_MESSAGE
 * polls and gathers ACK_OVERFLOW parts until an ACK, a NACK or a timeout. Discover either reads
 * the transport's table of devices, or un-mutes every device and walks UID ranges with
 * DISC_UNIQUE_BRANCH, muting each device it hears. All paths share the transaction counter and the
 * counters, and the Abandoned hook is asked before each exchange attempt and each discovery
 * branch.
 */
#include "transport/rdm_controller.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace {
using TClock = std::chrono::steady_clock;

// The whole UID space a branch may cover; the broadcast UID is no device's.
constexpr std::uint64_t kHighestDevice = TRdmUid::kMaxValue - 1;
// A device that answers a branch again after it was muted is muted again this often before it is left alone.
constexpr int kMaxMutes = 3;
// Answers to other requests that a poll of the queued messages may bring first, at most.
constexpr int kMaxForeignQueued = 64;

// Only a GET of QUEUED_MESSAGE counts as a poll; a SET with that PID is checked like any other
// request.
bool isQueuedPoll(const TRdmPacket& request)
{
    return request.CommandClass == rdm::kGetCommand && request.Pid == rdm::kPidQueuedMessage;
}

// These are the four response types an answer may carry; takes rejects a packet with any other
// value in that field.
bool isResponseType(std::uint8_t type)
{
    return type == rdm::kAck || type == rdm::kAckTimer || type == rdm::kNackReason || type == rdm::kAckOverflow;
}
} // namespace

QString TRdmResult::StatusText() const
{
    // roFailed, and any value outside the enum, fall through to "line failed".
    switch (Outcome) {
    case TRdmOutcome::roAck:
        return QStringLiteral("answered");
    case TRdmOutcome::roNack:
        return nackReasonName(NackReason);
    case TRdmOutcome::roTimeout:
        return QStringLiteral("timeout");
    case TRdmOutcome::roBroadcast:
        return QStringLiteral("sent to all");
    case TRdmOutcome::roFailed:
        break;
    }
    return QStringLiteral("line failed");
}

// Only a reference to the transport is kept, so the transport must outlive the controller.
TRdmController::TRdmController(TRdmTransport& transport, TRdmControllerOptions options)
    : fTransport(transport)
    , fOptions(std::move(options))
{
}

void TRdmController::sleep(std::chrono::milliseconds length) const
{
    // With no Sleep hook given, the calling thread itself blocks for the whole length.
    if (fOptions.Sleep)
        fOptions.Sleep(length);
    else
        std::this_thread::sleep_for(length);
}

TRdmPacket TRdmController::requestTo(const TRdmUid& uid, std::uint16_t subDevice, std::uint8_t commandClass,
                                     std::uint16_t pid, std::span<const std::uint8_t> data) const
{
    // Transaction, Port ID and message count keep their defaults here; exchange or Discover sets
    // the transaction number just before sending.
    TRdmPacket request;
    request.Destination = uid;
    request.Source = fTransport.ControllerUid();
    request.SubDevice = subDevice;
    request.CommandClass = commandClass;
    request.Pid = pid;
    request.Data.assign(data.begin(), data.end());
    return request;
}

TRdmResult TRdmController::Get(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t pid,
                               std::span<const std::uint8_t> data)
{
    return transact(requestTo(uid, subDevice, rdm::kGetCommand, pid, data));
}

TRdmResult TRdmController::Set(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t pid,
                               std::span<const std::uint8_t> data)
{
    return transact(requestTo(uid, subDevice, rdm::kSetCommand, pid, data));
}

// Checks run in order: parse, addresses, transaction, then class, PID and response type. The first
// failure bumps one counter. `reply` holds the parsed packet even when a later check rejects it.
bool TRdmController::takes(const TRdmPacket& request, std::span<const std::uint8_t> answer, TRdmPacket* reply)
{
    switch (readRdmPacket(answer, reply)) {
    case TRdmReadError::reShort:
        ++fCounters.Short;
        return false;
    case TRdmReadError::reNotRdm:
        ++fCounters.NotAnAnswer;
        return false;
    case TRdmReadError::reBadChecksum:
        ++fCounters.BadChecksum;
        return false;
    case TRdmReadError::reNone:
        break;
    }
    // The answer must come from the device that was asked and be addressed back to this
    // controller's UID.
    if (reply->Source != request.Destination || reply->Destination != request.Source) {
        ++fCounters.OtherUid;
        return false;
    }
    // Each attempt gets a new number, so a late answer to an earlier attempt is rejected here, not
    // taken.
    if (reply->Transaction != request.Transaction) {
        ++fCounters.WrongTransaction;
        return false;
    }
    // A poll of the queued messages is answered by whatever was queued: another parameter, GET or SET.
    const bool queued = isQueuedPoll(request);
    const bool classFits =
        queued ? reply->CommandClass == rdm::kGetCommandResponse || reply->CommandClass == rdm::kSetCommandResponse
               : reply->CommandClass == rdm::responseClassOf(request.CommandClass);
    // A PID mismatch is tolerated only for a queued-message poll.
    if (!classFits || (!queued && reply->Pid != request.Pid) || !isResponseType(reply->PortIdOrResponseType)) {
        ++fCounters.NotAnAnswer;
        return false;
    }
    return true;
}

std::optional<TRdmPacket> TRdmController::exchange(TRdmPacket request, TRdmOutcome* outcome)
{
    // With Retries = 2 there are three attempts in all. `outcome` is written only when nothing is
    // returned.
    for (int attempt = 0; attempt <= fOptions.Retries; ++attempt) {
        if (abandoned()) {
            *outcome = TRdmOutcome::roFailed;
            return std::nullopt;
        }
        if (attempt > 0)
            ++fCounters.Retries;
        // The 8-bit counter wraps from 255 to 0.
        request.Transaction = fTransaction++;
        const std::vector<std::uint8_t> bytes = rdmPacketBytes(request);
        // Empty bytes mean the packet carries more than 231 data bytes; this can never succeed, so
        // it fails without retrying.
        if (bytes.empty()) {
            *outcome = TRdmOutcome::roFailed;
            return std::nullopt;
        }
        TRdmExchange answer = fTransport.Request(bytes);
        // Within one attempt, answers that takes rejects are skipped by awaiting the next one. Any
        // other status that is neither broadcast nor failed leads to the next attempt.
        while (answer.Status == TRdmExchange::TStatus::esReceived) {
            TRdmPacket reply;
            if (takes(request, answer.Bytes, &reply))
                return reply;
            answer = fTransport.AwaitAnother();
        }
        if (answer.Status == TRdmExchange::TStatus::esBroadcast) {
            *outcome = TRdmOutcome::roBroadcast;
            return std::nullopt;
        }
        if (answer.Status == TRdmExchange::TStatus::esFailed) {
            *outcome = TRdmOutcome::roFailed;
            return std::nullopt;
        }
    }
    *outcome = TRdmOutcome::roTimeout;
    return std::nullopt;
}

TRdmResult TRdmController::transact(const TRdmPacket& request)
{
    // The deadline is fixed once, so it bounds the sum of all ACK_TIMER waits and polls for this
    // request.
    const TClock::time_point timerDeadline = TClock::now() + fOptions.AckTimerBudget;
    const TRdmPacket poll = requestTo(request.Destination, rdm::kRootDevice, rdm::kGetCommand, rdm::kPidQueuedMessage,
                                      std::array{rdm::kStatusError});
    // After the first ACK_TIMER this points at the poll for good. An ACK_OVERFLOW then asks again
    // with whatever is current: the original request, or the poll.
    const TRdmPacket* sending = &request;
    TRdmResult result;
    int foreign = 0;
    for (;;) {
        TRdmOutcome outcome = TRdmOutcome::roTimeout;
        const std::optional<TRdmPacket> reply = exchange(*sending, &outcome);
        if (!reply) {
            result.Outcome = outcome;
            result.Data.clear();
            return result;
        }
        // An answer is "ours" when its PID, response class and sub-device match the original
        // request. Only then does it end a poll phase.
        const bool ours = reply->Pid == request.Pid &&
                          reply->CommandClass == rdm::responseClassOf(request.CommandClass) &&
                          reply->SubDevice == request.SubDevice;
        // An ACK_TIMER that answers a poll is handled below as a new delay. Any other foreign
        // answer costs one of the 64 allowed; at a 100 ms poll interval those alone take at least
        // 6.4 s.
        if (sending == &poll && !ours && reply->PortIdOrResponseType != rdm::kAckTimer) {
            // Nothing of ours is ready yet (a status report, or another request's queued answer): ask again.
            if (++foreign > kMaxForeignQueued || TClock::now() + fOptions.QueuedMessagePoll > timerDeadline) {
                result.Outcome = TRdmOutcome::roTimeout;
                result.Data.clear();
                return result;
            }
            sleep(fOptions.QueuedMessagePoll);
            continue;
        }
        switch (reply->PortIdOrResponseType) {
        case rdm::kAck:
            result.Outcome = TRdmOutcome::roAck;
            // Data is appended, so any ACK_OVERFLOW parts that came first keep their place ahead
            // of this final part.
            result.Data.insert(result.Data.end(), reply->Data.begin(), reply->Data.end());
            return result;
        case rdm::kNackReason:
            result.Outcome = TRdmOutcome::roNack;
            // A NACK whose data is not exactly two bytes reports FORMAT_ERROR.
            result.NackReason = readU16Parameter(reply->Data).value_or(rdm::kNrFormatError);
            result.Data.clear();
            return result;
        case rdm::kAckOverflow:
            // The rest comes to the same request asked again.
            result.Data.insert(result.Data.end(), reply->Data.begin(), reply->Data.end());
            // The total so far is checked after each part; once it passes MaxOverflowBytes (4096
            // by default), the whole answer is dropped as a timeout.
            if (result.Data.size() > fOptions.MaxOverflowBytes) {
                ++fCounters.NotAnAnswer;
                result.Outcome = TRdmOutcome::roTimeout;
                result.Data.clear();
                return result;
            }
            continue;
        // Only ACK_TIMER can reach this branch, since takes lets through just the four response
        // types.
        default: {
            // ACK_TIMER: the answer will be queued after the time the device gives; wait that long, then poll.
            const auto delay =
                std::chrono::milliseconds(readU16Parameter(reply->Data).value_or(1) * rdm::kAckTimerUnitMs);
            const auto wait = std::max(delay, fOptions.QueuedMessagePoll);
            // Giving up here, before sleeping, keeps the call from overrunning AckTimerBudget by a
            // whole wait.
            if (TClock::now() + wait > timerDeadline) {
                result.Outcome = TRdmOutcome::roTimeout;
                result.Data.clear();
                return result;
            }
            sleep(wait);
            sending = &poll;
        }
        }
    }
}

// Goes through exchange, so retries apply. Only an ACK counts as muted; a NACK, a timeout, a
// broadcast or a failed line all return false.
bool TRdmController::mute(const TRdmUid& uid)
{
    TRdmOutcome outcome = TRdmOutcome::roTimeout;
    const std::optional<TRdmPacket> reply =
        exchange(requestTo(uid, rdm::kRootDevice, rdm::kDiscoveryCommand, rdm::kPidDiscMute, {}), &outcome);
    return reply && reply->PortIdOrResponseType == rdm::kAck;
}

TRdmDiscovery TRdmController::Discover()
{
    TRdmDiscovery discovery;
    // Complete is false only when the transport gives no table at all.
    if (fTransport.DiscoveryKind() == TRdmDiscoveryKind::rdTableOfDevices) {
        const std::optional<std::vector<TRdmUid>> table = fTransport.TableOfDevices(true);
        discovery.Complete = table.has_value();
        if (table)
            discovery.Uids = *table;
        return discovery;
    }

    TRdmPacket unMute =
        requestTo(TRdmUid::Broadcast(), rdm::kRootDevice, rdm::kDiscoveryCommand, rdm::kPidDiscUnMute, {});
    unMute.Transaction = fTransaction++;
    // Only a failed line stops discovery here; any other status lets branching begin.
    if (fTransport.Request(rdmPacketBytes(unMute)).Status == TRdmExchange::TStatus::esFailed) {
        discovery.Complete = false;
        return discovery;
    }

    std::set<TRdmUid> found;
    std::map<TRdmUid, int> mutes;
    // Ranges form a stack, so the walk is depth first. The lower half is pushed last, so it is
    // searched first.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges{{0, kHighestDevice}};
    while (!ranges.empty()) {
        // Running out of branch budget or being abandoned keeps the UIDs found so far but marks
        // the list incomplete.
        if (discovery.Branches >= fOptions.MaxBranches || abandoned()) {
            discovery.Complete = false;
            break;
        }
        const auto [lower, upper] = ranges.back();
        ranges.pop_back();
        TRdmPacket branch =
            requestTo(TRdmUid::Broadcast(), rdm::kRootDevice, rdm::kDiscoveryCommand, rdm::kPidDiscUniqueBranch,
                      discoveryBranchData(TRdmUid::FromValue(lower), TRdmUid::FromValue(upper)));
        branch.Transaction = fTransaction++;
        ++discovery.Branches;
        const TRdmExchange answer = fTransport.Branch(rdmPacketBytes(branch));
        if (answer.Status == TRdmExchange::TStatus::esFailed) {
            discovery.Complete = false;
            break;
        }
        // Any status other than received or failed means no device in this range answered, so the
        // range is done.
        if (answer.Status != TRdmExchange::TStatus::esReceived)
            continue;

        TRdmUid uid;
        // A clean answer counts only when its UID lies inside the range asked and it has been
        // muted at most three times. A device that keeps answering after three mutes is then
        // treated as a collision, and its range is split.
        bool single = decodeDiscoveryResponse(answer.Bytes, &uid) == TDiscoveryAnswer::daUid && uid.Value() >= lower &&
                      uid.Value() <= upper && ++mutes[uid] <= kMaxMutes;
        // Two answers can garble into a valid-looking UID that nobody has: only a device that mutes is real.
        if (single && mute(uid)) {
            found.insert(uid);
            // The same range is searched again, because other, still unmuted devices in it may now
            // answer alone.
            ranges.emplace_back(lower, upper);
            continue;
        }
        ++fCounters.Collisions;
        // A one-UID range that still collides cannot be split, so it is dropped.
        if (lower == upper)
            continue;
        // For example, [0, 7] splits at 3 into [4, 7] and [0, 3], and [0, 3] is popped next.
        const std::uint64_t middle = lower + (upper - lower) / 2;
        ranges.emplace_back(middle + 1, upper);
        ranges.emplace_back(lower, middle);
    }
    // The set yields every UID once, in ascending order.
    discovery.Uids.assign(found.begin(), found.end());
    return discovery;
}
