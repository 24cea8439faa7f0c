#pragma once

#include "model/dmx_types.h"
#include "transport/udp_socket.h"

#include <QLatin1StringView>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

struct TFrameConfig;

// A UDP destination as a connection uses it; `Text` is what the operator typed (or what was worked out), kept for
// messages.
struct TUdpTarget {
    QString Text;
    std::uint32_t Address = 0;
    bool Valid = false;
    // Why an invalid target is not sent to: `Reason` completes "the address must be set; ..." when output is to go
    // on, `Problem` tells the operator why frames stopped while output runs.
    QString Reason;
    QString Problem;
};

// The rules of a connection that sends to one device by unicast: 0.0.0.0 (this machine), the limited broadcast,
// the directed broadcast of an adapter's network, multicast and what is no address are refused, so that nothing
// goes where the operator did not send it. The hints say what to choose instead, where the connection offers it.
struct TUnicastRules {
    QLatin1StringView Protocol;
    QString BroadcastHint;
    QString MulticastHint;
};
TUdpTarget unicastTarget(const QString& text, const TUnicastRules& rules);

// Why a connection will not send to the destination its configuration names, and which setting names it.
struct TRefusal {
    enum class TSetting : std::uint8_t { rsAddress, rsAdapter, rsDevice };
    TSetting Setting = TSetting::rsAddress;
    // For the operator; empty when the destination is accepted.
    QString Reason;

    bool Refused() const { return !Reason.isEmpty(); }
};

// One datagram of a frame as a connection hands it to TSendPass::TryBatch.
struct TOutgoing {
    const TUdpTarget* Target = nullptr;
    std::uint16_t Port = 0;
    std::span<const std::uint8_t> Bytes;
};

// What one pass of the frame sender gives a connection to send with: the limit its sends keep to, and the note of
// why a datagram did not go out. While output goes off every send keeps to the one deadline of the whole off path.
class TSendPass {
public:
    using TClock = TSendLimit::TClock;

    // What `closeBy` holds while output stays on.
    static constexpr std::int64_t kStaysOn = std::numeric_limits<std::int64_t>::max();

    // `closeBy`: nanoseconds on TClock by which output must be off, or kStaysOn.
    explicit TSendPass(const std::atomic<std::int64_t>& closeBy)
        : fCloseBy(closeBy)
    {
    }

    // Output is going off and its time is up: nothing more is sent.
    bool Expired() const;

    // What Try returns besides 0 and the system's error numbers.
    static constexpr int kRefused = -1;
    static constexpr int kTimeUp = -2;

    // Sends `datagram` to `target` unless the target is refused or the time is up, noting nothing: 0, the system
    // error number, kRefused or kTimeUp.
    int Try(const TUdpSocket& socket, const TUdpTarget& target, std::uint16_t port,
            std::span<const std::uint8_t> datagram);
    // Try for all datagrams of a frame at once, in as few system calls as the socket allows, in their order:
    // `results[i]` (as many as datagrams) gets what Try would have returned for datagram i. `oneHost`: every
    // datagram goes to one unicast host.
    void TryBatch(const TUdpSocket& socket, std::span<const TOutgoing> datagrams, std::span<int> results, bool oneHost);
    // TryBatch, then Note for each datagram that did not go out; returns how many went.
    int SendBatch(const TUdpSocket& socket, std::span<const TOutgoing> datagrams, std::span<int> results, bool oneHost,
                  QLatin1StringView protocol);
    // Notes why the datagram to `target` did not go out; `err` is what Try returned.
    void Note(const TUdpTarget& target, std::uint16_t port, int err, QLatin1StringView protocol);
    // Try, then Note when it failed.
    int Send(const TUdpSocket& socket, const TUdpTarget& target, std::uint16_t port,
             std::span<const std::uint8_t> datagram, QLatin1StringView protocol);
    // The first reason of a pass is the one reported.
    void Fail(const QString& reason);
    const QString& Failure() const { return fFailure; }
    // Datagrams not sent because the time ran out.
    int Dropped() const { return fDropped; }

private:
    const std::atomic<std::int64_t>& fCloseBy;
    QString fFailure;
    int fDropped = 0;
};

// What became of one frame.
struct TFrameResult {
    // It went out, and counts for the frame rate.
    bool Counted = false;
    // The sequence number it carried, for the status bar; -1 when it carried none or nothing was sent.
    int Sequence = -1;
    // The device failed (a dongle write): output must end, for this reason.
    QString DeviceFailure;
};

// One connection (E1.31, Art-Net, DDP, a USB dongle): its rules, its transport, its sequence numbers and packets. The
// frame sender calls it without knowing which it is. Refusal and Open run on the UI thread, Open only while the
// frame sender is idle; SendFrame, Announce, End and Close on the frame sender's thread between Open and the next
// Open.
class TOutputSender {
public:
    virtual ~TOutputSender() = default;

    // Why the destination of `config` is refused; empty when it is accepted.
    virtual TRefusal Refusal(const TFrameConfig& config) const = 0;
    // The sequence number the next frame carries, for the status bar; -1 where frames carry none. Any thread.
    virtual int NextSequence() const = 0;
    // Whether the transport itself keeps frames apart (a serial line), so that the frame sender's rate limit does
    // not apply.
    virtual bool PacedByLine() const { return false; }
    // How often the connection announces itself while output is on; zero for never.
    virtual std::chrono::milliseconds AnnounceInterval() const { return {}; }

    // Opens the transport. False, output staying off, with the reason for the operator where there is one.
    virtual bool Open(const TFrameConfig& config, QString* error) = 0;
    // Sends `frame` (slot 0 the start code) as `config` says.
    virtual TFrameResult SendFrame(const std::shared_ptr<const TFrameConfig>& config, const TDMXArray& frame,
                                   TSendPass& pass) = 0;
    // The announcement AnnounceInterval asks for.
    virtual void Announce(const TFrameConfig& /*config*/, TSendPass& /*pass*/) {}
    // Output ends: tells the receivers so, where the protocol has a way, within the pass's time.
    virtual void End(TSendPass& /*pass*/) {}
    // Lets the transport go.
    virtual void Close() = 0;
};
