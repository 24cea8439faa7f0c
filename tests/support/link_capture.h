#pragma once

#include <QList>

#include <cstdint>

// A UDP datagram that left by an adapter.
struct Left {
    std::uint32_t Destination = 0;
    int Ttl = 0;
};

// What leaves one adapter: a packet socket bound to it sees this host's outgoing datagrams as they go (the
// kernel hands those to sockets of every protocol only). Needs the rights a private network namespace gives.
class LinkCapture {
public:
    // Watches adapter `name` for IPv4 UDP datagrams to `port`.
    LinkCapture(const char* name, std::uint16_t port);
    LinkCapture(const LinkCapture&) = delete;
    LinkCapture& operator=(const LinkCapture&) = delete;
    ~LinkCapture();

    bool bound() const { return fBound; }

    // The datagrams that left by this adapter, until none comes for `quietMs`.
    QList<Left> outgoing(int quietMs = 200);

private:
    int fFd = -1;
    std::uint16_t fPort = 0;
    bool fBound = false;
};
