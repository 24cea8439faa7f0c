#include "model/level_sources.h"
#include "model/tester_classes.h"

#include <QTest>

// The channel arithmetic of the level sources: which channels a colour or the All level lands on, and how a
// channel range from the settings is brought inside the frame.
class TestLevelSources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void channelRangeIsAlwaysInsideTheFrame_data();
    void channelRangeIsAlwaysInsideTheFrame();
    void spreadRGBWritesOneColourPerFixture_data();
    void spreadRGBWritesOneColourPerFixture();
    void fillRangeWritesTheRangeOnly();
    void toggledLevel_data();
    void toggledLevel();
    void faderWindow_data();
    void faderWindow();
};

void TestLevelSources::channelRangeIsAlwaysInsideTheFrame_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");
    QTest::newRow("whole frame") << 1 << 512 << 1 << 512;
    QTest::newRow("narrow range kept") << 5 << 10 << 5 << 10;
    QTest::newRow("one channel") << 512 << 512 << 512 << 512;
    QTest::newRow("start 0 becomes 1") << 0 << 10 << 1 << 10;
    QTest::newRow("negative start") << -40 << 3 << 1 << 3;
    QTest::newRow("end past the frame") << 500 << 9999 << 500 << 512;
    QTest::newRow("inverted range becomes its start") << 300 << 10 << 300 << 300;
    QTest::newRow("start past the frame") << 600 << 700 << 512 << 512;
    QTest::newRow("fresh settings (zeros)") << 0 << 0 << 1 << 1;
}

void TestLevelSources::channelRangeIsAlwaysInsideTheFrame()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);
    TSettings settings;
    settings.StartChannel = start;
    settings.EndChannel = end;
    QCOMPARE(channelRange(settings), (TChannelRange{expectedStart, expectedEnd}));
}

void TestLevelSources::spreadRGBWritesOneColourPerFixture_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QList<int>>("channels");

    QList<int> redWhole;
    for (int c = 1; c <= 512; c += 3)
        redWhole << c;
    QList<int> greenWhole;
    for (int c = 2; c <= 512; c += 3)
        greenWhole << c;
    QTest::newRow("red over the frame ends at 511") << 1 << 512 << 0 << redWhole;
    QTest::newRow("green over the frame reaches 512") << 1 << 512 << 1 << greenWhole;
    QTest::newRow("red in 5..10") << 5 << 10 << 0 << QList<int>{5, 8};
    QTest::newRow("green in 5..10") << 5 << 10 << 1 << QList<int>{6, 9};
    QTest::newRow("blue in 5..10") << 5 << 10 << 2 << QList<int>{7, 10};
    QTest::newRow("blue in a two-channel range") << 5 << 6 << 2 << QList<int>{};
    QTest::newRow("green at the last channel") << 511 << 512 << 1 << QList<int>{512};
}

void TestLevelSources::spreadRGBWritesOneColourPerFixture()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, colour);
    QFETCH(QList<int>, channels);

    TDMXArray levels;
    levels.fill(7); // what an earlier range left behind must survive
    spreadRGB(levels, {start, end}, static_cast<TRGBColour>(colour), 200);
    for (int c = 0; c <= kDMXSlots; ++c) {
        const int expected = channels.contains(c) ? 200 : 7;
        QVERIFY2(levels.at(static_cast<std::size_t>(c)) == expected, qPrintable(QStringLiteral("channel %1").arg(c)));
    }
}

void TestLevelSources::fillRangeWritesTheRangeOnly()
{
    TDMXArray levels{};
    fillRange(levels, {5, 10}, 99);
    for (int c = 0; c <= kDMXSlots; ++c)
        QCOMPARE(int(levels.at(static_cast<std::size_t>(c))), c >= 5 && c <= 10 ? 99 : 0);
    fillRange(levels, {1, 512}, 1);
    QCOMPARE(int(levels[0]), 0); // the start code is never a level
    QCOMPARE(int(levels[512]), 1);
}

void TestLevelSources::toggledLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("expected");
    QTest::newRow("127 turns full") << 127 << 255;
    QTest::newRow("128 turns off") << 128 << 0;
    QTest::newRow("255 turns off") << 255 << 0;
    QTest::newRow("0 turns full") << 0 << 255;
}

void TestLevelSources::toggledLevel()
{
    QFETCH(int, level);
    QFETCH(int, expected);
    QCOMPARE(::toggledLevel(level), expected);
}

void TestLevelSources::faderWindow_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("fader");
    QTest::addColumn<int>("channel");
    QTest::newRow("first fader at start 1") << 1 << 1 << 1;
    QTest::newRow("fader 3 at start 10") << 10 << 3 << 12;
    QTest::newRow("last fader at the highest start reaches 512") << kMaxFadersStart << kFaderCount << 512;
    QTest::newRow("a start past the highest stays inside the frame") << 600 << kFaderCount << 512;
    QTest::newRow("start 0 is taken as 1") << 0 << 1 << 1;
}

void TestLevelSources::faderWindow()
{
    QFETCH(int, start);
    QFETCH(int, fader);
    QFETCH(int, channel);
    QCOMPARE(faderChannel(start, fader), channel);
}

QTEST_GUILESS_MAIN(TestLevelSources)
#include "test_level_sources.moc"
