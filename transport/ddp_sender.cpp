#include "transport/ddp_sender.h"

#include "transport/frame_config.h"

#include <algorithm>

namespace {
constexpr QLatin1StringView kProtocol("DDP");
} // namespace

TDDPConfig TDDPSender::Configure(const TSettings& settings) const
{
    TDDPConfig config;
    config.Host = unicastTarget(settings.DDPAddress, {kProtocol, {}, {}});
    config.Port = fPort;
    // A hand-edited range must not turn one frame into millions of datagrams.
    config.BlockStart = std::max(settings.DDPBlockStart, 1);
    config.BlockEnd = std::min(settings.DDPBlockEnd, config.BlockStart + ddp::kMaxBlocks - 1);
    return config;
}

void TDDPSender::SetSeqNo(std::uint8_t value)
{
    fSeqNo.store(ddp::seqNo(value), std::memory_order_relaxed);
}

TRefusal TDDPSender::Refusal(const TFrameConfig& config) const
{
    if (config.DDP.Host.Valid)
        return {};
    return {
        TRefusal::TSetting::rsAddress,
        QStringLiteral("The DDP device's address must be set in the settings window; %1.").arg(config.DDP.Host.Reason)};
}

bool TDDPSender::Open(const TFrameConfig&, QString* error)
{
    return fSocket.Open(error);
}

void TDDPSender::Close()
{
    fSocket.Close();
}

TFrameResult TDDPSender::SendFrame(const std::shared_ptr<const TFrameConfig>& shared, const TDMXArray& frame,
                                   TSendPass& pass)
{
    const TDDPConfig& config = shared->DDP;
    // Every block carries the same 512 levels; only the offset differs, and the last one pushes the frame out.
    const std::span<const std::uint8_t, ddp::kBlockSize> levels(frame.data() + 1, ddp::kBlockSize);
    TDDPHeader header;
    header.SeqNo = SeqNo();
    header.SetFlag(ddp::kFlagPush, false);
    const int blocks = config.BlockEnd - config.BlockStart + 1;
    // Every block goes to the one device: they leave together, as few sends as the system allows.
    std::array<TOutgoing, ddp::kMaxBlocks> outgoing{};
    std::array<int, ddp::kMaxBlocks> results{};
    std::size_t count = 0;
    int sent = 0;
    for (int block = config.BlockStart; block <= config.BlockEnd; ++block) {
        header.DataOffset = static_cast<std::uint32_t>(block - 1) * static_cast<std::uint32_t>(ddp::kBlockSize);
        if (block == config.BlockEnd)
            header.SetFlag(ddp::kFlagPush, true);
        buildDDPPacket(header, levels, fPackets[count]);
        outgoing[count] = {&config.Host, config.Port, fPackets[count]};
        // Configure keeps to the limit; a longer range still goes, in as many batches as it takes.
        if (++count == outgoing.size() || block == config.BlockEnd) {
            sent += pass.SendBatch(fSocket, std::span(outgoing).first(count), std::span(results).first(count), true,
                                   kProtocol);
            count = 0;
        }
    }
    TFrameResult result;
    // An empty block range still counts as a frame; a frame whose every block failed does not.
    result.Counted = blocks <= 0 || sent > 0;
    result.Sequence = header.SeqNo;
    SetSeqNo(static_cast<std::uint8_t>(header.SeqNo + 1));
    return result;
}
