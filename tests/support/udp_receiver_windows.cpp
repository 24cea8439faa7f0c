/*
 * Provides the Winsock sockets behind the UDP test helpers, with the same behaviour as the Linux
 * version. Winsock is started on the first socket opened, and each SOCKET is kept as an int.
 * handleOf turns that int back into a SOCKET for every call. bindLoopback binds with a large
 * receive buffer and reads back the chosen port. UdpReceiver waits with WSAPoll, and
 * sharedUdpSocket switches to non-blocking mode with ioctlsocket and shares the port through
 * SO_REUSEADDR.
 */
#include "tests/support/udp_receiver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

namespace {
// Reverses the conversion in openSocket, going through intptr_t so the value widens back to a
// pointer-sized handle.
SOCKET handleOf(int fd)
{
    return static_cast<SOCKET>(static_cast<std::intptr_t>(fd));
}

// Winsock is started once for the test and never stopped.
void startWinsock()
{
    // A function-local static is initialised once, even across threads; a failed start stays
    // failed, and every later call throws.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error("cannot start Winsock");
}

int openSocket()
{
    startWinsock();
    // Each helper here gets its socket through this function, so Winsock is always started first.
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        throw std::runtime_error("socket");
    // A handle's significant bits fit in 32.
    return static_cast<int>(static_cast<std::intptr_t>(socket));
}

int bindLoopback(std::uint16_t* port, std::uint16_t wanted, std::uint32_t address)
{
    const int fd = openSocket();
    // A 4 MiB receive buffer keeps bursts that arrive before the test reads them.
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(handleOf(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(wanted);
    if (::bind(handleOf(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(handleOf(fd));
        throw std::runtime_error("cannot bind UDP port " + std::to_string(wanted) + " on a loopback address");
    }
    // Winsock takes the address length as an int, not socklen_t.
    int len = sizeof addr;
    ::getsockname(handleOf(fd), reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}
} // namespace

UdpReceiver::UdpReceiver(std::uint16_t port, std::uint32_t address)
{
    fFd = bindLoopback(&fPort, port, address);
}

UdpReceiver::~UdpReceiver()
{
    ::closesocket(handleOf(fFd));
}

std::optional<QByteArray> UdpReceiver::receive(int timeoutMs)
{
    // POLLRDNORM reports normal data ready to read, which an arriving datagram is.
    WSAPOLLFD entry{handleOf(fFd), POLLRDNORM, 0};
    // Zero means the wait timed out and negative means WSAPoll failed; both count as no datagram.
    if (::WSAPoll(&entry, 1, timeoutMs) <= 0)
        return std::nullopt;
    QByteArray datagram(65536, Qt::Uninitialized);
    const int n = ::recv(handleOf(fFd), datagram.data(), static_cast<int>(datagram.size()), 0);
    // recv returns SOCKET_ERROR, which is negative, on failure.
    if (n < 0)
        return std::nullopt;
    datagram.truncate(n);
    return datagram;
}

std::uint16_t closedLoopbackPort()
{
    std::uint16_t port = 0;
    ::closesocket(handleOf(bindLoopback(&port, 0, INADDR_LOOPBACK)));
    return port;
}

int sharedUdpSocket(std::uint32_t address, std::uint16_t port)
{
    const int fd = openSocket();
    // FIONBIO with 1 makes the socket non-blocking, as SOCK_NONBLOCK does on Linux.
    u_long on = 1;
    ::ioctlsocket(handleOf(fd), static_cast<long>(FIONBIO), &on);
    // With SO_REUSEADDR the bind can share the port with the test's other sockets already there.
    const BOOL share = TRUE;
    ::setsockopt(handleOf(fd), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&share), sizeof share);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (::bind(handleOf(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::closesocket(handleOf(fd));
        throw std::runtime_error("cannot bind UDP port " + std::to_string(port) + " to share it");
    }
    return fd;
}
