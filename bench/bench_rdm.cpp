#include "bench/bench_rdm.h"

#include "engine/artnet_port.h"
#include "engine/artnet_rdm_line.h"
#include "transport/dmx_dongle.h"
#include "transport/pro_rdm_transport.h"
#include "transport/rdm_controller.h"
#include "transport/sim_pro_widget.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::uint32_t kLocation = 0x00130000;
// Makers the simulated devices come from: most lines mix a few, with serial numbers close together.
constexpr std::array<std::uint16_t, 4> kMakers{0x6574, 0x7A70, 0x4150, 0x5052};

void print(const char* name, double value, int decimals, const char* unit)
{
    std::printf("%s: %.*f %s\n", name, decimals, value, unit);
}

std::chrono::nanoseconds threadCpu()
{
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// E1.20's fastest full discovery of `count` devices: un-mute everyone, then for each device one branch answered by
// it alone (without preamble) and its mute, each with the shortest turnaround and gap, then one last branch that
// nobody answers, waited out.
Seconds discoveryLowerBound(int count)
{
    const std::size_t branch = rdm::kMinPacketSize + 2 * rdm::kUidSize;
    const auto answer = dmx::kSlotTime * static_cast<int>(1 + rdm::kEncodedUidSize + rdm::kEncodedChecksumSize);
    const auto perDevice = rdmPacketTime(branch) + rdm::kMinTurnaround + answer + rdm::kMinGapAfterAnswer +
                           rdmPacketTime(rdm::kMinPacketSize) + rdm::kMinTurnaround +
                           rdmPacketTime(rdm::kMinPacketSize + rdm::kMuteControlSize) + rdm::kMinGapAfterAnswer;
    return rdmPacketTime(rdm::kMinPacketSize) + rdm::kMinGapAfterAnswer + perDevice * count + rdmPacketTime(branch) +
           rdm::kBranchTimeout;
}

// E1.20's fastest GET DEVICE_INFO: the request, the shortest turnaround, the answer, the shortest gap.
Seconds getLowerBound()
{
    return rdmPacketTime(rdm::kMinPacketSize) + rdm::kMinTurnaround +
           rdmPacketTime(rdm::kMinPacketSize + rdm::kDeviceInfoSize) + rdm::kMinGapAfterAnswer;
}

// What reading the devices' DEVICE_INFO in turn for a while took, one GET after the other.
struct TGetRun {
    int Gets = 0;
    Seconds Time{};
    std::chrono::nanoseconds Cpu{};

    double PerSecond() const { return Gets / Time.count(); }
};

TGetRun runGets(TRdmController& controller, const std::vector<TRdmUid>& uids, Seconds length, const char* unanswered)
{
    TGetRun run;
    const Clock::time_point start = Clock::now();
    const std::chrono::nanoseconds cpuStart = threadCpu();
    const Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(length);
    while (Clock::now() < deadline) {
        const TRdmUid& uid = uids[static_cast<std::size_t>(run.Gets) % uids.size()];
        if (!controller.Get(uid, rdm::kRootDevice, rdm::kPidDeviceInfo).Ok())
            throw std::runtime_error(unanswered);
        ++run.Gets;
    }
    run.Time = Clock::now() - start;
    run.Cpu = threadCpu() - cpuStart;
    return run;
}
} // namespace

namespace {
// The Art-Net half: a node of the bench's own on loopback, whose devices answer at once, and the program's RDM line
// to it through its one Art-Net socket.
constexpr std::uint32_t kLoopback = 0x7F000001u;
constexpr std::uint16_t kBenchPortAddress = 1;
// Ports of their own beside Art-Net's, so that a node or controller on this machine is not disturbed.
constexpr std::uint16_t kProgramPort = 26454;
constexpr std::uint16_t kNodePort = 26455;

class TBenchNode final : private TArtnetPort::TSubscriber {
public:
    explicit TBenchNode(const std::vector<TRdmUid>& uids)
    {
        for (const TRdmUid& uid : uids)
            fDevices.AddResponder({uid, TSimResponderKind::skPlain, 4, 1, 0, {}});
        fPort.SetPort(kNodePort);
        QString error;
        for (const std::uint16_t opCode : {artnet::kOpTodControl, artnet::kOpTodRequest, artnet::kOpRdm})
            if (!fPort.Subscribe(opCode, this, &error))
                throw std::runtime_error("the bench's Art-Net node could not open its port: " + error.toStdString());
    }
    ~TBenchNode() override { fPort.Unsubscribe(this); }
    TBenchNode(const TBenchNode&) = delete;
    TBenchNode& operator=(const TBenchNode&) = delete;

private:
    void OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from) override
    {
        TArtRdm request;
        if (readArtRdm(datagram, &request)) {
            if (const std::optional<std::vector<std::uint8_t>> answer = fDevices.Answer(request.Rdm)) {
                std::array<std::uint8_t, artnet::kMaxRdmPacketSize> bytes{};
                fPort.SendTo(from, kProgramPort,
                             std::span(bytes.data(), buildArtRdm(kBenchPortAddress, *answer, bytes)));
            }
            return;
        }
        // A table request or flush: the whole table, in blocks of 200.
        const std::vector<TRdmUid> uids = fDevices.Uids();
        TArtTodData block;
        block.Port = 1;
        block.PortAddress = kBenchPortAddress;
        block.UidTotal = static_cast<std::uint16_t>(uids.size());
        for (std::size_t first = 0; first == 0 || first < uids.size(); first += artnet::kMaxTodDataUids) {
            const std::size_t end = std::min(uids.size(), first + artnet::kMaxTodDataUids);
            block.Block = static_cast<std::uint8_t>(first / artnet::kMaxTodDataUids);
            block.Uids.assign(uids.begin() + static_cast<std::ptrdiff_t>(first),
                              uids.begin() + static_cast<std::ptrdiff_t>(end));
            std::array<std::uint8_t, artnet::kMaxTodDataPacketSize> bytes{};
            fPort.SendTo(from, kProgramPort, std::span(bytes.data(), buildArtTodData(block, bytes)));
        }
    }

    TSimRdmDevices fDevices;
    TArtnetPort fPort;
};

void runArtnetHalf(const std::vector<TRdmUid>& uids, Seconds getPhase)
{
    const TBenchNode node(uids);
    TArtnetPort program;
    program.SetPort(kProgramPort);
    TArtnetRdmLine::TTarget target;
    target.Node = kLoopback;
    target.NodePort = kNodePort;
    target.PortAddress = kBenchPortAddress;
    target.ControllerUid = {0x7FF0, 1};
    TArtnetRdmLine line(program, target);
    QString error;
    if (!line.Open(&error))
        throw std::runtime_error("the program's Art-Net port could not be opened: " + error.toStdString());
    TRdmController controller(line);

    const Clock::time_point discoveryStart = Clock::now();
    const TRdmDiscovery discovery = controller.Discover();
    const Seconds discoveryTime = Clock::now() - discoveryStart;
    if (discovery.Uids != uids)
        throw std::runtime_error("the node's table held " + std::to_string(discovery.Uids.size()) + " of " +
                                 std::to_string(uids.size()) + " devices");
    // The node finds its devices itself; what is measured is fetching its table.
    print("artnet_table_ms", 1000.0 * discoveryTime.count(), 1, "ms");
    print("artnet_table_blocks",
          static_cast<double>((uids.size() + artnet::kMaxTodDataUids - 1) / artnet::kMaxTodDataUids), 0, "blocks");

    const TGetRun run = runGets(controller, discovery.Uids, getPhase, "a GET DEVICE_INFO over Art-Net went unanswered");
    // The node's devices answer at once: a real node adds its own line's time, at least E1.20's bound per GET.
    print("artnet_get_per_s", run.PerSecond(), 1, "requests/s");
    print("artnet_get_lower_bound_per_s", 1.0 / getLowerBound().count(), 1, "requests/s");
    print("artnet_controller_cpu_us_per_get", std::chrono::duration<double, std::micro>(run.Cpu).count() / run.Gets, 1,
          "us");
    print("artnet_malformed_answers", controller.Counters().Malformed(), 0, "answers");
}
} // namespace

void runRdmBench(int responders, Seconds getPhase)
{
    auto driver = std::make_shared<TSimulatedD2XX>();
    auto widget = std::make_shared<TSimProWidget>();
    std::mt19937_64 random(responders);
    std::set<TRdmUid> uids;
    while (static_cast<int>(uids.size()) < responders) {
        const auto maker = kMakers[uids.size() % kMakers.size()];
        // Half the devices have serial numbers in one short run, as a batch from one maker has.
        const auto device =
            uids.size() % 2 ? static_cast<std::uint32_t>(random()) : 0x1000u + static_cast<std::uint32_t>(uids.size());
        if (uids.insert({maker, device}).second)
            widget->AddResponder({{maker, device}, TSimResponderKind::skPlain, 4, 1, 0, {}});
    }
    const int id = driver->Plug({"DMX USB PRO", "BENCHRDM", kLocation, 0, false});
    driver->AttachPeer(id, widget);
    TFTHandle handle = nullptr;
    if (driver->OpenEx(TOpenBy::Location, nullptr, kLocation, &handle) != ft::kOk)
        throw std::runtime_error("the simulated DMX Pro could not be opened");
    TProRdmTransport transport(driver, handle);
    transport.ReadSerialNumber();
    TRdmController controller(transport);

    const Clock::time_point discoveryStart = Clock::now();
    const std::chrono::nanoseconds discoveryCpuStart = threadCpu();
    const TRdmDiscovery discovery = controller.Discover();
    const Seconds discoveryTime = Clock::now() - discoveryStart;
    const std::chrono::nanoseconds discoveryCpu = threadCpu() - discoveryCpuStart;
    if (discovery.Uids != std::vector<TRdmUid>(uids.begin(), uids.end()))
        throw std::runtime_error("discovery found " + std::to_string(discovery.Uids.size()) + " of " +
                                 std::to_string(responders) + " devices");
    const Seconds discoveryBound = discoveryLowerBound(responders);
    print("responders", responders, 0, "devices");
    print("discovery_ms", 1000.0 * discoveryTime.count(), 1, "ms");
    print("discovery_lower_bound_ms", 1000.0 * discoveryBound.count(), 1, "ms");
    print("discovery_vs_lower_bound", discoveryTime / discoveryBound, 2, "x");
    print("discovery_branches", discovery.Branches, 0, "branches");
    print("discovery_collisions", controller.Counters().Collisions, 0, "branches");
    print("discovery_cpu_ms", std::chrono::duration<double, std::milli>(discoveryCpu).count(), 1, "ms");

    const TGetRun run = runGets(controller, discovery.Uids, getPhase, "a GET DEVICE_INFO went unanswered");
    print("get_per_s", run.PerSecond(), 1, "requests/s");
    print("get_lower_bound_per_s", 1.0 / getLowerBound().count(), 1, "requests/s");
    print("get_vs_lower_bound", run.PerSecond() * getLowerBound().count(), 2, "x");
    print("controller_cpu_us_per_get", std::chrono::duration<double, std::micro>(run.Cpu).count() / run.Gets, 1, "us");
    print("malformed_answers", controller.Counters().Malformed(), 0, "answers");
    driver->Close(handle);

    runArtnetHalf(discovery.Uids, getPhase);
}
