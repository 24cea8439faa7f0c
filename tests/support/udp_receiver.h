#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

// A UDP socket bound to a loopback address (127.0.0.1 unless told) on a free port, for catching what the engine
// sends there and nowhere else.
class UdpReceiver {
public:
    // Binds a free port, or `port` when given (throws when that port is taken), on `address` (host order).
    explicit UdpReceiver(std::uint16_t port = 0, std::uint32_t address = 0x7F000001u);
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;
    ~UdpReceiver();

    std::uint16_t port() const { return fPort; }
    // The next datagram, or nothing when none arrives within `timeoutMs`.
    std::optional<QByteArray> receive(int timeoutMs = 2000);
    // Datagrams that arrive within `quietMs` of each other, until the line goes quiet.
    QList<QByteArray> receiveAll(int quietMs = 200);

private:
    int fFd = -1;
    std::uint16_t fPort = 0;
};

// Closes a freshly bound loopback port and returns its number: nothing listens there afterwards.
std::uint16_t closedLoopbackPort();

// A non-blocking UDP socket bound to `address`:`port` (host order) that shares the port with the test's other
// sockets there, as several nodes on one machine do: unicast goes to the one bound to its address, broadcasts to
// those bound to any. Throws when it cannot be bound.
int sharedUdpSocket(std::uint32_t address, std::uint16_t port);
