#pragma once

#include <QString>

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// ANSI E1.20 (RDM) packets as pure functions: building requests and responses into a caller's buffer, reading
// them back defensively, and the discovery response, which is no RDM packet but an encoded UID. Every number on
// the wire is big-endian.
namespace rdm {
inline constexpr std::uint8_t kStartCode = 0xCC;
inline constexpr std::uint8_t kSubStartCode = 0x01;

inline constexpr std::size_t kStartCodeOffset = 0;
inline constexpr std::size_t kSubStartCodeOffset = 1;
inline constexpr std::size_t kMessageLengthOffset = 2;
inline constexpr std::size_t kDestinationOffset = 3;
inline constexpr std::size_t kSourceOffset = 9;
inline constexpr std::size_t kTransactionOffset = 15;
// A request's Port ID, a response's response type.
inline constexpr std::size_t kPortIdOffset = 16;
inline constexpr std::size_t kMessageCountOffset = 17;
inline constexpr std::size_t kSubDeviceOffset = 18;
inline constexpr std::size_t kCommandClassOffset = 20;
inline constexpr std::size_t kPidOffset = 21;
inline constexpr std::size_t kPdlOffset = 23;
inline constexpr std::size_t kParameterDataOffset = 24;
inline constexpr std::size_t kUidSize = 6;
inline constexpr std::size_t kChecksumSize = 2;
inline constexpr std::size_t kMaxParameterData = 231;
// The message length counts from the start code to the last parameter byte: 24 to 255.
inline constexpr std::size_t kMinPacketSize = kParameterDataOffset + kChecksumSize;
inline constexpr std::size_t kMaxPacketSize = kParameterDataOffset + kMaxParameterData + kChecksumSize;
static_assert(kSourceOffset == kDestinationOffset + kUidSize);
static_assert(kTransactionOffset == kSourceOffset + kUidSize);
static_assert(kParameterDataOffset == kPdlOffset + 1, "the header is 24 bytes");
static_assert(kParameterDataOffset + kMaxParameterData == 255, "the message length fits one byte");
static_assert(kMaxPacketSize == 257);

// Command classes.
inline constexpr std::uint8_t kDiscoveryCommand = 0x10;
inline constexpr std::uint8_t kDiscoveryCommandResponse = 0x11;
inline constexpr std::uint8_t kGetCommand = 0x20;
inline constexpr std::uint8_t kGetCommandResponse = 0x21;
inline constexpr std::uint8_t kSetCommand = 0x30;
inline constexpr std::uint8_t kSetCommandResponse = 0x31;
// A response's class is its request's plus one.
constexpr std::uint8_t responseClassOf(std::uint8_t commandClass)
{
    return static_cast<std::uint8_t>(commandClass + 1);
}

// Response types.
inline constexpr std::uint8_t kAck = 0x00;
inline constexpr std::uint8_t kAckTimer = 0x01;
inline constexpr std::uint8_t kNackReason = 0x02;
inline constexpr std::uint8_t kAckOverflow = 0x03;

// NACK reason codes.
inline constexpr std::uint16_t kNrUnknownPid = 0x0000;
inline constexpr std::uint16_t kNrFormatError = 0x0001;
inline constexpr std::uint16_t kNrHardwareFault = 0x0002;
inline constexpr std::uint16_t kNrProxyReject = 0x0003;
inline constexpr std::uint16_t kNrWriteProtect = 0x0004;
inline constexpr std::uint16_t kNrUnsupportedCommandClass = 0x0005;
inline constexpr std::uint16_t kNrDataOutOfRange = 0x0006;
inline constexpr std::uint16_t kNrBufferFull = 0x0007;
inline constexpr std::uint16_t kNrPacketSizeUnsupported = 0x0008;
inline constexpr std::uint16_t kNrSubDeviceOutOfRange = 0x0009;
inline constexpr std::uint16_t kNrProxyBufferFull = 0x000A;

// Parameter IDs.
inline constexpr std::uint16_t kPidDiscUniqueBranch = 0x0001;
inline constexpr std::uint16_t kPidDiscMute = 0x0002;
inline constexpr std::uint16_t kPidDiscUnMute = 0x0003;
inline constexpr std::uint16_t kPidQueuedMessage = 0x0020;
inline constexpr std::uint16_t kPidStatusMessages = 0x0030;
inline constexpr std::uint16_t kPidDeviceInfo = 0x0060;
inline constexpr std::uint16_t kPidDeviceModelDescription = 0x0080;
inline constexpr std::uint16_t kPidManufacturerLabel = 0x0081;
inline constexpr std::uint16_t kPidDeviceLabel = 0x0082;
inline constexpr std::uint16_t kPidSoftwareVersionLabel = 0x00C0;
inline constexpr std::uint16_t kPidDmxPersonality = 0x00E0;
inline constexpr std::uint16_t kPidDmxPersonalityDescription = 0x00E1;
inline constexpr std::uint16_t kPidDmxStartAddress = 0x00F0;
inline constexpr std::uint16_t kPidIdentifyDevice = 0x1000;

// Status types a controller asks QUEUED_MESSAGE for: with nothing queued, errors only are reported.
inline constexpr std::uint8_t kStatusError = 0x04;

// Sub-devices: the root, the numbered ones and all of them at once (SET only).
inline constexpr std::uint16_t kRootDevice = 0x0000;
inline constexpr std::uint16_t kMaxSubDevice = 0x0200;
inline constexpr std::uint16_t kAllSubDevices = 0xFFFF;

// Labels and descriptions: up to 32 characters, no terminating zero needed.
inline constexpr std::size_t kMaxLabelSize = 32;

// DEVICE_INFO: 19 bytes.
inline constexpr std::size_t kDeviceInfoProtocolOffset = 0;
inline constexpr std::size_t kDeviceInfoModelOffset = 2;
inline constexpr std::size_t kDeviceInfoCategoryOffset = 4;
inline constexpr std::size_t kDeviceInfoSoftwareOffset = 6;
inline constexpr std::size_t kDeviceInfoFootprintOffset = 10;
inline constexpr std::size_t kDeviceInfoPersonalityOffset = 12;
inline constexpr std::size_t kDeviceInfoPersonalityCountOffset = 13;
inline constexpr std::size_t kDeviceInfoStartAddressOffset = 14;
inline constexpr std::size_t kDeviceInfoSubDeviceCountOffset = 16;
inline constexpr std::size_t kDeviceInfoSensorCountOffset = 18;
inline constexpr std::size_t kDeviceInfoSize = 19;
static_assert(kDeviceInfoSize == kDeviceInfoSensorCountOffset + 1);
inline constexpr std::uint16_t kProtocolVersion = 0x0100;
// The start address of a device that takes no slots.
inline constexpr std::uint16_t kNoStartAddress = 0xFFFF;

// DMX_PERSONALITY_DESCRIPTION: the personality, the slots it takes, then its description.
inline constexpr std::size_t kPersonalityDescriptionSlotsOffset = 1;
inline constexpr std::size_t kPersonalityDescriptionTextOffset = 3;

// DISC_MUTE and DISC_UN_MUTE answer with a control field, and a binding UID where the device has several ports.
inline constexpr std::size_t kMuteControlSize = 2;

// ACK_TIMER's parameter: how long until the answer is ready, in tenths of a second.
inline constexpr std::size_t kAckTimerSize = 2;
inline constexpr int kAckTimerUnitMs = 100;

// The discovery response: up to seven preamble bytes, a separator, the UID and its checksum with every byte
// sent twice (once or'd with 0xAA, once with 0x55), so that colliding answers garble one another.
inline constexpr std::uint8_t kDiscoveryPreamble = 0xFE;
inline constexpr std::size_t kMaxDiscoveryPreamble = 7;
inline constexpr std::uint8_t kDiscoverySeparator = 0xAA;
inline constexpr std::uint8_t kEncodeHigh = 0xAA;
inline constexpr std::uint8_t kEncodeLow = 0x55;
inline constexpr std::size_t kEncodedUidSize = 2 * kUidSize;
inline constexpr std::size_t kEncodedChecksumSize = 2 * kChecksumSize;
inline constexpr std::size_t kMaxDiscoveryResponseSize =
    kMaxDiscoveryPreamble + 1 + kEncodedUidSize + kEncodedChecksumSize;
static_assert(kMaxDiscoveryResponseSize == 24);

// Line timing: the shortest break and mark a controller sends, how soon and how late a device may answer, how
// long a controller waits for an answer (longer after a discovery branch) and the gap it leaves after one.
inline constexpr std::chrono::microseconds kBreakTime{176};
inline constexpr std::chrono::microseconds kMarkAfterBreakTime{12};
inline constexpr std::chrono::microseconds kMinTurnaround{176};
inline constexpr std::chrono::microseconds kMaxTurnaround{2000};
inline constexpr std::chrono::microseconds kResponseTimeout{2800};
inline constexpr std::chrono::microseconds kBranchTimeout{5800};
inline constexpr std::chrono::microseconds kMinGapAfterAnswer{176};
} // namespace rdm

// How long `bytes` of an RDM packet take on the line: the shortest break and mark, then the slots at 250 kbaud.
std::chrono::microseconds rdmPacketTime(std::size_t bytes);

// A device's unique id: an ESTA manufacturer id and a device id. A device id of all ones addresses every device
// of that manufacturer (vendorcast); with manufacturer 0xFFFF too, every device (broadcast).
struct TRdmUid {
    std::uint16_t Manufacturer = 0;
    std::uint32_t Device = 0;

    static constexpr std::uint32_t kAllDevices = 0xFFFFFFFF;
    static constexpr std::uint16_t kAllManufacturers = 0xFFFF;
    static constexpr std::uint64_t kMaxValue = 0xFFFFFFFFFFFF;

    static constexpr TRdmUid Broadcast() { return {kAllManufacturers, kAllDevices}; }
    static constexpr TRdmUid Vendorcast(std::uint16_t manufacturer) { return {manufacturer, kAllDevices}; }
    static constexpr TRdmUid FromValue(std::uint64_t value)
    {
        return {static_cast<std::uint16_t>(value >> 32 & 0xFFFF), static_cast<std::uint32_t>(value & 0xFFFFFFFF)};
    }
    constexpr std::uint64_t Value() const { return std::uint64_t{Manufacturer} << 32 | Device; }
    // Broadcast or vendorcast: no device answers, so no reply is ever awaited.
    constexpr bool IsBroadcast() const { return Device == kAllDevices; }
    // Whether a request sent to `this` reaches the device `device`.
    constexpr bool Reaches(const TRdmUid& device) const
    {
        if (*this == device)
            return true;
        return IsBroadcast() && (Manufacturer == kAllManufacturers || Manufacturer == device.Manufacturer);
    }
    // "MMMM:DDDDDDDD" in hexadecimal, as technicians read it off a fixture.
    QString ToString() const;

    auto operator<=>(const TRdmUid&) const = default;
};

void putUid(std::uint8_t* p, const TRdmUid& uid);
TRdmUid getUid(const std::uint8_t* p);

// One RDM message, request or response, without its start code, length and checksum.
struct TRdmPacket {
    TRdmUid Destination;
    TRdmUid Source;
    std::uint8_t Transaction = 0;
    // A request's Port ID (1 and up), a response's response type.
    std::uint8_t PortIdOrResponseType = 1;
    std::uint8_t MessageCount = 0;
    std::uint16_t SubDevice = rdm::kRootDevice;
    std::uint8_t CommandClass = rdm::kGetCommand;
    std::uint16_t Pid = 0;
    std::vector<std::uint8_t> Data;

    bool operator==(const TRdmPacket&) const = default;
};

// The 16-bit sum of `bytes`: what an RDM packet ends with, over everything from its start code on.
std::uint16_t rdmChecksum(std::span<const std::uint8_t> bytes);

// Writes `packet`, start code to checksum, into `out`. Returns its size; 0 when it carries more than 231
// parameter bytes.
std::size_t buildRdmPacket(const TRdmPacket& packet, std::span<std::uint8_t, rdm::kMaxPacketSize> out);
std::vector<std::uint8_t> rdmPacketBytes(const TRdmPacket& packet);

// Why a received packet was not taken.
enum class TRdmReadError : std::uint8_t {
    reNone,
    // Fewer bytes than the header and checksum, or than its message length says.
    reShort,
    // Not an RDM start code and sub-start code, or a message length that disagrees with its parameter length.
    reNotRdm,
    reBadChecksum,
};

// Reads an RDM packet, start code first. Bytes after the checksum are ignored (a line may carry a trailing
// byte or two). `out` is written only when the packet is taken.
TRdmReadError readRdmPacket(std::span<const std::uint8_t> bytes, TRdmPacket* out);

// A 16-bit number as RDM's documents write ids and codes: "0x00F0".
QString hexText(std::uint16_t value);

// The name of a NACK reason as E1.20 spells it ("DATA_OUT_OF_RANGE"), or "NACK 0x0012" for one it does not name.
QString nackReasonName(std::uint16_t reason);

// Discovery: the lower and upper bound of a DISC_UNIQUE_BRANCH.
std::vector<std::uint8_t> discoveryBranchData(TRdmUid lower, TRdmUid upper);

// Writes the discovery response of `uid` with `preamble` (0..7) preamble bytes. Returns its size.
std::size_t encodeDiscoveryResponse(const TRdmUid& uid, std::size_t preamble,
                                    std::span<std::uint8_t, rdm::kMaxDiscoveryResponseSize> out);

enum class TDiscoveryAnswer : std::uint8_t {
    // Nothing came.
    daNone,
    // One device answered: its UID is read.
    daUid,
    // Bytes came that are no single device's answer: two or more answered at once.
    daCollision,
};
TDiscoveryAnswer decodeDiscoveryResponse(std::span<const std::uint8_t> bytes, TRdmUid* uid);

// DEVICE_INFO's fields.
struct TRdmDeviceInfo {
    std::uint16_t ProtocolVersion = rdm::kProtocolVersion;
    std::uint16_t ModelId = 0;
    std::uint16_t ProductCategory = 0;
    std::uint32_t SoftwareVersionId = 0;
    std::uint16_t Footprint = 0;
    std::uint8_t CurrentPersonality = 1;
    std::uint8_t PersonalityCount = 1;
    std::uint16_t StartAddress = rdm::kNoStartAddress;
    std::uint16_t SubDeviceCount = 0;
    std::uint8_t SensorCount = 0;

    bool operator==(const TRdmDeviceInfo&) const = default;
};
std::vector<std::uint8_t> deviceInfoData(const TRdmDeviceInfo& info);
// Nothing when the parameter data is not 19 bytes long.
std::optional<TRdmDeviceInfo> readDeviceInfo(std::span<const std::uint8_t> data);

// A label or description from parameter data: at most 32 bytes, up to a zero byte where there is one, Latin-1,
// with control characters shown as spaces so a label never breaks the table it is shown in.
QString rdmText(std::span<const std::uint8_t> data);
// A label to send: Latin-1, cut to 32 bytes; characters outside Latin-1 become '?'.
std::vector<std::uint8_t> rdmTextData(const QString& text);

struct TRdmPersonalityDescription {
    std::uint8_t Personality = 0;
    std::uint16_t Slots = 0;
    QString Description;
};
std::optional<TRdmPersonalityDescription> readPersonalityDescription(std::span<const std::uint8_t> data);

// A 16-bit parameter (DMX_START_ADDRESS, an ACK_TIMER's delay, a NACK reason); nothing when not 2 bytes long.
std::optional<std::uint16_t> readU16Parameter(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> u16Parameter(std::uint16_t value);
