/*
 * Checks TPatternSettings only through its public setters and getters, and each case starts from a
 * newly constructed settings object. The numeric cases are table driven: a row names a field as
 * text, numberField turns that name into a setter and getter pair, and the slot writes the raw
 * value and compares what it reads back. The ordinal cases first set a valid value that differs
 * from the default and then set the value under test. This way a fallback shows up as a change,
 * not as a default that was never touched. The last two slots check the default-constructed state
 * and how Effect() bundles the four effect values.
 */
#include "model/pattern_settings.h"

#include <QTest>

#include <climits>
#include <functional>

// The test patterns' settings: every setter brings its value into range, an ordinal this version does not know
// falls back to the default, and new settings change nothing on the wire.
class TestPatternSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void numbersAreClamped_data();
    void numbersAreClamped();
    void unknownOrdinalsFallBackToTheDefault_data();
    void unknownOrdinalsFallBackToTheDefault();
    void newSettingsSendNothingNew();
    void theEffectCarriesItsSettings();
};

namespace {
// Holds the setter and getter of one integer setting, so that one test slot can drive any of the
// four numeric fields.
struct TNumberField {
    std::function<void(TPatternSettings&, std::int32_t)> Set;
    std::function<std::int32_t(const TPatternSettings&)> Get;
};

// A name that matches none of the first three checks selects EffectLevel, and the EffectLevel rows
// depend on reaching it this way.
TNumberField numberField(const QString& name)
{
    if (name == u"IdentifyLevel")
        return {&TPatternSettings::SetIdentifyLevel, &TPatternSettings::IdentifyLevel};
    if (name == u"EffectPeriod")
        return {&TPatternSettings::SetEffectPeriod, &TPatternSettings::EffectPeriod};
    if (name == u"EffectSpread")
        return {&TPatternSettings::SetEffectSpread, &TPatternSettings::EffectSpread};
    return {&TPatternSettings::SetEffectLevel, &TPatternSettings::EffectLevel};
}
} // namespace

void TestPatternSettings::numbersAreClamped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");

    // Both levels are kept within 0..255, so -1 is stored as 0 and 256 as 255.
    QTest::newRow("identify level below 0") << "IdentifyLevel" << -1 << 0;
    QTest::newRow("identify level kept") << "IdentifyLevel" << 128 << 128;
    QTest::newRow("identify level above 255") << "IdentifyLevel" << 256 << 255;
    // The period is in milliseconds and is kept within 100..60000, so 0 and 99 both read back as
    // 100.
    QTest::newRow("period 0 is 0.1 s") << "EffectPeriod" << 0 << 100;
    QTest::newRow("period just under 0.1 s") << "EffectPeriod" << 99 << 100;
    QTest::newRow("period 0.1 s kept") << "EffectPeriod" << 100 << 100;
    QTest::newRow("period to the millisecond kept") << "EffectPeriod" << 1234 << 1234;
    QTest::newRow("period 60 s kept") << "EffectPeriod" << 60000 << 60000;
    QTest::newRow("period just over 60 s") << "EffectPeriod" << 60001 << 60000;
    // The extremes of int check the clamp at both ends of the type: INT_MAX is stored as 60000 and
    // INT_MIN as 100.
    QTest::newRow("period from a runaway file") << "EffectPeriod" << INT_MAX << 60000;
    QTest::newRow("negative period") << "EffectPeriod" << INT_MIN << 100;
    // Spread is a percentage within 0..100.
    QTest::newRow("spread below 0") << "EffectSpread" << -1 << 0;
    QTest::newRow("spread kept") << "EffectSpread" << 37 << 37;
    QTest::newRow("spread above 100 %") << "EffectSpread" << 101 << 100;
    QTest::newRow("effect level above 255") << "EffectLevel" << 300 << 255;
    QTest::newRow("effect level below 0") << "EffectLevel" << -300 << 0;
}

void TestPatternSettings::numbersAreClamped()
{
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(int, stored);
    const TNumberField number = numberField(field);
    TPatternSettings settings;
    number.Set(settings, value);
    QCOMPARE(number.Get(settings), stored);
}

void TestPatternSettings::unknownOrdinalsFallBackToTheDefault_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("known");   // a value other than the default, set first
    QTest::addColumn<int>("ordinal"); // then this
    QTest::addColumn<int>("stored");

    // The defaults are Address, sine and off. Each "unknown" row therefore starts from a different
    // valid value, so the fallback can be seen.
    const int address = static_cast<int>(TIdentifyPattern::ipAddress);
    const int universe = static_cast<int>(TIdentifyPattern::ipUniverse);
    const int rampUp = static_cast<int>(TEffectShape::esRampUp);
    const int sine = static_cast<int>(TEffectShape::esSine);
    const int off = static_cast<int>(TPerAddressPriority::ppOff);
    const int mask = static_cast<int>(TPerAddressPriority::ppMaskOthers);
    QTest::newRow("identify pattern: the last known kept") << "IdentifyPattern" << address << universe << universe;
    QTest::newRow("identify pattern: unknown gives Address") << "IdentifyPattern" << universe << 2 << address;
    QTest::newRow("effect shape: the last known kept") << "EffectShape" << rampUp << sine << sine;
    QTest::newRow("effect shape: unknown gives sine") << "EffectShape" << rampUp << 4 << sine;
    QTest::newRow("priority: the last known kept") << "PerAddressPriority" << off << mask << mask;
    QTest::newRow("priority: unknown gives off") << "PerAddressPriority" << mask << 3 << off;
    QTest::newRow("priority: the highest byte gives off") << "PerAddressPriority" << mask << 255 << off;
}

void TestPatternSettings::unknownOrdinalsFallBackToTheDefault()
{
    QFETCH(QString, field);
    QFETCH(int, known);
    QFETCH(int, ordinal);
    QFETCH(int, stored);

    TPatternSettings settings;
    // Holds the readback of the most recent pass, so that after the loop it is the value that
    // `ordinal` produced.
    int result = -1;
    // The first pass applies `known` and checks that it reads back unchanged. The second pass
    // applies `ordinal`, and only its result reaches the final comparison.
    for (const int value : {known, ordinal}) {
        if (field == u"IdentifyPattern") {
            // The cast lets an integer with no enumerator reach the setter, and the setter is
            // where it is mapped back to the default.
            settings.SetIdentifyPattern(static_cast<TIdentifyPattern>(value));
            result = static_cast<int>(settings.IdentifyPattern());
        } else if (field == u"EffectShape") {
            settings.SetEffectShape(static_cast<TEffectShape>(value));
            result = static_cast<int>(settings.EffectShape());
        } else {
            settings.SetPerAddressPriority(static_cast<TPerAddressPriority>(value));
            result = static_cast<int>(settings.PerAddressPriority());
        }
        if (value == known)
            QCOMPARE(result, known);
    }
    QCOMPARE(result, stored);
}

void TestPatternSettings::newSettingsSendNothingNew()
{
    // A file from before the test patterns loads without their values: the wire must stay as it was, so no
    // priority stream and no preview flag, and an identify pattern that lights nothing around its numbers.
    const TPatternSettings settings;
    QCOMPARE(settings.PerAddressPriority(), TPerAddressPriority::ppOff);
    QVERIFY(!settings.Preview);
    // Identify level 0 is the bottom of its 0..255 range.
    QCOMPARE(settings.IdentifyLevel(), 0);
}

void TestPatternSettings::theEffectCarriesItsSettings()
{
    TPatternSettings settings;
    settings.SetEffectShape(TEffectShape::esTriangle);
    settings.SetEffectPeriod(5000);
    settings.SetEffectSpread(25);
    settings.SetEffectLevel(200);
    // TEffect is compared as a whole: the 5000 that was set arrives as
    // std::chrono::milliseconds{5000}, next to the shape, spread and level that were set.
    QCOMPARE(settings.Effect(), (TEffect{TEffectShape::esTriangle, std::chrono::milliseconds{5000}, 25, 200}));
}

QTEST_GUILESS_MAIN(TestPatternSettings)
#include "test_pattern_settings.moc"
