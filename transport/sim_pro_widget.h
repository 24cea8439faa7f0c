#pragma once

#include "transport/d2xx_simulated.h"
#include "transport/pro_messages.h"
#include "transport/rdm_packets.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// A DMX Pro widget for the simulated driver, with simulated RDM devices on its line: it takes the Pro's messages
// from the host, puts RDM on the line, and hands back what the devices answer, with E1.20's line timing.

enum class TSimResponderKind : std::uint8_t {
    // Answers everything at once.
    skPlain,
    // Sets its start address only after an ACK_TIMER of a tenth of a second; the answer waits in its queue.
    skAckTimer,
    // Gives its model description in parts of 8 bytes (ACK_OVERFLOW), each for the same GET asked again.
    skAckOverflow,
};

struct TSimResponderSetup {
    TRdmUid Uid;
    TSimResponderKind Kind = TSimResponderKind::skPlain;
    // Slots taken by personality 1; personality 2 takes twice as many.
    std::uint16_t Footprint = 4;
    std::uint16_t StartAddress = 1;
    // Sub-devices 1..SubDevices, each with the root's footprint and a start address of its own.
    std::uint16_t SubDevices = 0;
    QString Label;
    QString Model = QStringLiteral("Simulated fixture");
    QString Manufacturer = QStringLiteral("Orvel test bench");
    QString Software = QStringLiteral("1.0.0");
};

// How the next answer of a device comes out damaged.
enum class TSimAnswerFault : std::uint8_t {
    afNone,
    // Cut off after 20 bytes.
    afShort,
    afBadChecksum,
    afWrongTransaction,
    // As if another device had answered.
    afOtherUid,
    // No answer at all.
    afSilent,
};

// A device's state as the tests read it.
struct TSimResponderState {
    std::uint16_t StartAddress = 0;
    QString Label;
    bool Identify = false;
    bool Muted = false;
    std::uint8_t Personality = 1;
};

class TSimRdmResponder;

// Simulated devices reached without a line of this side's between: what the devices behind an Art-Net node answer,
// at once, the node's own line left out.
class TSimRdmDevices {
public:
    TSimRdmDevices();
    ~TSimRdmDevices();
    TSimRdmDevices(const TSimRdmDevices&) = delete;
    TSimRdmDevices& operator=(const TSimRdmDevices&) = delete;

    void AddResponder(const TSimResponderSetup& setup);
    // Sorted.
    std::vector<TRdmUid> Uids() const;
    // What the device `packet` (start code first) reaches answers; nothing for a broadcast, a packet nobody takes,
    // or one that cannot be read. Any thread.
    std::optional<std::vector<std::uint8_t>> Answer(std::span<const std::uint8_t> packet);

private:
    mutable std::mutex fLock;
    std::map<TRdmUid, std::unique_ptr<TSimRdmResponder>> fResponders;
};

class TSimProWidget final : public TSimLinePeer {
public:
    explicit TSimProWidget(std::uint32_t serialNumber = 0x00123456);
    ~TSimProWidget() override;

    void AddResponder(const TSimResponderSetup& setup);
    // Device `uid`'s next answer comes out so.
    void SpoilNextAnswer(const TRdmUid& uid, TSimAnswerFault fault);
    std::optional<TSimResponderState> Responder(const TRdmUid& uid, std::uint16_t subDevice = rdm::kRootDevice) const;
    // Every RDM packet the widget put on the line (start code first), and what the devices answered, in order.
    std::vector<std::vector<std::uint8_t>> LinePackets() const;
    std::vector<std::vector<std::uint8_t>> LineAnswers() const;
    int Branches() const;

    std::vector<TSimAnswer> Hear(const QByteArray& bytes, TSimClock::time_point sent) override;

private:
    void handle(const TProWidgetMessage& message, TSimClock::time_point sent, std::vector<TSimAnswer>* answers);
    void handleRdm(const std::vector<std::uint8_t>& packet, TSimClock::time_point start,
                   std::vector<TSimAnswer>* answers);
    void handleBranch(const std::vector<std::uint8_t>& packet, TSimClock::time_point start,
                      std::vector<TSimAnswer>* answers);
    void answer(std::uint8_t label, std::span<const std::uint8_t> data, TSimClock::time_point at,
                std::vector<TSimAnswer>* answers);

    const std::uint32_t fSerialNumber;
    mutable std::mutex fLock;
    TProMessageReader fReader;
    std::map<TRdmUid, std::unique_ptr<TSimRdmResponder>> fResponders;
    std::map<TRdmUid, TSimAnswerFault> fFaults;
    // When the line is free for the next exchange.
    TSimClock::time_point fLineFree;
    std::vector<std::vector<std::uint8_t>> fLinePackets;
    std::vector<std::vector<std::uint8_t>> fLineAnswers;
    int fBranches = 0;
};
