/*
 * Builds DMX Pro messages and splits the widget's byte stream back into them. The framing is:
 * start byte, label, 16-bit little-endian length, data, end byte. TProMessageReader collects fed
 * bytes in fBuffer, resynchronises on each start byte and counts every byte it throws away.
 * readProReceived strips the status byte from a received-packet message.
 */
#include "transport/pro_messages.h"

#include "transport/wire.h"

#include <algorithm>

namespace {
constexpr std::size_t kLabelOffset = 1;
constexpr std::size_t kLengthOffset = 2;
} // namespace

std::vector<std::uint8_t> proMessageBytes(std::uint8_t label, std::span<const std::uint8_t> data)
{
    // An empty vector marks data too long for one message; the RDM transport treats it as a failed
    // write.
    if (data.size() > dmx::kProMaxData)
        return {};
    // The header, the data, then one byte for the end marker.
    std::vector<std::uint8_t> bytes(dmx::kProHeaderSize + data.size() + 1);
    putU8(bytes.data(), dmx::kProStart);
    putU8(bytes.data() + kLabelOffset, label);
    putU16LE(bytes.data() + kLengthOffset, static_cast<std::uint16_t>(data.size()));
    std::copy(data.begin(), data.end(), bytes.begin() + dmx::kProHeaderSize);
    bytes.back() = dmx::kProEnd;
    return bytes;
}

void TProMessageReader::Feed(std::span<const std::uint8_t> bytes)
{
    fBuffer.insert(fBuffer.end(), bytes.begin(), bytes.end());
}

bool TProMessageReader::Next(TProWidgetMessage* message)
{
    for (;;) {
        // Everything before the first start byte is dropped and counted.
        const auto start = std::find(fBuffer.begin(), fBuffer.end(), dmx::kProStart);
        fDiscarded += static_cast<std::size_t>(start - fBuffer.begin());
        fBuffer.erase(fBuffer.begin(), start);
        if (fBuffer.size() < static_cast<std::size_t>(dmx::kProHeaderSize))
            return false;
        const std::size_t length = getU16LE(fBuffer.data() + kLengthOffset);
        const std::size_t end = dmx::kProHeaderSize + length;
        // The end byte sits at index `end`, so the buffer must be longer than `end`. With length 3
        // it needs header size + 4 bytes; until then the caller must feed more.
        if (length <= dmx::kProMaxData && fBuffer.size() <= end)
            return false;
        // An oversized length is rejected at once, without waiting for its bytes. Otherwise a
        // wrong byte where the end should be means only this start byte is dropped, and the search
        // restarts.
        if (length > dmx::kProMaxData || fBuffer[end] != dmx::kProEnd) {
            // Not a message after all: look for the next start byte past this one.
            ++fDiscarded;
            fBuffer.erase(fBuffer.begin());
            continue;
        }
        message->Label = fBuffer[kLabelOffset];
        message->Data.assign(fBuffer.begin() + dmx::kProHeaderSize, fBuffer.begin() + static_cast<std::ptrdiff_t>(end));
        // Removes the message up to and including its end byte, leaving any following bytes for
        // the next call.
        fBuffer.erase(fBuffer.begin(), fBuffer.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        return true;
    }
}

bool readProReceived(std::span<const std::uint8_t> data, std::vector<std::uint8_t>* heard)
{
    // The status byte must be 0, meaning received whole; an empty message fails here too.
    if (data.size() < dmx::kProReceivedStatusSize || data[0] != 0)
        return false;
    heard->assign(data.begin() + dmx::kProReceivedStatusSize, data.end());
    return true;
}
