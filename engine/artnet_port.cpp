#include "engine/artnet_port.h"

#include "transport/artnet_reader.h"

#include <algorithm>
#include <array>

TArtnetPort::~TArtnetPort()
{
    close();
}

void TArtnetPort::SetPort(std::uint16_t port)
{
    fPort = port;
}

bool TArtnetPort::Subscribe(std::uint16_t opCode, TSubscriber* subscriber, QString* error)
{
    if (!fSocket.IsOpen()) {
        if (!fSocket.OpenBehindOthers(fPort, error))
            return false;
        // Polls and answers go to a node's address or to a network's broadcast address.
        if (const int err = fSocket.SetBroadcast(true); err != 0) {
            fSocket.Close();
            if (error)
                *error = socketErrorText(err);
            return false;
        }
        fStopping.store(false, std::memory_order_relaxed);
        fThread = std::thread([this] { run(); });
    }
    std::lock_guard lock(fLock);
    const Subscription subscription{opCode, subscriber};
    if (std::none_of(fSubscriptions.begin(), fSubscriptions.end(),
                     [&](const Subscription& s) { return s.OpCode == opCode && s.Subscriber == subscriber; }))
        fSubscriptions.push_back(subscription);
    return true;
}

void TArtnetPort::Unsubscribe(TSubscriber* subscriber)
{
    bool last = false;
    {
        std::lock_guard lock(fLock);
        std::erase_if(fSubscriptions, [subscriber](const Subscription& s) { return s.Subscriber == subscriber; });
        last = fSubscriptions.empty();
    }
    if (last)
        close();
}

void TArtnetPort::close()
{
    if (fThread.joinable()) {
        fStopping.store(true, std::memory_order_relaxed);
        fWaiter.Wake();
        fThread.join();
    }
    fSocket.Close();
}

int TArtnetPort::SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram) const
{
    // A poll or an answer that does not fit the socket's buffer now is dropped: the next one follows soon.
    return fSocket.SendTo(address, port, datagram, TSendLimit{std::chrono::milliseconds(0)});
}

void TArtnetPort::run()
{
    std::array<std::uint8_t, kMaxDatagram> buffer{};
    while (!fStopping.load(std::memory_order_relaxed)) {
        const TSocketWaiter::TResult woke = fWaiter.Wait(fSocket);
        if (woke == TSocketWaiter::TResult::Failed)
            return;
        if (woke == TSocketWaiter::TResult::Woken)
            continue; // look whether to stop
        // A flood is read in bounded batches, so a request to stop is seen between them.
        for (int n = 0; n < kMaxReadsPerWakeup; ++n) {
            std::uint32_t from = 0;
            const std::ptrdiff_t size = fSocket.Receive(buffer, &from);
            if (size < 0)
                break;
            dispatch(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(size)), from);
        }
    }
}

void TArtnetPort::dispatch(std::span<const std::uint8_t> datagram, std::uint32_t from)
{
    const std::optional<std::uint16_t> opCode = artnetOpCode(datagram);
    if (!opCode)
        return;
    std::lock_guard lock(fLock);
    for (const Subscription& subscription : fSubscriptions) {
        if (subscription.OpCode == *opCode)
            subscription.Subscriber->OnDatagram(datagram, from);
    }
}
