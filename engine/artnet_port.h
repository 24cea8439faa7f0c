#pragma once

#include "model/protocol_limits.h"
#include "transport/udp_socket.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// The program's one socket on the Art-Net port, which every node answers on. It reads the datagrams that come to
// the port on a thread of its own and hands each to whoever subscribed to its OpCode; subscribers send through it,
// so that nodes answer here. It never takes what another program on this machine listens for on the port: of the
// unicast it gets only what no other socket on the port would, and broadcasts reach every socket anyway. It is open
// while anyone subscribes.
class TArtnetPort {
public:
    // A reader of the datagrams of one OpCode. Called on the port's thread with a datagram whose ID and OpCode are
    // checked (the rest is the subscriber's to read defensively) and the sender's address; it returns quickly, handing
    // what it keeps to its own thread.
    class TSubscriber {
    public:
        virtual ~TSubscriber() = default;
        virtual void OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from) = 0;
    };

    // Datagrams read before the thread looks again whether it is to stop.
    static constexpr int kMaxReadsPerWakeup = 64;
    // Room for the longest packet a node sends; anything longer is cut.
    static constexpr std::size_t kMaxDatagram = 2048;

    TArtnetPort() = default;
    TArtnetPort(const TArtnetPort&) = delete;
    TArtnetPort& operator=(const TArtnetPort&) = delete;
    // Every subscriber must have left.
    ~TArtnetPort();

    // Tests listen on a port of their own; takes effect the next time the port opens.
    void SetPort(std::uint16_t port);

    // Hands the datagrams with `opCode` to `subscriber` from now on, opening the port for the first subscriber. On
    // failure returns false with the reason in `error`, and nothing is subscribed. A subscriber may take several
    // OpCodes. UI thread.
    bool Subscribe(std::uint16_t opCode, TSubscriber* subscriber, QString* error);
    // No more datagrams go to `subscriber` once this returns; the port closes with the last subscriber. UI thread.
    void Unsubscribe(TSubscriber* subscriber);

    // Sends one datagram from the port; returns 0 or the system error number. Any thread while subscribed.
    int SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram) const;

private:
    struct Subscription {
        std::uint16_t OpCode = 0;
        TSubscriber* Subscriber = nullptr;
    };

    void run();
    void dispatch(std::span<const std::uint8_t> datagram, std::uint32_t from);
    void close();

    std::uint16_t fPort = artnet::kPort;
    // Opened and closed on the UI thread while the reading thread is not running.
    TUdpSocket fSocket;
    TSocketWaiter fWaiter;
    std::atomic<bool> fStopping{false};
    std::thread fThread;
    // Taken while a datagram is handed out, so that a subscriber that has left gets nothing more.
    mutable std::mutex fLock;
    std::vector<Subscription> fSubscriptions;
};
