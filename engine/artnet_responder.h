#pragma once

#include "engine/artnet_port.h"
#include "transport/artnet_classes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <span>

// Answers ArtPoll on the Art-Net port, as every Art-Net device must: an ArtPollReply unicast to the poller that
// describes this program as a controller with no ports, with its address and adapter on the poller's network. A
// poll that targets a Port-Address range is left unanswered: no port of ours lies in any range. The data module
// keeps it active while Art-Net output is on or nodes are looked for.
class TArtnetResponder : private TArtnetPort::TSubscriber {
public:
    // `shortName`, `longName`: what the reply calls this program, Latin-1.
    TArtnetResponder(TArtnetPort& port, QByteArray shortName, QByteArray longName);
    TArtnetResponder(const TArtnetResponder&) = delete;
    TArtnetResponder& operator=(const TArtnetResponder&) = delete;
    ~TArtnetResponder() override;

    // The port pollers listen on for the answer; tests use one of their own. Any thread.
    void SetReplyPort(std::uint16_t port) { fReplyPort.store(port, std::memory_order_relaxed); }

    // Subscribes to ArtPoll on the port; false with the reason when the port cannot be opened. UI thread.
    bool Start(QString* error);
    void Stop();
    bool Active() const { return fActive; }
    // Replies sent so far. Any thread.
    std::uint32_t Replies() const { return fReplies.load(std::memory_order_relaxed); }

private:
    // Port thread.
    void OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from) override;

    TArtnetPort& fPort;
    const QByteArray fShortName;
    const QByteArray fLongName;
    std::atomic<std::uint16_t> fReplyPort{artnet::kPort};
    std::atomic<std::uint32_t> fReplies{0};
    bool fActive = false;
};
