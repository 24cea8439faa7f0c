#pragma once

#include "transport/d2xx_unit.h"
#include "transport/pro_messages.h"
#include "transport/rdm_transport.h"

#include <chrono>
#include <memory>
#include <optional>

namespace dmx {
// The DMX Pro's maker's ESTA id: with the widget's serial number it makes the UID the widget sends RDM from.
inline constexpr std::uint16_t kProEstaId = 0x454E;
// How long the host waits for the widget's answer to one RDM message: the line's own 2.8 ms (5.8 ms after a
// discovery branch) plus the USB chip's latency, with room to spare for a loaded machine.
inline constexpr std::chrono::milliseconds kProRdmReplyWait{100};
} // namespace dmx

// RDM over a DMX Pro widget: a request goes out in a send-RDM message, the widget listens and hands back what it
// heard in a received-packet message, or says in a timeout message that nothing readable came. A discovery
// branch goes in the discovery message, whose answer is always followed by the timeout message.
class TProRdmTransport final : public TRdmTransport {
public:
    // Over the open Pro behind `handle`: the caller opened and set it up, and closes it once this is gone.
    TProRdmTransport(std::shared_ptr<TD2XXDriver> driver, TFTHandle handle,
                     std::chrono::milliseconds replyWait = dmx::kProRdmReplyWait);

    // Asks the widget for its serial number, which makes the controller's UID. False when it did not answer;
    // the UID then keeps device id 0.
    bool ReadSerialNumber();
    // Messages of the widget that came when none was awaited, or that made no sense, and bytes that made no
    // message.
    int StrayMessages() const { return fStrayMessages; }
    std::size_t DiscardedBytes() const { return fReader.Discarded(); }

    TRdmUid ControllerUid() const override { return fUid; }
    TRdmDiscoveryKind DiscoveryKind() const override { return TRdmDiscoveryKind::rdBranch; }
    TRdmExchange Request(std::span<const std::uint8_t> packet) override;
    // The widget hands back one answer per request.
    TRdmExchange AwaitAnother() override { return {TRdmExchange::TStatus::esTimeout, {}}; }
    TRdmExchange Branch(std::span<const std::uint8_t> packet) override;
    std::optional<std::vector<TRdmUid>> TableOfDevices(bool) override { return std::nullopt; }

private:
    using TClock = std::chrono::steady_clock;

    bool send(std::uint8_t label, std::span<const std::uint8_t> data);
    // The widget's next message, until `deadline`; nothing when it did not come or the device failed.
    std::optional<TProWidgetMessage> receive(TClock::time_point deadline);
    // Waits for the timeout message that closes an exchange, so the next one starts clean.
    void awaitTimeoutMessage(TClock::time_point deadline);

    std::shared_ptr<TD2XXDriver> fDriver;
    TFTHandle fHandle;
    std::chrono::milliseconds fReplyWait;
    TRdmUid fUid{dmx::kProEstaId, 0};
    TProMessageReader fReader;
    int fStrayMessages = 0;
    bool fFailed = false;
};
