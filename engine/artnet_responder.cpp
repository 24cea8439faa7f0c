#include "engine/artnet_responder.h"

#include "transport/udp_socket.h"

#include <array>
#include <utility>

TArtnetResponder::TArtnetResponder(TArtnetPort& port, QByteArray shortName, QByteArray longName)
    : fPort(port)
    , fShortName(std::move(shortName))
    , fLongName(std::move(longName))
{
}

TArtnetResponder::~TArtnetResponder()
{
    Stop();
}

bool TArtnetResponder::Start(QString* error)
{
    if (fActive)
        return true;
    if (!fPort.Subscribe(artnet::kOpPoll, this, error))
        return false;
    fActive = true;
    return true;
}

void TArtnetResponder::Stop()
{
    if (!fActive)
        return;
    fActive = false;
    fPort.Unsubscribe(this);
}

void TArtnetResponder::OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from)
{
    TArtnetPoll poll;
    if (!parseArtPoll(datagram, &poll) || poll.Targeted)
        return;
    TLocalAdapter adapter;
    if (!localAdapterToward(from, &adapter))
        return;
    TArtnetControllerInfo info;
    info.Address = adapter.Address;
    info.Mac = adapter.Mac;
    info.ShortName = fShortName;
    info.LongName = fLongName;
    info.Replies = fReplies.load(std::memory_order_relaxed) + 1;
    std::array<std::uint8_t, artnet::kPollReplySize> reply{};
    const std::size_t size = buildArtPollReply(info, reply);
    // Art-Net 4: the answer goes to the poller alone, never broadcast.
    if (fPort.SendTo(from, fReplyPort.load(std::memory_order_relaxed), std::span(reply).first(size)) == 0)
        fReplies.fetch_add(1, std::memory_order_relaxed);
}
