/*
 * Unit tests for the settings, universe-list and snapshot model. They check how each setter clamps
 * or falls back on out-of-range input, and what LoadDefaults resets and what it leaves alone. They
 * also check how a 16-entry selection list is expanded into the 28-entry output list by
 * fillOutputUniverses and edited by applyUniverseToggle, and how a snapshot list recalls entries
 * into its separate Buffer. Each slot builds fresh objects, so no test depends on another's state.
 * Data-driven slots pair a _data function that adds columns and rows with a body that runs once
 * per row; the settings rows carry a std::function so one body can check several setters.
 */
#include "model/tester_classes.h"

#include <QTest>

#include <functional>

class TestTesterClasses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsSetters_data();
    void settingsSetters();
    void enumSetters();
    void defaults();
    void universeNumberClamp();
    void universeActiveAndName();
    void newUniverseList();
    void basicRangeSetters_data();
    void basicRangeSetters();
    void ipHost_data();
    void ipHost();
    void fillBasicRange();
    void fillAdvancedMode();
    void fillLongBasicRangeIsBoundedAndLeavesNoStaleEntry();
    void universeToggle();
    void outputUniverseList();
    void loadSnapshot();
    void snapshotBufferClearAndDelete();
};

using IntSetter = std::function<int(TSettings&, int)>;
// Registers the std::function alias with Qt's meta-type system; without it QTest::addColumn and
// QFETCH could not store or fetch the setter column.
Q_DECLARE_METATYPE(IntSetter)

void TestTesterClasses::settingsSetters_data()
{
    QTest::addColumn<IntSetter>("setter");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("stored");

    // Each lambda sets one value and reads it back, so the row's stored column is what the setter
    // kept, not what it was given.
    const IntSetter repeat = [](TSettings& s, int v) {
        s.SetFrameRepeatDelay(v);
        return s.FrameRepeatDelay();
    };
    const IntSetter chaseDelay = [](TSettings& s, int v) {
        s.SetChaseDelay(v);
        return s.ChaseDelay();
    };
    const IntSetter intensity = [](TSettings& s, int v) {
        s.SetChaseIntensity(v);
        return s.ChaseIntensity();
    };
    const IntSetter faders = [](TSettings& s, int v) {
        s.SetFadersStart(v);
        return s.FadersStart();
    };

    // Frame repeat delay is clamped to 30..2000 and rounded down to a multiple of 10: 35 gives 30,
    // 125 gives 120, and -100 is raised to 30.
    QTest::newRow("repeat 29 is raised to the minimum") << repeat << 29 << 30;
    QTest::newRow("repeat 35 rounds down to a multiple of 10") << repeat << 35 << 30;
    QTest::newRow("repeat 125 rounds down") << repeat << 125 << 120;
    QTest::newRow("repeat 2000 is kept") << repeat << 2000 << 2000;
    QTest::newRow("repeat 2001 is cut to the maximum") << repeat << 2001 << 2000;
    QTest::newRow("repeat negative") << repeat << -100 << 30;
    // Chase delay has the same 30..2000 range but is not rounded, as 35 staying 35 shows.
    QTest::newRow("chase delay 10 is raised") << chaseDelay << 10 << 30;
    QTest::newRow("chase delay 5000 is cut") << chaseDelay << 5000 << 2000;
    QTest::newRow("chase delay 35 is kept as is") << chaseDelay << 35 << 35;
    // Intensity is clamped to 0..255, and faders start to 1..501.
    QTest::newRow("intensity -5 is 0") << intensity << -5 << 0;
    QTest::newRow("intensity 300 is 255") << intensity << 300 << 255;
    QTest::newRow("intensity 128 is kept") << intensity << 128 << 128;
    QTest::newRow("faders start 0 is 1") << faders << 0 << 1;
    QTest::newRow("faders start 502 is 501") << faders << 502 << 501;
    QTest::newRow("faders start 501 is kept") << faders << 501 << 501;
}

void TestTesterClasses::settingsSetters()
{
    QFETCH(IntSetter, setter);
    QFETCH(int, input);
    QFETCH(int, stored);
    // A fresh TSettings for each row, so one row's setter cannot leave a value behind for the
    // next.
    TSettings settings;
    QCOMPARE(setter(settings, input), stored);
}

void TestTesterClasses::enumSetters()
{
    TSettings settings;
    settings.SetConnectionType(TConnectionType::ctArtnet);
    QCOMPARE(settings.ConnectionType(), TConnectionType::ctArtnet);
    // A value outside the enum, forced in by a cast, is not stored: the setter falls back to
    // ctE131.
    settings.SetConnectionType(static_cast<TConnectionType>(200));
    QCOMPARE(settings.ConnectionType(), TConnectionType::ctE131);
    settings.SetConnectionType(TConnectionType::ctDDP);
    QCOMPARE(settings.ConnectionType(), TConnectionType::ctDDP);
    settings.SetConnectionType(TConnectionType::ctDMX);
    QCOMPARE(settings.ConnectionType(), TConnectionType::ctDMX);

    // 19 is no valid grouping, and the setter stores cg16 instead.
    settings.SetChaseGrouping(static_cast<TChaseGrouping>(19));
    QCOMPARE(settings.ChaseGrouping(), TChaseGrouping::cg16);
    settings.SetChaseGrouping(TChaseGrouping::cgRGBW4);
    QCOMPARE(settings.ChaseGrouping(), TChaseGrouping::cgRGBW4);
}

void TestTesterClasses::defaults()
{
    TSettings settings;
    // These fields are set before LoadDefaults, and the checks at the end expect them to survive
    // it.
    settings.FileName = QStringLiteral("/tmp/x.xml");
    settings.LogActive = true;
    settings.E131GUID = QStringLiteral("{guid}");
    settings.MainFormPos.Top = 42;
    settings.E131Universes.AdvancedMode = true;
    settings.Snapshots.Add(TDMXSnapshot{});
    settings.LoadDefaults();

    // Each value from here on is what LoadDefaults writes, whatever was set before.
    QCOMPARE(settings.ChaseIntensity(), 255);
    QCOMPARE(settings.ChaseDelay(), 200);
    QCOMPARE(settings.ChaseGrouping(), TChaseGrouping::cg1);
    QCOMPARE(settings.ConnectionType(), TConnectionType::ctE131);
    QCOMPARE(settings.FadersStart(), 1);
    QCOMPARE(settings.FrameRepeatDelay(), 100);
    QCOMPARE(settings.StartChannel, 1);
    QCOMPARE(settings.EndChannel, 512);
    QCOMPARE(settings.ShortFrame, false);
    QCOMPARE(settings.FrameRepeatEnabled, true);
    QCOMPARE(settings.DisplayFormat, TDisplayFormat::dfDecimal);
    QCOMPARE(settings.StartCode, std::uint8_t{0});
    QCOMPARE(settings.E131Priority, std::uint8_t{100});
    QCOMPARE(settings.E131Multicast, true);
    QCOMPARE(settings.E131Address, QStringLiteral("0.0.0.0"));
    QCOMPARE(settings.E131Port, 5568);
    QCOMPARE(settings.DDPAddress, QStringLiteral("0.0.0.0"));
    QCOMPARE(settings.DDPBlockStart, 1);
    QCOMPARE(settings.DDPBlockEnd, 1);

    // What the defaults leave alone.
    QCOMPARE(settings.FileName, QStringLiteral("/tmp/x.xml"));
    QCOMPARE(settings.LogActive, true);
    QCOMPARE(settings.E131GUID, QStringLiteral("{guid}"));
    QCOMPARE(settings.MainFormPos.Top, 42);
    QCOMPARE(settings.E131Universes.AdvancedMode, true);
    QCOMPARE(settings.Snapshots.Count(), 1);
}

void TestTesterClasses::universeNumberClamp()
{
    TUniverse u;
    // Universe numbers are capped at 63999: 64000 and 65535 both become 63999, while 0 is stored
    // as is.
    u.SetNo(64000);
    QCOMPARE(u.No(), std::uint16_t{63999});
    u.SetNo(65535);
    QCOMPARE(u.No(), std::uint16_t{63999});
    u.SetNo(63999);
    QCOMPARE(u.No(), std::uint16_t{63999});
    u.SetNo(0);
    QCOMPARE(u.No(), std::uint16_t{0});
}

void TestTesterClasses::universeActiveAndName()
{
    // The constructor sets the number, and Name is built from it.
    TUniverse u(7);
    QCOMPARE(u.Name(), QStringLiteral("Universe 7"));
    QVERIFY(!u.Active());
    u.Selected = true;
    // Active needs both Selected and a nonzero number; this line changes only Selected.
    QVERIFY(u.Active());
    u.SetNo(0);
    QVERIFY2(!u.Active(), "number 0 is never active, selected or not");
    u.SetNo(3);
    // Clear resets both the number and Selected, so no stale universe stays active.
    u.Clear();
    QCOMPARE(u.No(), std::uint16_t{0});
    QVERIFY(!u.Selected);
}

void TestTesterClasses::newUniverseList()
{
    // A new list holds 16 entries numbered 1 to 16, none of them selected, in basic mode with a
    // basic range of 1..1.
    const TUniverseList list;
    QCOMPARE(list.Count(), 16);
    QCOMPARE(list.BasicStart(), std::uint16_t{1});
    QCOMPARE(list.BasicEnd(), std::uint16_t{1});
    QVERIFY(!list.AdvancedMode);
    QCOMPARE(list.ActiveCount(), 0);
    for (int i = 0; i < list.Count(); ++i) {
        QCOMPARE(list.Items(i).No(), std::uint16_t(i + 1));
        QVERIFY(!list.Items(i).Selected);
    }
}

void TestTesterClasses::basicRangeSetters_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("startFirst");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");

    // startFirst picks the call order, because each setter adjusts the other bound: setting end
    // below start raises end to start, and setting start above end raises end to match.
    QTest::newRow("end below start is raised to start") << 10 << 5 << true << 10 << 10;
    QTest::newRow("start above end raises end") << 20 << 10 << false << 20 << 20;
    QTest::newRow("start 0 becomes 1") << 0 << 4 << true << 1 << 4;
    // End 0 is first raised to 1, which also keeps it from falling below start 1.
    QTest::newRow("end 0 becomes 1, then start") << 1 << 0 << true << 1 << 1;
    // The test body casts to uint16; 64000 and 65535 both fit and are cut to 63999.
    QTest::newRow("above 63999 is cut") << 64000 << 65535 << true << 63999 << 63999;
    QTest::newRow("a valid pair is kept") << 5 << 7 << true << 5 << 7;
}

void TestTesterClasses::basicRangeSetters()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, startFirst);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);

    TUniverseList list;
    if (startFirst) {
        list.SetBasicStart(static_cast<std::uint16_t>(start));
        list.SetBasicEnd(static_cast<std::uint16_t>(end));
    } else {
        list.SetBasicEnd(static_cast<std::uint16_t>(end));
        list.SetBasicStart(static_cast<std::uint16_t>(start));
    }
    QCOMPARE(int(list.BasicStart()), expectedStart);
    QCOMPARE(int(list.BasicEnd()), expectedEnd);

    // ResetToBasic is checked after every row: it clears AdvancedMode and puts the range back to
    // 1..1, whatever was set.
    list.AdvancedMode = true;
    list.ResetToBasic();
    QVERIFY(!list.AdvancedMode);
    QCOMPARE(int(list.BasicStart()), 1);
    QCOMPARE(int(list.BasicEnd()), 1);
}

void TestTesterClasses::ipHost_data()
{
    QTest::addColumn<bool>("multicast");
    QTest::addColumn<int>("universe");
    QTest::addColumn<QString>("host");

    QTest::newRow("universe 1") << true << 1 << QStringLiteral("239.255.0.1");
    QTest::newRow("universe 256 carries into the third byte") << true << 256 << QStringLiteral("239.255.1.0");
    QTest::newRow("universe 513") << true << 513 << QStringLiteral("239.255.2.1");
    QTest::newRow("universe 63999") << true << 63999 << QStringLiteral("239.255.249.255");
    QTest::newRow("universe 0") << true << 0 << QStringLiteral("239.255.0.0");
    // With multicast off, IPHost returns E131Address unchanged for any universe, 0 included.
    QTest::newRow("unicast ignores the universe") << false << 513 << QStringLiteral("10.1.2.3");
    QTest::newRow("unicast for universe 0") << false << 0 << QStringLiteral("10.1.2.3");
}

void TestTesterClasses::ipHost()
{
    QFETCH(bool, multicast);
    QFETCH(int, universe);
    QFETCH(QString, host);
    TSettings settings;
    settings.E131Multicast = multicast;
    settings.E131Address = QStringLiteral("10.1.2.3");
    QCOMPARE(settings.IPHost(universe), host);
}

void TestTesterClasses::fillBasicRange()
{
    TUniverseList selection;
    selection.SetBasicStart(5);
    selection.SetBasicEnd(7);
    // makeOutputUniverses gives the 28-entry list that fillOutputUniverses rewrites from the
    // selection.
    TUniverseList output = makeOutputUniverses();
    fillOutputUniverses(selection, output);

    // In basic mode the range 5..7 fills the first three output entries in order and makes them
    // active, while the rest stay inactive.
    QCOMPARE(output.Items(0).No(), std::uint16_t{5});
    QCOMPARE(output.Items(1).No(), std::uint16_t{6});
    QCOMPARE(output.Items(2).No(), std::uint16_t{7});
    for (int i = 0; i < 3; ++i)
        QVERIFY(output.Items(i).Active());
    for (int i = 3; i < output.Count(); ++i)
        QVERIFY(!output.Items(i).Active());
    QCOMPARE(output.ActiveCount(), 3);
}

void TestTesterClasses::fillAdvancedMode()
{
    TUniverseList selection;
    // In advanced mode the entries are taken one by one instead of from the basic range.
    selection.AdvancedMode = true;
    selection.Items(0).SetNo(1);
    selection.Items(0).Selected = true;
    selection.Items(1).SetNo(0);
    selection.Items(1).Selected = true;
    selection.Items(2).SetNo(300);
    selection.Items(2).Selected = false;

    TUniverseList output = makeOutputUniverses();
    fillOutputUniverses(selection, output);
    // Only entry 0 counts. Entry 1 is selected, but number 0 is never active. Entry 2 keeps number
    // 300 but stays unselected.
    QCOMPARE(output.ActiveCount(), 1);
    QVERIFY(output.Items(0).Active());
    QCOMPARE(output.Items(0).No(), std::uint16_t{1});
    QCOMPARE(output.Items(2).No(), std::uint16_t{300});
    QVERIFY(!output.Items(2).Selected);
}

void TestTesterClasses::fillLongBasicRangeIsBoundedAndLeavesNoStaleEntry()
{
    // A hand-edited file may hold any range; the output list has 28 entries and must stay that way.
    TUniverseList selection;
    // 100..200 spans 101 universes, more than the output list holds, so only 100 to 127 are
    // written and all 28 entries are active.
    selection.SetBasicStart(100);
    selection.SetBasicEnd(200);
    TUniverseList output = makeOutputUniverses();
    fillOutputUniverses(selection, output);
    QCOMPARE(output.Count(), kOutputUniverseCount);
    QCOMPARE(output.ActiveCount(), kOutputUniverseCount);
    QCOMPARE(output.Items(kOutputUniverseCount - 1).No(), std::uint16_t(100 + kOutputUniverseCount - 1));

    // A shorter range afterwards leaves nothing of the long one active.
    selection.SetBasicEnd(101);
    // Refilling with 100..101 must set the other 26 entries to number 0, not just leave them
    // unselected.
    fillOutputUniverses(selection, output);
    QCOMPARE(output.ActiveCount(), 2);
    for (int i = 2; i < output.Count(); ++i)
        QCOMPARE(output.Items(i).No(), std::uint16_t{0});
}

void TestTesterClasses::universeToggle()
{
    TUniverseList selection;
    selection.SetBasicStart(1);
    selection.SetBasicEnd(4);
    TUniverseList output = makeOutputUniverses();
    // The output now holds universes 1 to 4, all active.
    fillOutputUniverses(selection, output);

    // Basic mode: only the output list changes, and the next rebuild undoes it.
    applyUniverseToggle(output, selection, 2, false);
    QVERIFY(!output.Items(1).Selected);
    QCOMPARE(output.ActiveCount(), 3);
    QVERIFY(!selection.Items(1).Selected);
    // A rebuild from the unchanged selection makes all four active again.
    fillOutputUniverses(selection, output);
    QCOMPARE(output.ActiveCount(), 4);

    // Advanced mode: the selection follows, so the choice is saved.
    selection.AdvancedMode = true;
    for (int i = 0; i < 3; ++i)
        selection.Items(i).Selected = true;
    // The first three selection entries are selected and copied into the output before the toggle.
    fillOutputUniverses(selection, output);
    applyUniverseToggle(output, selection, 2, false);
    QVERIFY(!output.Items(1).Selected);
    QVERIFY(!selection.Items(1).Selected);
    QVERIFY(selection.Items(0).Selected);

    // Positions past the sixteen settings entries touch only the output list; out-of-range ones nothing.
    applyUniverseToggle(output, selection, 20, true);
    QVERIFY(output.Items(19).Selected);
    // 0 and 29 fall outside 1..28 and must change nothing, leaving the list at 28 entries.
    applyUniverseToggle(output, selection, 0, true);
    applyUniverseToggle(output, selection, 29, true);
    QCOMPARE(output.Count(), kOutputUniverseCount);
}

void TestTesterClasses::outputUniverseList()
{
    // The first 16 numbers match a new TUniverseList, then come 12 entries with number 0, so
    // nothing is active.
    const TUniverseList output = makeOutputUniverses();
    QCOMPARE(output.Count(), 28);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(output.Items(i).No(), std::uint16_t(i + 1));
    for (int i = 16; i < 28; ++i)
        QCOMPARE(output.Items(i).No(), std::uint16_t{0});
    QCOMPARE(output.ActiveCount(), 0);
}

void TestTesterClasses::loadSnapshot()
{
    TDMXSnapshotList list;
    TDMXSnapshot first;
    first.Name = QStringLiteral("Same");
    // Index 512 is written, so Values holds at least 513 bytes.
    first.Values[0] = 0xCC;
    first.Values[512] = 7;
    // A copy with the same name; the list keeps both entries, so Add does not merge them by name.
    TDMXSnapshot second = first;
    second.Values[1] = 9;
    list.Add(first);
    list.Add(second);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Items(1).Values[1], std::uint8_t{9});

    list.Buffer.Name = QStringLiteral("kept");
    list.Buffer.Values[5] = 5;
    // Both -1 and Count() are out of range: LoadSnapshot returns false and leaves Buffer's name
    // and values untouched.
    QVERIFY(!list.LoadSnapshot(-1));
    QVERIFY(!list.LoadSnapshot(list.Count()));
    QCOMPARE(list.Buffer.Name, QStringLiteral("kept"));
    QCOMPARE(list.Buffer.Values[5], std::uint8_t{5});

    // A valid index copies both name and values into Buffer.
    QVERIFY(list.LoadSnapshot(0));
    QCOMPARE(list.Buffer.Name, QStringLiteral("Same"));
    QCOMPARE(list.Buffer.Values[0], std::uint8_t{0xCC});
    QVERIFY(list.Buffer.Values == list.Items(0).Values);

    // The buffer is a copy: changing it leaves the stored snapshot alone.
    list.Buffer.Values[512] = 1;
    QCOMPARE(list.Items(0).Values[512], std::uint8_t{7});
}

void TestTesterClasses::snapshotBufferClearAndDelete()
{
    TDMXSnapshotList list;
    TDMXSnapshot a;
    a.Name = QStringLiteral("a");
    a.Values.fill(3);
    list.Add(a);
    TDMXSnapshot b;
    b.Name = QStringLiteral("b");
    list.Add(b);
    QVERIFY(list.LoadSnapshot(0));

    // Delete ignores -1 and an index equal to Count().
    list.Delete(-1);
    list.Delete(2);
    QCOMPARE(list.Count(), 2);
    // Deleting entry 0 moves b down to index 0.
    list.Delete(0);
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.Items(0).Name, QStringLiteral("b"));
    QCOMPARE(list.Buffer.Values[100], std::uint8_t{3}); // deleting does not touch the recalled buffer

    // Buffer.Clear zeroes every value but keeps the name.
    list.Buffer.Clear();
    QCOMPARE(list.Buffer.Name, QStringLiteral("a"));
    for (std::uint8_t v : list.Buffer.Values)
        QCOMPARE(v, std::uint8_t{0});

    // Clearing the list empties it without touching Buffer.
    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.Buffer.Name, QStringLiteral("a"));
}

QTEST_APPLESS_MAIN(TestTesterClasses)
#include "test_tester_classes.moc"
