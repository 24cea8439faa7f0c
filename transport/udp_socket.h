#pragma once

#include "model/dmx_types.h"
#include "model/ipv4_text.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <sys/types.h>

// The system's own structures, which only each platform's implementation looks into.
struct mmsghdr;
struct msghdr;
struct sockaddr;
struct sockaddr_storage;

// The program's one layer over the operating system's sockets: nothing above it makes a socket call.

// 255.255.255.255: every host of every network the datagram leaves by.
inline constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

// The text of an error number this layer returned.
QString socketErrorText(int err);

// Strict dotted-quad IPv4 text to a host-order address; false for anything else (names included).
bool parseIPv4(const QString& text, std::uint32_t* address);

// The index of the network interface called `name`, or 0 when there is none by that name.
std::uint32_t interfaceIndex(const QString& name);
// The directed broadcast address (host order) of the first IPv4 network of interface `name`; false when it is
// gone, down or has no IPv4 broadcast address.
bool interfaceBroadcast(const QString& name, std::uint32_t* address);

// This machine's address on the way to `remote` (both host order), as the routing table chooses it, and the
// hardware address of the adapter that holds it (all zero where it has none, as loopback). False, with nothing
// sent, when no route leads there.
struct TLocalAdapter {
    std::uint32_t Address = 0;
    std::array<std::uint8_t, 6> Mac{};
};
bool localAdapterToward(std::uint32_t remote, TLocalAdapter* out);

// What an IPv4 address reaches, as far as this machine can tell.
enum class TAddressKind : std::uint8_t {
    akUnicast,
    // 0.0.0.0: this machine itself, never a device on the network.
    akUnspecified,
    akLimitedBroadcast,
    // The broadcast address of the network of one of this machine's adapters.
    akDirectedBroadcast,
    akMulticast,
};
struct TAddressClass {
    TAddressKind Kind = TAddressKind::akUnicast;
    // For a directed broadcast: the adapter whose network it is.
    QString Adapter;
};
// Reads the adapters as they are now for a directed broadcast.
TAddressClass classifyIPv4(std::uint32_t address);

// How long one send may wait for room in the socket's buffer: `PerSend` once it finds the buffer full, and never
// past `Until`.
struct TSendLimit {
    using TClock = std::chrono::steady_clock;
    std::chrono::milliseconds PerSend{100};
    TClock::time_point Until = TClock::time_point::max();
};

// One datagram of a batch: where it goes and what it carries.
struct TDatagram {
    std::uint32_t Address = 0;
    std::uint16_t Port = 0;
    std::span<const std::uint8_t> Bytes;
};

// How SendBatch may send; tests narrow it to compare the ways, and stand in for the system's calls to make them
// fail as the system may. Null calls are the system's own. Windows has neither way (no sendmmsg, no segmentation
// offload for UDP): there a batch is one sendto per datagram whatever is set here.
struct TBatchPaths {
    // Many datagrams in one call; otherwise one call per datagram.
    bool Batch = true;
    // Equal datagrams to one host as one call the kernel cuts into datagrams (UDP segmentation offload).
    bool Segment = true;
    int (*SendMany)(int fd, mmsghdr* messages, unsigned count, int flags) = nullptr;
    ssize_t (*SendSegmented)(int fd, const msghdr* message, int flags) = nullptr;
};
// For tests and the benchmark only; the paths stay until set again.
void setBatchPathsForTests(const TBatchPaths& paths);

// A UDP socket whose destination is given with every datagram. No send waits past its limit, so the frame
// sender can always finish its frame and output can always go off in time.
class TUdpSocket {
public:
    TUdpSocket() = default;
    TUdpSocket(const TUdpSocket&) = delete;
    TUdpSocket& operator=(const TUdpSocket&) = delete;
    ~TUdpSocket();

    // Creates a sending socket (IPv4, multicast time to live 1 and loop on, no broadcast); on failure returns false
    // with the system's reason in `error`.
    bool Open(QString* error);
    // Creates a socket that receives what comes to `port` on this machine without taking datagrams that another
    // program listening on the port would get: it stands behind every other socket bound to the port, so it hears
    // the broadcasts every socket hears and, of the unicast, only what no other program listens for.
    bool OpenBehindOthers(std::uint16_t port, QString* error);
    void Close();
    bool IsOpen() const { return fFd >= 0; }
    // For a notifier or a waiter of the same layer; -1 while closed.
    qintptr Descriptor() const { return fFd; }

    // Whether datagrams may go to broadcast addresses; off when the socket opens. Returns 0 or the system error
    // number.
    int SetBroadcast(bool allowed);
    // Multicast leaves by the interface with this index, or (0) wherever the routing table says; unicast is not
    // affected. Returns 0 or the system error number.
    int SetMulticastInterface(std::uint32_t index);
    // Time to live of multicast datagrams, 1..255. Returns 0 or the system error number.
    int SetMulticastTtl(int ttl);

    // Sends one datagram to an IPv4 address; returns 0 or the system error number (EAGAIN when the limit ran
    // out). Safe beside a Receive on another thread.
    int SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram,
               const TSendLimit& limit = {}) const;
    // Sends `datagrams` in their order with as few system calls as the system allows; `results[i]` (as many as
    // datagrams) gets what SendTo would have returned for datagram i. With `oneHost` the caller vouches that every
    // datagram goes to one unicast host: runs of equal ones to one port may then leave as one segmented send.
    // A system that refuses segmentation is not asked again while the socket stays open.
    void SendBatch(std::span<const TDatagram> datagrams, std::span<int> results, bool oneHost,
                   const TSendLimit& limit = {}) const;
    // Takes one waiting datagram without waiting: its size (cut to `buffer`), or -1 when none is waiting.
    // `from` gets the sender's IPv4 address.
    std::ptrdiff_t Receive(std::span<std::uint8_t> buffer, std::uint32_t* from) const;

private:
    // Lengths of addresses are the system's socklen_t, unsigned int on Linux.
    int sendWithin(const sockaddr* to, unsigned toLength, std::span<const std::uint8_t> datagram,
                   const TSendLimit& limit) const;
    // The destination of a datagram as this socket addresses it; returns its length.
    unsigned address(std::uint32_t address, std::uint16_t port, sockaddr_storage* to) const;
    // One sendmmsg per stretch; each datagram keeps to the limit as SendTo's does.
    void sendMany(std::span<const TDatagram> datagrams, std::span<int> results, const TSendLimit& limit) const;
    // One segmented send of equal datagrams to one destination; false, nothing sent, when the system refuses
    // segmentation.
    bool sendSegmented(std::span<const TDatagram> datagrams, std::span<int> results, const TSendLimit& limit) const;
    // Waits for room after `err` (a full buffer or device queue): 0 to try again, or EAGAIN once the limit, started
    // at the first wait, is up (the system error number should the wait fail).
    int waitForRoom(int err, const TSendLimit& limit, TSendLimit::TClock::time_point* giveUp, bool* waited) const;

    // The socket; on Windows its SOCKET handle, whose significant bits fit in 32 (handles stay 32-bit so that
    // 32- and 64-bit processes can share them).
    int fFd = -1;
    // The system refused segmentation on this socket: it is not asked again until the socket opens anew.
    mutable bool fSegmentRefused = false;
    // An IPv6 socket reaching IPv4 addresses as mapped ones.
    bool fMapped = false;
};

// Lets a thread sleep until a socket has a datagram or another thread wakes it.
class TSocketWaiter {
public:
    TSocketWaiter();
    TSocketWaiter(const TSocketWaiter&) = delete;
    TSocketWaiter& operator=(const TSocketWaiter&) = delete;
    ~TSocketWaiter();

    enum class TResult : std::uint8_t { Readable, Woken, Failed };
    // Returns when `socket` has something to read, or once woken (the wake is taken).
    TResult Wait(const TUdpSocket& socket);
    // Any thread.
    void Wake();

private:
    // Linux: an eventfd. Windows: a UDP socket on loopback that Wake sends a byte to.
    int fFd = -1;
};

// One datagram a TGroupReceiver read: its bytes stay valid until the receiver reads again.
struct TReceivedDatagram {
    std::span<const std::uint8_t> Bytes;
    std::uint32_t Address = 0;
    std::uint16_t Port = 0;
    // Longer than the receiver's room: only the start was read.
    bool Truncated = false;
};

// A socket that receives one UDP port, unicast and the multicast groups it joins, for a thread that waits on it
// and reads what came in batches; another thread may wake that thread.
class TGroupReceiver {
public:
    // Room for one datagram; a longer one arrives cut short and marked so.
    static constexpr std::size_t kDatagramRoom = 1280;
    // Datagrams read per call.
    static constexpr std::size_t kBatch = 64;

    TGroupReceiver() = default;
    TGroupReceiver(const TGroupReceiver&) = delete;
    TGroupReceiver& operator=(const TGroupReceiver&) = delete;
    ~TGroupReceiver();

    // Binds `port` (0: a free one) for this socket alone, so no other program's unicast is ever taken from it, and
    // asks for a receive buffer of `receiveBuffer` bytes. On failure returns false with the reason in `error`, and
    // nothing is left open.
    bool Open(std::uint16_t port, int receiveBuffer, QString* error);
    // Closing leaves every group.
    void Close();
    bool IsOpen() const { return fFd >= 0; }
    // The port bound and the receive buffer the system granted, while open.
    std::uint16_t Port() const { return fPort; }
    int ReceiveBufferSize() const { return fReceiveBuffer; }

    // Joins or leaves multicast group `group` (host order) on the interface with this index, or (0) the one the
    // routing table gives the group. Returns 0 or the system error number.
    int Join(std::uint32_t group, std::uint32_t interfaceIndex);
    int Leave(std::uint32_t group, std::uint32_t interfaceIndex);

    // Sleeps until a datagram waits, the receiver is woken, or `timeout` (negative: never) has passed.
    struct TWoke {
        bool Readable = false;
        bool Woken = false;
    };
    TWoke Wait(std::chrono::milliseconds timeout);
    // Any thread.
    void Wake();

    // Reads up to kBatch waiting datagrams without waiting; returns them, none when nothing waits.
    std::span<const TReceivedDatagram> Receive();
    // Datagrams the system dropped because the buffer was full, as far as it counts them: Linux counts them, Windows
    // does not, and there this stays 0.
    std::uint64_t Drops();

private:
    int fFd = -1;
    // Linux: an eventfd. Windows: a UDP socket on loopback that Wake sends a byte to.
    int fWakeFd = -1;
    std::uint16_t fPort = 0;
    int fReceiveBuffer = 0;
    std::uint64_t fDrops = 0;
    // Allocated once: a batch is tens of kilobytes.
    std::unique_ptr<std::array<std::array<std::uint8_t, kDatagramRoom>, kBatch>> fRoom;
    std::array<TReceivedDatagram, kBatch> fReceived{};
};
