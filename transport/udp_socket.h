#pragma once

#include "model/dmx_types.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// 255.255.255.255: every host of every network the datagram leaves by.
inline constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

// Strict dotted-quad IPv4 text to a host-order address; false for anything else (names included).
bool parseIPv4(const QString& text, std::uint32_t* address);
QString formatIPv4(std::uint32_t address);

// The index of the network interface called `name`, or 0 when there is none by that name.
std::uint32_t interfaceIndex(const QString& name);
// The directed broadcast address (host order) of the first IPv4 network of interface `name`; false when it is
// gone, down or has no IPv4 broadcast address.
bool interfaceBroadcast(const QString& name, std::uint32_t* address);

// A UDP socket whose destination is given with every datagram. Sends never block for long, so the frame
// sender can always finish its frame.
class TUdpSocket {
public:
    TUdpSocket() = default;
    TUdpSocket(const TUdpSocket&) = delete;
    TUdpSocket& operator=(const TUdpSocket&) = delete;
    ~TUdpSocket();

    // Creates the socket; on failure returns false with the system's reason in `error`.
    bool Open(QString* error);
    void Close();
    bool IsOpen() const { return fFd >= 0; }

    // Multicast leaves by the interface with this index, or (0) wherever the routing table says; unicast is not
    // affected. Returns 0 or the system error number.
    int SetMulticastInterface(std::uint32_t index);
    // Time to live of multicast datagrams, 1..255. Returns 0 or the system error number.
    int SetMulticastTtl(int ttl);

    // Sends one datagram; returns 0 or the system error number.
    int SendTo(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size) const;

private:
    int fFd = -1;
};
