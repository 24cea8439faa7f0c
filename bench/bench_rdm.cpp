#include "bench/bench_rdm.h"

#include "transport/dmx_dongle.h"
#include "transport/pro_rdm_transport.h"
#include "transport/rdm_controller.h"
#include "transport/sim_pro_widget.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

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

    int gets = 0;
    const Clock::time_point getStart = Clock::now();
    const std::chrono::nanoseconds getCpuStart = threadCpu();
    const Clock::time_point deadline = getStart + std::chrono::duration_cast<Clock::duration>(getPhase);
    while (Clock::now() < deadline) {
        const TRdmUid& uid = discovery.Uids[static_cast<std::size_t>(gets) % discovery.Uids.size()];
        if (!controller.Get(uid, rdm::kRootDevice, rdm::kPidDeviceInfo).Ok())
            throw std::runtime_error("a GET DEVICE_INFO went unanswered");
        ++gets;
    }
    const Seconds getTime = Clock::now() - getStart;
    const std::chrono::nanoseconds getCpu = threadCpu() - getCpuStart;
    const double getsPerSecond = gets / getTime.count();
    print("get_per_s", getsPerSecond, 1, "requests/s");
    print("get_lower_bound_per_s", 1.0 / getLowerBound().count(), 1, "requests/s");
    print("get_vs_lower_bound", getsPerSecond * getLowerBound().count(), 2, "x");
    print("controller_cpu_us_per_get", std::chrono::duration<double, std::micro>(getCpu).count() / gets, 1, "us");
    print("malformed_answers", controller.Counters().Malformed(), 0, "answers");
    driver->Close(handle);
}
