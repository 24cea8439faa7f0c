// orvel_artnet_flood: a flood of ArtPollReply datagrams, as a network full of nodes (or a hostile one) sends
// them, to load the program's node discovery while its responsiveness is measured from outside (for example
// how long an accessibility query takes). Every reply renames its node, so every batch the program reads
// changes its node list. It sends only where it is told, by default to loopback; run it in a network namespace
// of its own beside the program under test, so no other program on the machine hears it.
#include "transport/artnet_classes.h"
#include "transport/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {
constexpr std::size_t kReplySize = 239;
// Nodes are told apart by their BindIndex: 1 to 255 from one address.
constexpr int kMaxNodes = 255;

struct TOptions {
    std::string Host = "127.0.0.1";
    int Port = artnet::kPort;
    double Seconds = 60;
    int Nodes = kMaxNodes;
    // Replies a second; 0 sends as fast as the socket takes them.
    int Rate = 0;
};

int usage()
{
    std::fputs("usage: orvel_artnet_flood [--host H] [--port P] [--seconds S] [--nodes 1-255] [--rate N]\n", stderr);
    return 2;
}

bool parse(int argc, char* argv[], TOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (name == "--host")
            options.Host = value;
        else if (name == "--port")
            options.Port = std::atoi(value);
        else if (name == "--seconds")
            options.Seconds = std::atof(value);
        else if (name == "--nodes")
            options.Nodes = std::atoi(value);
        else if (name == "--rate")
            options.Rate = std::atoi(value);
        else
            return false;
    }
    return options.Port > 0 && options.Port <= 65535 && options.Seconds > 0 && options.Nodes >= 1 &&
           options.Nodes <= kMaxNodes && options.Rate >= 0;
}

// A reply from the node at `bindIndex` calling itself after `round`: one output port, Port-Address bindIndex.
void fillReply(std::array<std::uint8_t, kReplySize>& reply, int bindIndex, unsigned round)
{
    reply.fill(0);
    std::memcpy(reply.data(), artnet::kId.data(), artnet::kId.size());
    putU16LE(reply.data() + artnet::kOpCodeOffset, artnet::kOpPollReply);
    const std::string shortName = "Flood " + std::to_string(round);
    std::memcpy(reply.data() + artnet::kShortNameOffset, shortName.data(),
                std::min(shortName.size(), artnet::kShortNameSize - 1));
    const std::string longName = "Forged node " + std::to_string(bindIndex) + ", round " + std::to_string(round);
    std::memcpy(reply.data() + artnet::kLongNameOffset, longName.data(),
                std::min(longName.size(), artnet::kLongNameSize - 1));
    reply[artnet::kNumPortsLoOffset] = 1;
    reply[artnet::kPortTypesOffset] = artnet::kPortTypeOutput;
    reply[artnet::kSwOutOffset] = static_cast<std::uint8_t>(bindIndex & 0x0F);
    reply[artnet::kSubSwitchOffset] = static_cast<std::uint8_t>((bindIndex >> 4) & 0x0F);
    reply[artnet::kBindIndexOffset] = static_cast<std::uint8_t>(bindIndex);
}
} // namespace

int main(int argc, char* argv[])
{
    TOptions options;
    if (!parse(argc, argv, options))
        return usage();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(options.Port));
    if (::inet_pton(AF_INET, options.Host.c_str(), &to.sin_addr) != 1) {
        std::fprintf(stderr, "orvel_artnet_flood: %s is not an IPv4 address\n", options.Host.c_str());
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("orvel_artnet_flood: socket");
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.Seconds));
    std::array<std::uint8_t, kReplySize> reply{};
    long long sent = 0;
    long long failed = 0;
    for (unsigned round = 0; Clock::now() - start < length; ++round) {
        for (int node = 1; node <= options.Nodes; ++node) {
            fillReply(reply, node, round);
            if (::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
                ++failed;
            else
                ++sent;
            if (options.Rate > 0) {
                // Paced to the rate asked for, counted from the start so a late wake-up catches up.
                const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(double(sent + failed) / options.Rate));
                std::this_thread::sleep_until(due);
            }
        }
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("replies_sent: %lld\nreplies_failed: %lld\nreplies_per_s: %.0f\n", sent, failed,
                double(sent) / seconds);
    return 0;
}
