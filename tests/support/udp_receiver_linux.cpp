/*
 * Provides the Linux sockets behind the UDP test helpers. bindLoopback makes a blocking datagram
 * socket with a large receive buffer, binds it and reads back the port the system chose.
 * UdpReceiver owns one such descriptor from construction to destruction and waits for datagrams
 * with poll. closedLoopbackPort binds and closes at once to learn a free number, and
 * sharedUdpSocket binds a non-blocking socket with SO_REUSEADDR so several can share a port.
 */
#include "tests/support/udp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace {
// With wanted 0 the kernel picks a free port, which is written to *port.
int bindLoopback(std::uint16_t* port, std::uint16_t wanted, std::uint32_t address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    // A 4 MiB receive buffer keeps bursts that arrive before the test reads them; the kernel may
    // cap the size.
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Host order in, network order out: 0x7F000001 becomes 127.0.0.1.
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(wanted);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind UDP port " + std::to_string(wanted) + " on a loopback address");
    }
    // The port actually bound is read back; with wanted 0, that is the ephemeral port the kernel
    // assigned.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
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
    ::close(fFd);
}

std::optional<QByteArray> UdpReceiver::receive(int timeoutMs)
{
    pollfd pfd{fFd, POLLIN, 0};
    // Zero means the wait timed out and negative means poll failed; both count as no datagram.
    if (::poll(&pfd, 1, timeoutMs) <= 0)
        return std::nullopt;
    // 65536 bytes hold the largest UDP payload, so no datagram is cut short.
    QByteArray datagram(65536, Qt::Uninitialized);
    const ssize_t n = ::recv(fFd, datagram.data(), static_cast<size_t>(datagram.size()), 0);
    if (n < 0)
        return std::nullopt;
    // The array is cut to the bytes received; an empty datagram gives an empty array, not nothing.
    datagram.truncate(n);
    return datagram;
}

std::uint16_t closedLoopbackPort()
{
    std::uint16_t port = 0;
    ::close(bindLoopback(&port, 0, INADDR_LOOPBACK));
    return port;
}

int sharedUdpSocket(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    // SO_REUSEADDR lets several sockets bind the same UDP port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind UDP port " + std::to_string(port) + " to share it");
    }
    return fd;
}
