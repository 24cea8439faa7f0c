// The responder table: what is read of each device over a simulated DMX Pro, the columns a technician reads,
// the checks made before a start address or label is sent, and the conflicts it marks.
#include "engine/rdm_responders.h"
#include "transport/pro_rdm_transport.h"
#include "transport/sim_pro_widget.h"

#include <QTest>

#include <memory>

namespace {
// Manufacturer 0x6574, which the table names "ETC".
constexpr TRdmUid kSpot{0x6574, 0x00000010};
// A second maker, with 12 sub-devices in the simulation below.
constexpr TRdmUid kRack{0x4150, 0x00000020};
// Never added to the simulated line, so reading it times out.
constexpr TRdmUid kNobody{0x4150, 0x00000099};

// Builds a row without using the line. A negative footprint leaves Info empty, as for a device
// that has not answered.
TRdmResponder placed(std::uint32_t device, int start, int footprint)
{
    TRdmResponder responder;
    responder.Uid = {0x7A70, device};
    if (footprint >= 0) {
        TRdmDeviceInfo info;
        info.StartAddress = static_cast<std::uint16_t>(start);
        info.Footprint = static_cast<std::uint16_t>(footprint);
        responder.Info = info;
    }
    return responder;
}
} // namespace

class TestRdmResponders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void devicesAreReadIntoTheirColumns();
    void startAddressesAreCheckedBeforeSending_data();
    void startAddressesAreCheckedBeforeSending();
    void labelsAreCheckedBeforeSending();
    void conflictsAreMarked_data();
    void conflictsAreMarked();
    void theTableSaysWhatConflicts();
};

// Two responders on a simulated DMX Pro, read through the real transport and controller. Each
// readResponder call becomes one row, in call order.
void TestRdmResponders::devicesAreReadIntoTheirColumns()
{
    auto driver = std::make_shared<TSimulatedD2XX>();
    auto widget = std::make_shared<TSimProWidget>();
    // The setup fields are UID, kind, footprint 16, start address 497, 0 sub-devices, and a label
    // that contains a tab.
    TSimResponderSetup spot{kSpot, TSimResponderKind::skPlain, 16, 497, 0, QStringLiteral("Spot\tFOH")};
    spot.Model = QStringLiteral("Moving spot");
    spot.Software = QStringLiteral("2.4");
    widget->AddResponder(spot);
    widget->AddResponder({kRack, TSimResponderKind::skPlain, 1, 1, 12, QStringLiteral("Rack")});
    // The location 0x00120000 ties this plugged device to the OpenEx below.
    const int id = driver->Plug({"DMX USB PRO", "EN000001", 0x00120000, 0, false});
    driver->AttachPeer(id, widget);
    TFTHandle handle = nullptr;
    QCOMPARE(driver->OpenEx(TOpenBy::Location, nullptr, 0x00120000, &handle), ft::kOk);
    TProRdmTransport transport(driver, handle);
    TRdmController controller(transport);

    TRdmResponderTable table;
    table.UpdateResponder(readResponder(controller, kSpot));
    table.UpdateResponder(readResponder(controller, kRack));
    // Sub-device 13 of a rack that has 12. The row shows the NACK reason, and its UID cell carries
    // " / 13".
    table.UpdateResponder(readResponder(controller, kRack, 13));
    // Nobody answers, but a row is still added. It shows status timeout, the manufacturer as bare
    // hex and empty device-info cells.
    table.UpdateResponder(readResponder(controller, kNobody));
    QCOMPARE(table.rowCount(), 4);
    const auto cell = [&](int row, int column) { return table.data(table.index(row, column)).toString(); };
    QCOMPARE(cell(0, TRdmResponderTable::colUid), QStringLiteral("6574:00000010"));
    QCOMPARE(cell(0, TRdmResponderTable::colManufacturer), QStringLiteral("ETC (0x6574)"));
    QCOMPARE(cell(0, TRdmResponderTable::colModel), QStringLiteral("Moving spot"));
    // A control character in a device's label cannot break the table.
    QCOMPARE(cell(0, TRdmResponderTable::colLabel), QStringLiteral("Spot FOH"));
    QCOMPARE(cell(0, TRdmResponderTable::colSoftware), QStringLiteral("2.4"));
    QCOMPARE(cell(0, TRdmResponderTable::colFootprint), QStringLiteral("16"));
    QCOMPARE(cell(0, TRdmResponderTable::colPersonality), QStringLiteral("1/2 Standard"));
    QCOMPARE(cell(0, TRdmResponderTable::colStartAddress), QStringLiteral("497"));
    QCOMPARE(cell(0, TRdmResponderTable::colSubDevices), QStringLiteral("0"));
    QCOMPARE(cell(0, TRdmResponderTable::colStatus), QStringLiteral("answered"));
    // A maker not kept here is named by the device's own label.
    QCOMPARE(cell(1, TRdmResponderTable::colManufacturer), QStringLiteral("Orvel test bench (0x4150)"));
    QCOMPARE(cell(1, TRdmResponderTable::colSubDevices), QStringLiteral("12"));
    QCOMPARE(cell(2, TRdmResponderTable::colStatus), QStringLiteral("SUB_DEVICE_OUT_OF_RANGE"));
    QCOMPARE(cell(2, TRdmResponderTable::colUid), QStringLiteral("4150:00000020 / 13"));
    QCOMPARE(cell(3, TRdmResponderTable::colStatus), QStringLiteral("timeout"));
    QCOMPARE(cell(3, TRdmResponderTable::colManufacturer), QStringLiteral("0x4150"));
    QCOMPARE(cell(3, TRdmResponderTable::colFootprint), QString());
    QCOMPARE(table.headerData(TRdmResponderTable::colStartAddress, Qt::Horizontal).toString(),
             QStringLiteral("Start Address"));
    driver->Close(handle);
}

// The last start address that fits is 513 minus the footprint: 509 for 4 slots, 512 for 0 or 1
// slot, and 1 for 512 slots.
void TestRdmResponders::startAddressesAreCheckedBeforeSending_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("footprint");
    QTest::addColumn<bool>("fits");
    QTest::newRow("first slot") << 1 << 4 << true;
    QTest::newRow("the last four slots") << 509 << 4 << true;
    QTest::newRow("one past the last that fits") << 510 << 4 << false;
    QTest::newRow("zero") << 0 << 4 << false;
    QTest::newRow("past the universe") << 513 << 1 << false;
    QTest::newRow("a device without slots may sit on 512") << 512 << 0 << true;
    QTest::newRow("a footprint of a whole universe starts at 1 only") << 2 << 512 << false;
}

void TestRdmResponders::startAddressesAreCheckedBeforeSending()
{
    QFETCH(int, address);
    QFETCH(int, footprint);
    QFETCH(bool, fits);
    // An empty problem text means the address may be sent.
    const QString problem = startAddressProblem(address, static_cast<std::uint16_t>(footprint));
    QCOMPARE(problem.isEmpty(), fits);
    // A refusal names the highest valid start address, so the operator sees the allowed range.
    if (!fits)
        QVERIFY(problem.contains(QString::number(lastStartAddress(static_cast<std::uint16_t>(footprint)))));
}

// A label may have up to 32 characters. A non-ASCII letter or a newline is refused.
void TestRdmResponders::labelsAreCheckedBeforeSending()
{
    QVERIFY(deviceLabelProblem(QStringLiteral("Stage left 3")).isEmpty());
    QVERIFY(deviceLabelProblem(QString(32, u'x')).isEmpty());
    QVERIFY(!deviceLabelProblem(QString(33, u'x')).isEmpty());
    QVERIFY(!deviceLabelProblem(QStringLiteral("Bühne")).isEmpty());
    QVERIFY(!deviceLabelProblem(QStringLiteral("two\nlines")).isEmpty());
}

// Marks are bit flags per device, so one device can carry rcOverlap and rcPastEnd together.
void TestRdmResponders::conflictsAreMarked_data()
{
    QTest::addColumn<int>("startA");
    QTest::addColumn<int>("footprintA");
    QTest::addColumn<int>("startB");
    QTest::addColumn<int>("footprintB");
    QTest::addColumn<int>("marksA");
    QTest::addColumn<int>("marksB");
    QTest::newRow("side by side") << 1 << 4 << 5 << 4 << 0 << 0;
    // Slots 1-4 and 4-7 share slot 4, and both devices are marked, not only the later one.
    QTest::newRow("one slot shared") << 1 << 4 << 4 << 4 << int{rcOverlap} << int{rcOverlap};
    QTest::newRow("one inside the other") << 1 << 16 << 5 << 2 << int{rcOverlap} << int{rcOverlap};
    // 510 with 4 slots covers 510-513. Only that device is marked, since the first overlaps
    // nothing.
    QTest::newRow("the last device runs past 512") << 1 << 4 << 510 << 4 << 0 << int{rcPastEnd};
    // 505 with 16 slots covers 505-520: it runs past 512 and also covers the other device's single
    // slot 510.
    QTest::newRow("both at once") << 505 << 16 << 510 << 1 << int{rcOverlap | rcPastEnd} << int{rcOverlap};
    QTest::newRow("a device without slots takes no part") << 1 << 4 << 2 << 0 << 0 << 0;
    QTest::newRow("a device that has not answered takes no part") << 1 << 4 << 2 << -1 << 0 << 0;
}

void TestRdmResponders::conflictsAreMarked()
{
    QFETCH(int, startA);
    QFETCH(int, footprintA);
    QFETCH(int, startB);
    QFETCH(int, footprintB);
    QFETCH(int, marksA);
    QFETCH(int, marksB);
    const std::vector<std::uint8_t> marks =
        rdmConflicts({placed(1, startA, footprintA), placed(2, startB, footprintB)});
    QCOMPARE(int{marks[0]}, marksA);
    QCOMPARE(int{marks[1]}, marksB);
}

// Slots 1-4 and 3-6 overlap, while device 3 at 100-103 is clear and so has no tooltip. Column 3
// shows the same tooltip as column 0.
void TestRdmResponders::theTableSaysWhatConflicts()
{
    TRdmResponderTable table;
    table.SetResponders({placed(1, 1, 4), placed(2, 3, 4), placed(3, 100, 4)});
    QCOMPARE(table.data(table.index(0, 0), TRdmResponderTable::ConflictRole).toInt(), int{rcOverlap});
    QCOMPARE(table.data(table.index(0, 3), Qt::ToolTipRole).toString(), QStringLiteral("Overlaps 7A70:00000002"));
    QVERIFY(table.data(table.index(2, 0), Qt::ToolTipRole).isNull());

    // Moving one device ends the conflict for both.
    table.UpdateResponder(placed(2, 5, 4));
    // UpdateResponder replaced device 2's row instead of adding one, and the marks of every row
    // were worked out again: slots 5-8 no longer touch 1-4.
    QCOMPARE(table.data(table.index(0, 0), TRdmResponderTable::ConflictRole).toInt(), int{rcNone});
    QCOMPARE(table.data(table.index(1, 0), TRdmResponderTable::ConflictRole).toInt(), int{rcNone});
    // 511 with 4 slots reaches slot 514.
    table.UpdateResponder(placed(3, 511, 4));
    QCOMPARE(table.data(table.index(2, 0), Qt::ToolTipRole).toString(), QStringLiteral("Runs past slot 512"));
}

QTEST_GUILESS_MAIN(TestRdmResponders)
#include "test_rdm_responders.moc"
