#pragma once

#include "transport/dmx_dongle.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The DMX Pro's messages beyond sending levels: RDM out, what the widget heard back, and its serial number. The
// framing is that of the frame message (start byte, label, length low byte first, data, end byte).
namespace dmx {
// Widget to host: a packet heard on the line, a status byte first (0 when it came in whole).
inline constexpr std::uint8_t kProLabelReceived = 0x05;
// Host to widget: an RDM packet, start code first; the widget then listens for the answer.
inline constexpr std::uint8_t kProLabelRdm = 0x07;
// Both ways: the widget's serial number, four bytes low byte first.
inline constexpr std::uint8_t kProLabelSerialNumber = 0x0A;
// Host to widget: a DISC_UNIQUE_BRANCH, whose answer is no RDM packet.
inline constexpr std::uint8_t kProLabelRdmDiscovery = 0x0B;
// Widget to host, no data: a discovery is over, or an RDM request got no answer it could read.
inline constexpr std::uint8_t kProLabelRdmTimeout = 0x0C;
// The most data a message carries.
inline constexpr std::size_t kProMaxData = 600;
inline constexpr std::size_t kProSerialNumberSize = 4;
// The received message's status byte comes before the bytes heard.
inline constexpr std::size_t kProReceivedStatusSize = 1;
} // namespace dmx

struct TProWidgetMessage {
    std::uint8_t Label = 0;
    std::vector<std::uint8_t> Data;

    bool operator==(const TProWidgetMessage&) const = default;
};

// A whole message to write; empty when `data` is longer than a message carries.
std::vector<std::uint8_t> proMessageBytes(std::uint8_t label, std::span<const std::uint8_t> data);

// Splits the widget's byte stream into messages. Bytes before a start byte are skipped; a message whose end
// byte is missing, or that claims more than 600 data bytes, is dropped and the search goes on after its start
// byte. At most one message is held back, so memory stays bounded whatever arrives.
class TProMessageReader {
public:
    void Feed(std::span<const std::uint8_t> bytes);
    // The next whole message, if one has come.
    bool Next(TProWidgetMessage* message);
    // Bytes thrown away because they made no message.
    std::size_t Discarded() const { return fDiscarded; }

private:
    std::vector<std::uint8_t> fBuffer;
    std::size_t fDiscarded = 0;
};

// A received-packet message's bytes heard on the line, without the status byte. False when the widget marks
// them damaged (an overrun or a full queue) or the message is empty.
bool readProReceived(std::span<const std::uint8_t> data, std::vector<std::uint8_t>* heard);
