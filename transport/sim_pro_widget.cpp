/*
 * Simulates a DMX Pro widget with RDM devices on its line, and the same devices reached directly
 * without a line. TSimProWidget::Hear feeds the host's bytes to a message reader, and handle
 * dispatches each complete message by label. RDM requests are decoded and passed to every
 * TSimRdmResponder the destination reaches; the first answer is kept, optionally damaged by a
 * pending fault, and returned as timed Pro messages. fLineFree holds exchanges one after another
 * with E1.20 timing. TSimRdmDevices runs the same responders with no timing and no faults, and an
 * ACK_TIMER SET is applied only when a later call passes a time past its due point.
 */
#include "transport/sim_pro_widget.h"

#include "transport/dmx_dongle.h"
#include "transport/wire.h"

#include <algorithm>

namespace {
// Length in bytes that an afShort answer is cut to in handleRdm.
constexpr std::size_t kShortAnswer = 20;
// Bytes per ACK_OVERFLOW part of the model description: a 20-byte text goes out as 0..8, 8..16,
// then 16..20 with a plain ACK.
constexpr std::size_t kOverflowPart = 8;
// Personality 1 uses the setup footprint, personality 2 twice it; both GET and SET reject numbers
// outside 1..kPersonalities.
constexpr std::uint8_t kPersonalities = 2;
// Sent as the ACK_TIMER value, and multiplied by rdm::kAckTimerUnitMs to get the time the pending
// SET becomes due.
constexpr std::uint16_t kAckTimerTenths = 1;

// A device's answer to one request, or nothing.
class TAnswerBuilder {
public:
    // Copies the fields that tie the answer to its request and maps the command class to its
    // response class; Source and MessageCount are left for TSimRdmResponder::Answer to fill.
    explicit TAnswerBuilder(const TRdmPacket& request)
    {
        fAnswer.Destination = request.Source;
        fAnswer.Transaction = request.Transaction;
        fAnswer.SubDevice = request.SubDevice;
        fAnswer.CommandClass = rdm::responseClassOf(request.CommandClass);
        fAnswer.Pid = request.Pid;
    }
    TRdmPacket Ack(std::vector<std::uint8_t> data = {}) { return with(rdm::kAck, std::move(data)); }
    TRdmPacket Nack(std::uint16_t reason) { return with(rdm::kNackReason, u16Parameter(reason)); }
    TRdmPacket With(std::uint8_t type, std::vector<std::uint8_t> data) { return with(type, std::move(data)); }

private:
    // Each call overwrites type and data on the kept packet and returns a copy, so one builder can
    // produce several answers.
    TRdmPacket with(std::uint8_t type, std::vector<std::uint8_t> data)
    {
        fAnswer.PortIdOrResponseType = type;
        fAnswer.Data = std::move(data);
        return fAnswer;
    }
    TRdmPacket fAnswer;
};
} // namespace

// One simulated device: the parameters of E1.20's core set that a technician reads and sets.
class TSimRdmResponder {
public:
    // Index 0 of fStartAddresses is the root, 1..SubDevices the sub-devices; with StartAddress 10,
    // Footprint 4 and two sub-devices they are 10, 14, 18, using the setup footprint whatever the
    // personality.
    explicit TSimRdmResponder(const TSimResponderSetup& setup)
        : fSetup(setup)
        , fStartAddresses(std::size_t{setup.SubDevices} + 1, setup.StartAddress)
        , fLabel(setup.Label)
    {
        // Sub-devices follow one another on the line.
        for (std::size_t i = 1; i < fStartAddresses.size(); ++i)
            fStartAddresses[i] = static_cast<std::uint16_t>(setup.StartAddress + i * setup.Footprint);
    }

    TRdmUid Uid() const { return fSetup.Uid; }
    bool Muted() const { return fMuted; }

    // Settles first so a due ACK_TIMER SET shows; at() throws for an unknown sub-device, so
    // callers check HasSubDevice first.
    TSimResponderState State(std::uint16_t subDevice, TSimClock::time_point now)
    {
        settle(now);
        return {fStartAddresses.at(subDevice), fLabel, fIdentify, fMuted, fPersonality};
    }
    // Valid sub-devices are 0 (root) through SubDevices.
    bool HasSubDevice(std::uint16_t subDevice) const { return subDevice < fStartAddresses.size(); }

    // The answer to `request`, which reached this device; nothing for a broadcast.
    std::optional<TRdmPacket> Answer(const TRdmPacket& request, TSimClock::time_point now)
    {
        // Settling before respond lets a due SET apply and queue its ACK before this request can
        // ask for it.
        settle(now);
        // A broadcast is still processed, so a broadcast SET changes state; only its answer is
        // dropped.
        TRdmPacket answer = respond(request, now);
        answer.Source = fSetup.Uid;
        // Reports one queued message while fQueued holds an answer, so the controller knows to GET
        // QUEUED_MESSAGE.
        answer.MessageCount = fQueued ? 1 : 0;
        if (request.Destination.IsBroadcast())
            return std::nullopt;
        return answer;
    }

private:
    std::uint16_t footprint() const
    {
        // Personality 1 keeps the setup footprint; any other doubles it, e.g. 4 becomes 8.
        return static_cast<std::uint16_t>(fSetup.Footprint * (fPersonality == 1 ? 1 : 2));
    }

    // An ACK_TIMER's SET takes effect once its time has passed.
    void settle(TSimClock::time_point now)
    {
        // Does nothing until now reaches fPendingAt; fPending holds the whole SET request from
        // set().
        if (fPending && now >= fPendingAt) {
            // The address was checked when the SET arrived; value_or(1) only covers data that no
            // longer reads as a u16.
            fStartAddresses[fPending->SubDevice] = readU16Parameter(fPending->Data).value_or(1);
            // Built from the pending request so transaction and PID match it; it replaces any
            // earlier queued answer and waits for GET QUEUED_MESSAGE.
            fQueued = TAnswerBuilder(*fPending).Ack();
            fPending.reset();
        }
    }

    TRdmPacket respond(const TRdmPacket& request, TSimClock::time_point now)
    {
        TAnswerBuilder answer(request);
        // Only mute and unmute are answered here, with a zeroed control field; DISC_UNIQUE_BRANCH
        // is answered by TSimProWidget::handleBranch from Muted() and the UIDs.
        if (request.CommandClass == rdm::kDiscoveryCommand) {
            if (request.Pid == rdm::kPidDiscMute || request.Pid == rdm::kPidDiscUnMute) {
                fMuted = request.Pid == rdm::kPidDiscMute;
                return answer.Ack(std::vector<std::uint8_t>(rdm::kMuteControlSize, 0));
            }
            return answer.Nack(rdm::kNrUnknownPid);
        }
        const bool all = request.SubDevice == rdm::kAllSubDevices;
        // SET to all sub-devices passes although kAllSubDevices is not a valid index; GET to it is
        // out of range.
        if (!HasSubDevice(request.SubDevice) && !(all && request.CommandClass == rdm::kSetCommand))
            return answer.Nack(rdm::kNrSubDeviceOutOfRange);
        // Any request for another PID restarts an ACK_OVERFLOW sequence: GET model, GET label, GET
        // model starts again at byte 0.
        if (request.Pid != fOverflowPid)
            fOverflowAt = 0;
        if (request.CommandClass == rdm::kGetCommand)
            return get(request, answer);
        if (request.CommandClass == rdm::kSetCommand)
            return set(request, answer, now);
        return answer.Nack(rdm::kNrUnsupportedCommandClass);
    }

    TRdmPacket get(const TRdmPacket& request, TAnswerBuilder& answer)
    {
        const std::uint16_t sub = request.SubDevice;
        switch (request.Pid) {
        case rdm::kPidDeviceInfo: {
            TRdmDeviceInfo info;
            info.ModelId = 0x0100;
            info.ProductCategory = 0x0101;
            info.SoftwareVersionId = 0x01000000;
            info.Footprint = footprint();
            info.CurrentPersonality = fPersonality;
            info.PersonalityCount = kPersonalities;
            info.StartAddress = fStartAddresses[sub];
            // Only the root reports the sub-device count.
            info.SubDeviceCount = sub == rdm::kRootDevice ? fSetup.SubDevices : 0;
            // A DEVICE_INFO GET carrying parameter data is a format error.
            return request.Data.empty() ? answer.Ack(deviceInfoData(info)) : answer.Nack(rdm::kNrFormatError);
        }
        case rdm::kPidDeviceModelDescription:
            return modelDescription(answer);
        case rdm::kPidManufacturerLabel:
            return answer.Ack(rdmTextData(fSetup.Manufacturer));
        case rdm::kPidDeviceLabel:
            return answer.Ack(rdmTextData(fLabel));
        case rdm::kPidSoftwareVersionLabel:
            return answer.Ack(rdmTextData(fSetup.Software));
        case rdm::kPidDmxPersonality:
            return answer.Ack({fPersonality, kPersonalities});
        case rdm::kPidDmxPersonalityDescription: {
            if (request.Data.size() != 1)
                return answer.Nack(rdm::kNrFormatError);
            const std::uint8_t personality = request.Data[0];
            if (personality < 1 || personality > kPersonalities)
                return answer.Nack(rdm::kNrDataOutOfRange);
            // Layout is personality number, u16 footprint, then description text; personality 2
            // with setup footprint 4 gives 2, footprint 8, "Extended".
            std::vector<std::uint8_t> data = u16Parameter(static_cast<std::uint16_t>(fSetup.Footprint * personality));
            data.insert(data.begin(), personality);
            const std::vector<std::uint8_t> text =
                rdmTextData(personality == 1 ? QStringLiteral("Standard") : QStringLiteral("Extended"));
            data.insert(data.end(), text.begin(), text.end());
            return answer.Ack(std::move(data));
        }
        case rdm::kPidDmxStartAddress:
            return answer.Ack(u16Parameter(fStartAddresses[sub]));
        case rdm::kPidIdentifyDevice:
            return answer.Ack({static_cast<std::uint8_t>(fIdentify ? 1 : 0)});
        case rdm::kPidQueuedMessage:
            // Hands back the stored answer with this request's transaction, then clears it so the
            // next MessageCount is 0.
            if (fQueued) {
                TRdmPacket queued = *fQueued;
                queued.Transaction = request.Transaction;
                fQueued.reset();
                return queued;
            }
            // With nothing queued, the answer is an ACK for GET STATUS_MESSAGES on the root with
            // empty data.
            return TAnswerBuilder(TRdmPacket{request.Destination,
                                             request.Source,
                                             request.Transaction,
                                             1,
                                             0,
                                             rdm::kRootDevice,
                                             rdm::kGetCommand,
                                             rdm::kPidStatusMessages,
                                             {}})
                .Ack();
        default:
            return answer.Nack(rdm::kNrUnknownPid);
        }
    }

    TRdmPacket modelDescription(TAnswerBuilder& answer)
    {
        const std::vector<std::uint8_t> text = rdmTextData(fSetup.Model);
        // Kinds other than skAckOverflow send the whole text in one ACK.
        if (fSetup.Kind != TSimResponderKind::skAckOverflow)
            return answer.Ack(text);
        fOverflowPid = rdm::kPidDeviceModelDescription;
        // Clamping keeps both iterators inside the text even if the stored offset passes its end.
        const std::size_t from = std::min(fOverflowAt, text.size());
        const std::size_t to = std::min(from + kOverflowPart, text.size());
        const std::vector<std::uint8_t> part(text.begin() + static_cast<std::ptrdiff_t>(from),
                                             text.begin() + static_cast<std::ptrdiff_t>(to));
        // The part that reaches the end gets a plain ACK and resets the offset; earlier parts are
        // ACK_OVERFLOW and advance it.
        if (to == text.size()) {
            fOverflowAt = 0;
            return answer.Ack(part);
        }
        fOverflowAt = to;
        return answer.With(rdm::kAckOverflow, part);
    }

    TRdmPacket set(const TRdmPacket& request, TAnswerBuilder& answer, TSimClock::time_point now)
    {
        switch (request.Pid) {
        case rdm::kPidDmxStartAddress: {
            // Data that does not read as a u16 is a format error.
            const std::optional<std::uint16_t> address = readU16Parameter(request.Data);
            if (!address)
                return answer.Nack(rdm::kNrFormatError);
            // The last slot of the current footprint must fit the universe: with footprint 8,
            // address a needs a + 7 no greater than kDMXSlots.
            if (*address < 1 || *address + footprint() - 1 > kDMXSlots)
                return answer.Nack(rdm::kNrDataOutOfRange);
            // The skAckTimer kind stores the request and answers ACK_TIMER; the address changes
            // only when settle runs after fPendingAt.
            if (fSetup.Kind == TSimResponderKind::skAckTimer) {
                fPending = request;
                fPendingAt = now + std::chrono::milliseconds(kAckTimerTenths * rdm::kAckTimerUnitMs);
                return answer.With(rdm::kAckTimer, u16Parameter(kAckTimerTenths));
            }
            // Filling from index 1 sets every sub-device and leaves the root unchanged.
            if (request.SubDevice == rdm::kAllSubDevices)
                std::fill(fStartAddresses.begin() + 1, fStartAddresses.end(), *address);
            else
                fStartAddresses[request.SubDevice] = *address;
            return answer.Ack();
        }
        case rdm::kPidDeviceLabel:
            // Labels up to kMaxLabelSize bytes are accepted, empty included.
            if (request.Data.size() > rdm::kMaxLabelSize)
                return answer.Nack(rdm::kNrFormatError);
            fLabel = rdmText(request.Data);
            return answer.Ack();
        case rdm::kPidIdentifyDevice:
            if (request.Data.size() != 1)
                return answer.Nack(rdm::kNrFormatError);
            // Only 0 (off) and 1 (on) are accepted.
            if (request.Data[0] > 1)
                return answer.Nack(rdm::kNrDataOutOfRange);
            fIdentify = request.Data[0] == 1;
            return answer.Ack();
        case rdm::kPidDmxPersonality:
            if (request.Data.size() != 1)
                return answer.Nack(rdm::kNrFormatError);
            if (request.Data[0] < 1 || request.Data[0] > kPersonalities)
                return answer.Nack(rdm::kNrDataOutOfRange);
            fPersonality = request.Data[0];
            return answer.Ack();
        // PIDs this device only answers to GET get unsupported command class on SET, unlike
        // unknown PIDs.
        case rdm::kPidDeviceInfo:
        case rdm::kPidDeviceModelDescription:
        case rdm::kPidManufacturerLabel:
        case rdm::kPidSoftwareVersionLabel:
        case rdm::kPidDmxPersonalityDescription:
        case rdm::kPidQueuedMessage:
            return answer.Nack(rdm::kNrUnsupportedCommandClass);
        default:
            return answer.Nack(rdm::kNrUnknownPid);
        }
    }

    TSimResponderSetup fSetup;
    // Index 0 is the root; sized once in the constructor.
    std::vector<std::uint16_t> fStartAddresses;
    QString fLabel;
    bool fIdentify = false;
    bool fMuted = false;
    std::uint8_t fPersonality = 1;
    // The SET waiting out its ACK_TIMER, with fPendingAt the time it becomes due.
    std::optional<TRdmPacket> fPending;
    TSimClock::time_point fPendingAt;
    // Answer held for GET QUEUED_MESSAGE; while set, MessageCount is 1.
    std::optional<TRdmPacket> fQueued;
    std::uint16_t fOverflowPid = 0;
    // Offset of the next ACK_OVERFLOW part for fOverflowPid; 0 starts from the beginning.
    std::size_t fOverflowAt = 0;
};

TSimRdmDevices::TSimRdmDevices() = default;

TSimRdmDevices::~TSimRdmDevices() = default;

void TSimRdmDevices::AddResponder(const TSimResponderSetup& setup)
{
    std::lock_guard lock(fLock);
    // Adding a UID again replaces the earlier responder and all its state.
    fResponders[setup.Uid] = std::make_unique<TSimRdmResponder>(setup);
}

std::vector<TRdmUid> TSimRdmDevices::Uids() const
{
    std::lock_guard lock(fLock);
    std::vector<TRdmUid> uids;
    // The map keeps UIDs in TRdmUid order, so the result comes out sorted.
    for (const auto& entry : fResponders)
        uids.push_back(entry.first);
    return uids;
}

std::optional<std::vector<std::uint8_t>> TSimRdmDevices::Answer(std::span<const std::uint8_t> packet)
{
    TRdmPacket request;
    // An unreadable packet touches no device.
    if (readRdmPacket(packet, &request) != TRdmReadError::reNone)
        return std::nullopt;
    std::lock_guard lock(fLock);
    std::optional<TRdmPacket> reply;
    // Every reached responder processes the request; the first answer in UID order is kept and
    // later ones are discarded.
    for (auto& [uid, responder] : fResponders) {
        if (!request.Destination.Reaches(uid))
            continue;
        // Every device reached takes a broadcast; only a device addressed alone answers.
        std::optional<TRdmPacket> answered = responder->Answer(request, TSimClock::now());
        if (answered && !reply)
            reply = std::move(answered);
    }
    if (!reply)
        return std::nullopt;
    return rdmPacketBytes(*reply);
}

TSimProWidget::TSimProWidget(std::uint32_t serialNumber)
    : fSerialNumber(serialNumber)
{
}

TSimProWidget::~TSimProWidget() = default;

void TSimProWidget::AddResponder(const TSimResponderSetup& setup)
{
    std::lock_guard lock(fLock);
    // Adding a UID again replaces the earlier responder and all its state.
    fResponders[setup.Uid] = std::make_unique<TSimRdmResponder>(setup);
}

void TSimProWidget::SpoilNextAnswer(const TRdmUid& uid, TSimAnswerFault fault)
{
    std::lock_guard lock(fLock);
    // One fault per UID; a later call replaces it, and handleRdm consumes it only when that
    // device's answer is the one sent.
    fFaults[uid] = fault;
}

std::optional<TSimResponderState> TSimProWidget::Responder(const TRdmUid& uid, std::uint16_t subDevice) const
{
    std::lock_guard lock(fLock);
    const auto found = fResponders.find(uid);
    // Checking HasSubDevice here keeps State's at() from throwing.
    if (found == fResponders.end() || !found->second->HasSubDevice(subDevice))
        return std::nullopt;
    return found->second->State(subDevice, TSimClock::now());
}

std::vector<std::vector<std::uint8_t>> TSimProWidget::LinePackets() const
{
    std::lock_guard lock(fLock);
    return fLinePackets;
}

std::vector<std::vector<std::uint8_t>> TSimProWidget::LineAnswers() const
{
    std::lock_guard lock(fLock);
    return fLineAnswers;
}

int TSimProWidget::Branches() const
{
    std::lock_guard lock(fLock);
    return fBranches;
}

std::vector<TSimAnswer> TSimProWidget::Hear(const QByteArray& bytes, TSimClock::time_point sent)
{
    std::lock_guard lock(fLock);
    // The reader keeps partial messages between calls; Next yields only complete ones.
    fReader.Feed(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    // The simulated driver charges every byte written the line's slot time, but a Pro takes its messages over USB
    // at once: the message was there when its first byte was taken.
    const TSimClock::time_point received = sent - dmx::kSlotTime * static_cast<int>(bytes.size());
    std::vector<TSimAnswer> answers;
    TProWidgetMessage message;
    while (fReader.Next(&message))
        handle(message, received, &answers);
    return answers;
}

void TSimProWidget::answer(std::uint8_t label, std::span<const std::uint8_t> data, TSimClock::time_point at,
                           std::vector<TSimAnswer>* answers)
{
    // Each answer carries the time the host is to see it.
    const std::vector<std::uint8_t> bytes = proMessageBytes(label, data);
    answers->push_back(
        {at, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))});
}

void TSimProWidget::handle(const TProWidgetMessage& message, TSimClock::time_point sent,
                           std::vector<TSimAnswer>* answers)
{
    // One exchange on the line at a time, each after the last has ended.
    const TSimClock::time_point start = std::max(sent, fLineFree);
    switch (message.Label) {
    case dmx::kProLabelSerialNumber: {
        std::vector<std::uint8_t> serial(dmx::kProSerialNumberSize);
        for (std::size_t i = 0; i < serial.size(); ++i)
            serial[i] = static_cast<std::uint8_t>(fSerialNumber >> (8 * i));
        answer(dmx::kProLabelSerialNumber, serial, sent, answers);
        break;
    }
    case dmx::kProLabelRdm:
        handleRdm(message.Data, start, answers);
        break;
    case dmx::kProLabelRdmDiscovery:
        handleBranch(message.Data, start, answers);
        break;
    default:
        // Levels and the end of output: nothing for RDM to do.
        break;
    }
}

void TSimProWidget::handleRdm(const std::vector<std::uint8_t>& packet, TSimClock::time_point start,
                              std::vector<TSimAnswer>* answers)
{
    // Recorded before decoding, so unreadable packets appear too.
    fLinePackets.push_back(packet);
    // Responders see the end of the request as their current time, so an ACK_TIMER counts from
    // there.
    const TSimClock::time_point requestEnd = start + rdmPacketTime(packet.size());
    TRdmPacket request;
    std::optional<TRdmPacket> reply;
    TSimAnswerFault fault = TSimAnswerFault::afNone;
    if (readRdmPacket(packet, &request) == TRdmReadError::reNone) {
        for (auto& [uid, responder] : fResponders) {
            if (!request.Destination.Reaches(uid))
                continue;
            std::optional<TRdmPacket> answered = responder->Answer(request, requestEnd);
            if (answered && !reply) {
                reply = std::move(answered);
                // The fault is taken only from the device whose answer goes out, and erased so it
                // spoils one answer.
                const auto spoiled = fFaults.find(uid);
                if (spoiled != fFaults.end()) {
                    fault = spoiled->second;
                    fFaults.erase(spoiled);
                }
            }
        }
    }
    // With no answer, or a silent fault, the line stays held for the response timeout and the
    // timeout message is stamped at its end.
    if (!reply || fault == TSimAnswerFault::afSilent) {
        fLineFree = requestEnd + rdm::kResponseTimeout;
        answer(dmx::kProLabelRdmTimeout, {}, fLineFree, answers);
        return;
    }
    // Shifted by one so the transaction no longer matches the request.
    if (fault == TSimAnswerFault::afWrongTransaction)
        ++reply->Transaction;
    if (fault == TSimAnswerFault::afOtherUid)
        ++reply->Source.Device;
    std::vector<std::uint8_t> bytes = rdmPacketBytes(*reply);
    // Keeps only the first kShortAnswer bytes.
    if (fault == TSimAnswerFault::afShort)
        bytes.resize(kShortAnswer);
    // Raising the last byte breaks the checksum.
    if (fault == TSimAnswerFault::afBadChecksum)
        bytes.back() = static_cast<std::uint8_t>(bytes.back() + 1);
    fLineAnswers.push_back(bytes);

    // The line is busy through the turnaround and the answer's own time on the wire.
    fLineFree = requestEnd + rdm::kMinTurnaround + rdmPacketTime(bytes.size());
    // A leading zero byte precedes the answer bytes in the received message.
    std::vector<std::uint8_t> received{0};
    received.insert(received.end(), bytes.begin(), bytes.end());
    answer(dmx::kProLabelReceived, received, fLineFree, answers);
    // The widget closes what it could not read with a timeout message.
    if (fault == TSimAnswerFault::afShort || fault == TSimAnswerFault::afBadChecksum)
        answer(dmx::kProLabelRdmTimeout, {}, fLineFree, answers);
    // Adds the required gap before the next exchange may start.
    fLineFree += rdm::kMinGapAfterAnswer;
}

void TSimProWidget::handleBranch(const std::vector<std::uint8_t>& packet, TSimClock::time_point start,
                                 std::vector<TSimAnswer>* answers)
{
    fLinePackets.push_back(packet);
    // Counts every branch message, readable or not.
    ++fBranches;
    const TSimClock::time_point requestEnd = start + rdmPacketTime(packet.size());
    TRdmPacket request;
    std::vector<std::uint8_t> heard;
    if (readRdmPacket(packet, &request) == TRdmReadError::reNone && request.Pid == rdm::kPidDiscUniqueBranch &&
        request.Data.size() == 2 * rdm::kUidSize) {
        // Bounds are the two UIDs in the request data, both inclusive.
        const std::uint64_t lower = getUid(request.Data.data()).Value();
        const std::uint64_t upper = getUid(request.Data.data() + rdm::kUidSize).Value();
        std::size_t answering = 0;
        for (const auto& [uid, responder] : fResponders) {
            // Muted devices and those outside the range stay silent.
            if (responder->Muted() || uid.Value() < lower || uid.Value() > upper)
                continue;
            // Devices send preambles of different lengths; on the line their bytes land on one another.
            std::array<std::uint8_t, rdm::kMaxDiscoveryResponseSize> encoded{};
            // Preamble lengths cycle 0..kMaxDiscoveryPreamble by answer order, so two answers are
            // offset and their ORed bytes collide.
            const std::size_t size =
                encodeDiscoveryResponse(uid, answering % (rdm::kMaxDiscoveryPreamble + 1), encoded);
            // The longest encoding sets the length; overlapping bytes are ORed as on a shared
            // line.
            heard.resize(std::max(heard.size(), size));
            for (std::size_t i = 0; i < size; ++i)
                heard[i] |= encoded[i];
            ++answering;
        }
    }
    // No device answered: the widget reports a timeout after kBranchTimeout.
    if (heard.empty()) {
        fLineFree = requestEnd + rdm::kBranchTimeout;
        answer(dmx::kProLabelRdmTimeout, {}, fLineFree, answers);
        return;
    }
    fLineAnswers.push_back(heard);
    // A discovery answer has no break: the device starts sending at once.
    fLineFree = requestEnd + rdm::kMinTurnaround + dmx::kSlotTime * static_cast<int>(heard.size());
    std::vector<std::uint8_t> received{0};
    received.insert(received.end(), heard.begin(), heard.end());
    answer(dmx::kProLabelReceived, received, fLineFree, answers);
    // A branch answer always ends with a timeout message at the same time as the received one.
    answer(dmx::kProLabelRdmTimeout, {}, fLineFree, answers);
    fLineFree += rdm::kMinGapAfterAnswer;
}
