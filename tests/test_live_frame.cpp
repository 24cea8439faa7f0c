// The live frame: what the level sources write and the frame sender copies out once a frame.
#include "engine/live_frame.h"

#include "tests/support/bytes.h"

#include <QTest>

#include <climits>

class TestLiveFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startCodeGoesIntoSlotZero();
    void blockOfSlots_data();
    void blockOfSlots();
    void bulkSettersLeaveSlotZeroAlone();
};

void TestLiveFrame::startCodeGoesIntoSlotZero()
{
    TLiveFrame frame;
    frame.SetLevels(rampFrame());
    const TDMXArray taken = frame.TakeFrame(0xCC);
    QCOMPARE(taken[0], std::uint8_t{0xCC});
    VERIFY_SAME_BYTES(frameBytes(taken).mid(1), frameBytes(rampFrame()).mid(1));
    // The live frame carries the start code afterwards, so the data view shows what went out.
    QCOMPARE(frame.Levels()[0], std::uint8_t{0xCC});
}

void TestLiveFrame::blockOfSlots_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("from"); // the slots expected at 255; none when to < from
    QTest::addColumn<int>("to");

    QTest::newRow("last before first changes nothing") << 10 << 5 << 1 << 0;
    QTest::newRow("first equal to last sets that slot only") << 10 << 10 << 10 << 10;
    QTest::newRow("the range includes both ends") << 10 << 20 << 10 << 20;
    QTest::newRow("slot 512 can be set") << 512 << 512 << 512 << 512;
    QTest::newRow("negative first is cut to 0") << -5 << 3 << 0 << 3;
    QTest::newRow("last past 512 is cut to 512") << 500 << 10000 << 500 << 512;
    QTest::newRow("a range wholly past the end changes nothing") << 513 << 700 << 1 << 0;
    QTest::newRow("a range wholly below zero changes nothing") << -10 << -1 << 1 << 0;
    QTest::newRow("extreme ints are cut to the whole frame") << INT_MIN << INT_MAX << 0 << 512;
}

void TestLiveFrame::blockOfSlots()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, from);
    QFETCH(int, to);

    TLiveFrame frame;
    frame.SetBlockOfSlots(255, first, last);
    TDMXArray expected{};
    for (int i = from; i <= to; ++i)
        expected[static_cast<std::size_t>(i)] = 255;
    VERIFY_SAME_BYTES(frameBytes(frame.Levels()), frameBytes(expected));
}

void TestLiveFrame::bulkSettersLeaveSlotZeroAlone()
{
    TLiveFrame frame;
    frame.SetBlockOfSlots(0x5A, 0, 0);

    frame.SetAllSlots(7);
    TDMXArray expected{};
    expected.fill(7);
    expected[0] = 0x5A;
    VERIFY_SAME_BYTES(frameBytes(frame.Levels()), frameBytes(expected));

    TDMXArray source = rampFrame();
    source[0] = 0x99;
    frame.SetLevels(source);
    expected = rampFrame();
    expected[0] = 0x5A;
    VERIFY_SAME_BYTES(frameBytes(frame.Levels()), frameBytes(expected));
}

QTEST_APPLESS_MAIN(TestLiveFrame)
#include "test_live_frame.moc"
