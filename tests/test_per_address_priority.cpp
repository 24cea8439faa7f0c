/*
 * Tests fillPerAddressPriorities, which writes the priority slots of a TDMXArray after its start
 * code. Each row gives a mode, a priority and a slot range, and states which slots must come out
 * with which value; every other slot must be 0. Element 0 must still hold the start code after the
 * call.
 */
#include "model/per_address_priority.h"

#include <QTest>

// The per-address priority frame (start code 0xDD): every slot at one priority, or the channels under test at
// the priority and every other slot given up to other sources.
class TestPerAddressPriority : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void priorities_data();
    void priorities();
};

// Registers the enum so that QTest::addColumn and QFETCH can carry it in a data column.
Q_DECLARE_METATYPE(TPerAddressPriority)

namespace {
constexpr std::uint8_t kStartCode = 0xDD;
} // namespace

void TestPerAddressPriority::priorities_data()
{
    QTest::addColumn<TPerAddressPriority>("mode");
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("firstChosen"); // the chosen slots as they come out
    QTest::addColumn<int>("lastChosen");
    // Can differ from the priority that was asked for: a row with priority 0 expects 1, and a row
    // with 250 expects 200.
    QTest::addColumn<int>("chosenPriority");

    const auto same = TPerAddressPriority::ppSameForAll;
    const auto mask = TPerAddressPriority::ppMaskOthers;
    // Same-for-all and off both fill all 512 slots with the priority and ignore start and end.
    QTest::newRow("same for all: every slot, the range ignored") << same << 100 << 10 << 21 << 1 << 512 << 100;
    QTest::newRow("off: what a receiver assumes without the frame")
        << TPerAddressPriority::ppOff << 100 << 10 << 21 << 1 << 512 << 100;
    // A priority of 0 is written as 1, so the slots stay driven rather than reading as 0 like the
    // given-up slots.
    QTest::newRow("same for all at universe priority 0 still drives every slot")
        << same << 0 << 1 << 512 << 1 << 512 << 1;
    QTest::newRow("a priority above 200 is 200") << same << 250 << 1 << 512 << 1 << 512 << 200;
    QTest::newRow("mask others: the fader window at the priority") << mask << 150 << 10 << 21 << 10 << 21 << 150;
    QTest::newRow("mask others: the last fader window") << mask << 150 << 501 << 512 << 501 << 512 << 150;
    QTest::newRow("mask others: one channel") << mask << 200 << 1 << 1 << 1 << 1 << 200;
    // A range that covers all of 1..512 leaves no slot to mask, so the result matches
    // same-for-all.
    QTest::newRow("mask others: the whole frame masks nothing") << mask << 100 << 1 << 512 << 1 << 512 << 100;
    QTest::newRow("mask others at priority 0 still drives the chosen channels") << mask << 0 << 5 << 6 << 5 << 6 << 1;
    // The range -5..600 is clipped to slots 1..512.
    QTest::newRow("mask others: a range beyond the frame stays inside it")
        << mask << 100 << -5 << 600 << 1 << 512 << 100;
}

void TestPerAddressPriority::priorities()
{
    QFETCH(TPerAddressPriority, mode);
    QFETCH(int, priority);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, firstChosen);
    QFETCH(int, lastChosen);
    QFETCH(int, chosenPriority);

    TDMXArray priorities;
    priorities.fill(0xEE); // nothing of an earlier frame may be left
    priorities[0] = kStartCode;
    // Both ends of the range are inclusive, so 10..21 chooses twelve slots.
    fillPerAddressPriorities(priorities, mode, static_cast<std::uint8_t>(priority), {start, end});
    QCOMPARE(int(priorities[0]), int(kStartCode));
    for (int slot = 1; slot <= kDMXSlots; ++slot) {
        // Slots run from 1 to kDMXSlots after the start code, and every slot outside
        // firstChosen..lastChosen must read 0.
        const int expected = slot >= firstChosen && slot <= lastChosen ? chosenPriority : 0;
        QVERIFY2(priorities.at(static_cast<std::size_t>(slot)) == expected,
                 qPrintable(QStringLiteral("slot %1 is %2").arg(slot).arg(priorities.at(std::size_t(slot)))));
    }
}

QTEST_GUILESS_MAIN(TestPerAddressPriority)
#include "test_per_address_priority.moc"
