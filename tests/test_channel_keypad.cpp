/*
 * Checks applyKeypad, which takes a typed command, the current levels and the last selection, and
 * returns either a result with new levels and a new selection or a fault holding an error, a
 * position and a length. Every call starts from levels filled with one value and a different start
 * code in slot 0, so the test can see which slots a command wrote. The success rows check slot 0
 * and every channel from 1 to kDMXSlots. The fault rows compare the whole fault.
 * theNextCommandGoesOnFromTheLast passes each result into the next call, and the remaining tests
 * check percentLevel's rounding and the error texts.
 */
#include "model/channel_keypad.h"

#include <QList>
#include <QSet>
#include <QTest>

#include <cmath>

// The channel keypad: what each command does to the levels and the selection, and for every bad command the
// place and the reason, with the levels left as they were.
class TestChannelKeypad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandsSetLevels_data();
    void commandsSetLevels();
    void badCommandsChangeNothing_data();
    void badCommandsChangeNothing();
    void percentToLevel_data();
    void percentToLevel();
    void everyPercentShowsAsTyped();
    void theNextCommandGoesOnFromTheLast();
    void everyErrorHasItsOwnText();
};

// Lets addColumn<TKeypadError> and QFETCH hold the enum as a column type in the bad-command table.
Q_DECLARE_METATYPE(TKeypadError)

// Found by QCOMPARE through argument-dependent lookup, so a failing row shows what came back.
char* toString(const TKeypadFault& fault)
{
    // Picked by QCOMPARE(*fault, ...) in badCommandsChangeNothing, so a failing row prints the
    // error as a number with its position and length. QTest takes ownership of the char* that
    // QTest::toString returns.
    return QTest::toString(QStringLiteral("error %1 at %2, length %3")
                               .arg(static_cast<int>(fault.Error))
                               .arg(fault.Position)
                               .arg(fault.Length));
}

namespace {
// Every slot from 1 up starts at this value, and commandsSetLevels expects it on each channel a
// command did not set.
constexpr std::uint8_t kUntouched = 7;
// Kept apart from kUntouched so that commandsSetLevels can tell slot 0 was left alone; channels
// run from 1, never 0.
constexpr std::uint8_t kStartCode = 0x55;

// Inclusive of both ends, and empty when first is greater than last.
QList<int> range(int first, int last)
{
    QList<int> channels;
    for (int c = first; c <= last; ++c)
        channels << c;
    return channels;
}

// Sets bits at the channel numbers themselves, so channel 1 is bit 1 and bit 0 stays clear.
TChannelSet channelSet(const QList<int>& channels)
{
    TChannelSet set;
    for (int c : channels)
        set.set(static_cast<std::size_t>(c));
    return set;
}

// Scans 0 through kDMXSlots inclusive and returns channels in ascending order. That is why
// expected selections are written ascending, even for "10 thru 1" or for "+ 9" appended after
// 1..5.
QList<int> channelList(const TChannelSet& set)
{
    QList<int> channels;
    for (int c = 0; c <= kDMXSlots; ++c) {
        if (set.test(static_cast<std::size_t>(c)))
            channels << c;
    }
    return channels;
}

TDMXArray startLevels()
{
    TDMXArray levels;
    levels.fill(kUntouched);
    levels[0] = kStartCode;
    return levels;
}
} // namespace

void TestChannelKeypad::commandsSetLevels_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("last");
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<int>("level"); // -1: only selects, no level changes

    const QList<int> none;
    // Percent levels round as percentLevel does: 50 % is 127.5, which becomes 128.
    QTest::newRow("a range at a percentage") << "1 thru 10 @ 50" << none << range(1, 10) << 128;
    QTest::newRow("a list at full") << "1 + 5 + 9 @ full" << none << QList<int>{1, 5, 9} << 255;
    QTest::newRow("a range at 0 percent") << "20 thru 30 @ 0" << none << range(20, 30) << 0;
    QTest::newRow("@ alone sets the last selection") << "@ 100" << QList<int>{3, 4} << QList<int>{3, 4} << 255;
    QTest::newRow("d gives a raw value") << "@ d128" << QList<int>{2} << QList<int>{2} << 128;
    QTest::newRow("out is 0") << "7 @ out" << none << QList<int>{7} << 0;
    QTest::newRow("a new selection replaces the last") << "1 thru 3 @ 50" << QList<int>{200} << range(1, 3) << 128;
    QTest::newRow("a range typed backwards") << "10 thru 1 @ 50" << none << range(1, 10) << 128;
    // Removing 5 from 1..10 leaves two runs, so the expected list is 1..4 followed by 6..10.
    QTest::newRow("- takes a channel out") << "1 thru 10 - 5 @ out" << none << (range(1, 4) + range(6, 10)) << 0;
    // Applied in order: 1..20 less 5..8 leaves 1..4 and 9..20, then + 6 puts 6 back; 30 % is 76.5,
    // which becomes 77.
    QTest::newRow("+ and - apply left to right")
        << "1 thru 20 - 5 thru 8 + 6 @ 30" << none << (range(1, 4) + QList<int>{6} + range(9, 20)) << 77;
    QTest::newRow("a channel taken out and put back") << "1 thru 3 - 2 + 2 @ 10" << none << range(1, 3) << 26;
    QTest::newRow("a channel named twice") << "4 + 4 @ 50" << none << QList<int>{4} << 128;
    QTest::newRow("words in any letter case") << "1 THRU 3 At FULL" << none << range(1, 3) << 255;
    QTest::newRow("through for thru, at for @") << "1 through 2 at 99" << none << range(1, 2) << 252;
    QTest::newRow("no spaces at all") << "1thru3@d7" << none << range(1, 3) << 7;
    // Tabs count as spaces and a % sign may follow a percentage; 1 % is 2.55, which becomes 3.
    QTest::newRow("spaces, tabs and a percent sign") << "\t 512\t@ 1 % " << none << QList<int>{512} << 3;
    QTest::newRow("the raw value typed after d and a space") << "9 @ D 255" << none << QList<int>{9} << 255;
    QTest::newRow("leading zeros") << "0001 @ 050" << none << QList<int>{1} << 128;
    QTest::newRow("the whole frame") << "1 thru 512 @ d255" << none << range(1, 512) << 255;
    // A command that opens with + or - works on the last selection: {1, 2} plus 7 gives {1, 2, 7}.
    QTest::newRow("+ first adds to the last selection") << "+ 7 @ 50" << QList<int>{1, 2} << QList<int>{1, 2, 7} << 128;
    QTest::newRow("- first takes out of the last selection")
        << "- 2 @ 50" << QList<int>{1, 2, 3} << QList<int>{1, 3} << 128;
    // With no last selection, + starts from an empty set, so the result is just {7}.
    QTest::newRow("+ first with nothing selected yet") << "+ 7 @ 50" << none << QList<int>{7} << 128;
    // Level -1 rows replace or change only the selection, and every channel must keep kUntouched.
    QTest::newRow("a selection without a level only selects") << "1 thru 5" << QList<int>{9} << range(1, 5) << -1;
    QTest::newRow("+ without a level only widens the selection") << "+ 9" << range(1, 5) << (range(1, 5) << 9) << -1;
}

void TestChannelKeypad::commandsSetLevels()
{
    QFETCH(QString, command);
    QFETCH(QList<int>, last);
    QFETCH(QList<int>, selection);
    QFETCH(int, level);

    // The last selection goes in as a TChannelSet, as the selection the previous command left.
    const auto outcome = applyKeypad(command, startLevels(), channelSet(last));
    const auto* result = std::get_if<TKeypadResult>(&outcome);
    if (!result) {
        const auto& fault = std::get<TKeypadFault>(outcome);
        // Prints where and why the command was refused. QFAIL returns, so the result pointer is
        // never dereferenced as null.
        QFAIL(qPrintable(QStringLiteral("refused at %1: %2").arg(fault.Position).arg(keypadErrorText(fault.Error))));
    }
    QCOMPARE(channelList(result->Selection), selection);
    QCOMPARE(int(result->Levels[0]), int(kStartCode));
    for (int c = 1; c <= kDMXSlots; ++c) {
        // A channel expects the row's level only when the row sets one and the channel is in the
        // expected selection.
        const int expected = level >= 0 && selection.contains(c) ? level : kUntouched;
        QVERIFY2(result->Levels.at(static_cast<std::size_t>(c)) == expected,
                 qPrintable(QStringLiteral("channel %1 is %2").arg(c).arg(result->Levels.at(std::size_t(c)))));
    }
}

// Positions and lengths count QString UTF-16 units from the start of the command. For example,
// "150" in "1 thru 10 @ 150" starts at index 12 and is 3 long.
void TestChannelKeypad::badCommandsChangeNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("last");
    QTest::addColumn<TKeypadError>("error");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("length");

    const QList<int> none;
    const QList<int> some{4};
    QTest::newRow("nothing typed") << "" << some << TKeypadError::keEmpty << qsizetype(0) << qsizetype(0);
    // With only blanks, the mark sits after them at index 3 with length 0.
    QTest::newRow("only spaces") << "   " << some << TKeypadError::keEmpty << qsizetype(3) << qsizetype(0);
    QTest::newRow("a percentage above 100")
        << "1 thru 10 @ 150" << none << TKeypadError::kePercentOutOfRange << qsizetype(12) << qsizetype(3);
    QTest::newRow("a raw value above 255")
        << "1 thru 10 @ d256" << none << TKeypadError::keRawOutOfRange << qsizetype(13) << qsizetype(3);
    // A number too large for any integer type is still reported as an out-of-range percentage,
    // covering all 11 digits.
    QTest::newRow("a number too long for any type")
        << "1 @ 99999999999" << none << TKeypadError::kePercentOutOfRange << qsizetype(4) << qsizetype(11);
    // Channels run from 1 to 512, so 0 is refused where it was typed.
    QTest::newRow("channel 0") << "0 @ 50" << none << TKeypadError::keChannelOutOfRange << qsizetype(0) << qsizetype(1);
    QTest::newRow("a range past 512") << "1 thru 513 @ 50" << none << TKeypadError::keChannelOutOfRange << qsizetype(7)
                                      << qsizetype(3);
    QTest::newRow("@ with nothing selected yet")
        << "@ 50" << none << TKeypadError::keNoSelection << qsizetype(0) << qsizetype(1);
    // The mark covers the word as typed, so "at" after one space is at 1 with length 2, while "@"
    // above has length 1.
    QTest::newRow("at with nothing selected yet")
        << " at 50" << none << TKeypadError::keNoSelection << qsizetype(1) << qsizetype(2);
    QTest::newRow("thru without its end")
        << "1 thru @ 50" << none << TKeypadError::keChannelExpected << qsizetype(7) << qsizetype(1);
    // When the input ends early, the mark is at its end (6 here) with length 0.
    QTest::newRow("thru at the end") << "1 thru" << none << TKeypadError::keChannelExpected << qsizetype(6)
                                     << qsizetype(0);
    QTest::newRow("+ without a channel") << "1 + @ 50" << none << TKeypadError::keChannelExpected << qsizetype(4)
                                         << qsizetype(1);
    QTest::newRow("thru before any channel")
        << "thru 5 @ 50" << none << TKeypadError::keChannelExpected << qsizetype(0) << qsizetype(4);
    QTest::newRow("a level where a channel belongs")
        << "full" << some << TKeypadError::keChannelExpected << qsizetype(0) << qsizetype(4);
    QTest::newRow("two channels without + between")
        << "1 5 @ 50" << none << TKeypadError::keOperatorExpected << qsizetype(2) << qsizetype(1);
    // The second "thru" is the fault: after a range only an operator may follow.
    QTest::newRow("a range with two thru")
        << "1 thru 5 thru 9 @ 50" << none << TKeypadError::keOperatorExpected << qsizetype(9) << qsizetype(4);
    QTest::newRow("a level without @") << "1 full" << none << TKeypadError::keOperatorExpected << qsizetype(2)
                                       << qsizetype(4);
    QTest::newRow("@ at the end") << "1 @" << none << TKeypadError::keLevelExpected << qsizetype(3) << qsizetype(0);
    QTest::newRow("@ followed by thru") << "1 @ thru" << none << TKeypadError::keLevelExpected << qsizetype(4)
                                        << qsizetype(4);
    QTest::newRow("@ twice") << "1 @ @ 50" << none << TKeypadError::keLevelExpected << qsizetype(4) << qsizetype(1);
    QTest::newRow("d without a value") << "1 @ d" << none << TKeypadError::keLevelExpected << qsizetype(5)
                                       << qsizetype(0);
    QTest::newRow("a second level") << "1 @ 50 60" << none << TKeypadError::keEndExpected << qsizetype(7)
                                    << qsizetype(2);
    QTest::newRow("a percent sign after full")
        << "1 @ full %" << none << TKeypadError::keEndExpected << qsizetype(9) << qsizetype(1);
    // A % sign is accepted only after a percentage, so after a raw value it is an extra token, at
    // index 7.
    QTest::newRow("a percent sign after a raw value")
        << "1 @ d50%" << none << TKeypadError::keEndExpected << qsizetype(7) << qsizetype(1);
    QTest::newRow("a decimal point") << "1 @ 50.5" << none << TKeypadError::keUnknownCharacter << qsizetype(6)
                                     << qsizetype(1);
    QTest::newRow("a stray sign") << "1 # 5 @ 50" << none << TKeypadError::keUnknownCharacter << qsizetype(2)
                                  << qsizetype(1);
    // Only plain digits count as digits; any other character there is unknown.
    QTest::newRow("a full-width digit is no digit")
        << QStringLiteral("1 @ \uFF15") << none << TKeypadError::keUnknownCharacter << qsizetype(4) << qsizetype(1);
    // The character is a surrogate pair, so it is two UTF-16 units long and the mark covers both.
    QTest::newRow("a character outside the basic plane is marked whole")
        << QStringLiteral("1 @ 50 \U0001F600") << none << TKeypadError::keUnknownCharacter << qsizetype(7)
        << qsizetype(2);
    QTest::newRow("a misspelt word") << "1 thur 5 @ 50" << none << TKeypadError::keUnknownWord << qsizetype(2)
                                     << qsizetype(4);
    QTest::newRow("an unknown level word")
        << "1 @ fl" << none << TKeypadError::keUnknownWord << qsizetype(4) << qsizetype(2);
    // A run of letters is read as one word, so "dfull" is unknown as a whole and is not split into
    // d and full.
    QTest::newRow("a word run into a known one")
        << "1 @ dfull" << none << TKeypadError::keUnknownWord << qsizetype(4) << qsizetype(5);
    // When a selection ends up empty, the mark spans the whole selection part: "1 - 1" is 5 units
    // from index 0.
    QTest::newRow("a selection that takes out all it adds")
        << "1 - 1 @ 50" << none << TKeypadError::keEmptySelection << qsizetype(0) << qsizetype(5);
    QTest::newRow("- that empties the last selection")
        << " - 4 @ 50" << some << TKeypadError::keEmptySelection << qsizetype(1) << qsizetype(3);
    QTest::newRow("- with nothing selected yet")
        << "- 4" << none << TKeypadError::keEmptySelection << qsizetype(0) << qsizetype(3);

    // Appends " + 1" until the command is longer than kMaxKeypadLength. The fault starts at the
    // limit and covers everything after it.
    QString tooLong = QStringLiteral("1");
    while (tooLong.size() <= kMaxKeypadLength)
        tooLong += QStringLiteral(" + 1");
    QTest::newRow("a command longer than the keypad takes")
        << tooLong << none << TKeypadError::keTooLong << kMaxKeypadLength << (tooLong.size() - kMaxKeypadLength);
}

// Only the fault is compared, because a failing outcome carries no levels, so nothing can have
// been changed.
void TestChannelKeypad::badCommandsChangeNothing()
{
    QFETCH(QString, command);
    QFETCH(QList<int>, last);
    QFETCH(TKeypadError, error);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, length);

    const auto outcome = applyKeypad(command, startLevels(), channelSet(last));
    const auto* fault = std::get_if<TKeypadFault>(&outcome);
    QVERIFY2(fault, "the command was applied");
    QCOMPARE(*fault, (TKeypadFault{error, position, length}));
}

// Each level is percent times 2.55, with a half rounded up.
void TestChannelKeypad::percentToLevel_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("level");
    QTest::newRow("0 % is out") << 0 << 0;
    QTest::newRow("1 % is 2.55, up to 3") << 1 << 3;
    QTest::newRow("10 % is 25.5, a half rounded up") << 10 << 26;
    QTest::newRow("25 % is 63.75") << 25 << 64;
    QTest::newRow("30 % is 76.5") << 30 << 77;
    QTest::newRow("50 % is 127.5, a half rounded up") << 50 << 128;
    QTest::newRow("75 % is 191.25") << 75 << 191;
    QTest::newRow("99 % is 252.45") << 99 << 252;
    QTest::newRow("100 % is full") << 100 << 255;
}

void TestChannelKeypad::percentToLevel()
{
    QFETCH(int, percent);
    QFETCH(int, level);
    QCOMPARE(int(percentLevel(percent)), level);
}

void TestChannelKeypad::everyPercentShowsAsTyped()
{
    // The data view shows a level as the nearest whole percentage; what was typed must come back.
    for (int percent = 0; percent <= 100; ++percent)
        QCOMPARE(std::lround(percentLevel(percent) * 100.0 / 255.0), long(percent));
}

void TestChannelKeypad::theNextCommandGoesOnFromTheLast()
{
    // One command after another, as the operator types them, each with what the one before left.
    TKeypadResult state{startLevels(), {}};
    // Traced: 1..4 go to 128; "- 2" leaves {1, 3, 4} with no level change; "@ full" sets those
    // three to 255; "+ 10 @ d9" widens the selection to {1, 3, 4, 10} and sets all of them to 9.
    for (const QString& command : {QStringLiteral("1 thru 4 @ 50"), QStringLiteral("- 2"), QStringLiteral("@ full"),
                                   QStringLiteral("+ 10 @ d9")}) {
        const auto outcome = applyKeypad(command, state.Levels, state.Selection);
        QVERIFY2(std::holds_alternative<TKeypadResult>(outcome), qPrintable(command));
        state = std::get<TKeypadResult>(outcome);
    }
    QCOMPARE(channelList(state.Selection), (QList<int>{1, 3, 4, 10}));
    QCOMPARE(int(state.Levels[1]), 9);
    QCOMPARE(int(state.Levels[2]), 128); // left at 50 % when it was taken out
    QCOMPARE(int(state.Levels[3]), 9);
    QCOMPARE(int(state.Levels[10]), 9);
    QCOMPARE(int(state.Levels[5]), int(kUntouched));
}

void TestChannelKeypad::everyErrorHasItsOwnText()
{
    QSet<QString> texts;
    // Covers values 0 through keEmptySelection, so an error value past keEmptySelection is not
    // checked here.
    for (int e = 0; e <= static_cast<int>(TKeypadError::keEmptySelection); ++e) {
        const QString text = keypadErrorText(static_cast<TKeypadError>(e));
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(e)));
        texts.insert(text);
    }
    // The set holds one entry per distinct text, so its size equals the number of values only when
    // no two errors share a text.
    QCOMPARE(texts.size(), static_cast<int>(TKeypadError::keEmptySelection) + 1);
}

QTEST_GUILESS_MAIN(TestChannelKeypad)
#include "test_channel_keypad.moc"
