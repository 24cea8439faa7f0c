// Measures the frame engine as the program runs it: the real data module and frame sender thread, sending
// over loopback UDP to a receiver in this process. One figure a line on stdout ("name: value unit");
// everything else goes to stderr so the output can be collected by scripts. The chaser and dataview commands
// run the real main window, drawn off screen, and are there only where the widgets are built.

#include "bench/bench_rdm.h"
#include "engine/data_module.h"
#include "engine/e131_monitor.h"
#include "engine/log_file.h"
#include "model/tester_classes.h"
#include "transport/acn_classes.h"
#include "transport/artnet_classes.h"
#include "transport/d2xx_simulated.h"
#include "transport/ddp_classes.h"
#include "transport/dmx_dongle.h"
#include "transport/udp_socket.h"

#ifdef ORVEL_BENCH_WINDOWS
#include "console/main_form.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#endif

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr std::uint32_t kLoopbackAddress = INADDR_LOOPBACK;
constexpr int kDefaultLatencySamples = 2000;
constexpr int kLatencyWarmupSamples = 20;
constexpr std::chrono::milliseconds kLatencyTimeout{1000};
constexpr int kDefaultThroughputUniverses = 16;
constexpr double kDefaultThroughputSeconds = 3.0;
// Raw and engine slices alternate within one run, so that both see the same machine.
constexpr int kDefaultThroughputPairs = 5;
constexpr int kMinThroughputPairs = 5;
constexpr int kMaxThroughputPairs = 1000;
// Multicast in the benchmark leaves by this interface only.
constexpr const char* kLoopbackInterface = "lo";
constexpr double kDefaultIdleSeconds = 5.0;
constexpr int kIdleRepeatDelayMs = 100;
constexpr double kMaxSeconds = 3600.0;
// Large enough that a receiver nobody reads costs the sender nothing but drops.
constexpr int kBigReceiveBuffer = 16 * 1024 * 1024;
constexpr int kMaxSamples = 10'000'000;
constexpr int kDefaultChaseDelayMs = 30;
constexpr double kDefaultChaserSeconds = 10.0;
constexpr int kMaxFrames = 10'000'000;
constexpr double kDefaultDataViewSeconds = 5.0;
constexpr int kDefaultDataViewRate = 100;
constexpr double kDefaultGuiSliderSeconds = 3.0;
constexpr int kDefaultGuiSliderRounds = 3;
constexpr double kDefaultDongleSeconds = 5.0;
// How often the driving loop asks for a frame: far more often than the line can take one, so the sender always
// finds a request waiting when it finishes a frame.
constexpr std::chrono::milliseconds kDongleRequestInterval{1};
constexpr std::chrono::seconds kDongleListTimeout{30};
constexpr int kDefaultRdmResponders = 32;
constexpr int kMaxRdmResponders = 4096;
constexpr double kDefaultRdmSeconds = 2.0;
// Output switched on and off this often to measure what switching off costs.
constexpr int kOutputOffSamples = 50;
constexpr int kDefaultMonitorSources = 10;
constexpr int kDefaultMonitorUniverses = 16;
constexpr int kDefaultMonitorRate = 44;
constexpr double kDefaultMonitorSeconds = 3.0;

constexpr const char* kUsage =
    "usage:\n"
    "  orvel_bench latency [--connection e131|ddp|artnet] [--samples N]\n"
    "  orvel_bench throughput [--connection e131|ddp|artnet] [--universes N] [--seconds S] [--pairs P]\n"
    "                         [--multicast] [--sends each|many|segmented] [--max-rate R]\n"
    "  orvel_bench idle [--seconds S]\n"
    "  orvel_bench send --connection e131|ddp|artnet [--host H] [--port P] [--universes A-B | --blocks A-B]\n"
    "                   [--frames N] [--multicast] [--seconds S] [--sync U] [--max-rate R]\n"
    "  orvel_bench settings [--snapshots N]\n"
    "  orvel_bench log [--entries N]\n"
    "  orvel_bench chaser [--delay-ms D] [--seconds S] [--load N]\n"
    "  orvel_bench dataview [--rate N] [--seconds S]\n"
    "  orvel_bench gui-slider [--rate N] [--seconds S] [--rounds R]\n"
    "  orvel_bench dongle --type open|pro [--slots N] [--seconds S]\n"
    "  orvel_bench rdm [--responders N] [--seconds S]\n"
    "  orvel_bench monitor [--sources N] [--universes U] [--rate R] [--seconds S]\n"
    "\n"
    "latency, throughput and idle send to 127.0.0.1 only; send's --port defaults to 4048 for DDP and\n"
    "6454 for Art-Net, whose --universes are Port-Addresses (0-32767, at most 16).\n"
    "monitor sends N sources x U universes at R frames/s (0: as fast as one thread can) to 127.0.0.1.\n";

// Bad command line: the usage text follows the message.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The benchmark could not run or the engine did not deliver.
class TBenchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string systemError(int err)
{
    return std::strerror(err);
}

// ---------------------------------------------------------------------------------------------------------------
// Command line

struct TArgs {
    std::string Command;
    std::map<std::string, std::string> Options; // "--name" -> value; empty for a flag
};

struct TOptionRule {
    std::string_view Name;
    bool TakesValue;
};

const std::map<std::string_view, std::vector<TOptionRule>>& commandOptions()
{
    static const std::map<std::string_view, std::vector<TOptionRule>> options = {
        {"latency", {{"--connection", true}, {"--samples", true}}},
        {"throughput",
         {{"--connection", true},
          {"--universes", true},
          {"--seconds", true},
          {"--pairs", true},
          {"--multicast", false},
          {"--sends", true},
          {"--max-rate", true}}},
        {"idle", {{"--seconds", true}}},
        {"settings", {{"--snapshots", true}}},
        {"log", {{"--entries", true}}},
        {"chaser", {{"--delay-ms", true}, {"--seconds", true}, {"--load", true}}},
        {"dataview", {{"--rate", true}, {"--seconds", true}}},
        {"gui-slider", {{"--rate", true}, {"--seconds", true}, {"--rounds", true}}},
        {"dongle", {{"--type", true}, {"--slots", true}, {"--seconds", true}}},
        {"rdm", {{"--responders", true}, {"--seconds", true}}},
        {"monitor", {{"--sources", true}, {"--universes", true}, {"--rate", true}, {"--seconds", true}}},
        {"send",
         {{"--connection", true},
          {"--host", true},
          {"--port", true},
          {"--universes", true},
          {"--blocks", true},
          {"--frames", true},
          {"--multicast", false},
          {"--seconds", true},
          {"--sync", true},
          {"--max-rate", true}}},
    };
    return options;
}

const TOptionRule& findOption(const std::vector<TOptionRule>& rules, const std::string& command, std::string_view name)
{
    const auto rule = std::find_if(rules.begin(), rules.end(), [name](const TOptionRule& s) { return s.Name == name; });
    if (rule == rules.end())
        throw TUsageError("'" + command + "' does not take " + std::string(name));
    return *rule;
}

// Accepts "--name value" and "--name=value".
TArgs parseArgs(const std::vector<std::string>& argv)
{
    if (argv.empty())
        throw TUsageError("no command given");
    TArgs args;
    args.Command = argv.front();
    const auto command = commandOptions().find(args.Command);
    if (command == commandOptions().end())
        throw TUsageError("unknown command '" + args.Command + "'");

    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (!word.starts_with("--"))
            throw TUsageError("unexpected argument '" + word + "'");
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const TOptionRule& rule = findOption(command->second, args.Command, name);
        std::string value;
        if (equals != std::string::npos) {
            if (!rule.TakesValue)
                throw TUsageError(name + " takes no value");
            value = word.substr(equals + 1);
        } else if (rule.TakesValue) {
            if (i + 1 >= argv.size())
                throw TUsageError(name + " needs a value");
            value = argv[++i];
        }
        if (!args.Options.emplace(name, value).second)
            throw TUsageError(name + " given twice");
    }
    return args;
}

std::optional<std::string> option(const TArgs& args, const std::string& name)
{
    const auto found = args.Options.find(name);
    if (found == args.Options.end())
        return std::nullopt;
    return found->second;
}

int parseInt(const std::string& text, int min, int max, const std::string& what)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max)
        throw TUsageError(what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                          ", not '" + text + "'");
    return value;
}

int intOption(const TArgs& args, const std::string& name, int fallback, int min, int max)
{
    const std::optional<std::string> text = option(args, name);
    return text ? parseInt(*text, min, max, name) : fallback;
}

Seconds secondsOption(const TArgs& args, double fallback)
{
    const std::optional<std::string> text = option(args, "--seconds");
    if (!text)
        return Seconds(fallback);
    double value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size() || !(value > 0) || value > kMaxSeconds)
        throw TUsageError("--seconds must be a number above 0 and at most 3600, not '" + *text + "'");
    return Seconds(value);
}

TConnectionType connectionOption(const TArgs& args, bool required)
{
    const std::optional<std::string> text = option(args, "--connection");
    if (!text) {
        if (required)
            throw TUsageError("--connection is required");
        return TConnectionType::ctE131;
    }
    if (*text == "e131")
        return TConnectionType::ctE131;
    if (*text == "ddp")
        return TConnectionType::ctDDP;
    if (*text == "artnet")
        return TConnectionType::ctArtnet;
    throw TUsageError("--connection must be e131, ddp or artnet, not '" + *text + "'");
}

struct TRange {
    int First = 1;
    int Last = 1;

    int Count() const { return Last - First + 1; }
};

// "A-B" or a single "A"; both ends within min..max, at most maxCount entries.
TRange rangeOption(const TArgs& args, const std::string& name, int min, int max, int maxCount)
{
    const std::optional<std::string> text = option(args, name);
    if (!text)
        return TRange{};
    const std::size_t dash = text->find('-');
    TRange range;
    range.First = parseInt(text->substr(0, dash), min, max, name + " start");
    range.Last = dash == std::string::npos ? range.First : parseInt(text->substr(dash + 1), min, max, name + " end");
    if (range.Last < range.First)
        throw TUsageError(name + " must not end before it starts");
    if (range.Count() > maxCount)
        throw TUsageError(name + " spans at most " + std::to_string(maxCount) + " entries");
    return range;
}

// ---------------------------------------------------------------------------------------------------------------
// Measuring

std::chrono::nanoseconds processCpuTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// CPU time the calling thread has used so far, from its own thread CPU clock.
std::chrono::nanoseconds threadCpuTime()
{
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Wall and process CPU time at one moment; the difference of two gives a run's cost.
struct TUsage {
    Clock::time_point Wall = Clock::now();
    std::chrono::nanoseconds Cpu = processCpuTime();
};

double percentile(const std::vector<double>& sorted, double fraction)
{
    // Nearest rank: the smallest sample with at least `fraction` of the samples at or below it.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

void printFigure(const char* name, double value, int decimals, const char* unit)
{
    std::printf("%s: %.*f %s\n", name, decimals, value, unit);
}

void runEventLoop(Seconds length)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(length), &loop, &QEventLoop::quit);
    loop.exec();
}

// ---------------------------------------------------------------------------------------------------------------
// Sockets

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(kLoopbackAddress);
    return address;
}

int openUdpSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw TBenchError("cannot create a UDP socket: " + systemError(errno));
    return fd;
}

// A UDP socket bound to 127.0.0.1 that plays the lights; given multicast groups, it is bound to every address of
// the port instead and joins each group on loopback.
class TLoopbackReceiver {
public:
    // Port 0 takes any free port. `receiveBuffer` 0 keeps the system default.
    TLoopbackReceiver(std::uint16_t port, int receiveBuffer, const std::vector<std::uint32_t>& groups = {})
        : fFd(openUdpSocket())
    {
        try {
            bind(port, receiveBuffer, !groups.empty());
            for (const std::uint32_t group : groups)
                join(group);
        } catch (...) {
            ::close(fFd);
            throw;
        }
    }
    TLoopbackReceiver(const TLoopbackReceiver&) = delete;
    TLoopbackReceiver& operator=(const TLoopbackReceiver&) = delete;
    ~TLoopbackReceiver() { ::close(fFd); }

    std::uint16_t Port() const { return fPort; }
    int Fd() const { return fFd; }

    // Reads one datagram; false when none came within `timeout`.
    bool WaitDatagram(std::chrono::milliseconds timeout)
    {
        pollfd entry{fFd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        return ::recv(fFd, fBuffer.data(), fBuffer.size(), 0) >= 0;
    }

    // Reads one datagram into `buffer`: its size, or nothing when none came within `timeout`.
    std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout)
    {
        pollfd entry{fFd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        const ssize_t size = ::recv(fFd, buffer.data(), buffer.size(), 0);
        if (size < 0)
            return std::nullopt;
        return static_cast<std::size_t>(size);
    }

    // Throws away everything queued.
    void Drain()
    {
        while (::recv(fFd, fBuffer.data(), fBuffer.size(), MSG_DONTWAIT) >= 0) {
        }
    }

private:
    void bind(std::uint16_t port, int receiveBuffer, bool anyAddress)
    {
        if (receiveBuffer > 0 && ::setsockopt(fFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0)
            throw TBenchError("cannot set the receive buffer: " + systemError(errno));
        sockaddr_in address = loopbackAddress(port);
        if (anyAddress)
            address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int err = errno;
            throw TBenchError("cannot bind port " + std::to_string(port) + ": " + systemError(err) +
                              (err == EADDRINUSE ? " (another receiver is using that port; stop it and retry)" : ""));
        }
        socklen_t length = sizeof address;
        ::getsockname(fFd, reinterpret_cast<sockaddr*>(&address), &length);
        fPort = ntohs(address.sin_port);
    }

    void join(std::uint32_t group)
    {
        ip_mreqn request{};
        request.imr_multiaddr.s_addr = htonl(group);
        request.imr_ifindex = static_cast<int>(::if_nametoindex(kLoopbackInterface));
        if (::setsockopt(fFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
            throw TBenchError("cannot join a multicast group on loopback: " + systemError(errno));
    }

    int fFd;
    std::uint16_t fPort = 0;
    std::array<std::uint8_t, 2048> fBuffer{};
};

// The CPU the calling thread runs on; -1 where the system does not say.
int currentCpu()
{
    return ::sched_getcpu();
}

// A loopback receiver on a thread of its own that reads every datagram as it comes, as a light does: what is
// sent to it takes the path a user's traffic takes, not the kernel's drop path of a socket nobody reads. It
// counts what arrived, and what its socket had to drop for want of room, as the kernel reports it with each read.
class TDrainingReceiver {
public:
    explicit TDrainingReceiver(std::uint16_t port, const std::vector<std::uint32_t>& groups = {})
        : fSocket(port, kBigReceiveBuffer, groups)
        , fThread([this] { run(); })
    {
    }
    TDrainingReceiver(const TDrainingReceiver&) = delete;
    TDrainingReceiver& operator=(const TDrainingReceiver&) = delete;
    ~TDrainingReceiver()
    {
        fStop.store(true, std::memory_order_relaxed);
        fThread.join();
    }

    std::uint16_t Port() const { return fSocket.Port(); }
    std::int64_t Received() const { return fReceived.load(std::memory_order_relaxed); }
    // Datagrams the socket dropped since it opened, as of the last read.
    std::int64_t Dropped() const { return fDropped.load(std::memory_order_relaxed); }
    // The CPU the receiving thread ran on at its last read; -1 before the first.
    int LastCpu() const { return fCpu.load(std::memory_order_relaxed); }

    // Waits until nothing more has arrived for a moment: what was in flight is counted.
    void Settle() const
    {
        constexpr auto kQuiet = std::chrono::milliseconds(30);
        constexpr auto kAtMost = std::chrono::seconds(2);
        const Clock::time_point giveUp = Clock::now() + kAtMost;
        std::int64_t last = Received();
        do {
            std::this_thread::sleep_for(kQuiet);
            const std::int64_t now = Received();
            if (now == last)
                return;
            last = now;
        } while (Clock::now() < giveUp);
    }

    // Settles, then sends the receiver a datagram of its own and waits for it: the kernel reports drops only with
    // a datagram read after them, so the count is up to date once it is in. It is not counted as received.
    void Sync()
    {
        Settle();
        const std::int64_t before = Received();
        const int fd = openUdpSocket();
        const sockaddr_in to = loopbackAddress(Port());
        const std::uint8_t probe = 0;
        ::sendto(fd, &probe, sizeof probe, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(1);
        while (Received() == before && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Received() != before)
            fReceived.fetch_sub(1, std::memory_order_relaxed);
    }

    // CPU time the receiving thread has used so far, from its thread CPU clock.
    std::chrono::nanoseconds Cpu()
    {
        clockid_t clock{};
        timespec used{};
        if (::pthread_getcpuclockid(fThread.native_handle(), &clock) != 0 || ::clock_gettime(clock, &used) != 0)
            return {};
        return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    }

private:
    // Takes what has arrived in batches, as a busy receiver does, so that receiving costs the machine's two
    // cores no more than it must; a timeout lets it notice the stop.
    void run()
    {
        constexpr std::size_t kBatch = 64;
        constexpr std::size_t kDatagram = 2048;
        constexpr std::size_t kControl = CMSG_SPACE(sizeof(std::uint32_t));
        std::vector<std::uint8_t> buffers(kBatch * kDatagram);
        std::vector<std::uint8_t> controls(kBatch * kControl);
        std::array<iovec, kBatch> pieces{};
        std::array<mmsghdr, kBatch> messages{};
        for (std::size_t i = 0; i < kBatch; ++i)
            pieces[i] = {buffers.data() + i * kDatagram, kDatagram};
        const int on = 1;
        ::setsockopt(fSocket.Fd(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
        const timeval timeout{0, 50'000};
        ::setsockopt(fSocket.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        while (!fStop.load(std::memory_order_relaxed)) {
            for (std::size_t i = 0; i < kBatch; ++i) {
                messages[i] = {};
                messages[i].msg_hdr.msg_iov = &pieces[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_control = controls.data() + i * kControl;
                messages[i].msg_hdr.msg_controllen = kControl;
            }
            const int got = ::recvmmsg(fSocket.Fd(), messages.data(), kBatch, MSG_WAITFORONE, nullptr);
            if (got <= 0)
                continue;
            fCpu.store(currentCpu(), std::memory_order_relaxed);
            // The count is the socket's running total; the last datagram read carries the newest.
            msghdr& last = messages[static_cast<std::size_t>(got - 1)].msg_hdr;
            for (cmsghdr* c = CMSG_FIRSTHDR(&last); c; c = CMSG_NXTHDR(&last, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    std::uint32_t dropped = 0;
                    std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                    fDropped.store(dropped, std::memory_order_relaxed);
                }
            }
            fReceived.fetch_add(got, std::memory_order_relaxed);
        }
    }

    TLoopbackReceiver fSocket;
    std::atomic<bool> fStop{false};
    std::atomic<std::int64_t> fReceived{0};
    std::atomic<std::int64_t> fDropped{0};
    std::atomic<int> fCpu{-1};
    std::thread fThread; // last: starts after every member above exists
};

// How often two threads were found on one CPU.
struct TCpuSharing {
    std::int64_t Samples = 0;
    std::int64_t Shared = 0;

    void Add(int a, int b)
    {
        if (a < 0 || b < 0)
            return;
        ++Samples;
        if (a == b)
            ++Shared;
    }
    void Add(const TCpuSharing& other)
    {
        Samples += other.Samples;
        Shared += other.Shared;
    }
    double Fraction() const { return Samples > 0 ? static_cast<double>(Shared) / static_cast<double>(Samples) : -1; }
};

// What one slice of sending delivered, and what it cost the process besides the receiver.
struct TSlice {
    std::int64_t Sent = 0;
    std::int64_t Delivered = 0;
    std::int64_t Dropped = 0;
    std::int64_t Frames = 0;
    Seconds Wall{};
    std::chrono::nanoseconds Cpu{};
    std::chrono::nanoseconds SenderCpu{};
    TCpuSharing SenderWithReceiver;
    TCpuSharing RequesterWithSender;

    double DeliveredPerSecond() const { return static_cast<double>(Delivered) / Wall.count(); }
    double CpuNsPerDelivered() const
    {
        return Delivered > 0 ? static_cast<double>(Cpu.count()) / static_cast<double>(Delivered) : 0;
    }
};

// A side's slices added up.
struct TSliceTotals {
    std::int64_t Sent = 0;
    std::int64_t Delivered = 0;
    std::int64_t Dropped = 0;
    TCpuSharing SenderWithReceiver;
    TCpuSharing RequesterWithSender;

    void Add(const TSlice& slice)
    {
        Sent += slice.Sent;
        Delivered += slice.Delivered;
        Dropped += slice.Dropped;
        SenderWithReceiver.Add(slice.SenderWithReceiver);
        RequesterWithSender.Add(slice.RequesterWithSender);
    }
    void Print(const std::string& side) const
    {
        printFigure((side + "_sent").c_str(), static_cast<double>(Sent), 0, "packets");
        printFigure((side + "_delivered").c_str(), static_cast<double>(Delivered), 0, "packets");
        printFigure((side + "_drops").c_str(), static_cast<double>(Dropped), 0, "packets");
    }
};

// Counts a slice from its start to its end: the receiver's count and drops, the process's CPU less the receiver's.
class TSliceClock {
public:
    explicit TSliceClock(TDrainingReceiver& receiver)
        : fReceiver(receiver)
    {
        fReceiver.Sync();
        fReceived = fReceiver.Received();
        fDropped = fReceiver.Dropped();
        fReceiverCpu = fReceiver.Cpu();
        fStart = TUsage();
    }

    // At the end of the sending; waits for what is in flight before it counts what arrived.
    void Stop(TSlice& slice)
    {
        const TUsage end;
        slice.Wall = end.Wall - fStart.Wall;
        slice.Cpu = (end.Cpu - fStart.Cpu) - (fReceiver.Cpu() - fReceiverCpu);
        fReceiver.Sync();
        slice.Delivered = fReceiver.Received() - fReceived;
        slice.Dropped = fReceiver.Dropped() - fDropped;
    }

private:
    TDrainingReceiver& fReceiver;
    std::int64_t fReceived = 0;
    std::int64_t fDropped = 0;
    std::chrono::nanoseconds fReceiverCpu{};
    TUsage fStart;
};

// Sends the datagram to each destination in turn, as a frame of the engine goes, as fast as a plain blocking socket
// can for `length`, on a thread of its own; the engine's frame sender measured the same way.
TSlice rawSendSlice(std::span<const std::uint8_t> datagram, const std::vector<sockaddr_in>& destinations,
                    TDrainingReceiver& receiver, Seconds length)
{
    TSlice slice;
    TSliceClock clock(receiver);
    std::thread sender([&] {
        const int fd = openUdpSocket();
        // Multicast stays on loopback.
        ip_mreqn loopback{};
        loopback.imr_ifindex = static_cast<int>(::if_nametoindex(kLoopbackInterface));
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        constexpr int kFramesPerClockCheck = 16;
        const std::chrono::nanoseconds cpuStart = threadCpuTime();
        const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(length);
        do {
            for (int i = 0; i < kFramesPerClockCheck; ++i)
                for (const sockaddr_in& to : destinations)
                    if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                                 sizeof to) >= 0)
                        ++slice.Sent;
            slice.SenderWithReceiver.Add(currentCpu(), receiver.LastCpu());
        } while (Clock::now() < deadline);
        slice.SenderCpu = threadCpuTime() - cpuStart;
        ::close(fd);
    });
    sender.join();
    clock.Stop(slice);
    return slice;
}

// The datagram one frame of the engine sends per universe or block, built by the product's own builders.
std::vector<std::uint8_t> sampleDatagram(TConnectionType connection)
{
    if (connection == TConnectionType::ctDDP) {
        std::vector<std::uint8_t> packet(ddp::kPacketSize);
        const std::array<std::uint8_t, ddp::kBlockSize> levels{};
        buildDDPPacket(TDDPHeader{}, levels,
                       std::span<std::uint8_t, ddp::kPacketSize>(packet.data(), ddp::kPacketSize));
        return packet;
    }
    if (connection == TConnectionType::ctArtnet) {
        std::vector<std::uint8_t> packet(artnet::kMaxDmxPacketSize);
        packet.resize(buildArtDmx(1, 1, TDMXArray{}, kDMXSlots,
                                  std::span<std::uint8_t, artnet::kMaxDmxPacketSize>(packet.data(), packet.size())));
        return packet;
    }
    std::vector<std::uint8_t> packet(e131::kMaxPacketSize);
    TSACNSource source;
    source.Name = sourceNameBytes(QStringLiteral("Orvel_Tester"));
    packet.resize(buildSACNPacket(source, 1, 0, TDMXArray{}, kDMXSlots, packet));
    return packet;
}

// ---------------------------------------------------------------------------------------------------------------
// Engine

// Where and what the engine sends.
struct TTarget {
    TConnectionType Connection = TConnectionType::ctE131;
    QString Host = QStringLiteral("127.0.0.1");
    std::uint16_t E131Port = e131::kDefaultPort;
    std::uint16_t DDPPort = ddp::kPort;
    std::uint16_t ArtnetPort = artnet::kPort;
    bool Multicast = false;
    // The adapter multicast leaves by; empty for the routing table's choice.
    QString Interface;
    TRange Range; // universes for E1.31, blocks for DDP, Port-Addresses for Art-Net
    // Frames a second the engine keeps to; without --max-rate none, so the figures compare with a raw loop.
    int MaxRate = kNoFrameRateLimit;
};

// --max-rate R: the engine keeps to R frames a second (1..1000), as the "Maximum rate" setting does. Says which.
int maxRateOption(const TArgs& args)
{
    const int rate = intOption(args, "--max-rate", kNoFrameRateLimit, 1, kMaxFrameRateLimit);
    if (rate == kNoFrameRateLimit)
        std::printf("rate_cap: none\n");
    else
        std::printf("rate_cap: %d frames/s\n", rate);
    return rate;
}

// To a receiver of the benchmark's own on `port`, whatever the protocol.
TTarget loopbackTarget(TConnectionType connection, std::uint16_t port, int count)
{
    TTarget target;
    target.Connection = connection;
    target.E131Port = port;
    target.DDPPort = port;
    target.ArtnetPort = port;
    target.Range = TRange{1, count};
    return target;
}

void configureEngine(Tdm& dm, const TTarget& target, bool frameRepeat)
{
    TSettings& settings = dm.Settings();
    settings.LoadDefaults();
    settings.SetMaxFrameRate(target.MaxRate);
    settings.SetConnectionType(target.Connection);
    settings.FrameRepeatEnabled = frameRepeat;
    settings.SetFrameRepeatDelay(kIdleRepeatDelayMs);
    // The defaults send multicast; only the caller may ask for it.
    settings.E131Multicast = target.Multicast;
    settings.E131Interface = target.Interface;
    settings.E131Address = target.Host;
    settings.E131Port = target.E131Port;
    settings.DDPAddress = target.Host;
    settings.ArtnetAddress = target.Host;
    if (target.Connection == TConnectionType::ctDDP) {
        settings.DDPBlockStart = target.Range.First;
        settings.DDPBlockEnd = target.Range.Last;
    } else if (target.Connection == TConnectionType::ctArtnet) {
        settings.ArtnetPortStart = target.Range.First;
        settings.ArtnetPortEnd = target.Range.Last;
    } else {
        settings.E131Universes.AdvancedMode = false;
        settings.E131Universes.SetBasicStart(static_cast<std::uint16_t>(target.Range.First));
        settings.E131Universes.SetBasicEnd(static_cast<std::uint16_t>(target.Range.Last));
    }
    dm.RebuildOutputUniverses();
    dm.SetDDPPort(target.DDPPort);
    dm.SetArtnetPort(target.ArtnetPort);
}

// Output on for its lifetime, as the operator's output button does.
class TOutputOn {
public:
    explicit TOutputOn(Tdm& dm)
        : fDm(dm)
    {
        QString error;
        if (!fDm.OutputOn(&error))
            throw TBenchError("output did not go on: " +
                              (error.isEmpty() ? std::string("no reason given") : error.toStdString()));
    }
    TOutputOn(const TOutputOn&) = delete;
    TOutputOn& operator=(const TOutputOn&) = delete;
    ~TOutputOn() { fDm.OutputOff(); }

private:
    Tdm& fDm;
};

// ---------------------------------------------------------------------------------------------------------------
// Commands

double latencySampleUs(Tdm& dm, TLoopbackReceiver& receiver)
{
    receiver.Drain();
    const Clock::time_point start = Clock::now();
    dm.UpdateFrame();
    if (!receiver.WaitDatagram(kLatencyTimeout))
        throw TBenchError("no datagram arrived within 1 s of a frame request");
    const Clock::time_point arrived = Clock::now();
    dm.SendFrame().WaitIdle();
    // Let queued status updates run, as the program's event loop would between frames.
    QCoreApplication::processEvents();
    return std::chrono::duration<double, std::micro>(arrived - start).count();
}

int runLatency(const TArgs& args)
{
    const TConnectionType connection = connectionOption(args, false);
    const int samples = intOption(args, "--samples", kDefaultLatencySamples, 1, kMaxSamples);

    TLoopbackReceiver receiver(0, 0);
    Tdm dm;
    configureEngine(dm, loopbackTarget(connection, receiver.Port(), 1), false);
    const TOutputOn output(dm);

    for (int i = 0; i < kLatencyWarmupSamples; ++i)
        latencySampleUs(dm, receiver);
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        latencies.push_back(latencySampleUs(dm, receiver));

    std::sort(latencies.begin(), latencies.end());
    printFigure("latency_p50_us", percentile(latencies, 0.50), 1, "us");
    printFigure("latency_p99_us", percentile(latencies, 0.99), 1, "us");
    printFigure("latency_max_us", latencies.back(), 1, "us");
    return 0;
}

// What a run of the engine delivered, and the CPU each part spent on it.
struct TEngineRun {
    std::int64_t Frames = 0;
    std::int64_t Received = 0;
    Seconds Wall{};
    std::chrono::nanoseconds ProductCpu{}; // the process less the receiver and the request loop
    std::chrono::nanoseconds SenderCpu{};  // the frame sender thread alone
    std::chrono::nanoseconds RequestCpu{}; // the benchmark's own request loop
};

// Requests frames back to back for `length`: a new request waits as soon as the last one is taken, so the sender
// always has the next frame to send.
TEngineRun engineSendLoop(Tdm& dm, TDrainingReceiver& receiver, Seconds length)
{
    TSendFrame& sender = dm.SendFrame();
    const TOutputOn output(dm);
    sender.TakeFrameCount();
    const std::int64_t receivedBefore = receiver.Received();
    const std::chrono::nanoseconds senderStart = sender.ThreadCpuTime();
    const std::chrono::nanoseconds receiverStart = receiver.Cpu();
    const std::chrono::nanoseconds requestStart = threadCpuTime();
    const TUsage start;
    const Clock::time_point deadline = start.Wall + std::chrono::duration_cast<Clock::duration>(length);
    while (Clock::now() < deadline) {
        dm.UpdateFrame();
        sender.WaitTaken();
    }
    sender.WaitIdle();
    const TUsage end;
    TEngineRun run;
    run.RequestCpu = threadCpuTime() - requestStart;
    run.SenderCpu = sender.ThreadCpuTime() - senderStart;
    run.ProductCpu = (end.Cpu - start.Cpu) - (receiver.Cpu() - receiverStart) - run.RequestCpu;
    run.Wall = end.Wall - start.Wall;
    run.Frames = sender.TakeFrameCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.Received = receiver.Received() - receivedBefore;
    return run;
}

// The same run with universe synchronization on: every frame ends with one more datagram, the synchronization
// packet, which the figures count with the others.
void measureSynchronized(Tdm& dm, TDrainingReceiver& receiver, Seconds length, int count, double framesPerSecondOff)
{
    TSettings& settings = dm.Settings();
    settings.E131Sync = true;
    settings.E131SyncUniverse = count + 1;
    dm.ApplySettings();
    const TEngineRun run = engineSendLoop(dm, receiver, length);
    settings.E131Sync = false;
    dm.ApplySettings();
    if (run.Frames == 0)
        throw TBenchError("the engine sent no synchronized frame");
    if (run.Received == 0)
        throw TBenchError("no synchronized frame reached the receiver");
    const auto frames = static_cast<double>(run.Frames);
    const double packets = frames * (count + 1);
    // Per delivered datagram, as the figures without synchronization: what was sent but dropped cost CPU for nothing.
    const auto delivered = static_cast<double>(run.Received);
    printFigure("sync_frames_per_s", frames / run.Wall.count(), 0, "frames/s");
    printFigure("sync_packets_per_s", packets / run.Wall.count(), 0, "packets/s");
    printFigure("sync_received_packets_per_s", delivered / run.Wall.count(), 0, "packets/s");
    printFigure("sync_cpu_ns_per_delivered", static_cast<double>(run.ProductCpu.count()) / delivered, 0, "ns");
    printFigure("sync_sender_cpu_ns_per_delivered", static_cast<double>(run.SenderCpu.count()) / delivered, 0, "ns");
    printFigure("sync_frames_vs_off", frames / run.Wall.count() / framesPerSecondOff, 3, "");
}

// What switching output off costs, with `count` universes streaming: the engine ends every stream with three
// packets before the socket closes, on the frame sender's thread, while the UI thread goes on at once. Beside it, the
// same datagrams from a plain socket on the calling thread, measured the same way.
void measureOutputOff(Tdm& dm, TDrainingReceiver& receiver, int count)
{
    std::vector<double> offMs;
    std::vector<double> uiMs;
    std::int64_t ending = 0;
    for (int i = 0; i < kOutputOffSamples; ++i) {
        QString error;
        if (!dm.OutputOn(&error))
            throw TBenchError("output did not go on: " + error.toStdString());
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
        QCoreApplication::processEvents();
        // The frame is drained before the count starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::int64_t before = receiver.Received();
        const Clock::time_point start = Clock::now();
        dm.OutputOff();
        const Clock::time_point returned = Clock::now();
        dm.SendFrame().WaitIdle();
        offMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        uiMs.push_back(std::chrono::duration<double, std::milli>(returned - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ending += receiver.Received() - before;
    }

    const std::vector<std::uint8_t> datagram = sampleDatagram(TConnectionType::ctE131);
    const int fd = openUdpSocket();
    const sockaddr_in to = loopbackAddress(receiver.Port());
    std::vector<double> rawMs;
    for (int i = 0; i < kOutputOffSamples; ++i) {
        const Clock::time_point start = Clock::now();
        for (int packet = 0; packet < e131::kTerminationPackets * count; ++packet)
            ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        rawMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);

    std::sort(offMs.begin(), offMs.end());
    std::sort(uiMs.begin(), uiMs.end());
    std::sort(rawMs.begin(), rawMs.end());
    printFigure("terminate_ms", percentile(offMs, 0.50), 3, "ms");
    printFigure("terminate_ms_max", offMs.back(), 3, "ms");
    printFigure("off_ui_ms", percentile(uiMs, 0.50), 3, "ms");
    printFigure("terminate_datagrams", static_cast<double>(ending) / kOutputOffSamples, 1, "datagrams");
    printFigure("raw_terminate_ms", percentile(rawMs, 0.50), 3, "ms");
}

// The thread of this process called `name`; 0 when there is none.
pid_t threadNamed(std::string_view name)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string found;
        if (std::getline(comm, found) && found == name)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
}

// The CPU a thread of this process last ran on, as the kernel's table says; -1 when it cannot be read.
int lastCpuOf(pid_t thread)
{
    // The processor is the 39th field; the name, the 2nd, is in parentheses and may hold spaces.
    constexpr int kFieldsAfterName = 39 - 3;
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    if (thread == 0 || !std::getline(stat, line))
        return -1;
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    for (int i = 0; i <= kFieldsAfterName; ++i)
        if (!(fields >> field))
            return -1;
    return std::atoi(field.c_str());
}

// Requests frames back to back for `length`: a new request waits as soon as the last one is taken, so the sender
// always has the next frame to send. Output is on.
TSlice engineSendSlice(Tdm& dm, TDrainingReceiver& receiver, Seconds length, int datagramsPerFrame, pid_t senderThread)
{
    // Reading the kernel's table costs a few microseconds: sampled now and then, it does not weigh on the figures.
    constexpr std::int64_t kRequestsPerSample = 64;
    TSendFrame& sender = dm.SendFrame();
    sender.TakeFrameCount();
    TSlice slice;
    const std::chrono::nanoseconds senderStart = sender.ThreadCpuTime();
    TSliceClock clock(receiver);
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(length);
    std::int64_t requests = 0;
    while (Clock::now() < deadline) {
        dm.UpdateFrame();
        sender.WaitTaken();
        if (++requests % kRequestsPerSample == 0) {
            const int senderCpu = lastCpuOf(senderThread);
            slice.RequesterWithSender.Add(currentCpu(), senderCpu);
            slice.SenderWithReceiver.Add(senderCpu, receiver.LastCpu());
        }
    }
    sender.WaitIdle();
    clock.Stop(slice);
    slice.SenderCpu = sender.ThreadCpuTime() - senderStart;
    slice.Frames = sender.TakeFrameCount();
    slice.Sent = slice.Frames * datagramsPerFrame;
    // The status bar's refreshes the sender queued meanwhile.
    QCoreApplication::processEvents();
    return slice;
}

// The median and the range of a figure over the slices or pairs of a run.
void printSpread(const std::string& name, std::vector<double> values, int decimals, const char* unit)
{
    std::sort(values.begin(), values.end());
    printFigure(name.c_str(), percentile(values, 0.50), decimals, unit);
    printFigure((name + "_min").c_str(), values.front(), decimals, unit);
    printFigure((name + "_max").c_str(), values.back(), decimals, unit);
}

template <typename Figure>
std::vector<double> each(const std::vector<TSlice>& slices, Figure figure)
{
    std::vector<double> values;
    values.reserve(slices.size());
    for (const TSlice& slice : slices)
        values.push_back(figure(slice));
    return values;
}

// --sends: how the engine hands a frame's datagrams to the system; by default as the program does, in one
// sendmmsg, or segmented where they go to one host. Says which.
void sendsOption(const TArgs& args)
{
    const std::string sends = option(args, "--sends").value_or("segmented");
    TBatchPaths paths;
    if (sends == "each")
        paths.Batch = false;
    else if (sends == "many")
        paths.Segment = false;
    else if (sends != "segmented")
        throw TUsageError("--sends must be each, many or segmented, not '" + sends + "'");
    setBatchPathsForTests(paths);
    std::printf("sends: %s\n", sends.c_str());
}

// Where the raw loop sends, one datagram each per frame: the engine's destinations.
std::vector<sockaddr_in> rawDestinations(const TTarget& target, std::uint16_t port)
{
    std::vector<sockaddr_in> destinations;
    for (int n = target.Range.First; n <= target.Range.Last; ++n) {
        sockaddr_in to = loopbackAddress(port);
        if (target.Multicast)
            to.sin_addr.s_addr = htonl(e131::multicastGroup(static_cast<std::uint16_t>(n)));
        destinations.push_back(to);
    }
    return destinations;
}

int runThroughput(const TArgs& args)
{
    const TConnectionType connection = connectionOption(args, false);
    const int maxCount = connection == TConnectionType::ctDDP      ? ddp::kMaxBlocks
                         : connection == TConnectionType::ctArtnet ? artnet::kMaxUniverses
                                                                   : kOutputUniverseCount;
    const int count = intOption(args, "--universes", std::min(kDefaultThroughputUniverses, maxCount), 1, maxCount);
    const Seconds length = secondsOption(args, kDefaultThroughputSeconds);
    const int pairs = intOption(args, "--pairs", kDefaultThroughputPairs, kMinThroughputPairs, kMaxThroughputPairs);
    const Seconds slice = length / pairs;

    TTarget target = loopbackTarget(connection, 0, count);
    target.MaxRate = maxRateOption(args);
    target.Multicast = option(args, "--multicast").has_value();
    if (target.Multicast && connection != TConnectionType::ctE131)
        throw TUsageError("--multicast is for e131 only");
    std::vector<std::uint32_t> groups;
    if (target.Multicast) {
        // Multicast leaves by loopback alone, whatever the routing table says.
        target.Interface = QString::fromLatin1(kLoopbackInterface);
        // The universes, and the synchronization universe that follows them.
        for (int n = 1; n <= count + 1; ++n)
            groups.push_back(e131::multicastGroup(static_cast<std::uint16_t>(n)));
    }

    sendsOption(args);

    TDrainingReceiver receiver(0, groups);
    target.E131Port = target.DDPPort = target.ArtnetPort = receiver.Port();
    Tdm dm;
    configureEngine(dm, target, false);
    const std::vector<std::uint8_t> datagram = sampleDatagram(connection);
    const std::vector<sockaddr_in> destinations = rawDestinations(target, receiver.Port());

    std::vector<TSlice> raw;
    std::vector<TSlice> engine;
    {
        const TOutputOn output(dm);
        // One frame first: the output opens and announces before anything is measured, and the sender thread has
        // run, so it has its name.
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
        receiver.Settle();
        const pid_t senderThread = threadNamed(TSendFrame::kThreadName);
        for (int pair = 0; pair < pairs; ++pair) {
            // Each side goes first in every other pair, so neither gains from a drift in the machine's load.
            if (pair % 2 == 0)
                raw.push_back(rawSendSlice(datagram, destinations, receiver, slice));
            engine.push_back(engineSendSlice(dm, receiver, slice, count, senderThread));
            if (pair % 2 != 0)
                raw.push_back(rawSendSlice(datagram, destinations, receiver, slice));
        }
    }
    for (const TSlice& run : engine)
        if (run.Frames == 0 || run.Delivered == 0)
            throw TBenchError("the engine delivered no frame in a slice");

    std::vector<double> deliveredRatio;
    std::vector<double> cpuRatio;
    std::vector<double> overheadUs;
    for (int pair = 0; pair < pairs; ++pair) {
        const TSlice& e = engine[static_cast<std::size_t>(pair)];
        const TSlice& r = raw[static_cast<std::size_t>(pair)];
        deliveredRatio.push_back(e.DeliveredPerSecond() / r.DeliveredPerSecond());
        cpuRatio.push_back(e.CpuNsPerDelivered() / r.CpuNsPerDelivered());
        // An engine frame's wall time less that of as many datagrams delivered by the raw loop.
        const double frameUs = 1e6 * e.Wall.count() / static_cast<double>(e.Frames);
        overheadUs.push_back(frameUs - 1e6 * count / r.DeliveredPerSecond());
    }
    TSliceTotals rawTotals;
    TSliceTotals engineTotals;
    for (const TSlice& r : raw)
        rawTotals.Add(r);
    for (const TSlice& e : engine)
        engineTotals.Add(e);

    printFigure("pairs", pairs, 0, "");
    printFigure("slice_s", slice.count(), 3, "s");
    printSpread("raw_delivered_per_s", each(raw, [](const TSlice& s) { return s.DeliveredPerSecond(); }), 0,
                "packets/s");
    printSpread("engine_delivered_per_s", each(engine, [](const TSlice& s) { return s.DeliveredPerSecond(); }), 0,
                "packets/s");
    printSpread("delivered_vs_raw", deliveredRatio, 3, "");
    printSpread("raw_cpu_ns_per_delivered", each(raw, [](const TSlice& s) { return s.CpuNsPerDelivered(); }), 0, "ns");
    printSpread("engine_cpu_ns_per_delivered", each(engine, [](const TSlice& s) { return s.CpuNsPerDelivered(); }), 0,
                "ns");
    printSpread("engine_sender_cpu_ns_per_delivered",
                each(engine,
                     [](const TSlice& s) {
                         return static_cast<double>(s.SenderCpu.count()) / static_cast<double>(s.Delivered);
                     }),
                0, "ns");
    printSpread("cpu_per_delivered_vs_raw", cpuRatio, 3, "");
    printSpread("engine_frames_per_s",
                each(engine, [](const TSlice& s) { return static_cast<double>(s.Frames) / s.Wall.count(); }), 0,
                "frames/s");
    printSpread("frame_overhead_us", overheadUs, 2, "us");
    rawTotals.Print("raw");
    engineTotals.Print("engine");
    printFigure("raw_sender_receiver_same_cpu", rawTotals.SenderWithReceiver.Fraction(), 3, "");
    printFigure("engine_sender_receiver_same_cpu", engineTotals.SenderWithReceiver.Fraction(), 3, "");
    printFigure("engine_requester_sender_same_cpu", engineTotals.RequesterWithSender.Fraction(), 3, "");
    if (connection == TConnectionType::ctE131) {
        const double framesPerSecond = static_cast<double>(engine.back().Frames) / engine.back().Wall.count();
        measureSynchronized(dm, receiver, length, count, framesPerSecond);
        measureOutputOff(dm, receiver, count);
    }
    return 0;
}

// Process CPU time over wall time while the event loop runs, in percent of one core.
double eventLoopCpuPercent(Seconds length)
{
    const TUsage start;
    runEventLoop(length);
    const TUsage end;
    return 100.0 * Seconds(end.Cpu - start.Cpu).count() / Seconds(end.Wall - start.Wall).count();
}

int runIdle(const TArgs& args)
{
    const Seconds length = secondsOption(args, kDefaultIdleSeconds);

    TLoopbackReceiver receiver(0, kBigReceiveBuffer);
    Tdm dm;
    configureEngine(dm, loopbackTarget(TConnectionType::ctE131, receiver.Port(), 1), true);
    dm.tmrFPS().start();

    const double off = eventLoopCpuPercent(length);
    double on = 0;
    {
        const TOutputOn output(dm);
        dm.UpdateFrame();
        on = eventLoopCpuPercent(length);
        std::fprintf(stderr, "idle repeat with output on: %d frames/s\n", dm.FramesPerSecond());
    }
    printFigure("idle_cpu_percent_output_off", off, 2, "%");
    printFigure("idle_cpu_percent_output_on", on, 2, "%");
    return 0;
}

TTarget sendTarget(const TArgs& args)
{
    TTarget target;
    target.Connection = connectionOption(args, true);
    target.MaxRate = maxRateOption(args);
    target.Multicast = option(args, "--multicast").has_value();
    if (const std::optional<std::string> host = option(args, "--host")) {
        if (target.Multicast)
            throw TUsageError("--host and --multicast exclude each other");
        target.Host = QString::fromStdString(*host);
    }
    std::uint32_t address = 0;
    if (!parseIPv4(target.Host, &address))
        throw TUsageError("--host must be a dotted IPv4 address");

    if (target.Connection == TConnectionType::ctDDP) {
        if (option(args, "--universes") || target.Multicast)
            throw TUsageError("DDP takes --blocks, and neither --universes nor --multicast");
        if (const std::optional<std::string> port = option(args, "--port"))
            target.DDPPort = static_cast<std::uint16_t>(parseInt(*port, 1, 65535, "--port"));
        target.Range = rangeOption(args, "--blocks", 1, 65535, ddp::kMaxBlocks);
        return target;
    }
    if (target.Connection == TConnectionType::ctArtnet) {
        if (option(args, "--blocks") || target.Multicast)
            throw TUsageError("Art-Net takes --universes, and neither --blocks nor --multicast");
        if (const std::optional<std::string> port = option(args, "--port"))
            target.ArtnetPort = static_cast<std::uint16_t>(parseInt(*port, 1, 65535, "--port"));
        target.Range = rangeOption(args, "--universes", 0, artnet::kMaxPortAddress, artnet::kMaxUniverses);
        return target;
    }
    if (option(args, "--blocks"))
        throw TUsageError("E1.31 takes --universes, not --blocks");
    const std::optional<std::string> port = option(args, "--port");
    if (!port)
        throw TUsageError("--port is required for e131");
    target.E131Port = static_cast<std::uint16_t>(parseInt(*port, 1, 65535, "--port"));
    target.Range = rangeOption(args, "--universes", 1, TUniverse::kMaxNo, kOutputUniverseCount);
    return target;
}

// Slot n carries n mod 256, so a receiver can tell every slot apart and see none is shifted.
TDMXArray rampLevels()
{
    TDMXArray levels{};
    for (std::size_t slot = 1; slot < levels.size(); ++slot)
        levels[slot] = static_cast<std::uint8_t>(slot % 256);
    return levels;
}

int runSend(const TArgs& args)
{
    const TTarget target = sendTarget(args);
    const int frames = intOption(args, "--frames", 1, 1, kMaxFrames);
    // After the last frame, output stays on with the idle repeat, as the program keeps it.
    const bool keepOn = option(args, "--seconds").has_value();
    const Seconds keepOnFor = secondsOption(args, 0);
    const std::optional<std::string> sync = option(args, "--sync");
    if (sync && target.Connection != TConnectionType::ctE131)
        throw TUsageError("--sync is for e131 only");

    Tdm dm;
    configureEngine(dm, target, keepOn);
    TSettings& settings = dm.Settings();
    // A source of its own, as the program makes at its first start: receivers list sources by it.
    settings.E131GUID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    if (sync) {
        settings.E131Sync = true;
        settings.E131SyncUniverse = parseInt(*sync, 1, TUniverse::kMaxNo, "--sync");
    }
    dm.ApplySettings();
    dm.LiveFrame().SetLevels(rampLevels());
    std::int64_t sent = 0;
    {
        // Switched off through the engine at the end, as the program does: every stream is ended.
        const TOutputOn output(dm);
        for (int i = 0; i < frames; ++i) {
            dm.UpdateFrame();
            dm.SendFrame().WaitIdle();
            sent += dm.SendFrame().TakeFrameCount();
        }
        if (keepOn) {
            // The frame-rate tick would take the count meanwhile; what receivers get does not depend on it.
            dm.tmrFPS().stop();
            runEventLoop(keepOnFor);
            dm.SendFrame().WaitIdle();
            sent += dm.SendFrame().TakeFrameCount();
        }
    }
    // Delivers the engine's failure reports, which it hands to the event loop.
    QCoreApplication::processEvents();
    printFigure("frames_sent", static_cast<double>(sent), 0, "frames");
    if (sent < frames) {
        std::fprintf(stderr, "only %lld of %d frames went out\n", static_cast<long long>(sent), frames);
        return kExitFailure;
    }
    return 0;
}

// A memory figure of this process from the kernel ("VmHWM", "VmRSS"), in MiB; nothing where it does not say.
std::optional<double> memoryMiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field).append(':')))
            return line.mid(field.size() + 1).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return std::nullopt;
}

// The process's peak resident memory since the last reset.
std::optional<double> peakMemoryMiB()
{
    return memoryMiB(QByteArrayLiteral("VmHWM"));
}

// Starts a new peak: what a phase costs on its own.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The process's resident memory now.
std::optional<double> residentMemoryMiB()
{
    return memoryMiB(QByteArrayLiteral("VmRSS"));
}

// What a settings file with N snapshots costs at start (load) and at close (save), in a temporary folder.
int runSettings(const TArgs& args)
{
    const int snapshots = intOption(args, "--snapshots", 100, 0, TDMXSnapshotList::kMaxCount);
    QTemporaryDir folder;
    if (!folder.isValid())
        throw TBenchError("no temporary folder");

    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = folder.filePath(QStringLiteral("settings.xml"));
    for (int i = 0; i < snapshots; ++i) {
        TDMXSnapshot snapshot;
        snapshot.Name = QStringLiteral("Snapshot %1").arg(i);
        for (std::size_t slot = 0; slot < snapshot.Values.size(); ++slot)
            snapshot.Values[slot] = static_cast<std::uint8_t>((slot + static_cast<std::size_t>(i)) % 256);
        settings.Snapshots.Add(std::move(snapshot));
    }

    QString error;
    // Saving and loading run on this thread, so its CPU clock is what they cost; the wall clock also counts
    // what else the machine ran.
    resetPeakMemory();
    const std::optional<double> saveBase = residentMemoryMiB();
    const auto saveStart = Clock::now();
    const std::chrono::nanoseconds saveCpuStart = threadCpuTime();
    if (!settings.SaveToFile(&error))
        throw TBenchError("save failed: " + error.toStdString());
    const std::chrono::nanoseconds saveCpu = threadCpuTime() - saveCpuStart;
    const auto saveEnd = Clock::now();
    const std::optional<double> savePeak = peakMemoryMiB();
    // What the program holds before it reads its file: its settings without snapshots.
    settings.Snapshots.Clear();
    resetPeakMemory();
    const auto loadStart = Clock::now();
    const std::chrono::nanoseconds loadCpuStart = threadCpuTime();
    TSettings loaded;
    loaded.FileName = settings.FileName;
    if (!loaded.LoadFromFile(&error))
        throw TBenchError("load failed: " + error.toStdString());
    const std::chrono::nanoseconds loadCpu = threadCpuTime() - loadCpuStart;
    const auto loadEnd = Clock::now();
    const std::optional<double> loadPeak = peakMemoryMiB();
    if (loaded.Snapshots.Count() != snapshots)
        throw TBenchError("the file gave back a different number of snapshots");

    printFigure("settings_snapshots", snapshots, 0, "snapshots");
    printFigure("settings_file_size", static_cast<double>(QFileInfo(settings.FileName).size()) / 1024.0, 1, "KiB");
    printFigure("settings_save_ms", std::chrono::duration<double, std::milli>(saveEnd - saveStart).count(), 1, "ms");
    printFigure("settings_load_ms", std::chrono::duration<double, std::milli>(loadEnd - loadStart).count(), 1, "ms");
    printFigure("settings_save_cpu_ms", std::chrono::duration<double, std::milli>(saveCpu).count(), 1, "ms");
    printFigure("settings_load_cpu_ms", std::chrono::duration<double, std::milli>(loadCpu).count(), 1, "ms");
    // Above what the settings already held in memory: a second copy of the document would show here.
    if (savePeak && saveBase)
        printFigure("settings_save_extra_mib", *savePeak - *saveBase, 1, "MiB");
    if (loadPeak)
        printFigure("settings_load_peak_mib", *loadPeak, 1, "MiB");
    return 0;
}

// What one log entry costs when the log file already holds N entries: the program's own log, in a temporary
// folder, writing to its file as it does while running.
int runLog(const TArgs& args)
{
    constexpr int kDefaultEntries = 1000;
    constexpr int kMeasuredEntries = 500;
    const int entries = intOption(args, "--entries", kDefaultEntries, 0, 10'000'000);
    QTemporaryDir folder;
    if (!folder.isValid())
        throw TBenchError("no temporary folder");
    const QString path = folder.filePath(QStringLiteral("log.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw TBenchError("cannot write " + path.toStdString());
        const TLogEntry earlier{QStringLiteral("2026-01-02 03:04:05:006"), TLogSeverity::Information,
                                QStringLiteral("Application"), QStringLiteral("Form Show")};
        const QByteArray line = formatLogLine(earlier);
        for (int i = 0; i < entries; ++i)
            file.write(line);
    }

    const auto readStart = Clock::now();
    TLogFile log;
    log.SetFileName(path);
    const auto readEnd = Clock::now();
    log.SetAutoSave(true);
    std::vector<double> costs;
    costs.reserve(kMeasuredEntries);
    for (int i = 0; i < kMeasuredEntries; ++i) {
        const auto start = Clock::now();
        if (!log.Add(QStringLiteral("DMX Error"), QStringLiteral("entry %1").arg(i), TLogSeverity::Error))
            throw TBenchError("the log could not write its file: " + log.LastWriteError().toStdString());
        costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(costs.begin(), costs.end());
    printFigure("log_entries", entries, 0, "entries");
    printFigure("log_read_ms", std::chrono::duration<double, std::milli>(readEnd - readStart).count(), 1, "ms");
    printFigure("log_entry_us", percentile(costs, 0.50), 1, "us");
    printFigure("log_entry_us_p99", percentile(costs, 0.99), 1, "us");
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Chaser

#ifdef ORVEL_BENCH_WINDOWS
// A loopback receiver on a thread of its own that drains its socket and notes when each datagram arrived,
// with a key that tells one step from the next.
class TTimedReceiver {
public:
    // `key` reads a datagram's step key; datagrams whose key equals the one before are repeats.
    explicit TTimedReceiver(std::function<int(std::span<const std::uint8_t>)> key)
        : fKey(std::move(key))
        , fSocket(0, kBigReceiveBuffer)
        , fThread([this] { run(); })
    {
    }
    TTimedReceiver(const TTimedReceiver&) = delete;
    TTimedReceiver& operator=(const TTimedReceiver&) = delete;
    ~TTimedReceiver() { Stop(); }

    std::uint16_t Port() const { return fSocket.Port(); }

    // Ends the thread; the arrivals may be read afterwards.
    void Stop()
    {
        fStop.store(true, std::memory_order_relaxed);
        if (fThread.joinable())
            fThread.join();
    }

    // CPU time the receiving thread has used so far, from its thread CPU clock.
    std::chrono::nanoseconds Cpu()
    {
        clockid_t clock{};
        timespec used{};
        if (!fThread.joinable() || ::pthread_getcpuclockid(fThread.native_handle(), &clock) != 0 ||
            ::clock_gettime(clock, &used) != 0)
            return fFinalCpu;
        return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    }

    // When each new step arrived, in order.
    const std::vector<Clock::time_point>& Steps() const { return fSteps; }
    // The key of each new step, in the same order.
    const std::vector<int>& Keys() const { return fKeys; }

private:
    void run()
    {
        std::array<std::uint8_t, 2048> buffer{};
        std::optional<int> last;
        while (!fStop.load(std::memory_order_relaxed)) {
            const std::optional<std::size_t> size = fSocket.Receive(buffer, std::chrono::milliseconds(50));
            if (!size)
                continue;
            const Clock::time_point now = Clock::now();
            const int key = fKey(std::span<const std::uint8_t>(buffer.data(), *size));
            if (key != last) {
                fSteps.push_back(now);
                fKeys.push_back(key);
            }
            last = key;
        }
        timespec used{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        fFinalCpu = std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    }

    std::function<int(std::span<const std::uint8_t>)> fKey;
    TLoopbackReceiver fSocket;
    std::atomic<bool> fStop{false};
    std::vector<Clock::time_point> fSteps; // receiving thread only, until Stop
    std::vector<int> fKeys;                // likewise
    std::chrono::nanoseconds fFinalCpu{};
    std::thread fThread; // last: starts after every member above exists
};

// How far apart successive steps came, measured against the set period.
struct TStepTiming {
    double StepsPerSecond = 0;
    double ErrorP50Ms = 0;
    double ErrorP99Ms = 0;
};

TStepTiming stepTiming(const std::vector<Clock::time_point>& steps, std::chrono::milliseconds period)
{
    if (steps.size() < 3)
        throw TBenchError("fewer than three steps arrived");
    std::vector<double> errors;
    errors.reserve(steps.size() - 1);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const std::chrono::duration<double, std::milli> gap = steps[i] - steps[i - 1];
        errors.push_back(std::abs(gap.count() - static_cast<double>(period.count())));
    }
    std::sort(errors.begin(), errors.end());
    TStepTiming timing;
    timing.StepsPerSecond = static_cast<double>(steps.size() - 1) / Seconds(steps.back() - steps.front()).count();
    timing.ErrorP50Ms = percentile(errors, 0.50);
    timing.ErrorP99Ms = percentile(errors, 0.99);
    return timing;
}

// The first lit channel of an E1.31 datagram: with the chaser lighting one channel, that is its position.
int litChannel(std::span<const std::uint8_t> datagram)
{
    const auto first = datagram.begin() + static_cast<std::ptrdiff_t>(e131::kPropertyValuesOffset) + 1;
    if (datagram.size() <= e131::kPropertyValuesOffset + 1)
        return -1;
    const auto lit = std::find_if(first, datagram.end(), [](std::uint8_t level) { return level != 0; });
    return lit == datagram.end() ? 0 : static_cast<int>(lit - first) + 1;
}

QAction* windowCommand(TfmMain& window, const char* name)
{
    auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
    if (!action)
        throw TBenchError(std::string("the main window has no command ") + name);
    return action;
}

// A bare precise timer at the same period in the same event loop, each tick one datagram to its own receiver:
// the floor that the event loop and the loopback path set, measured the same way as the chaser.
TStepTiming rawTimerLoop(std::chrono::milliseconds period, Seconds length)
{
    TTimedReceiver receiver([](std::span<const std::uint8_t> datagram) {
        std::uint32_t tick = 0;
        std::memcpy(&tick, datagram.data(), std::min(datagram.size(), sizeof tick));
        return static_cast<int>(tick);
    });
    const int fd = openUdpSocket();
    const sockaddr_in to = loopbackAddress(receiver.Port());
    std::uint32_t tick = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(period);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++tick;
        ::sendto(fd, &tick, sizeof tick, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    });
    timer.start();
    runEventLoop(length);
    timer.stop();
    ::close(fd);
    receiver.Stop();
    return stepTiming(receiver.Steps(), period);
}

// N threads that only spin, beside what is measured: a machine with more runnable threads than cores.
class TBusyThreads {
public:
    explicit TBusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            fThreads.emplace_back([this] {
                std::uint64_t x = 1;
                while (!fStop.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005u + 1442695040888963407u;
                fSink.fetch_add(x, std::memory_order_relaxed);
            });
    }
    TBusyThreads(const TBusyThreads&) = delete;
    TBusyThreads& operator=(const TBusyThreads&) = delete;
    ~TBusyThreads()
    {
        fStop.store(true, std::memory_order_relaxed);
        for (std::thread& thread : fThreads)
            thread.join();
    }

    // CPU time the spinning threads have used so far: not the product's.
    std::chrono::nanoseconds Cpu()
    {
        std::chrono::nanoseconds total{};
        for (std::thread& thread : fThreads) {
            clockid_t clock{};
            timespec used{};
            if (::pthread_getcpuclockid(thread.native_handle(), &clock) == 0 && ::clock_gettime(clock, &used) == 0)
                total += std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
        }
        return total;
    }

private:
    std::atomic<bool> fStop{false};
    std::atomic<std::uint64_t> fSink{0}; // keeps the spinning from being optimised away
    std::vector<std::thread> fThreads;
};

int runChaser(const TArgs& args)
{
    const int delay = intOption(args, "--delay-ms", kDefaultChaseDelayMs, 30, 2000);
    const Seconds length = secondsOption(args, kDefaultChaserSeconds);
    const int load = intOption(args, "--load", 0, 0, 256);
    // The chaser counts its period in whole tens of milliseconds.
    const std::chrono::milliseconds period(delay / 10 * 10);

    // The window keeps its settings and log here, never in the user's own folder.
    QTemporaryDir home;
    if (!home.isValid())
        throw TBenchError("no temporary folder");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());

    TTimedReceiver receiver(litChannel);
    Tdm dm;
    TfmMain window(dm);
    TSettings& settings = dm.Settings();
    configureEngine(dm, loopbackTarget(TConnectionType::ctE131, receiver.Port(), 1), false);
    // One channel lit, walking the whole frame: every step changes the datagram.
    settings.StartChannel = 1;
    settings.EndChannel = kDMXSlots;
    settings.SetChaseGrouping(TChaseGrouping::cg1);
    settings.SetChaseIntensity(255);
    settings.SetChaseDelay(delay);
    window.show(); // the first show puts the settings into the chaser's controls

    windowCommand(window, "actOutputEnabled")->trigger();
    if (!dm.OutputEnabled())
        throw TBenchError("output did not go on");
    // The load runs through the chaser's run and the bare timer's alike.
    TBusyThreads busy(load);
    const TUsage start;
    const std::chrono::nanoseconds receiverStart = receiver.Cpu();
    const std::chrono::nanoseconds busyStart = busy.Cpu();
    windowCommand(window, "actChaseRun")->trigger();
    runEventLoop(length);
    windowCommand(window, "actChasePause")->trigger();
    const TUsage end;
    const std::chrono::nanoseconds receiverEnd = receiver.Cpu();
    const std::chrono::nanoseconds busyEnd = busy.Cpu();
    windowCommand(window, "actOutputEnabled")->trigger();
    receiver.Stop();

    const TStepTiming chaser = stepTiming(receiver.Steps(), period);
    const std::chrono::nanoseconds productCpu =
        (end.Cpu - start.Cpu) - (receiverEnd - receiverStart) - (busyEnd - busyStart);
    const TStepTiming raw = rawTimerLoop(period, length);

    std::fprintf(stderr, "set period %lld ms, %zu steps received\n", static_cast<long long>(period.count()),
                 receiver.Steps().size());
    printFigure("load_threads", load, 0, "threads");
    printFigure("cpus", std::thread::hardware_concurrency(), 0, "cpus");
    printFigure("set_steps_per_s", 1000.0 / static_cast<double>(period.count()), 2, "steps/s");
    printFigure("chaser_steps_per_s", chaser.StepsPerSecond, 2, "steps/s");
    // The lit channel walks 1 to 512 one channel a step: a frame that moved it further carried a step that never
    // reached the wire on its own.
    // Datagrams without a lit channel (the frame before the chase, universe discovery) are no steps.
    int unseen = 0;
    std::optional<int> previous;
    for (const int key : receiver.Keys()) {
        if (key < 1)
            continue;
        if (previous)
            unseen += (key - *previous + kDMXSlots - 1) % kDMXSlots;
        previous = key;
    }
    printFigure("chaser_steps_not_on_the_wire", unseen, 0, "steps");
    printFigure("chaser_period_error_ms_p50", chaser.ErrorP50Ms, 3, "ms");
    printFigure("chaser_period_error_ms_p99", chaser.ErrorP99Ms, 3, "ms");
    printFigure("cpu_percent", 100.0 * Seconds(productCpu).count() / Seconds(end.Wall - start.Wall).count(), 2, "%");
    printFigure("raw_timer_steps_per_s", raw.StepsPerSecond, 2, "steps/s");
    printFigure("raw_timer_period_error_ms_p50", raw.ErrorP50Ms, 3, "ms");
    printFigure("raw_timer_period_error_ms_p99", raw.ErrorP99Ms, 3, "ms");
    printFigure("chaser_rate_vs_set", chaser.StepsPerSecond * static_cast<double>(period.count()) / 1000.0, 4, "");
    printFigure("chaser_p99_vs_raw", raw.ErrorP99Ms > 0 ? chaser.ErrorP99Ms / raw.ErrorP99Ms : 0.0, 2, "");
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Data view

// Times how long the UI thread spends delivering chosen events to chosen objects: a refresh of the data view
// is one tick of its refresh timer, and its drawing is the paint events of the grid.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    void Watch(QObject* target, QEvent::Type type, std::vector<double>* samples)
    {
        fWatched.push_back({target, type, samples});
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        for (const TWatch& watch : fWatched) {
            if (watch.Target == receiver && watch.Type == event->type()) {
                const Clock::time_point start = Clock::now();
                const bool done = QApplication::notify(receiver, event);
                watch.Samples->push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                return done;
            }
        }
        return QApplication::notify(receiver, event);
    }

private:
    struct TWatch {
        QObject* Target;
        QEvent::Type Type;
        std::vector<double>* Samples;
    };
    std::vector<TWatch> fWatched;
};

// What moving a slider cost the UI thread.
struct TSliderRun {
    double UiCpuPercent = 0; // the UI thread's CPU clock, in percent of one core
    double ChangesPerSecond = 0;
};

// Moves `slider` as a hand on a fader would, a new position every 1/rate s for `length`, with the event loop
// running and drawing whatever the change makes it draw.
TSliderRun moveSlider(QSlider& slider, int rate, Seconds length)
{
    int changes = 0;
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    mover.setInterval(std::max(1000 / rate, 1));
    QObject::connect(&mover, &QTimer::timeout, [&] {
        slider.setValue((slider.value() + 37) % (slider.maximum() + 1));
        ++changes;
    });
    const Clock::time_point wallStart = Clock::now();
    const std::chrono::nanoseconds cpuStart = threadCpuTime();
    mover.start();
    runEventLoop(length);
    mover.stop();
    const Seconds wall = Clock::now() - wallStart;
    return {100.0 * Seconds(threadCpuTime() - cpuStart).count() / wall.count(), changes / wall.count()};
}

int runDataView(const TArgs& args)
{
    const int rate = intOption(args, "--rate", kDefaultDataViewRate, 1, 1000);
    const Seconds length = secondsOption(args, kDefaultDataViewSeconds);

    QTemporaryDir home;
    if (!home.isValid())
        throw TBenchError("no temporary folder");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());

    Tdm dm;
    TfmMain window(dm);
    window.show();
    windowCommand(window, "actDataView")->trigger();
    auto* view = window.findChild<QWidget*>(QStringLiteral("fmDataView"));
    auto* refresh = window.findChild<QTimer*>(QStringLiteral("tmrRefresh"));
    auto* grid = window.findChild<QAbstractScrollArea*>(QStringLiteral("grUniverseData"));
    auto* red = window.findChild<QSlider*>(QStringLiteral("slRed"));
    if (!view || !refresh || !grid || !red || !view->isVisible())
        throw TBenchError("the data view did not open");

    // The red bar moved as a hand on a fader would, every third channel changing.
    const auto moveRed = [&] { return moveSlider(*red, rate, length); };

    // The same with the view closed, beside it: what the main window's own work costs.
    windowCommand(window, "actDataView")->trigger();
    const double closedCpu = moveRed().UiCpuPercent;
    windowCommand(window, "actDataView")->trigger();

    auto* app = static_cast<TTimedApplication*>(QCoreApplication::instance());
    std::vector<double> refreshes;
    std::vector<double> paints;
    app->Watch(refresh, QEvent::Timer, &refreshes);
    app->Watch(grid->viewport(), QEvent::Paint, &paints);
    const auto [cpu, changes] = moveRed();

    if (refreshes.empty() || paints.empty())
        throw TBenchError("the data view was never refreshed");
    std::sort(refreshes.begin(), refreshes.end());
    std::sort(paints.begin(), paints.end());
    std::fprintf(stderr, "%zu refreshes, %zu paints\n", refreshes.size(), paints.size());
    printFigure("dataview_changes_per_s", changes, 1, "changes/s");
    printFigure("dataview_refresh_us_p50", percentile(refreshes, 0.50), 1, "us");
    printFigure("dataview_refresh_us_p99", percentile(refreshes, 0.99), 1, "us");
    printFigure("dataview_paint_us_p50", percentile(paints, 0.50), 1, "us");
    printFigure("dataview_paint_us_p99", percentile(paints, 0.99), 1, "us");
    printFigure("ui_thread_cpu_percent", cpu, 2, "%");
    printFigure("ui_thread_cpu_percent_view_closed", closedCpu, 2, "%");
    return 0;
}

// The least a window can do with a fader: a slider, a spin box that follows it and a label that shows its
// value, nothing else.
class TBareFader : public QWidget {
public:
    TBareFader()
    {
        auto* row = new QHBoxLayout(this);
        fSlider = new QSlider(Qt::Vertical);
        fSlider->setRange(0, 255);
        auto* spin = new QSpinBox;
        spin->setRange(0, 255);
        auto* label = new QLabel(QStringLiteral("0"));
        row->addWidget(fSlider);
        row->addWidget(spin);
        row->addWidget(label);
        QObject::connect(fSlider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        QObject::connect(spin, &QSpinBox::valueChanged, fSlider, &QSlider::setValue);
        QObject::connect(fSlider, &QSlider::valueChanged, label,
                         [label](int value) { label->setText(QString::number(value)); });
    }

    QSlider& Slider() { return *fSlider; }

private:
    QSlider* fSlider = nullptr;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return percentile(values, 0.50);
}

// The main window's red bar moved N times a second with output on to a loopback receiver, with the data view
// closed and open, beside a bare slider, spin box and label moved the same way; the three take turns, round
// after round, so that what else the machine does falls on all of them alike.
int runGuiSlider(const TArgs& args)
{
    const int rate = intOption(args, "--rate", kDefaultDataViewRate, 1, 1000);
    const Seconds length = secondsOption(args, kDefaultGuiSliderSeconds);
    const int rounds = intOption(args, "--rounds", kDefaultGuiSliderRounds, 1, 100);

    QTemporaryDir home;
    if (!home.isValid())
        throw TBenchError("no temporary folder");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());

    TDrainingReceiver receiver(0);
    Tdm dm;
    TfmMain window(dm);
    configureEngine(dm, loopbackTarget(TConnectionType::ctE131, receiver.Port(), 1), true);
    window.show();
    auto* red = window.findChild<QSlider*>(QStringLiteral("slRed"));
    auto* view = window.findChild<QWidget*>(QStringLiteral("fmDataView"));
    if (!red || !view)
        throw TBenchError("the main window has no red bar or data view");
    QAction* output = windowCommand(window, "actOutputEnabled");
    QAction* dataView = windowCommand(window, "actDataView");

    TBareFader bare;
    bare.show();

    std::vector<double> bareCpu;
    std::vector<double> closedCpu;
    std::vector<double> openCpu;
    std::vector<double> changes;
    const std::int64_t receivedBefore = receiver.Received();
    for (int round = 0; round < rounds; ++round) {
        bareCpu.push_back(moveSlider(bare.Slider(), rate, length).UiCpuPercent);

        output->trigger();
        if (!dm.OutputEnabled())
            throw TBenchError("output did not go on");
        const TSliderRun closed = moveSlider(*red, rate, length);
        closedCpu.push_back(closed.UiCpuPercent);
        changes.push_back(closed.ChangesPerSecond);
        dataView->trigger();
        if (!view->isVisible())
            throw TBenchError("the data view did not open");
        openCpu.push_back(moveSlider(*red, rate, length).UiCpuPercent);
        dataView->trigger();
        output->trigger();
    }
    if (receiver.Received() == receivedBefore)
        throw TBenchError("no datagram reached the receiver");

    const double bareMedian = median(bareCpu);
    const auto range = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return std::to_string(*low) + " - " + std::to_string(*high);
    };
    std::fprintf(stderr, "%d rounds of %.1f s; bare %s %%, closed %s %%, open %s %%\n", rounds, length.count(),
                 range(bareCpu).c_str(), range(closedCpu).c_str(), range(openCpu).c_str());
    printFigure("gui_changes_per_s", median(changes), 1, "changes/s");
    printFigure("bare_ui_thread_cpu_percent", bareMedian, 2, "%");
    printFigure("ui_thread_cpu_percent_view_closed", median(closedCpu), 2, "%");
    printFigure("ui_thread_cpu_percent_view_open", median(openCpu), 2, "%");
    printFigure("view_closed_vs_bare", bareMedian > 0 ? median(closedCpu) / bareMedian : 0.0, 2, "");
    printFigure("view_open_vs_bare", bareMedian > 0 ? median(openCpu) / bareMedian : 0.0, 2, "");
    return 0;
}
#else
int runChaser(const TArgs&)
{
    throw TUsageError("the chaser runs on the main window, and this orvel_bench was built without the widgets");
}

int runDataView(const TArgs&)
{
    throw TUsageError("the data view runs beside the main window, and this orvel_bench was built without the widgets");
}

int runGuiSlider(const TArgs&)
{
    throw TUsageError("the slider is the main window's, and this orvel_bench was built without the widgets");
}
#endif

// ---------------------------------------------------------------------------------------------------------------
// USB DMX dongle on the simulated driver

std::chrono::nanoseconds threadCpuClock(pthread_t thread)
{
    clockid_t clock{};
    timespec used{};
    if (::pthread_getcpuclockid(thread, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        throw TBenchError("no CPU clock for a thread");
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// What the simulated line carried: frames a second, break and mark lengths, overlaps and frames whose bytes were
// not the live frame's.
struct TWireFigures {
    double FramesPerSecond = 0;
    std::vector<double> BreaksUs;
    std::vector<double> MarksUs;
    int Overlaps = 0;
    int WrongFrames = 0;
};

TWireFigures wireFigures(const TWireRecord& wire, bool pro, const QByteArray& expected)
{
    TWireFigures figures;
    std::vector<TSimClock::time_point> starts;
    if (pro) {
        // A frame is the header write that starts it; the data follow in the next write.
        const std::vector<TWireEvent>& events = wire.Events;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const TWireEvent& event = events[i];
            if (event.Kind == TWireEvent::TKind::Write && event.Bytes.size() == dmx::kProHeaderSize &&
                static_cast<std::uint8_t>(event.Bytes[1]) == dmx::kProLabelFrame) {
                starts.push_back(event.Time);
                const bool dataFollows = i + 1 < events.size() && events[i + 1].Kind == TWireEvent::TKind::Write;
                figures.WrongFrames += dataFollows && events[i + 1].Bytes == expected ? 0 : 1;
            }
        }
    } else {
        for (const TWireFrame& frame : wire.DMXFrames()) {
            starts.push_back(frame.BreakStart);
            figures.BreaksUs.push_back(std::chrono::duration<double, std::micro>(frame.Break).count());
            figures.MarksUs.push_back(std::chrono::duration<double, std::micro>(frame.MarkAfterBreak).count());
            figures.WrongFrames += frame.Bytes == expected ? 0 : 1;
        }
        figures.Overlaps = wire.Overlaps();
    }
    if (starts.size() >= 2)
        figures.FramesPerSecond =
            static_cast<double>(starts.size() - 1) / Seconds(starts.back() - starts.front()).count();
    std::sort(figures.BreaksUs.begin(), figures.BreaksUs.end());
    std::sort(figures.MarksUs.begin(), figures.MarksUs.end());
    return figures;
}

// The same frames written straight to a simulated device from a thread of its own, without the engine: break,
// mark and bytes for an Open dongle, the three writes of a Pro message, as fast as the line takes them. Returns
// the thread's CPU time.
std::chrono::nanoseconds rawDongleLoop(TSimulatedD2XX& driver, const TSimDevice& device, bool pro,
                                       const QByteArray& frame, Seconds length)
{
    driver.Plug(device);
    TFTHandle handle = nullptr;
    if (driver.OpenEx(TOpenBy::Location, nullptr, device.Location, &handle) != ft::kOk)
        throw TBenchError("the raw loop could not open its device");
    const auto size = static_cast<std::uint32_t>(frame.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.constData());
    std::chrono::nanoseconds cpu{};
    std::thread loop([&] {
        const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(length);
        std::uint32_t written = 0;
        while (Clock::now() < deadline) {
            if (pro) {
                const std::array<std::uint8_t, dmx::kProHeaderSize> header{dmx::kProStart, dmx::kProLabelFrame,
                                                                           static_cast<std::uint8_t>(size % 256),
                                                                           static_cast<std::uint8_t>(size / 256)};
                driver.Write(handle, header.data(), header.size(), &written);
                driver.Write(handle, bytes, size, &written);
                driver.Write(handle, &dmx::kProEnd, 1, &written);
                continue;
            }
            driver.SetBreakOn(handle);
            std::this_thread::sleep_until(Clock::now() + dmx::kBreakTime);
            driver.SetBreakOff(handle);
            std::this_thread::sleep_until(Clock::now() + dmx::kMarkAfterBreakTime);
            driver.Write(handle, bytes, size, &written);
            std::this_thread::sleep_until(Clock::now() + dmx::kSlotTime * size);
        }
        timespec used{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        cpu = std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    });
    loop.join();
    driver.Close(handle);
    return cpu;
}

int runDongle(const TArgs& args)
{
    const std::optional<std::string> type = option(args, "--type");
    if (!type || (*type != "open" && *type != "pro"))
        throw TUsageError("--type must be open or pro");
    const bool pro = *type == "pro";
    const int slots = intOption(args, "--slots", kDMXSlots, 1, kDMXSlots);
    const Seconds length = secondsOption(args, kDefaultDongleSeconds);

    const TSimDevice device{pro ? "DMX USB PRO" : "FT232R USB UART", "BENCH001", 0x00120000, 0, false};
    auto driver = std::make_shared<TSimulatedD2XX>();
    const int id = driver->Plug(device);
    Tdm dm(driver);
    TSettings& settings = dm.Settings();
    settings.LoadDefaults();
    settings.SetConnectionType(TConnectionType::ctDMX);
    settings.FrameRepeatEnabled = false;
    settings.ShortFrame = slots < kDMXSlots;
    settings.EndChannel = slots;
    dm.ApplySettings();
    dm.LiveFrame().SetLevels(rampLevels());

    QEventLoop listed;
    QObject::connect(&dm, &Tdm::DongleListUpdated, &listed, &QEventLoop::quit);
    QTimer::singleShot(kDongleListTimeout, &listed, &QEventLoop::quit);
    dm.DongleList().Update();
    listed.exec();
    if (!dm.ActiveDongle())
        throw TBenchError("the simulated dongle was not listed");

    TUsage start;
    std::chrono::nanoseconds drivingStart{};
    std::chrono::nanoseconds drivingEnd{};
    {
        const TOutputOn output(dm);
        start = TUsage();
        drivingStart = threadCpuClock(::pthread_self());
        const Clock::time_point deadline = start.Wall + std::chrono::duration_cast<Clock::duration>(length);
        while (Clock::now() < deadline) {
            dm.UpdateFrame();
            std::this_thread::sleep_for(kDongleRequestInterval);
        }
        drivingEnd = threadCpuClock(::pthread_self());
    }
    const TUsage end;
    // The product's own threads: the process less this driving loop.
    const double cpuPercent = 100.0 * Seconds((end.Cpu - start.Cpu) - (drivingEnd - drivingStart)).count() /
                              Seconds(end.Wall - start.Wall).count();

    QByteArray expected(reinterpret_cast<const char*>(rampLevels().data()), slots + 1);
    expected[0] = static_cast<char>(settings.StartCode);
    const TWireFigures engine = wireFigures(driver->Wire(id), pro, expected);

    TSimulatedD2XX rawDriver;
    const std::chrono::nanoseconds rawCpu = rawDongleLoop(rawDriver, device, pro, expected, length);
    const TWireFigures raw = wireFigures(rawDriver.Wire(1), pro, expected);

    const auto bytes = static_cast<int>(expected.size()) + (pro ? dmx::kProHeaderSize + 1 : 0);
    const Seconds lineFrame =
        dmx::kSlotTime * bytes + (pro ? Clock::duration{} : dmx::kBreakTime + dmx::kMarkAfterBreakTime);
    printFigure("dongle_frames_per_s", engine.FramesPerSecond, 2, "frames/s");
    printFigure("line_max_frames_per_s", 1.0 / lineFrame.count(), 2, "frames/s");
    printFigure("dongle_percent_of_line", 100.0 * engine.FramesPerSecond * lineFrame.count(), 1, "%");
    if (!pro) {
        if (engine.BreaksUs.empty())
            throw TBenchError("no frame reached the simulated line");
        printFigure("break_us_min", engine.BreaksUs.front(), 1, "us");
        printFigure("break_us_p50", percentile(engine.BreaksUs, 0.50), 1, "us");
        printFigure("mab_us_min", engine.MarksUs.front(), 1, "us");
        printFigure("mab_us_p50", percentile(engine.MarksUs, 0.50), 1, "us");
    }
    printFigure("frame_overlaps", engine.Overlaps, 0, "frames");
    printFigure("frames_with_wrong_bytes", engine.WrongFrames, 0, "frames");
    printFigure("cpu_percent", cpuPercent, 2, "%");
    printFigure("raw_frames_per_s", raw.FramesPerSecond, 2, "frames/s");
    printFigure("raw_cpu_percent", 100.0 * Seconds(rawCpu).count() / length.count(), 2, "%");
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Monitor: what receiving E1.31 costs, beside a raw recvmmsg loop on the same traffic

// N sources sending U universes at R frames a second (0: back to back) to one loopback port, from a thread of
// its own; each frame is one burst of N × U packets, as consoles send them. The first slot fades in every frame,
// so no frame repeats the last: the monitor merges anew for every snapshot, its dearest case.
class TE131Traffic {
public:
    TE131Traffic(int sources, int universes, int rate)
        : fRate(rate)
    {
        TDMXArray levels{};
        for (std::size_t n = 1; n < levels.size(); ++n)
            levels[n] = static_cast<std::uint8_t>(n);
        for (int s = 0; s < sources; ++s) {
            TSACNSource source;
            source.CID = cidFromUuid(QUuid::createUuid());
            source.Name = QByteArray("Bench source ") + QByteArray::number(s);
            source.Priority = static_cast<std::uint8_t>(100 + s);
            for (int u = 1; u <= universes; ++u) {
                std::vector<std::uint8_t>& packet = fPackets.emplace_back(e131::kMaxPacketSize);
                buildSACNPacket(source, static_cast<std::uint16_t>(u), 0, levels, kDMXSlots, packet);
            }
        }
    }

    // Sends to `port` for `length`; returns the packets sent.
    std::int64_t Run(std::uint16_t port, Seconds length)
    {
        const int fd = openUdpSocket();
        const int buffer = kBigReceiveBuffer;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        const sockaddr_in to = loopbackAddress(port);
        std::int64_t sent = 0;
        std::uint8_t sequence = 0;
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(length);
        const auto frame =
            fRate > 0 ? std::chrono::duration_cast<Clock::duration>(Seconds(1.0 / fRate)) : Clock::duration{};
        Clock::time_point next = start;
        while (Clock::now() < end) {
            ++sequence;
            for (std::vector<std::uint8_t>& packet : fPackets) {
                packet[e131::kSequenceOffset] = sequence;
                packet[e131::kPropertyValuesOffset + 1] = sequence;
                if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >=
                    0)
                    ++sent;
            }
            next += frame;
            if (fRate > 0)
                std::this_thread::sleep_until(next);
        }
        ::close(fd);
        return sent;
    }

private:
    int fRate;
    std::vector<std::vector<std::uint8_t>> fPackets;
};

struct TReceiveRun {
    std::int64_t Sent = 0;
    std::int64_t Received = 0;
    std::uint64_t Drops = 0;
    Seconds Wall{};
    std::chrono::nanoseconds Cpu{};
};

// The least a receiver can do: a socket as the monitor opens it, woken by poll, read with recvmmsg in batches,
// every datagram counted and none looked at.
TReceiveRun rawReceiveLoop(TE131Traffic& traffic, Seconds length)
{
    const int fd = openUdpSocket();
    const int on = 1;
    const int buffer = TE131Monitor::kReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address = loopbackAddress(0);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw TBenchError("cannot bind a UDP port: " + systemError(errno));
    socklen_t addressLength = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength);

    TReceiveRun run;
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        constexpr std::size_t kDatagram = 1280;
        constexpr std::size_t kControl = CMSG_SPACE(sizeof(std::uint32_t));
        const int batch = TE131Monitor::kBatch;
        std::vector<std::uint8_t> buffers(static_cast<std::size_t>(batch) * kDatagram);
        std::vector<std::uint8_t> controls(static_cast<std::size_t>(batch) * kControl);
        std::vector<iovec> pieces(static_cast<std::size_t>(batch));
        std::vector<mmsghdr> messages(static_cast<std::size_t>(batch));
        std::vector<sockaddr_in> senders(static_cast<std::size_t>(batch));
        const std::chrono::nanoseconds cpuStart = threadCpuTime();
        while (!stop.load(std::memory_order_relaxed)) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            for (;;) {
                for (std::size_t i = 0; i < messages.size(); ++i) {
                    pieces[i] = {buffers.data() + i * kDatagram, kDatagram};
                    messages[i] = {};
                    messages[i].msg_hdr.msg_name = &senders[i];
                    messages[i].msg_hdr.msg_namelen = sizeof senders[i];
                    messages[i].msg_hdr.msg_iov = &pieces[i];
                    messages[i].msg_hdr.msg_iovlen = 1;
                    messages[i].msg_hdr.msg_control = controls.data() + i * kControl;
                    messages[i].msg_hdr.msg_controllen = kControl;
                }
                const int got = ::recvmmsg(fd, messages.data(), static_cast<unsigned>(batch), MSG_DONTWAIT, nullptr);
                if (got <= 0)
                    break;
                run.Received += got;
                msghdr& last = messages[static_cast<std::size_t>(got - 1)].msg_hdr;
                for (cmsghdr* c = CMSG_FIRSTHDR(&last); c; c = CMSG_NXTHDR(&last, c))
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                        std::uint32_t dropped = 0;
                        std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                        run.Drops = std::max<std::uint64_t>(run.Drops, dropped);
                    }
                if (got < batch)
                    break;
            }
        }
        run.Cpu = threadCpuTime() - cpuStart;
    });
    const Clock::time_point start = Clock::now();
    run.Sent = traffic.Run(ntohs(address.sin_port), length);
    // What is still queued is read before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.Wall = Clock::now() - start;
    stop.store(true, std::memory_order_relaxed);
    receiver.join();
    ::close(fd);
    return run;
}

TReceiveRun monitorReceiveRun(TE131Traffic& traffic, int universes, Seconds length, int* sourcesSeen,
                              int* receiveBuffer)
{
    TE131MonitorConfig config;
    config.Port = 0;
    // Groups are joined on loopback only, so nothing is announced beyond this machine.
    config.Interface = interfaceIndex(QStringLiteral("lo"));
    for (int u = 1; u <= universes; ++u)
        config.Universes.push_back(static_cast<std::uint16_t>(u));
    TE131Monitor monitor;
    QString error;
    if (!monitor.Start(config, &error))
        throw TBenchError("cannot start the monitor: " + error.toStdString());
    *receiveBuffer = monitor.ReceiveBufferSize();

    TReceiveRun run;
    const std::chrono::nanoseconds cpuStart = monitor.ThreadCpuTime();
    const Clock::time_point start = Clock::now();
    run.Sent = traffic.Run(monitor.Port(), length);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.Wall = Clock::now() - start;
    run.Cpu = monitor.ThreadCpuTime() - cpuStart;
    run.Received = static_cast<std::int64_t>(monitor.Datagrams());
    // The last snapshot, taken after the traffic ended, holds the final drop count.
    std::this_thread::sleep_for(TE131Monitor::kSnapshotInterval * 3);
    const auto snapshot = monitor.Snapshot();
    run.Drops = snapshot ? snapshot->SocketDrops : 0;
    *sourcesSeen = 0;
    if (snapshot)
        for (const TMonitorUniverse& universe : snapshot->Universes)
            *sourcesSeen += static_cast<int>(universe.Sources.size());
    monitor.Stop();
    return run;
}

int runMonitor(const TArgs& args)
{
    const int sources = intOption(args, "--sources", kDefaultMonitorSources, 1, 64);
    const int universes = intOption(args, "--universes", kDefaultMonitorUniverses, 1, 64);
    const int rate = intOption(args, "--rate", kDefaultMonitorRate, 0, 10000);
    const Seconds length = secondsOption(args, kDefaultMonitorSeconds);
    TE131Traffic traffic(sources, universes, rate);

    const TReceiveRun raw = rawReceiveLoop(traffic, length);
    int sourcesSeen = 0;
    int receiveBuffer = 0;
    const TReceiveRun monitor = monitorReceiveRun(traffic, universes, length, &sourcesSeen, &receiveBuffer);

    const auto perPacket = [](const TReceiveRun& run) {
        return run.Received > 0 ? static_cast<double>(run.Cpu.count()) / static_cast<double>(run.Received) : 0.0;
    };
    printFigure("receive_buffer_bytes", receiveBuffer, 0, "bytes");
    printFigure("sent_packets_per_s", static_cast<double>(monitor.Sent) / length.count(), 0, "packets/s");
    printFigure("monitor_received_packets_per_s", static_cast<double>(monitor.Received) / length.count(), 0,
                "packets/s");
    printFigure("monitor_cpu_ns_per_packet", perPacket(monitor), 0, "ns");
    printFigure("monitor_cpu_percent", 100.0 * Seconds(monitor.Cpu).count() / monitor.Wall.count(), 2, "%");
    printFigure("monitor_socket_drops", static_cast<double>(monitor.Drops), 0, "packets");
    printFigure("monitor_lost_packets", static_cast<double>(monitor.Sent - monitor.Received), 0, "packets");
    printFigure("monitor_sources_listed", sourcesSeen, 0, "sources");
    printFigure("raw_sent_packets_per_s", static_cast<double>(raw.Sent) / length.count(), 0, "packets/s");
    printFigure("raw_received_packets_per_s", static_cast<double>(raw.Received) / length.count(), 0, "packets/s");
    printFigure("raw_cpu_ns_per_packet", perPacket(raw), 0, "ns");
    printFigure("raw_socket_drops", static_cast<double>(raw.Drops), 0, "packets");
    printFigure("monitor_cost_ratio", perPacket(raw) > 0 ? perPacket(monitor) / perPacket(raw) : 0.0, 2, "x");
    return 0;
}

int runCommand(const TArgs& args)
{
    if (args.Command == "dongle")
        return runDongle(args);
    if (args.Command == "rdm") {
        runRdmBench(intOption(args, "--responders", kDefaultRdmResponders, 1, kMaxRdmResponders),
                    secondsOption(args, kDefaultRdmSeconds));
        return 0;
    }
    if (args.Command == "chaser")
        return runChaser(args);
    if (args.Command == "dataview")
        return runDataView(args);
    if (args.Command == "gui-slider")
        return runGuiSlider(args);
    if (args.Command == "settings")
        return runSettings(args);
    if (args.Command == "log")
        return runLog(args);
    if (args.Command == "latency")
        return runLatency(args);
    if (args.Command == "throughput")
        return runThroughput(args);
    if (args.Command == "idle")
        return runIdle(args);
    if (args.Command == "monitor")
        return runMonitor(args);
    return runSend(args);
}

int runGuarded(const TArgs& args)
{
    try {
        return runCommand(args);
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "orvel_bench: %s\n%s", error.what(), kUsage);
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvel_bench: %s\n", error.what());
        return kExitFailure;
    }
}

#ifdef ORVEL_BENCH_WINDOWS
QtMessageHandler gDefaultMessageHandler = nullptr;

void quietOffscreenPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    gDefaultMessageHandler(type, context, message);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && (words.front() == "--help" || words.front() == "-h")) {
        std::fputs(kUsage, stderr);
        return 0;
    }
    TArgs args;
    try {
        args = parseArgs(words);
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "orvel_bench: %s\n%s", error.what(), kUsage);
        return kExitUsage;
    }

#ifdef ORVEL_BENCH_WINDOWS
    if (args.Command == "chaser" || args.Command == "dataview" || args.Command == "gui-slider") {
        // The main window needs the widgets; it is drawn off screen, so no display is needed. The off-screen
        // platform says for every new size hint that it has no window manager to pass it to; that says nothing
        // about what is measured and would bury the figures.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        gDefaultMessageHandler = qInstallMessageHandler(quietOffscreenPlatform);
        TTimedApplication app(argc, argv);
        return runGuarded(args);
    }
#endif
    QCoreApplication app(argc, argv);
    return runGuarded(args);
}
