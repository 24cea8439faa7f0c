#include "engine/artnet_rdm_line.h"

#include "transport/artnet_reader.h"
#include "transport/wire.h"

#include <array>

TArtnetRdmLine::TArtnetRdmLine(TArtnetPort& port, const TTarget& target)
    : fPort(port)
    , fTarget(target)
{
}

TArtnetRdmLine::~TArtnetRdmLine()
{
    if (fSubscribed)
        fPort.Unsubscribe(this);
}

bool TArtnetRdmLine::Open(QString* error)
{
    if (fSubscribed)
        return true;
    if (!fPort.Subscribe(artnet::kOpRdm, this, error))
        return false;
    if (!fPort.Subscribe(artnet::kOpTodData, this, error)) {
        fPort.Unsubscribe(this);
        return false;
    }
    fSubscribed = true;
    return true;
}

int TArtnetRdmLine::Ignored() const
{
    std::lock_guard lock(fLock);
    return fIgnored;
}

void TArtnetRdmLine::OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from)
{
    // Only the node asked answers this line; what another node says about the same Port-Address is its own.
    TArtRdm rdm;
    TArtTodData table;
    std::lock_guard lock(fLock);
    if (from != fTarget.Node) {
        ++fIgnored;
    } else if (readArtRdm(datagram, &rdm)) {
        if (rdm.PortAddress != fTarget.PortAddress || fAnswers.size() >= kMaxWaiting)
            ++fIgnored;
        else
            fAnswers.push_back(std::move(rdm.Rdm));
    } else if (readArtTodData(datagram, &table)) {
        if (table.PortAddress != fTarget.PortAddress || fTables.size() >= kMaxWaiting)
            ++fIgnored;
        else
            fTables.push_back(std::move(table));
    } else {
        ++fIgnored;
    }
    fArrived.notify_all();
}

bool TArtnetRdmLine::send(std::span<const std::uint8_t> datagram)
{
    return fPort.SendTo(fTarget.Node, fTarget.NodePort, datagram) == 0;
}

std::optional<std::vector<std::uint8_t>> TArtnetRdmLine::nextAnswer(TClock::time_point deadline)
{
    std::unique_lock lock(fLock);
    if (!fArrived.wait_until(lock, deadline, [this] { return !fAnswers.empty(); }))
        return std::nullopt;
    std::vector<std::uint8_t> answer = std::move(fAnswers.front());
    fAnswers.pop_front();
    return answer;
}

TRdmExchange TArtnetRdmLine::Request(std::span<const std::uint8_t> packet)
{
    std::array<std::uint8_t, artnet::kMaxRdmPacketSize> datagram{};
    const std::size_t size =
        packet.size() >= rdm::kMinPacketSize ? buildArtRdm(fTarget.PortAddress, packet, datagram) : 0;
    if (size == 0)
        return {TRdmExchange::TStatus::esFailed, {}};
    {
        // A late answer to an earlier request would be taken for this one's; the controller would only count it.
        std::lock_guard lock(fLock);
        fAnswers.clear();
    }
    if (!send(std::span(datagram.data(), size)))
        return {TRdmExchange::TStatus::esFailed, {}};
    if (getUid(packet.data() + rdm::kDestinationOffset).IsBroadcast()) {
        fDeadline = TClock::now();
        return {TRdmExchange::TStatus::esBroadcast, {}};
    }
    fDeadline = TClock::now() + fTarget.ReplyWait;
    return AwaitAnother();
}

TRdmExchange TArtnetRdmLine::AwaitAnother()
{
    if (std::optional<std::vector<std::uint8_t>> answer = nextAnswer(fDeadline))
        return {TRdmExchange::TStatus::esReceived, std::move(*answer)};
    return {TRdmExchange::TStatus::esTimeout, {}};
}

std::optional<std::vector<TRdmUid>> TArtnetRdmLine::TableOfDevices(bool flush)
{
    {
        std::lock_guard lock(fLock);
        fTables.clear();
    }
    bool sent = false;
    if (flush) {
        std::array<std::uint8_t, artnet::kTodControlPacketSize> control{};
        sent = send(std::span(control.data(), buildArtTodControlFlush(fTarget.PortAddress, control)));
    } else {
        std::array<std::uint8_t, artnet::kTodRequestPacketSize> request{};
        const std::array<std::uint16_t, 1> wanted{fTarget.PortAddress};
        sent = send(std::span(request.data(), buildArtTodRequest(wanted, request)));
    }
    if (!sent)
        return std::nullopt;

    // The node may send its table more than once (the old one, then the one after discovery); blocks of both
    // add up to the same set, and a complete one ends the wait.
    TTodAssembler table;
    const TClock::time_point deadline = TClock::now() + fTarget.TableWait;
    std::unique_lock lock(fLock);
    while (fArrived.wait_until(lock, deadline, [this] { return !fTables.empty(); })) {
        const TArtTodData block = std::move(fTables.front());
        fTables.pop_front();
        table.Add(block);
        if (table.Nak())
            return std::nullopt;
        if (table.Complete())
            return table.Uids();
    }
    return std::nullopt;
}
