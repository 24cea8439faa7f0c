/*
 * Carries RDM over a DMX Pro widget through a D2XX handle. `send` frames and writes one message;
 * `receive` feeds read chunks into the persistent fReader until a whole message comes or the
 * deadline passes. Each exchange sends, then receives until fReplyWait after the send, counting
 * unexpected messages as stray. fFailed records driver failures, and Request and Branch clear it
 * first; it tells a failed device from a silent line. Because fReader keeps leftover bytes between
 * calls, each exchange must drain its own closing messages.
 */
#include "transport/pro_rdm_transport.h"

#include "transport/wire.h"

#include <array>

namespace {
// What one read takes at most: a few of the widget's longest messages.
constexpr std::size_t kReadChunk = 2048;

std::uint32_t getU32LE(const std::uint8_t* p)
{
    // Low byte first: the bytes 01 02 03 04 give 0x04030201.
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
} // namespace

TProRdmTransport::TProRdmTransport(std::shared_ptr<TD2XXDriver> driver, TFTHandle handle,
                                   std::chrono::milliseconds replyWait)
    : fDriver(std::move(driver))
    , fHandle(handle)
    , fReplyWait(replyWait)
{
}

bool TProRdmTransport::send(std::uint8_t label, std::span<const std::uint8_t> data)
{
    const std::vector<std::uint8_t> message = proMessageBytes(label, data);
    std::uint32_t written = 0;
    const auto size = static_cast<std::uint32_t>(message.size());
    // An empty message (data too long) counts as a failure, just like a short write.
    if (message.empty() || fDriver->Write(fHandle, message.data(), size, &written) != ft::kOk || written != size) {
        fFailed = true;
        return false;
    }
    return true;
}

std::optional<TProWidgetMessage> TProRdmTransport::receive(TClock::time_point deadline)
{
    std::array<std::uint8_t, kReadChunk> buffer{};
    TProWidgetMessage message;
    for (;;) {
        // Messages already buffered are returned even after the deadline, before any new read.
        if (fReader.Next(&message))
            return message;
        if (TClock::now() >= deadline)
            return std::nullopt;
        std::uint32_t received = 0;
        if (fDriver->Read(fHandle, buffer.data(), buffer.size(), &received) != ft::kOk) {
            fFailed = true;
            return std::nullopt;
        }
        fReader.Feed(std::span(buffer.data(), received));
    }
}

void TProRdmTransport::awaitTimeoutMessage(TClock::time_point deadline)
{
    // Stops at the timeout message or when nothing more comes; every other message in between is
    // counted as stray.
    while (const std::optional<TProWidgetMessage> message = receive(deadline)) {
        if (message->Label == dmx::kProLabelRdmTimeout)
            return;
        ++fStrayMessages;
    }
}

bool TProRdmTransport::ReadSerialNumber()
{
    if (!send(dmx::kProLabelSerialNumber, {}))
        return false;
    const TClock::time_point deadline = TClock::now() + fReplyWait;
    while (const std::optional<TProWidgetMessage> message = receive(deadline)) {
        // Only a serial-number reply of exactly four bytes is taken; it fills the device id, and
        // the ESTA id stays.
        if (message->Label == dmx::kProLabelSerialNumber && message->Data.size() == dmx::kProSerialNumberSize) {
            fUid.Device = getU32LE(message->Data.data());
            return true;
        }
        ++fStrayMessages;
    }
    return false;
}

TRdmExchange TProRdmTransport::Request(std::span<const std::uint8_t> packet)
{
    // Cleared so a failure from an earlier exchange does not mark this one as failed.
    fFailed = false;
    if (packet.size() < rdm::kMinPacketSize || !send(dmx::kProLabelRdm, packet))
        return {TRdmExchange::TStatus::esFailed, {}};
    // No answer is expected for a broadcast destination. Any reception then counts as stray, and
    // silence becomes esBroadcast.
    const bool broadcast = getUid(packet.data() + rdm::kDestinationOffset).IsBroadcast();
    const TClock::time_point deadline = TClock::now() + fReplyWait;
    while (const std::optional<TProWidgetMessage> message = receive(deadline)) {
        if (message->Label == dmx::kProLabelRdmTimeout)
            return {broadcast ? TRdmExchange::TStatus::esBroadcast : TRdmExchange::TStatus::esTimeout, {}};
        if (message->Label != dmx::kProLabelReceived || broadcast) {
            ++fStrayMessages;
            continue;
        }
        std::vector<std::uint8_t> heard;
        TRdmPacket readable;
        // The widget closes with a timeout message only what it could not read; wait for it then, or it would
        // end the next exchange.
        if (!readProReceived(message->Data, &heard) || readRdmPacket(heard, &readable) != TRdmReadError::reNone)
            awaitTimeoutMessage(deadline);
        // `heard` stays empty when the status byte marked damage, so the caller then gets
        // esReceived with no bytes.
        return {TRdmExchange::TStatus::esReceived, std::move(heard)};
    }
    // The loop ended without a usable message; a driver failure takes precedence over a timeout.
    if (fFailed)
        return {TRdmExchange::TStatus::esFailed, {}};
    return {broadcast ? TRdmExchange::TStatus::esBroadcast : TRdmExchange::TStatus::esTimeout, {}};
}

TRdmExchange TProRdmTransport::Branch(std::span<const std::uint8_t> packet)
{
    fFailed = false;
    if (packet.size() < rdm::kMinPacketSize || !send(dmx::kProLabelRdmDiscovery, packet))
        return {TRdmExchange::TStatus::esFailed, {}};
    TRdmExchange exchange;
    bool heard = false;
    const TClock::time_point deadline = TClock::now() + fReplyWait;
    while (const std::optional<TProWidgetMessage> message = receive(deadline)) {
        // The widget closes each discovery with a timeout message, so reading goes on until it
        // arrives; only the first reception is kept.
        if (message->Label == dmx::kProLabelRdmTimeout)
            break;
        if (message->Label != dmx::kProLabelReceived || heard) {
            ++fStrayMessages;
            continue;
        }
        heard = true;
        // A damaged reception is as good as a collision: something answered, but no single device's UID came.
        if (!readProReceived(message->Data, &exchange.Bytes))
            exchange.Bytes.assign(1, 0);
    }
    if (fFailed)
        return {TRdmExchange::TStatus::esFailed, {}};
    // A reception, even a damaged one, counts as esReceived; only its absence is a timeout.
    exchange.Status = heard ? TRdmExchange::TStatus::esReceived : TRdmExchange::TStatus::esTimeout;
    return exchange;
}
