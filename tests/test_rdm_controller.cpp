// The RDM controller over a DMX Pro on the simulated driver, whose widget answers for a few simulated devices:
// discovery with collisions, GET and SET byte by byte, NACKs in words, sub-devices, ACK_TIMER, ACK_OVERFLOW,
// broadcasts, and answers that are damaged on the way.
#include "support/bytes.h"
#include "transport/pro_rdm_transport.h"
#include "transport/rdm_controller.h"
#include "transport/sim_pro_widget.h"

#include <QTest>

#include <memory>
#include <thread>

namespace {
// The device part equals the number the simulated widget is built with below; the transport only
// learns it through the ReadSerialNumber call in TProLine, which the first test checks.
constexpr TRdmUid kController{dmx::kProEstaId, 0x00123456};
// Two devices whose discovery answers merge into a third UID, which nobody has.
constexpr TRdmUid kWashA{0x7A70, 0x00000001};
constexpr TRdmUid kWashB{0x7A70, 0x00000002};
// One plain device with three sub-devices, used by the sub-device tests and the
// SUB_DEVICE_OUT_OF_RANGE row.
constexpr TRdmUid kDimmer{0x4150, 0x00000100};
// Set up with the ACK_TIMER kind, so a SET first gets a wait and the value must be fetched with a
// later poll.
constexpr TRdmUid kSlowSpot{0x4C5A, 0x00000200};
// Set up with the ACK_OVERFLOW kind, so its long model text comes back in several parts.
constexpr TRdmUid kChattyHead{0x5052, 0x00000300};
// No responder is added for this UID, so every request to it goes unanswered.
constexpr TRdmUid kNobody{0x1234, 0x00000042};
// Exactly 30 characters long; in parts of 8 that makes the four writes counted in the overflow
// test.
const QString kLongModel = QStringLiteral("Overflowing moving head, 30 ch");

// Copies the simulator's answer bytes into a QByteArray, so it can be compared with the expected
// bytes.
QByteArray toBytes(const std::vector<std::uint8_t>& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// A DMX Pro plugged in and opened, with the devices on its line.
struct TProLine {
    // Judging by the reads in the tests, the setup fields are UID, kind, footprint, start address,
    // sub-device count and label; for example, Wash B reports footprint 4 and start address 5.
    // Responders are added before the widget is attached, and OpenEx looks the dongle up by the
    // location it was plugged with.
    TProLine()
    {
        widget->AddResponder({kWashA, TSimResponderKind::skPlain, 4, 1, 0, QStringLiteral("Wash A")});
        widget->AddResponder({kWashB, TSimResponderKind::skPlain, 4, 5, 0, QStringLiteral("Wash B")});
        widget->AddResponder({kDimmer, TSimResponderKind::skPlain, 2, 100, 3, QStringLiteral("Dimmer rack")});
        widget->AddResponder({kSlowSpot, TSimResponderKind::skAckTimer, 8, 200, 0, QStringLiteral("Slow spot")});
        // Built as a named value so that Model can be set to the long text; its label is left
        // empty.
        TSimResponderSetup chatty{kChattyHead, TSimResponderKind::skAckOverflow, 30, 300, 0, {}};
        chatty.Model = kLongModel;
        widget->AddResponder(chatty);
        // The location given here must match the one passed to OpenEx, or no handle is opened; the
        // return codes are not checked.
        id = driver->Plug({"DMX USB PRO", "EN123456", 0x00120000, 0, false});
        driver->AttachPeer(id, widget);
        driver->OpenEx(TOpenBy::Location, nullptr, 0x00120000, &handle);
        transport = std::make_unique<TProRdmTransport>(driver, handle);
        // Without this call the transport would not know the controller UID it writes into every
        // packet.
        transport->ReadSerialNumber();
    }
    // Closes the handle exactly once; copying is deleted so that no second copy can close it
    // again.
    ~TProLine() { driver->Close(handle); }
    TProLine(const TProLine&) = delete;
    TProLine& operator=(const TProLine&) = delete;

    // The RDM packets the host wrote to the widget, in order.
    std::vector<QByteArray> RdmWritten() const
    {
        // Keeps only the two RDM labels, so other Pro messages, such as the serial number request,
        // never shift the indices that the tests read.
        std::vector<QByteArray> packets;
        for (const TProMessage& message : driver->Wire(id).ProMessages()) {
            if (message.Label == dmx::kProLabelRdm || message.Label == dmx::kProLabelRdmDiscovery)
                packets.push_back(message.Data);
        }
        return packets;
    }

    // These are declared in this order and so built in this order: driver and widget before the
    // constructor body runs, and the transport last, on the opened handle.
    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    std::shared_ptr<TSimProWidget> widget = std::make_shared<TSimProWidget>(0x00123456);
    int id = 0;
    TFTHandle handle = nullptr;
    std::unique_ptr<TProRdmTransport> transport;
};

// Returns 0 when the GET fails or its data is not a 16-bit value, so a compare against any
// expected address then fails.
std::uint16_t startAddressOf(TRdmController& controller, const TRdmUid& uid, std::uint16_t subDevice = 0)
{
    const TRdmResult result = controller.Get(uid, subDevice, rdm::kPidDmxStartAddress);
    return result.Ok() ? readU16Parameter(result.Data).value_or(0) : 0;
}
} // namespace

// Needed so that QTest data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(TSimAnswerFault)
Q_DECLARE_METATYPE(TRdmUid)

class TestRdmController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theControllerTakesItsUidFromTheWidget();
    void discoveryFindsEveryDeviceThroughCollisions();
    void aSetGoesOnTheWireByteForByte();
    void discoverReadSetReadBackIdentify();
    // QtTest runs the _data slot first and then runs the test once for each row it adds.
    void refusalsComeInWords_data();
    void refusalsComeInWords();
    void subDevicesAnswerForThemselves();
    void anAckTimerIsWaitedOutAndPolled();
    void anOverflowingAnswerIsCollected();
    void waitsAndPartsAreBounded();
    void damagedAnswersAreCountedAndRetried_data();
    void damagedAnswersAreCountedAndRetried();
    void broadcastAndVendorcastAwaitNoAnswer();
    void aSilentDeviceTimesOutAfterItsRetries();
    void aPulledDongleFailsAtOnce();
};

void TestRdmController::theControllerTakesItsUidFromTheWidget()
{
    TProLine line;
    QCOMPARE(line.transport->ControllerUid(), kController);
}

void TestRdmController::discoveryFindsEveryDeviceThroughCollisions()
{
    TProLine line;
    TRdmController controller(*line.transport);
    // Discovery is expected to return the UIDs in ascending order, as the list below is sorted:
    // 0x4150 < 0x4C5A < 0x5052 < 0x7A70.
    const TRdmDiscovery discovery = controller.Discover();
    QVERIFY(discovery.Complete);
    QCOMPARE(discovery.Uids, (std::vector<TRdmUid>{kDimmer, kSlowSpot, kChattyHead, kWashA, kWashB}));
    // The two washes answer in the same branch, so at least one collision must have been counted
    // and split.
    QVERIFY(controller.Counters().Collisions > 0);
    for (const TRdmUid& uid : discovery.Uids)
        QVERIFY(line.widget->Responder(uid)->Muted);

    // It starts by un-muting every device, then branches over the whole UID space.
    const std::vector<QByteArray> written = line.RdmWritten();
    // Guards the two indexed reads below.
    QVERIFY(written.size() > 2);
    // Compared whole, so any change in header, addressing or checksum breaks this.
    VERIFY_SAME_BYTES(written[0], bytes({0xCC, 0x01, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // to all
                                         0x45, 0x4E, 0x00, 0x12, 0x34, 0x56, 0x00, 0x01, 0x00,
                                         0x00, 0x00, 0x10, 0x00, 0x03, 0x00, // DISCOVERY_COMMAND, DISC_UN_MUTE
                                         0x08, 0x22}));
    VERIFY_SAME_BYTES(written[1],
                      bytes({0xCC, 0x01, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x45, 0x4E, 0x00, 0x12,
                             0x34, 0x56, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x0C, // DISC_UNIQUE_BRANCH
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                               // lower bound
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x0E, 0x32}));                // upper bound
    // A fresh discovery finds them again: they are un-muted first.
    QCOMPARE(controller.Discover().Uids.size(), 5u);
}

void TestRdmController::aSetGoesOnTheWireByteForByte()
{
    TProLine line;
    TRdmController controller(*line.transport);
    // u16Parameter(42) puts the value high byte first, which shows as 0x00 0x2A in the parameter
    // data below.
    QVERIFY(controller.Set(kWashA, rdm::kRootDevice, rdm::kPidDmxStartAddress, u16Parameter(42)).Ok());
    VERIFY_SAME_BYTES(line.RdmWritten().front(),
                      bytes({0xCC, 0x01, 0x1A, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x45, 0x4E, 0x00, 0x12, 0x34,
                             0x56, 0x00, 0x01, 0x00, 0x00, 0x00, 0x30, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x04, 0x4E}));
    // What the simulated device put on the line in reply, also checked byte for byte.
    VERIFY_SAME_BYTES(toBytes(line.widget->LineAnswers().front()),
                      bytes({0xCC, 0x01, 0x18, 0x45, 0x4E, 0x00, 0x12, 0x34, 0x56, 0x7A, 0x70, 0x00, 0x00,
                             0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0xF0, 0x00, 0x04, 0x20}));
    // Only one request has gone out, and it used transaction 0, so the counter now stands at 1.
    QCOMPARE(controller.NextTransaction(), 1);
}

void TestRdmController::discoverReadSetReadBackIdentify()
{
    TProLine line;
    TRdmController controller(*line.transport);
    QCOMPARE(controller.Discover().Uids.size(), 5u);

    // Discovery left every device muted, yet it still answers direct GET and SET requests.
    const TRdmResult info = controller.Get(kWashB, rdm::kRootDevice, rdm::kPidDeviceInfo);
    QVERIFY(info.Ok());
    QCOMPARE(readDeviceInfo(info.Data)->StartAddress, 5);
    QCOMPARE(readDeviceInfo(info.Data)->Footprint, 4);
    QCOMPARE(rdmText(controller.Get(kWashB, rdm::kRootDevice, rdm::kPidDeviceLabel).Data), QStringLiteral("Wash B"));

    // With a footprint of 4, slots 509 to 512 still fit; the refusal rows show that 510 does not.
    QVERIFY(controller.Set(kWashB, rdm::kRootDevice, rdm::kPidDmxStartAddress, u16Parameter(509)).Ok());
    QCOMPARE(startAddressOf(controller, kWashB), 509);
    // Reads the simulator's own state, so the device itself changed and not just a value cached in
    // the controller.
    QCOMPARE(line.widget->Responder(kWashB)->StartAddress, 509);

    const std::array<std::uint8_t, 1> on{1};
    const std::array<std::uint8_t, 1> off{0};
    QVERIFY(controller.Set(kWashB, rdm::kRootDevice, rdm::kPidIdentifyDevice, on).Ok());
    QVERIFY(line.widget->Responder(kWashB)->Identify);
    QVERIFY(!line.widget->Responder(kWashA)->Identify);
    QVERIFY(controller.Set(kWashB, rdm::kRootDevice, rdm::kPidIdentifyDevice, off).Ok());
    QVERIFY(!line.widget->Responder(kWashB)->Identify);
    // The whole exchange ran without a single damaged or unexpected answer being counted.
    QCOMPARE(controller.Counters().Malformed(), 0);
}

void TestRdmController::refusalsComeInWords_data()
{
    QTest::addColumn<TRdmUid>("uid");
    QTest::addColumn<int>("subDevice");
    QTest::addColumn<int>("commandClass");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("status");

    const int set = rdm::kSetCommand;
    const int get = rdm::kGetCommand;
    // 0x01FE is 510, and 510 + 4 - 1 = 513, one slot past the end of the universe.
    QTest::newRow("start address 510 leaves no room for 4 slots")
        << kWashA << 0 << set << int{rdm::kPidDmxStartAddress} << bytes({0x01, 0xFE})
        << QStringLiteral("DATA_OUT_OF_RANGE");
    QTest::newRow("start address 0") << kWashA << 0 << set << int{rdm::kPidDmxStartAddress} << bytes({0x00, 0x00})
                                     << QStringLiteral("DATA_OUT_OF_RANGE");
    QTest::newRow("three bytes for a start address") << kWashA << 0 << set << int{rdm::kPidDmxStartAddress}
                                                     << bytes({0x00, 0x01, 0x00}) << QStringLiteral("FORMAT_ERROR");
    QTest::newRow("a parameter the device lacks")
        << kWashA << 0 << get << 0x8000 << QByteArray() << QStringLiteral("UNKNOWN_PID");
    // The dimmer has 3 sub-devices, so sub-device 4 does not exist.
    QTest::newRow("a sub-device past its count")
        << kDimmer << 4 << get << int{rdm::kPidDeviceInfo} << QByteArray() << QStringLiteral("SUB_DEVICE_OUT_OF_RANGE");
    QTest::newRow("identify 2") << kWashA << 0 << set << int{rdm::kPidIdentifyDevice} << bytes({0x02})
                                << QStringLiteral("DATA_OUT_OF_RANGE");
}

void TestRdmController::refusalsComeInWords()
{
    QFETCH(TRdmUid, uid);
    QFETCH(int, subDevice);
    QFETCH(int, commandClass);
    QFETCH(int, pid);
    QFETCH(QByteArray, data);
    QFETCH(QString, status);
    TProLine line;
    TRdmController controller(*line.transport);
    // Each char is turned into a byte, so 0xFE stays 254.
    const std::vector<std::uint8_t> parameter(data.begin(), data.end());
    const auto sub = static_cast<std::uint16_t>(subDevice);
    const auto parameterId = static_cast<std::uint16_t>(pid);
    // GET also accepts parameter data; for the GET rows the data is empty.
    const TRdmResult result = commandClass == rdm::kSetCommand ? controller.Set(uid, sub, parameterId, parameter)
                                                               : controller.Get(uid, sub, parameterId, parameter);
    QCOMPARE(result.Outcome, TRdmOutcome::roNack);
    QCOMPARE(result.StatusText(), status);
    // A refusal is an answer: nothing is sent again.
    QCOMPARE(controller.Counters().Retries, 0);
    // Wash A still has the start address from the setup, so no refused SET took effect.
    QCOMPARE(line.widget->Responder(kWashA)->StartAddress, 1);
}

void TestRdmController::subDevicesAnswerForThemselves()
{
    TProLine line;
    TRdmController controller(*line.transport);
    const TRdmResult root = controller.Get(kDimmer, rdm::kRootDevice, rdm::kPidDeviceInfo);
    QCOMPARE(readDeviceInfo(root.Data)->SubDeviceCount, 3);
    const TRdmResult second = controller.Get(kDimmer, 2, rdm::kPidDeviceInfo);
    QCOMPARE(readDeviceInfo(second.Data)->SubDeviceCount, 0);
    QCOMPARE(readDeviceInfo(second.Data)->StartAddress, 104);

    QVERIFY(controller.Set(kDimmer, 3, rdm::kPidDmxStartAddress, u16Parameter(300)).Ok());
    QCOMPARE(startAddressOf(controller, kDimmer, 3), 300);
    QCOMPARE(startAddressOf(controller, kDimmer, 2), 104);
    QCOMPARE(startAddressOf(controller, kDimmer), 100);
}

void TestRdmController::anAckTimerIsWaitedOutAndPolled()
{
    TProLine line;
    std::vector<std::chrono::milliseconds> waits;
    TRdmControllerOptions options;
    // Records every wait and still sleeps for real, so the simulated device's timer runs out
    // before the poll.
    options.Sleep = [&](std::chrono::milliseconds length) {
        waits.push_back(length);
        std::this_thread::sleep_for(length);
    };
    TRdmController controller(*line.transport, options);
    const TRdmResult result = controller.Set(kSlowSpot, rdm::kRootDevice, rdm::kPidDmxStartAddress, u16Parameter(50));
    QCOMPARE(result.StatusText(), QStringLiteral("answered"));
    QCOMPARE(startAddressOf(controller, kSlowSpot), 50);
    // It waited as long as the device said (a tenth of a second), then asked for the queued answer.
    QVERIFY(!waits.empty());
    QCOMPARE(waits.front(), std::chrono::milliseconds(100));
    // The second RDM packet sent: the poll that follows the SET.
    const QByteArray written = line.RdmWritten()[1];
    TRdmPacket poll;
    QCOMPARE(readRdmPacket(std::vector<std::uint8_t>(written.begin(), written.end()), &poll), TRdmReadError::reNone);
    QCOMPARE(poll.Pid, rdm::kPidQueuedMessage);
    QCOMPARE(poll.Data, std::vector<std::uint8_t>{rdm::kStatusError});
}

void TestRdmController::anOverflowingAnswerIsCollected()
{
    TProLine line;
    TRdmController controller(*line.transport);
    const TRdmResult result = controller.Get(kChattyHead, rdm::kRootDevice, rdm::kPidDeviceModelDescription);
    // The parts are joined into one answer, and the caller sees only the complete text.
    QVERIFY(result.Ok());
    QCOMPARE(rdmText(result.Data), kLongModel);
    // 30 characters in parts of 8: the same GET four times.
    QCOMPARE(line.RdmWritten().size(), 4u);
}

void TestRdmController::waitsAndPartsAreBounded()
{
    TProLine line;
    TRdmControllerOptions options;
    // Less time than the device asks for, and room for fewer bytes than its answer has.
    options.AckTimerBudget = std::chrono::milliseconds(50);
    // Fewer than the 30 characters of the long model, so collecting the parts must stop.
    options.MaxOverflowBytes = 10;
    int sleeps = 0;
    // Only counts the calls and never sleeps, so any wait would show up as a count.
    options.Sleep = [&](std::chrono::milliseconds) { ++sleeps; };
    TRdmController controller(*line.transport, options);
    const TRdmResult late = controller.Set(kSlowSpot, rdm::kRootDevice, rdm::kPidDmxStartAddress, u16Parameter(50));
    QCOMPARE(late.StatusText(), QStringLiteral("timeout"));
    // It gave up at once rather than wait past its budget.
    QCOMPARE(sleeps, 0);
    const TRdmResult endless = controller.Get(kChattyHead, rdm::kRootDevice, rdm::kPidDeviceModelDescription);
    QCOMPARE(endless.StatusText(), QStringLiteral("timeout"));
    // Parts gathered before the limit are not handed back.
    QVERIFY(endless.Data.empty());
    QCOMPARE(controller.Counters().NotAnAnswer, 1);
}

void TestRdmController::damagedAnswersAreCountedAndRetried_data()
{
    QTest::addColumn<TSimAnswerFault>("fault");
    QTest::newRow("cut short") << TSimAnswerFault::afShort;
    QTest::newRow("bad checksum") << TSimAnswerFault::afBadChecksum;
    QTest::newRow("wrong transaction number") << TSimAnswerFault::afWrongTransaction;
    QTest::newRow("from another UID") << TSimAnswerFault::afOtherUid;
    QTest::newRow("no answer at all") << TSimAnswerFault::afSilent;
}

void TestRdmController::damagedAnswersAreCountedAndRetried()
{
    QFETCH(TSimAnswerFault, fault);
    TProLine line;
    TRdmController controller(*line.transport);
    // Only the next answer from Wash A is spoiled, so a single retry gets a good one.
    line.widget->SpoilNextAnswer(kWashA, fault);
    const TRdmResult result = controller.Get(kWashA, rdm::kRootDevice, rdm::kPidDeviceLabel);
    QVERIFY(result.Ok());
    QCOMPARE(rdmText(result.Data), QStringLiteral("Wash A"));
    const TRdmCounters& counters = controller.Counters();
    QCOMPARE(counters.Retries, 1);
    QCOMPARE(counters.Short, fault == TSimAnswerFault::afShort ? 1 : 0);
    QCOMPARE(counters.BadChecksum, fault == TSimAnswerFault::afBadChecksum ? 1 : 0);
    QCOMPARE(counters.WrongTransaction, fault == TSimAnswerFault::afWrongTransaction ? 1 : 0);
    QCOMPARE(counters.OtherUid, fault == TSimAnswerFault::afOtherUid ? 1 : 0);
    // None of the widget's messages was left over to be mistaken for a later answer.
    QCOMPARE(line.transport->StrayMessages(), 0);
    // The next request starts clean: the widget's closing messages were all taken.
    QVERIFY(controller.Get(kWashA, rdm::kRootDevice, rdm::kPidDeviceLabel).Ok());
    // counters is a reference, so this reads the state after the second GET, which needed no
    // retry.
    QCOMPARE(counters.Retries, 1);
}

void TestRdmController::broadcastAndVendorcastAwaitNoAnswer()
{
    TProLine line;
    TRdmController controller(*line.transport);
    const std::array<std::uint8_t, 1> on{1};
    // The vendorcast reaches only devices whose manufacturer part is 0x7A70, that is, the two
    // washes.
    QCOMPARE(controller.Set(TRdmUid::Vendorcast(0x7A70), 0, rdm::kPidIdentifyDevice, on).Outcome,
             TRdmOutcome::roBroadcast);
    QVERIFY(line.widget->Responder(kWashA)->Identify);
    QVERIFY(line.widget->Responder(kWashB)->Identify);
    QVERIFY(!line.widget->Responder(kDimmer)->Identify);
    QCOMPARE(controller.Set(TRdmUid::Broadcast(), 0, rdm::kPidIdentifyDevice, on).Outcome, TRdmOutcome::roBroadcast);
    QVERIFY(line.widget->Responder(kDimmer)->Identify);
    // Sent once each: no answer was awaited, so none was missed.
    QCOMPARE(line.RdmWritten().size(), 2u);
    // No retry either: the controller did not wait for any answer.
    QCOMPARE(controller.Counters().Retries, 0);
}

void TestRdmController::aSilentDeviceTimesOutAfterItsRetries()
{
    TProLine line;
    TRdmController controller(*line.transport);
    const TRdmResult result = controller.Get(kNobody, rdm::kRootDevice, rdm::kPidDeviceInfo);
    QCOMPARE(result.StatusText(), QStringLiteral("timeout"));
    const std::vector<QByteArray> written = line.RdmWritten();
    // Three packets: the first try plus two retries under the default options, and after those
    // comes the timeout.
    QCOMPARE(written.size(), 3u);
    // Each attempt carries the controller's next transaction number.
    for (std::size_t i = 0; i < written.size(); ++i)
        QCOMPARE(static_cast<std::size_t>(static_cast<std::uint8_t>(written[i][rdm::kTransactionOffset])), i);
}

void TestRdmController::aPulledDongleFailsAtOnce()
{
    TProLine line;
    TRdmController controller(*line.transport);
    // After the unplug the driver fails every call, so each request fails at once instead of
    // waiting out its timeout.
    line.driver->Unplug(line.id);
    QCOMPARE(controller.Get(kWashA, rdm::kRootDevice, rdm::kPidDeviceInfo).Outcome, TRdmOutcome::roFailed);
    const TRdmDiscovery discovery = controller.Discover();
    QVERIFY(!discovery.Complete);
    // The failed discovery reports nothing it found and is marked incomplete.
    QVERIFY(discovery.Uids.empty());
}

// Gives the test its main without a GUI application; the .moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRdmController)
#include "test_rdm_controller.moc"
