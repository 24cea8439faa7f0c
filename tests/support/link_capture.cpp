/*
 * Binds a Linux packet socket to one interface and parses the raw IPv4 header of each captured
 * packet. It keeps only outgoing UDP datagrams to the watched port, recording each one's
 * destination and TTL.
 */
#include "tests/support/link_capture.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LinkCapture::LinkCapture(const char* name, std::uint16_t port)
    : fPort(port)
{
    // SOCK_DGRAM strips the link-layer header, so each received buffer starts at the IP header.
    fFd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(if_nametoindex(name));
    fBound =
        fFd >= 0 && address.sll_ifindex != 0 && ::bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

LinkCapture::~LinkCapture()
{
    if (fFd >= 0)
        ::close(fFd);
}

QList<Left> LinkCapture::outgoing(int quietMs)
{
    QList<Left> left;
    std::uint8_t packet[2048];
    pollfd entry{fFd, POLLIN, 0};
    // Ends after quietMs with no packet, or on a poll error.
    while (::poll(&entry, 1, quietMs) > 0) {
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        const ssize_t size = ::recvfrom(fFd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // 20 bytes is the minimum IPv4 header; byte 9 holds the protocol.
        if (size < 20 || from.sll_pkttype != PACKET_OUTGOING || from.sll_protocol != htons(ETH_P_IP) ||
            packet[9] != IPPROTO_UDP)
            continue;
        // The low nibble counts 32-bit words: 0x45 gives 20 bytes. The UDP destination port sits 2
        // bytes into the UDP header.
        const int header = (packet[0] & 0x0F) * 4;
        if (size < header + 8 || (packet[header + 2] << 8 | packet[header + 3]) != fPort)
            continue;
        Left datagram;
        // Bytes 16 to 19 hold the destination in network order, giving a host-order value here.
        datagram.Destination = std::uint32_t{packet[16]} << 24 | std::uint32_t{packet[17]} << 16 |
                               std::uint32_t{packet[18]} << 8 | packet[19];
        datagram.Ttl = packet[8];
        left << datagram;
    }
    return left;
}
