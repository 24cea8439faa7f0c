/*
 * Tests how TSettings reads, writes and guards its XML settings file. The value rules are checked
 * on their own and through whole documents: one field at a time, with clamping and fallback to
 * defaults. The exact layout and bytes written are checked, including a round trip and a data file
 * shared by both platforms. Malformed, oversized or deeply nested files must be refused whole, a
 * failed save must leave the old file in place, and an unreadable file is renamed aside. Each test
 * writes raw text into a fresh temporary folder and loads it into a new TSettings through loaded.
 * Results are compared either through a Field function picking one value or through describe,
 * which lists every persisted value.
 */
#include "model/global.h"
#include "model/settings_folder.h"
#include "model/tester_classes.h"
#include "tests/support/platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>

namespace {
using Field = std::function<QString(const TSettings&)>;

// Takes long long so that bool, uint8_t, uint16_t and int values all go through one overload; a
// bool prints as 1 or 0, which is the form the expected strings use.
QString num(long long value)
{
    return QString::number(value);
}

// Wraps the given UTF-8 fragment in the XML declaration and a Settings root, the shape of a saved
// file, so each fixture row only spells out its own sections.
QString doc(const char* inner)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>") + QString::fromUtf8(inner) +
           QStringLiteral("</Settings>\n");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written, so a short write counts as a
    // failure; empty bytes write 0 of 0 and succeed, which leaves an empty file on disk.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unopenable file reads as an empty array, so a missing file and an empty one compare equal
    // here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every persisted value as "name=value", so two settings objects compare in one line and a failure
// names the field.
QStringList describe(const TSettings& s)
{
    QStringList out;
    // The four dialog positions and the monitor's window go through one format, so a difference in
    // any of them names the window by its Name field.
    for (const TFormPos* pos :
         {&s.MainFormPos, &s.DataViewFormPos, &s.SettingsFormPos, &s.RdmFormPos, &s.Monitor.Pos}) {
        out << QStringLiteral("%1=%2,%3,%4,%5,%6")
                   .arg(pos->Name)
                   .arg(pos->Top)
                   .arg(pos->Left)
                   .arg(pos->Height)
                   .arg(pos->Width)
                   .arg(pos->Open);
    }
    // Enums are cast to int so that arg prints their number, and related values share one line: a
    // failing comparison shows the whole group, for example "Chaser=17,1234,…".
    out << QStringLiteral("LogActive=%1").arg(s.LogActive)
        << QStringLiteral("ConnectionType=%1").arg(static_cast<int>(s.ConnectionType()))
        << QStringLiteral("Channels=%1,%2,%3").arg(s.StartChannel).arg(s.EndChannel).arg(s.ShortFrame)
        << QStringLiteral("FrameRepeat=%1,%2").arg(s.FrameRepeatEnabled).arg(s.FrameRepeatDelay())
        << QStringLiteral("MaxRate=%1").arg(s.MaxFrameRate()) << QStringLiteral("StartCode=%1").arg(s.StartCode)
        << QStringLiteral("DisplayFormat=%1").arg(static_cast<int>(s.DisplayFormat))
        << QStringLiteral("Chaser=%1,%2,%3")
               .arg(s.ChaseIntensity())
               .arg(s.ChaseDelay())
               .arg(static_cast<int>(s.ChaseGrouping()))
        << QStringLiteral("FadersStart=%1").arg(s.FadersStart())
        << QStringLiteral("LastDongle=%1|%2|%3").arg(s.DMXSerialNo, s.DMXDescription).arg(s.DMXLocation)
        << QStringLiteral("GUID=%1").arg(s.E131GUID) << QStringLiteral("E131Address=%1").arg(s.E131Address)
        << QStringLiteral("Multicast=%1").arg(s.E131Multicast) << QStringLiteral("Port=%1").arg(s.E131Port)
        << QStringLiteral("Priority=%1").arg(s.E131Priority)
        << QStringLiteral("Sync=%1,%2").arg(s.E131Sync).arg(s.E131SyncUniverse)
        << QStringLiteral("Interface=%1").arg(s.E131Interface) << QStringLiteral("TTL=%1").arg(s.E131TTL)
        << QStringLiteral("Universes=%1,%2,%3")
               .arg(s.E131Universes.AdvancedMode)
               .arg(s.E131Universes.BasicStart())
               .arg(s.E131Universes.BasicEnd());
    // One line per universe item carrying its index, so a mismatch names the position as well as
    // the number and the selected flag.
    for (int i = 0; i < s.E131Universes.Count(); ++i) {
        const TUniverse& u = s.E131Universes.Items(i);
        out << QStringLiteral("Universe%1=%2,%3").arg(i).arg(u.No()).arg(u.Selected);
    }
    out << QStringLiteral("DDP=%1,%2,%3").arg(s.DDPAddress).arg(s.DDPBlockStart).arg(s.DDPBlockEnd);
    out << QStringLiteral("ArtNet=%1,%2,%3,%4-%5")
               .arg(s.ArtnetAddress)
               .arg(static_cast<int>(s.ArtnetDestination))
               .arg(s.ArtnetInterface)
               .arg(s.ArtnetPortStart)
               .arg(s.ArtnetPortEnd);
    out << QStringLiteral("Effect=%1,%2,%3,%4")
               .arg(static_cast<int>(s.Patterns.EffectShape()))
               .arg(s.Patterns.EffectPeriod())
               .arg(s.Patterns.EffectSpread())
               .arg(s.Patterns.EffectLevel());
    // Monitor universes are joined with blanks and the merged universe follows a bar, so an empty
    // list still gives a line of its own ("Monitor=|0").
    QStringList watched;
    for (const std::uint16_t universe : s.Monitor.Universes)
        watched << num(universe);
    out << QStringLiteral("Monitor=%1|%2").arg(watched.join(u' ')).arg(s.Monitor.MergedUniverse);
    for (int i = 0; i < s.Snapshots.Count(); ++i) {
        const TDMXSnapshot& snap = s.Snapshots.Items(i);
        QStringList values;
        for (const std::uint8_t v : snap.Values)
            values << num(v);
        // The two-string arg fills %2 and %3 in one pass, so a snapshot name that itself contains
        // "%3" is not substituted a second time.
        out << QStringLiteral("Snapshot%1=%2|%3").arg(i).arg(snap.Name, values.join(u','));
    }
    return out;
}

// Fills every slot from the seed: slot i holds (i·7 + seed) mod 256. With seed 2, slot 0 is 2,
// slot 1 is 9 and slot 37 is 261 mod 256 = 5, so snapshots built with different seeds differ in
// each slot.
TDMXSnapshot makeSnapshot(const QString& name, int seed)
{
    TDMXSnapshot snap;
    snap.Name = name;
    for (std::size_t i = 0; i < snap.Values.size(); ++i)
        snap.Values[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) % 256);
    return snap;
}
// Settings with every value away from its default, and texts that XML and line ends make hard.
TSettings everyValueSet(const QString& path)
{
    // Starts from LoadDefaults and sets FileName, so SaveToFile on the result writes to the given
    // path and any value not set below still has a defined default.
    TSettings original;
    original.LoadDefaults();
    original.FileName = path;
    original.MainFormPos = TFormPos(QStringLiteral("Main"));
    // A negative Top and a Left of 1900 are saved as they stand: window places are not clamped to
    // a screen.
    original.MainFormPos.Top = -20;
    original.MainFormPos.Left = 1900;
    original.MainFormPos.Height = 346;
    original.MainFormPos.Width = 590;
    original.MainFormPos.Open = true;
    original.DataViewFormPos.Top = 5;
    original.DataViewFormPos.Height = 700;
    original.DataViewFormPos.Open = true;
    original.SettingsFormPos.Left = 77;
    original.RdmFormPos.Top = 480;
    original.RdmFormPos.Left = -12;
    original.RdmFormPos.Open = true;
    original.LogActive = true;
    original.SetConnectionType(TConnectionType::ctDDP);
    original.StartChannel = 10;
    original.EndChannel = 400;
    original.ShortFrame = true;
    original.FrameRepeatEnabled = false;
    original.SetFrameRepeatDelay(250);
    // The no-limit value, checked in readFixture to read back as MaxRate 0, tests that the special
    // value survives a round trip.
    original.SetMaxFrameRate(kNoFrameRateLimit);
    original.StartCode = 0xCC;
    original.DisplayFormat = TDisplayFormat::dfPercent;
    original.SetChaseIntensity(17);
    original.SetChaseDelay(1234);
    original.SetChaseGrouping(TChaseGrouping::cgRGBW4);
    original.SetFadersStart(499);
    original.DMXSerialNo = QStringLiteral("EN123456");
    // Quotes, an ampersand and angle brackets in an attribute value must be escaped on writing and
    // restored on reading.
    original.DMXDescription = QStringLiteral("DMX USB PRO \"quoted\" & <angled>");
    original.DMXLocation = 0x00120304;
    original.E131GUID = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    original.E131Address = QStringLiteral("127.0.0.5");
    original.E131Multicast = false;
    original.E131Port = 6000;
    original.E131Priority = 200;
    original.E131Sync = true;
    original.E131SyncUniverse = 7962;
    original.E131Interface = QStringLiteral("enx00e04c680001");
    original.E131TTL = 16;
    // Advanced mode is on while a basic range is set as well, so both the mode flag and the range
    // must survive, not only the one in use.
    original.E131Universes.AdvancedMode = true;
    original.E131Universes.SetBasicStart(300);
    original.E131Universes.SetBasicEnd(315);
    // Items get numbers 1000, 1003, … 1045, and every third is selected (indices 0, 3, 6, 9, 12
    // and 15), so numbers and flags both vary by position.
    for (int i = 0; i < 16; ++i) {
        original.E131Universes.Items(i).SetNo(static_cast<std::uint16_t>(1000 + i * 3));
        original.E131Universes.Items(i).Selected = i % 3 == 0;
    }
    original.DDPAddress = QStringLiteral("127.0.0.9");
    original.DDPBlockStart = 3;
    original.DDPBlockEnd = 14;
    original.Patterns.SetEffectShape(TEffectShape::esTriangle);
    original.Patterns.SetEffectPeriod(12345);
    original.Patterns.SetEffectSpread(37);
    original.Patterns.SetEffectLevel(201);
    original.ArtnetAddress = QStringLiteral("127.0.0.12");
    original.ArtnetDestination = TArtnetDestination::adBroadcast;
    original.ArtnetInterface = QStringLiteral("enp0s31f6");
    // Thirteen Port-Addresses ending at 32767, the highest value readFixture shows is kept, so the
    // range bounds are used without being clamped.
    original.ArtnetPortStart = 32755;
    original.ArtnetPortEnd = 32767;
    original.Monitor.Pos.Top = 12;
    original.Monitor.Pos.Left = 640;
    original.Monitor.Pos.Height = 500;
    original.Monitor.Pos.Width = 800;
    original.Monitor.Pos.Open = true;
    // 63999 is the highest monitor universe readFixture accepts; one beyond it would empty the
    // list on reading.
    original.Monitor.Universes = {1, 2, 3, 4, 7, 63999};
    original.Monitor.MergedUniverse = 7;
    original.Snapshots.Add(makeSnapshot(QStringLiteral("Stage left"), 1));
    // Only CR LF is encoded as a line break; the tab, the lone LF and the CR before it must still
    // come back exactly.
    original.Snapshots.Add(makeSnapshot(QStringLiteral("Two\r\nlines, a tab\tand a lone\nfeed"), 2));
    // Non-ASCII text, XML's special characters and a character outside the Basic Multilingual
    // Plane, all inside one attribute value.
    original.Snapshots.Add(makeSnapshot(QStringLiteral("Ümlaut & <markup> \"quotes\" 'apostrophes' 🎭"), 3));
    // An empty name must be read back as empty, whereas a snapshot item with no Name attribute
    // reads as "Snapshot", so the writer must emit the attribute even when it is empty.
    original.Snapshots.Add(makeSnapshot(QString(), 4));
    return original;
}

} // namespace

// Lets the std::function type be used as a column type in the QTest data tables below.
Q_DECLARE_METATYPE(Field)

class TestSettingsFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs init before every test function and before each data row, so each run gets an
    // empty folder of its own.
    void init();

    void valueRules_data();
    void valueRules();
    void guidText_data();
    void guidText();
    void lineBreakEncoding();

    void readFixture_data();
    void readFixture();
    void noFileKeepsWhatIsNotAFileDefault();
    void sectionsMissingKeepDefaults();
    void roundTripKeepsEveryValue();
    void sameFileOnEveryPlatform();
    void folderIsInTheApplicationDataFolder();
    void writtenLayout();
    void emptyOptionalTextsAreNotWritten();
    void charactersXmlCannotCarryStillLoad();

    void unparsableFileChangesNothing_data();
    void unparsableFileChangesNothing();
    void hostileFilesLoadInBoundedTime_data();
    void hostileFilesLoadInBoundedTime();
    void tenThousandSnapshots();
    void snapshotsBeyondTheLimitAreLeftOut();
    void namedPipeIsNotRead();
    void longTextsAreCutToTheirBounds_data();
    void longTextsAreCutToTheirBounds();

    void failedSaveKeepsTheOldFile();
    void saveIntoMissingFolderFails();
    void unreadableFileIsKeptAside();

private:
    // The same file name every time, inside the folder that init makes anew.
    QString path() const { return fDir->filePath(QStringLiteral("settings.xml")); }
    // Writes text to path() and reads it into a default-constructed TSettings; ok receives
    // LoadFromFile's result, and passing null skips it.
    TSettings loaded(const QString& text, bool* ok = nullptr);

    std::unique_ptr<QTemporaryDir> fDir;
};

void TestSettingsFile::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
}

TSettings TestSettingsFile::loaded(const QString& text, bool* ok)
{
    // The write result is not checked here; rows that depend on it call writeFile directly and
    // verify it.
    writeFile(path(), text.toUtf8());
    TSettings settings;
    settings.FileName = path();
    const bool result = settings.LoadFromFile();
    if (ok)
        *ok = result;
    return settings;
}

// Each row gives a text and how both parsers must treat it. An integer must be a plain decimal
// that fits 32 bits, while a Boolean is true, false in any case, or any number. For example, "0.5"
// and "4294967296" are numbers and so true, but they are not integers.
void TestSettingsFile::valueRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<int>("integer");
    QTest::addColumn<bool>("isBoolean");
    QTest::addColumn<bool>("boolean");

    QTest::newRow("-1 is an integer and true") << "-1" << true << -1 << true << true;
    QTest::newRow("0 is false") << "0" << true << 0 << true << false;
    QTest::newRow("2 is true") << "2" << true << 2 << true << true;
    QTest::newRow("True in any case") << "TrUe" << false << 0 << true << true;
    QTest::newRow("false in any case") << "FALSE" << false << 0 << true << false;
    QTest::newRow("yes is neither") << "yes" << false << 0 << false << false;
    QTest::newRow("a decimal fraction is a number, not an integer") << "0.5" << false << 0 << true << true;
    QTest::newRow("blanks around a number are tolerated") << " 42 " << true << 42 << true << true;
    // 4294967296 is 2^32: too big for an int, yet still a number and therefore a true Boolean.
    QTest::newRow("beyond 32 bits is not an integer") << "4294967296" << false << 0 << true << true;
    QTest::newRow("empty is nothing") << "" << false << 0 << false << false;
    QTest::newRow("hex is not decimal") << "0x10" << false << 0 << false << false;
    QTest::newRow("not-a-number is not a Boolean") << "nan" << false << 0 << false << false;
    QTest::newRow("leading zeros are still decimal") << "007" << true << 7 << true << true;
    QTest::newRow("nine digits") << "999999999" << true << 999999999 << true << true;
    QTest::newRow("the largest 32-bit integer") << "2147483647" << true << 2147483647 << true << true;
    // 2147483648 is INT_MAX + 1, the first value past the integer bound that the row above
    // accepts.
    QTest::newRow("one beyond it is not an integer") << "2147483648" << false << 0 << true << true;
    QTest::newRow("a plus sign is allowed") << "+5" << true << 5 << true << true;
    // The blank is only tolerated around a number, as in " 42 "; between digits it makes the text
    // neither a number nor a Boolean.
    QTest::newRow("a blank between digits is not") << "1 2" << false << 0 << false << false;
}

void TestSettingsFile::valueRules()
{
    QFETCH(QString, text);
    QFETCH(bool, isInteger);
    QFETCH(int, integer);
    QFETCH(bool, isBoolean);
    QFETCH(bool, boolean);

    // The 777 sentinel shows that a failed parse leaves the target as it was, not zeroed.
    std::int32_t i = 777;
    QCOMPARE(parseXmlInteger(text, i), isInteger);
    QCOMPARE(i, isInteger ? integer : 777);
    // Snapshot levels are read from the parser's UTF-8 by the same rule.
    const QByteArray utf8 = text.toUtf8();
    i = 777;
    // Snapshot levels are parsed from a QByteArrayView, and this overload must agree with the
    // QString one on every row.
    QCOMPARE(parseXmlInteger(QByteArrayView(utf8), i), isInteger);
    QCOMPARE(i, isInteger ? integer : 777);
    bool b = false;
    QCOMPARE(parseXmlBoolean(text, b), isBoolean);
    // When the parse fails, b's content is left unchecked; only successful parses are compared.
    if (isBoolean)
        QCOMPARE(b, boolean);
}

void TestSettingsFile::guidText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // Braces around 8-4-4-4-12 hex digits, 38 characters in all, with either case accepted.
    QTest::newRow("upper case") << "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}" << true;
    QTest::newRow("lower case") << "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("without braces") << "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9" << false;
    QTest::newRow("dash misplaced") << "{0A1B2C3-D4E5F-6071-8293-A4B5C6D7E8F9}" << false;
    QTest::newRow("not hex") << "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}" << false;
    // Thirty-nine characters: the extra digit makes it invalid, even though everything before it
    // matches.
    QTest::newRow("one digit too many") << "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F90}" << false;
}

void TestSettingsFile::guidText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isGuidText(text), valid);
}

void TestSettingsFile::lineBreakEncoding()
{
    // Each CR LF becomes a single "&#xD;" and the LF is dropped; decoding turns each "&#xD;" back
    // into CR LF, so "a\r\nb\r\n" encodes to "a&#xD;b&#xD;".
    QCOMPARE(EncodeLineBreaks(QStringLiteral("a\r\nb\r\n")), QStringLiteral("a&#xD;b&#xD;"));
    QCOMPARE(DecodeLineBreaks(QStringLiteral("a&#xD;b")), QStringLiteral("a\r\nb"));
    // A lone CR or LF is not a line break of this encoding and passes unchanged.
    QCOMPARE(EncodeLineBreaks(QStringLiteral("a\nb\rc")), QStringLiteral("a\nb\rc"));
}

// Each row pairs a document with a Field lambda that prints the part under test, and the text
// expected from it; readFixture also requires each document to load successfully.
void TestSettingsFile::readFixture_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("expected");

    const Field multicast = [](const TSettings& s) { return num(s.E131Multicast); };
    const Field logActive = [](const TSettings& s) { return num(s.LogActive); };
    const Field port = [](const TSettings& s) { return num(s.E131Port); };
    const Field chaser = [](const TSettings& s) {
        return QStringLiteral("%1,%2,%3").arg(s.ChaseIntensity()).arg(s.ChaseDelay()).arg(int(s.ChaseGrouping()));
    };
    const Field repeat = [](const TSettings& s) { return num(s.FrameRepeatDelay()); };
    const Field faders = [](const TSettings& s) { return num(s.FadersStart()); };
    const Field maxRate = [](const TSettings& s) { return num(s.MaxFrameRate()); };
    const Field basic = [](const TSettings& s) {
        return QStringLiteral("%1-%2").arg(s.E131Universes.BasicStart()).arg(s.E131Universes.BasicEnd());
    };
    const Field universes = [](const TSettings& s) {
        QStringList numbers;
        for (int i = 0; i < s.E131Universes.Count(); ++i)
            numbers << num(s.E131Universes.Items(i).No()) + (s.E131Universes.Items(i).Selected ? u"*" : u"");
        return numbers.join(u' ');
    };
    const Field snapshot0 = [](const TSettings& s) {
        if (s.Snapshots.Count() == 0)
            return QStringLiteral("none");
        const TDMXSnapshot& snap = s.Snapshots.Items(0);
        return QStringLiteral("%1|%2|%3|%4")
            .arg(s.Snapshots.Count())
            .arg(snap.Name)
            .arg(snap.Values[0])
            .arg(snap.Values[5]);
    };
    const Field channels = [](const TSettings& s) {
        return QStringLiteral("%1-%2").arg(s.StartChannel).arg(s.EndChannel);
    };
    const Field displayFormat = [](const TSettings& s) { return num(int(s.DisplayFormat)); };
    const Field priority = [](const TSettings& s) { return num(s.E131Priority); };
    const Field ddpBlocks = [](const TSettings& s) {
        return QStringLiteral("%1-%2").arg(s.DDPBlockStart).arg(s.DDPBlockEnd);
    };
    const Field connection = [](const TSettings& s) { return num(int(s.ConnectionType())); };
    const Field artnetPorts = [](const TSettings& s) {
        return QStringLiteral("%1-%2").arg(s.ArtnetPortStart).arg(s.ArtnetPortEnd);
    };
    const Field artnetTarget = [](const TSettings& s) {
        return QStringLiteral("%1,%2,%3")
            .arg(s.ArtnetAddress)
            .arg(static_cast<int>(s.ArtnetDestination))
            .arg(s.ArtnetInterface);
    };
    const Field startCode = [](const TSettings& s) { return num(s.StartCode); };
    const Field effect = [](const TSettings& s) {
        return QStringLiteral("%1,%2,%3,%4")
            .arg(static_cast<int>(s.Patterns.EffectShape()))
            .arg(s.Patterns.EffectPeriod())
            .arg(s.Patterns.EffectSpread())
            .arg(s.Patterns.EffectLevel());
    };
    const Field e131Address = [](const TSettings& s) { return s.E131Address; };
    const Field sync = [](const TSettings& s) {
        return QStringLiteral("%1,%2").arg(s.E131Sync).arg(s.E131SyncUniverse);
    };
    const Field ttl = [](const TSettings& s) { return num(s.E131TTL); };
    const Field interface = [](const TSettings& s) { return s.E131Interface; };
    const Field dongle = [](const TSettings& s) {
        return QStringLiteral("%1|%2|%3").arg(s.DMXSerialNo, s.DMXDescription).arg(s.DMXLocation);
    };

    const Field rdmWindow = [](const TSettings& s) {
        return QStringLiteral("%1,%2,%3").arg(s.RdmFormPos.Top).arg(s.RdmFormPos.Left).arg(s.RdmFormPos.Open);
    };

    // Takes expected values as UTF-8 C strings so rows can be written as literals.
    const auto row = [](const char* name, const QString& xml, const Field& field, const char* expected) {
        QTest::newRow(name) << xml << field << QString::fromUtf8(expected);
    };

    // A file whose Windows section has no Rdm element leaves the RDM window at top 0, left 0 and
    // closed.
    row("a file from before the RDM window leaves it closed where the system puts it",
        doc("<Windows><Main Top=\"5\" Left=\"6\" Open=\"-1\"/><Settings Open=\"-1\"/></Windows>"), rdmWindow, "0,0,0");
    row("the RDM window's place and open state", doc("<Windows><Rdm Top=\"480\" Left=\"-12\" Open=\"-1\"/></Windows>"),
        rdmWindow, "480,-12,1");
    // Left 4294967296 is beyond 32 bits and Open "yes" is not a Boolean; each falls back on its
    // own, not the whole element.
    row("an RDM window's place that is no number, and an open state that is no Boolean, are the defaults",
        doc("<Windows><Rdm Top=\"top\" Left=\"4294967296\" Open=\"yes\"/></Windows>"), rdmWindow, "0,0,0");
    // Elements are matched by their path: an Rdm directly under Settings is not read as the
    // window.
    row("an RDM element outside Windows is not the window's",
        doc("<Windows/><Rdm Top=\"480\" Left=\"-12\" Open=\"-1\"/>"), rdmWindow, "0,0,0");

    const Field monitor = [](const TSettings& s) {
        QStringList universes;
        for (const std::uint16_t universe : s.Monitor.Universes)
            universes << num(universe);
        return QStringLiteral("%1,%2,%3,%4,%5|%6|%7")
            .arg(s.Monitor.Pos.Top)
            .arg(s.Monitor.Pos.Left)
            .arg(s.Monitor.Pos.Width)
            .arg(s.Monitor.Pos.Height)
            .arg(s.Monitor.Pos.Open)
            .arg(universes.join(u' '))
            .arg(s.Monitor.MergedUniverse);
    };
    row("a file from before the monitor: closed, listening to the universes sent",
        doc("<Windows><Main Top=\"5\"/></Windows><E131><Port>6000</Port></E131>"), monitor, "0,0,0,0,0||0");
    row("the monitor open where it was left",
        doc("<Monitor><Window Top=\"30\" Left=\"40\" Width=\"800\" Height=\"600\" Open=\"-1\"/></Monitor>"), monitor,
        "30,40,800,600,1||0");
    // Blanks, commas and semicolons separate entries and a dash gives a range. "9 7, 1-3;2"
    // expands to 9, 7, 1, 2, 3, 2 and reads back sorted without duplicates as "1 2 3 7 9".
    row("monitor universes as the operator typed them",
        doc("<Monitor><Universes>9 7, 1-3;2</Universes><MergedUniverse>7</MergedUniverse></Monitor>"), monitor,
        "0,0,0,0,0|1 2 3 7 9|7");
    // One bad entry discards the whole list rather than only that entry, leaving it empty; the "1"
    // before 64000 is dropped too.
    row("a monitor universe past 63999 leaves the universes sent",
        doc("<Monitor><Universes>1, 64000</Universes></Monitor>"), monitor, "0,0,0,0,0||0");
    row("monitor universe 0 leaves the universes sent", doc("<Monitor><Universes>0-3</Universes></Monitor>"), monitor,
        "0,0,0,0,0||0");
    // 1-40 and 100-130 give 71 universes, more than the monitor takes, so the list is discarded.
    row("more monitor universes than are listened to leave the universes sent",
        doc("<Monitor><Universes>1-40, 100-130</Universes></Monitor>"), monitor, "0,0,0,0,0||0");
    row("monitor universes in words leave the universes sent", doc("<Monitor><Universes>all</Universes></Monitor>"),
        monitor, "0,0,0,0,0||0");
    // A merged universe out of range reads as 0.
    row("a merged universe past 63999 is the first listened to",
        doc("<Monitor><MergedUniverse>64000</MergedUniverse></Monitor>"), monitor, "0,0,0,0,0||0");
    // 65537 is 65536 + 1, so its low 16 bits would give 1, a valid universe. The merged universe
    // is range-checked before any narrowing, unlike an Item No, which keeps its low bits.
    row("a merged universe 65537, 1 in its low bits, is the first listened to",
        doc("<Monitor><MergedUniverse>65537</MergedUniverse></Monitor>"), monitor, "0,0,0,0,0||0");
    row("a negative merged universe is the first listened to",
        doc("<Monitor><MergedUniverse>-3</MergedUniverse></Monitor>"), monitor, "0,0,0,0,0||0");
    row("merged universe 63999", doc("<Monitor><MergedUniverse>63999</MergedUniverse></Monitor>"), monitor,
        "0,0,0,0,0||63999");
    // With no Location attribute, the location is 0 while the other two attributes are still read.
    row("a dongle from before its location was kept has none",
        doc("<DMX><LastDongle SerialNo=\"A1\" Description=\"DMX USB PRO\"/></DMX>"), dongle, "A1|DMX USB PRO|0");
    row("a dongle's location", doc("<DMX><LastDongle SerialNo=\"A1\" Description=\"D\" Location=\"1180420\"/></DMX>"),
        dongle, "A1|D|1180420");
    row("a location that is no number is none",
        doc("<DMX><LastDongle SerialNo=\"A1\" Description=\"D\" Location=\"port 3\"/></DMX>"), dongle, "A1|D|0");
    row("Multicast True", doc("<E131><Multicast>True</Multicast></E131>"), multicast, "1");
    row("Multicast true", doc("<E131><Multicast>true</Multicast></E131>"), multicast, "1");
    row("Multicast -1", doc("<E131><Multicast>-1</Multicast></E131>"), multicast, "1");
    row("Multicast 0", doc("<E131><Multicast>0</Multicast></E131>"), multicast, "0");
    row("Multicast False", doc("<E131><Multicast>False</Multicast></E131>"), multicast, "0");
    // The default for multicast is true, so a value that is not a Boolean leaves it at 1.
    row("Multicast yes keeps the default", doc("<E131><Multicast>yes</Multicast></E131>"), multicast, "1");
    row("LogActive 2 is true", doc("<Misc><LogActive>2</LogActive></Misc>"), logActive, "1");
    // Port falls back to 5568 whether the text is not a number, is missing, or lies outside 1 to
    // 65535, as the following rows show.
    row("Port abc is the default", doc("<E131><Port>abc</Port></E131>"), port, "5568");
    row("Port missing is the default", doc("<E131><Priority>9</Priority></E131>"), port, "5568");
    row("Port 6454 is read", doc("<E131><Port>6454</Port></E131>"), port, "6454");
    row("Port 0 cannot be used", doc("<E131><Port>0</Port></E131>"), port, "5568");
    row("Port 70000 cannot be used", doc("<E131><Port>70000</Port></E131>"), port, "5568");
    // A Chaser element present without attributes gives 0 intensity and 30 delay, whereas no
    // element at all keeps 255 and 200; missing attributes are not the same as a missing element.
    row("Chaser without attributes", doc("<General><Chaser/></General>"), chaser, "0,30,3");
    row("no Chaser keeps the defaults", doc("<General/>"), chaser, "255,200,3");
    row("Chaser grouping 19 is cg16", doc("<General><Chaser Grouping=\"19\"/></General>"), chaser, "0,30,18");
    // A stored delay of 125 reads back as 120.
    row("FrameRepeat Delay 125", doc("<General><FrameRepeat Delay=\"125\"/></General>"), repeat, "120");
    // Files without MaxRate get 44, and so does a General-less file on the next row.
    row("a file from before the rate limit sends at 44 frames a second",
        doc("<General><FadersStart>3</FadersStart></General>"), maxRate, "44");
    row("no General element keeps the rate limit's default", doc("<E131/>"), maxRate, "44");
    row("MaxRate 0 is no limit", doc("<General><MaxRate>0</MaxRate></General>"), maxRate, "0");
    row("MaxRate 1 is read", doc("<General><MaxRate>1</MaxRate></General>"), maxRate, "1");
    row("MaxRate 1000 is read", doc("<General><MaxRate>1000</MaxRate></General>"), maxRate, "1000");
    row("MaxRate 5000 is cut to 1000", doc("<General><MaxRate>5000</MaxRate></General>"), maxRate, "1000");
    // -3 falls back to 44 instead of becoming 0, so only an exact 0 means no limit.
    row("a negative MaxRate is not taken for no limit", doc("<General><MaxRate>-3</MaxRate></General>"), maxRate, "44");
    row("MaxRate fast is the default", doc("<General><MaxRate>fast</MaxRate></General>"), maxRate, "44");
    row("FadersStart 0", doc("<General><FadersStart>0</FadersStart></General>"), faders, "1");
    // An end below the start is raised to it: Start 10, End 5 reads as 10-10. The channel, DDP
    // block and Art-Net ranges further down behave the same way.
    row("BasicSelect 10 to 5", doc("<E131><Universes><BasicSelect Start=\"10\" End=\"5\"/></Universes></E131>"), basic,
        "10-10");
    row("E131 without Universes", doc("<E131/>"), universes, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
    // Given items fill the first positions and keep No 0 as written; positions with no item are
    // numbered by position, so the fourth reads 4.
    row("three Items, the rest numbered by position",
        doc("<E131><Universes><Item No=\"7\" Selected=\"-1\"/><Item No=\"9\"/><Item No=\"0\"/></Universes></E131>"),
        universes, "7* 9 0 4 5 6 7 8 9 10 11 12 13 14 15 16");
    {
        QByteArray items;
        for (int i = 1; i <= 20; ++i)
            items += "<Item No=\"" + QByteArray::number(100 + i) + "\"/>";
        const QByteArray inner = "<E131><Universes>" + items + "</Universes></E131>";
        // Only sixteen items are kept; 117 to 120 are dropped.
        row("twenty Items give the first sixteen", doc(inner.constData()), universes,
            "101 102 103 104 105 106 107 108 109 110 111 112 113 114 115 116");
    }
    // Element names are case-sensitive and a skipped item takes no position: No 60 lands first.
    row("lower-case item is skipped", doc("<E131><Universes><item No=\"50\"/><Item No=\"60\"/></Universes></E131>"),
        universes, "60 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
    // 70000 − 65536 = 4464, which is already within range, so it stays.
    row("No 70000 keeps its low 16 bits", doc("<E131><Universes><Item No=\"70000\"/></Universes></E131>"), universes,
        "4464 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
    // 65000 fits 16 bits and is then capped at 63999.
    row("No 65000 is cut to 63999", doc("<E131><Universes><Item No=\"65000\"/></Universes></E131>"), universes,
        "63999 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
    // A missing Name reads as "Snapshot" and missing slots as 0, while V5 still gives slot 5.
    row("snapshot without Name", doc("<Snapshots><Item V5=\"9\"/></Snapshots>"), snapshot0, "1|Snapshot|0|9");
    // SC fills slot 0 and each Vn fills slot n, each keeping its low 8 bits: 257 becomes 1 and 300
    // becomes 44.
    row("snapshot slot 300 keeps its low 8 bits",
        doc("<Snapshots><Item Name=\"a\" SC=\"257\" V5=\"300\"/></Snapshots>"), snapshot0, "1|a|1|44");
    row("snapshot slot names are exact", doc("<Snapshots><Item Name=\"a\" V05=\"7\" v5=\"8\"/></Snapshots>"), snapshot0,
        "1|a|0|0");
    // The parser turns "&amp;#xD;" into the text "&#xD;", which decoding then makes CR LF; the
    // unknown Foo element beside the item is ignored.
    row("snapshot name with an encoded line break",
        doc("<Snapshots><Item Name=\"one&amp;#xD;two\"/><Foo/></Snapshots>"), snapshot0, "1|one\r\ntwo|0|0");
    // A repeated Snapshots section adds nothing: the count stays 1.
    row("only the first Snapshots element counts",
        doc("<Snapshots><Item Name=\"a\"/></Snapshots><Snapshots><Item/><Item/></Snapshots>"), snapshot0, "1|a|0|0");
    // The root's name is not checked; sections under any root are read.
    row("root with another name",
        QStringLiteral("<?xml version=\"1.0\"?><Config><E131><Port>6000</Port></E131></Config>"), port, "6000");
    row("only the first of two elements counts",
        doc("<E131><Port>6001</Port><Port>6002</Port></E131><E131><Port>6003</Port></E131>"), port, "6001");
    row("sections in any order", doc("<DDP/><E131><Port>6004</Port></E131><Windows/>"), port, "6004");
    row("E131 Address written empty reads as written", doc("<E131><Address></Address></E131>"), e131Address, "");
    row("no E131 Address is 0.0.0.0", doc("<E131/>"), e131Address, "0.0.0.0");
    row("a file from before synchronization: off, universe 1", doc("<E131><Port>6000</Port></E131>"), sync, "0,1");
    row("Synchronize -1 on universe 7962",
        doc("<E131><Synchronize>-1</Synchronize><SyncUniverse>7962</SyncUniverse></E131>"), sync, "1,7962");
    row("a file from before the interface choice: the system default", doc("<E131/>"), interface, "");
    row("Interface read as written; whether it exists is told at start",
        doc("<E131><Interface>enp3s0</Interface></E131>"), interface, "enp3s0");
    row("a file from before the TTL choice: 1", doc("<E131/>"), ttl, "1");
    row("TTL 16 is read", doc("<E131><TTL>16</TTL></E131>"), ttl, "16");

    // Values that would take the rest of the program outside its buffers are brought into range.
    row("channel range beyond the frame", doc("<General><Channels Start=\"0\" End=\"600\"/></General>"), channels,
        "1-512");
    row("inverted channel range", doc("<General><Channels Start=\"300\" End=\"20\"/></General>"), channels, "300-300");
    row("display format outside the list", doc("<General><DisplayFormat>7</DisplayFormat></General>"), displayFormat,
        "0");
    row("priority above 200", doc("<E131><Priority>250</Priority></E131>"), priority, "200");
    // 300 keeps its low 8 bits, 300 − 256 = 44, before the 200 cap is applied, and 44 passes it.
    row("priority keeps its low 8 bits first", doc("<E131><Priority>300</Priority></E131>"), priority, "44");
    // The start is raised to 1 and the end is limited to start + 11: a 0-40 range reads as 1-12.
    row("DDP blocks span at most twelve", doc("<DDP><BlockStart>0</BlockStart><BlockEnd>40</BlockEnd></DDP>"),
        ddpBlocks, "1-12");
    row("inverted DDP blocks", doc("<DDP><BlockStart>5</BlockStart><BlockEnd>2</BlockEnd></DDP>"), ddpBlocks, "5-5");
    row("connection 3 is Art-Net", doc("<General><ConnectionType>3</ConnectionType></General>"), connection, "3");
    // A connection number with no matching type falls back to 1.
    row("connection 4 is E1.31", doc("<General><ConnectionType>4</ConnectionType></General>"), connection, "1");
    row("a file from before Art-Net: its defaults", doc("<DDP/>"), artnetTarget, "0.0.0.0,0,");
    row("Art-Net broadcast by an adapter", doc("<ArtNet><Broadcast>-1</Broadcast><Interface>eth1</Interface></ArtNet>"),
        artnetTarget, "0.0.0.0,1,eth1");
    row("Art-Net to the nodes that listen",
        doc("<ArtNet><Broadcast>0</Broadcast><Destination>2</Destination><Interface>eth1</Interface></ArtNet>"),
        artnetTarget, "0.0.0.0,2,eth1");
    // When Destination is a known value it decides, whatever Broadcast says.
    row("the Art-Net destination outweighs the older broadcast flag",
        doc("<ArtNet><Broadcast>-1</Broadcast><Destination>0</Destination></ArtNet>"), artnetTarget, "0.0.0.0,0,");
    // An unknown Destination such as 3 is ignored, and Broadcast -1 gives destination 1.
    row("an Art-Net destination from a later version: the broadcast flag decides",
        doc("<ArtNet><Broadcast>-1</Broadcast><Destination>3</Destination></ArtNet>"), artnetTarget, "0.0.0.0,1,");
    row("a negative Art-Net destination: the broadcast flag decides",
        doc("<ArtNet><Destination>-2</Destination></ArtNet>"), artnetTarget, "0.0.0.0,0,");
    // The end is limited to start + 15: 100-200 reads as 100-115.
    row("Art-Net Port-Addresses span at most sixteen",
        doc("<ArtNet><PortAddressStart>100</PortAddressStart><PortAddressEnd>200</PortAddressEnd></ArtNet>"),
        artnetPorts, "100-115");
    // Both ends are capped at 32767 before the end is compared with the start.
    row("Art-Net Port-Addresses beyond 15 bits",
        doc("<ArtNet><PortAddressStart>40000</PortAddressStart><PortAddressEnd>50000</PortAddressEnd></ArtNet>"),
        artnetPorts, "32767-32767");
    row("Art-Net range near the top stops at 32767",
        doc("<ArtNet><PortAddressStart>32760</PortAddressStart><PortAddressEnd>32790</PortAddressEnd></ArtNet>"),
        artnetPorts, "32760-32767");
    row("negative Art-Net Port-Address", doc("<ArtNet><PortAddressStart>-5</PortAddressStart></ArtNet>"), artnetPorts,
        "0-0");
    row("inverted Art-Net range",
        doc("<ArtNet><PortAddressStart>9</PortAddressStart><PortAddressEnd>3</PortAddressEnd></ArtNet>"), artnetPorts,
        "9-9");
    // 258 − 256 = 2 is a known connection number, so it is used.
    row("connection 258 keeps its low 8 bits", doc("<General><ConnectionType>258</ConnectionType></General>"),
        connection, "2");
    row("start code -1 keeps its low 8 bits", doc("<General><StartCode>-1</StartCode></General>"), startCode, "255");
    // Sync universes keep within 1 to 63999; a value that is not a number gives 1.
    row("sync universe 0 is raised to 1", doc("<E131><SyncUniverse>0</SyncUniverse></E131>"), sync, "0,1");
    row("sync universe 64214, the discovery universe, is cut to 63999",
        doc("<E131><SyncUniverse>64214</SyncUniverse></E131>"), sync, "0,63999");
    row("sync universe abc is the default", doc("<E131><SyncUniverse>abc</SyncUniverse></E131>"), sync, "0,1");
    // TTL keeps within 1 to 255, so 0 and -5 both read as 1.
    row("TTL 0 would keep multicast on this machine: 1", doc("<E131><TTL>0</TTL></E131>"), ttl, "1");
    row("TTL 300 is cut to 255", doc("<E131><TTL>300</TTL></E131>"), ttl, "255");
    row("TTL -5 is raised to 1", doc("<E131><TTL>-5</TTL></E131>"), ttl, "1");
    // The effect defaults are shape 3, 2000 ms period, spread 0 and level 255.
    row("a file from before the effect was kept: the defaults (sine, 2 s, together, full)", doc("<General/>"), effect,
        "3,2000,0,255");
    row("an effect as saved",
        doc("<Patterns><Effect Shape=\"2\" Period=\"750\" Spread=\"50\" Level=\"99\"/></Patterns>"), effect,
        "2,750,50,99");
    row("an effect missing attributes keeps their defaults", doc("<Patterns><Effect Shape=\"0\"/></Patterns>"), effect,
        "0,2000,0,255");
    // Period 5 is raised to 100, spread 250 is cut to 100 and level -3 is raised to 0.
    row("an effect's values out of range are brought to their bounds",
        doc("<Patterns><Effect Period=\"5\" Spread=\"250\" Level=\"-3\"/></Patterns>"), effect, "3,100,100,0");
    row("a period past a minute is one minute", doc("<Patterns><Effect Period=\"999999\"/></Patterns>"), effect,
        "3,60000,0,255");
    row("a shape of a later version is the default", doc("<Patterns><Effect Shape=\"4\"/></Patterns>"), effect,
        "3,2000,0,255");
    // Shape is not narrowed to 8 bits first: 256 falls back to the default 3 rather than becoming
    // 0.
    row("a shape 256 is not ramp up", doc("<Patterns><Effect Shape=\"256\"/></Patterns>"), effect, "3,2000,0,255");
    row("a shape -1 is the default", doc("<Patterns><Effect Shape=\"-1\"/></Patterns>"), effect, "3,2000,0,255");
    row("a shape that is no number is the default", doc("<Patterns><Effect Shape=\"sine\"/></Patterns>"), effect,
        "3,2000,0,255");
}

void TestSettingsFile::readFixture()
{
    QFETCH(QString, xml);
    QFETCH(Field, field);
    QFETCH(QString, expected);

    bool ok = false;
    const TSettings settings = loaded(xml, &ok);
    // Every fixture is a well-formed document, so the load must succeed even where a value is
    // rejected.
    QVERIFY(ok);
    QCOMPARE(field(settings), expected);
}

// With no file present, LoadFromFile succeeds without an error.
void TestSettingsFile::noFileKeepsWhatIsNotAFileDefault()
{
    TSettings settings;
    settings.FileName = path();
    settings.MainFormPos.Top = 42;
    settings.LogActive = true;
    settings.E131GUID = QStringLiteral("{kept}");
    settings.E131Universes.AdvancedMode = true;
    settings.Snapshots.Add(makeSnapshot(QStringLiteral("kept"), 1));
    settings.SetChaseDelay(999);

    QString error;
    QVERIFY(settings.LoadFromFile(&error));
    QVERIFY(error.isEmpty());
    // ChaseDelay 999 goes back to 200, so a missing file resets the values a file would hold; the
    // window place, log flag, GUID, mode and snapshots set above are kept.
    QCOMPARE(settings.ChaseDelay(), 200);
    QCOMPARE(settings.E131Port, 5568);
    QCOMPARE(settings.MainFormPos.Top, 42);
    QVERIFY(settings.LogActive);
    QCOMPARE(settings.E131GUID, QStringLiteral("{kept}"));
    QVERIFY(settings.E131Universes.AdvancedMode);
    QCOMPARE(settings.Snapshots.Count(), 1);
}

void TestSettingsFile::sectionsMissingKeepDefaults()
{
    TSettings reference;
    reference.LoadDefaults();
    bool ok = false;
    // An empty Snapshots section is the only content, so every other value must equal LoadDefaults
    // through describe.
    const TSettings settings = loaded(doc("<Snapshots/>"), &ok);
    QVERIFY(ok);
    QCOMPARE(describe(settings), describe(reference));
    // The defaults: basic range 1-1 with sixteen universe items.
    QCOMPARE(settings.E131Universes.BasicStart(), 1);
    QCOMPARE(settings.E131Universes.BasicEnd(), 1);
    QCOMPARE(settings.E131Universes.Count(), 16);
}

void TestSettingsFile::roundTripKeepsEveryValue()
{
    const TSettings original = everyValueSet(path());
    QString error;
    QVERIFY2(original.SaveToFile(&error), qPrintable(error));

    TSettings copy;
    copy.FileName = path();
    QVERIFY(copy.LoadFromFile(&error));
    // Every persisted value must come back through a full save and load.
    QCOMPARE(describe(copy), describe(original));

    // Saving what was read gives the same bytes: nothing drifts from one close to the next.
    const QByteArray first = readFile(path());
    QVERIFY(copy.SaveToFile(&error));
    // The second save must match the first byte for byte.
    QCOMPARE(readFile(path()), first);
}

void TestSettingsFile::sameFileOnEveryPlatform()
{
    // Written by the Linux build; the Windows build must read it whole and write exactly these bytes, and so the
    // other way round: a settings file carried between the two loses nothing.
    const QString written = QFINDTESTDATA("data/settings_every_value.xml");
    QVERIFY(!written.isEmpty());
    const TSettings original = everyValueSet(path());
    QString error;
    QVERIFY2(original.SaveToFile(&error), qPrintable(error));
    // Comparing the bytes pins line endings, escaping and number formats to one form on both
    // platforms.
    QCOMPARE(readFile(path()), readFile(written));

    TSettings carried;
    carried.FileName = written;
    QVERIFY2(carried.LoadFromFile(&error), qPrintable(error));
    // The checked-in file must also read back to the same values, not only the same bytes.
    QCOMPARE(describe(carried), describe(original));
}

void TestSettingsFile::folderIsInTheApplicationDataFolder()
{
    // $XDG_CONFIG_HOME on Linux, %APPDATA% on Windows, then the company and the product.
    const QByteArray saved = qgetenv(kApplicationDataVariable);
    const bool wasSet = qEnvironmentVariableIsSet(kApplicationDataVariable);
    // The variable is given native separators, and the result below is expected with forward
    // slashes.
    qputenv(kApplicationDataVariable, QFile::encodeName(QDir::toNativeSeparators(fDir->path())));
    // The environment is restored before comparing, since a failing QCOMPARE returns at once and
    // would otherwise leave the variable changed for later tests.
    const QString folder = settingsFolder();
    if (wasSet)
        qputenv(kApplicationDataVariable, saved);
    else
        qunsetenv(kApplicationDataVariable);
    // The folder comes back with forward slashes and a trailing slash, whatever separator the
    // variable used.
    QCOMPARE(folder, fDir->path() + QStringLiteral("/Tarnwick/Orvel_Tester/"));
}

void TestSettingsFile::writtenLayout()
{
    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = path();
    settings.E131GUID = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    // An empty serial number is still written as an empty attribute (checked at the end of this
    // test), unlike the empty optional texts that emptyOptionalTextsAreNotWritten leaves out.
    settings.DMXSerialNo.clear();
    settings.Snapshots.Add(makeSnapshot(QStringLiteral("a"), 0));
    QVERIFY(settings.SaveToFile());

    const QByteArray bytes = readFile(path());
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Two spaces per nesting level, with each element starting a new line.
    QVERIFY2(bytes.contains("\n  <Windows>\n    <Main "), "each element on its own line, nested ones indented");

    // The outline of elements with their attributes, in document order.
    QStringList outline;
    QXmlStreamReader reader(bytes);
    // This local stack of open element names hides the path() member within the loop; the file was
    // already read into bytes above.
    QStringList path;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            path << reader.name().toString();
            QStringList names;
            for (const QXmlStreamAttribute& a : reader.attributes())
                names << a.name().toString();
            if (path.last() == QStringLiteral("Item") && path.contains(QStringLiteral("Snapshots"))) {
                // Name, SC and V1 to V512 make 514 attributes, in that order.
                QCOMPARE(names.size(), 514);
                QCOMPARE(names.mid(0, 3),
                         (QStringList{QStringLiteral("Name"), QStringLiteral("SC"), QStringLiteral("V1")}));
                QCOMPARE(names.last(), QStringLiteral("V512"));
                // The 514 names collapse to "..." so the expected outline stays short.
                names = QStringList{QStringLiteral("...")};
            }
            // An entry is the element path, and where there are attributes, a colon followed by
            // their names in file order.
            outline << path.join(u'/') + (names.isEmpty() ? QString() : u':' + names.join(u','));
        } else if (reader.isEndElement()) {
            path.removeLast();
        }
    }
    QVERIFY(!reader.hasError());

    QStringList expected = {
        QStringLiteral("Settings"),
        QStringLiteral("Settings/Windows"),
        QStringLiteral("Settings/Windows/Main:Top,Left,Height,Width,Open"),
        QStringLiteral("Settings/Windows/DataView:Top,Left,Height,Width,Open"),
        QStringLiteral("Settings/Windows/Settings:Top,Left,Height,Width,Open"),
        QStringLiteral("Settings/Windows/Rdm:Top,Left,Height,Width,Open"),
        QStringLiteral("Settings/Misc"),
        QStringLiteral("Settings/Misc/LogActive"),
        QStringLiteral("Settings/General"),
        QStringLiteral("Settings/General/ConnectionType"),
        QStringLiteral("Settings/General/Channels:Start,End,ShortFrame"),
        QStringLiteral("Settings/General/FrameRepeat:Enabled,Delay"),
        QStringLiteral("Settings/General/MaxRate"),
        QStringLiteral("Settings/General/StartCode"),
        QStringLiteral("Settings/General/DisplayFormat"),
        QStringLiteral("Settings/General/Chaser:Intensity,Delay,Grouping"),
        QStringLiteral("Settings/General/FadersStart"),
        QStringLiteral("Settings/DMX"),
        QStringLiteral("Settings/DMX/LastDongle:SerialNo,Description,Location"),
        QStringLiteral("Settings/E131"),
        QStringLiteral("Settings/E131/GUID"),
        QStringLiteral("Settings/E131/Address"),
        QStringLiteral("Settings/E131/Multicast"),
        QStringLiteral("Settings/E131/Port"),
        QStringLiteral("Settings/E131/Priority"),
        QStringLiteral("Settings/E131/Synchronize"),
        QStringLiteral("Settings/E131/SyncUniverse"),
        QStringLiteral("Settings/E131/TTL"),
        QStringLiteral("Settings/E131/Universes"),
        QStringLiteral("Settings/E131/Universes/AdvancedMode"),
        QStringLiteral("Settings/E131/Universes/BasicSelect:Start,End"),
    };
    // All sixteen universe items are written, whichever mode is in use.
    for (int i = 0; i < 16; ++i)
        expected << QStringLiteral("Settings/E131/Universes/Item:No,Selected");
    // The E1.31 and Art-Net Interface elements and the monitor's Universes are not expected: with
    // their default empty texts they are left out.
    expected << QStringLiteral("Settings/DDP") << QStringLiteral("Settings/DDP/Address")
             << QStringLiteral("Settings/DDP/BlockStart") << QStringLiteral("Settings/DDP/BlockEnd")
             << QStringLiteral("Settings/ArtNet") << QStringLiteral("Settings/ArtNet/Address")
             << QStringLiteral("Settings/ArtNet/Broadcast") << QStringLiteral("Settings/ArtNet/Destination")
             << QStringLiteral("Settings/ArtNet/PortAddressStart") << QStringLiteral("Settings/ArtNet/PortAddressEnd")
             << QStringLiteral("Settings/Patterns")
             << QStringLiteral("Settings/Patterns/Effect:Shape,Period,Spread,Level")
             << QStringLiteral("Settings/Monitor")
             << QStringLiteral("Settings/Monitor/Window:Top,Left,Height,Width,Open")
             << QStringLiteral("Settings/Monitor/MergedUniverse") << QStringLiteral("Settings/Snapshots")
             << QStringLiteral("Settings/Snapshots/Item:...");
    QCOMPARE(outline, expected);

    // Booleans are -1 and 0; integers plain decimal.
    QVERIFY(bytes.contains("<Multicast>-1</Multicast>"));
    QVERIFY(bytes.contains("<LogActive>0</LogActive>"));
    QVERIFY(bytes.contains("<Channels Start=\"1\" End=\"512\" ShortFrame=\"0\"/>"));
    QVERIFY(bytes.contains("<LastDongle SerialNo=\"\" Description=\"\" Location=\"0\"/>"));
}

void TestSettingsFile::emptyOptionalTextsAreNotWritten()
{
    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = path();
    settings.E131Address.clear();
    settings.DDPAddress.clear();
    settings.ArtnetAddress.clear();
    settings.E131GUID.clear();
    QVERIFY(settings.SaveToFile());
    const QByteArray bytes = readFile(path());
    QVERIFY(!bytes.contains("<GUID"));
    // This covers the E1.31, DDP and Art-Net Address elements at once.
    QVERIFY(!bytes.contains("<Address"));
    QVERIFY(!bytes.contains("<Interface"));
    // An empty snapshot list is still written, as a self-closed element.
    QVERIFY(bytes.contains("<Snapshots/>"));

    TSettings copy;
    copy.FileName = path();
    QVERIFY(copy.LoadFromFile());
    QCOMPARE(copy.E131Address, QStringLiteral("0.0.0.0"));
    QCOMPARE(copy.DDPAddress, QStringLiteral("0.0.0.0"));
    QCOMPARE(copy.ArtnetAddress, QStringLiteral("0.0.0.0"));
    QVERIFY(copy.E131GUID.isEmpty());
}

void TestSettingsFile::charactersXmlCannotCarryStillLoad()
{
    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = path();
    // U+0007, U+0000, a lone high surrogate and U+FFFF cannot appear in XML 1.0 text, yet the save
    // must still succeed.
    const QString name = QStringLiteral("bell") + QChar(0x07) + QStringLiteral("nul") + QChar(0) +
                         QStringLiteral("lone") + QChar(0xD800) + QStringLiteral("end") + QChar(0xFFFF);
    settings.Snapshots.Add(makeSnapshot(name, 5));
    settings.DMXDescription = QStringLiteral("escape") + QChar(0x1B);
    settings.E131GUID = QStringLiteral("form feed") + QChar(0x0C);
    QString error;
    QVERIFY2(settings.SaveToFile(&error), qPrintable(error));

    TSettings copy;
    copy.FileName = path();
    QVERIFY2(copy.LoadFromFile(&error), qPrintable(error));
    const QChar r(QChar::ReplacementCharacter);
    QCOMPARE(copy.Snapshots.Count(), 1);
    // Each character that XML cannot carry comes back as one U+FFFD replacement character, and the
    // text around it is unchanged.
    QCOMPARE(copy.Snapshots.Items(0).Name, QStringLiteral("bell") + r + QStringLiteral("nul") + r +
                                               QStringLiteral("lone") + r + QStringLiteral("end") + r);
    // Slot values are numbers, so they come through untouched.
    QCOMPARE(copy.Snapshots.Items(0).Values, settings.Snapshots.Items(0).Values);
    QCOMPARE(copy.DMXDescription, QStringLiteral("escape") + r);
    QCOMPARE(copy.E131GUID, QStringLiteral("form feed") + r);
}

void TestSettingsFile::unparsableFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray good = doc("<E131><Port>6000</Port></E131><Snapshots><Item Name=\"new\"/></Snapshots>").toUtf8();
    // Cut 20 bytes before the end: the Port and snapshot item are already parsed, yet a file that
    // does not finish must apply none of them.
    QTest::newRow("truncated after the values it would have set") << good.left(good.size() - 20);
    QTest::newRow("empty file") << QByteArray();
    // An explicit length of 15 keeps the leading NUL byte inside the array.
    QTest::newRow("garbage") << QByteArray("\x00\xff\x13garbage<<>>&&", 15);
    QTest::newRow("two roots") << QByteArray("<Settings/><Settings/>");
    QTest::newRow("mismatched tags") << QByteArray("<Settings><E131><Port>6000</E131></Port></Settings>");
    QTest::newRow("undeclared entity") << QByteArray("<Settings><E131><Port>&port;</Port></E131></Settings>");
    QTest::newRow("duplicate attribute") << QByteArray(
        "<Settings><Snapshots><Item V1=\"1\" V1=\"2\"/></Snapshots></Settings>");
    QTest::newRow("not UTF-8 as declared")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Settings a=\"\xff\xfe\"/>");
}

void TestSettingsFile::unparsableFileChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(path(), bytes));

    TSettings settings;
    settings.FileName = path();
    settings.E131Port = 1234;
    settings.Snapshots.Add(makeSnapshot(QStringLiteral("kept"), 1));
    settings.E131Universes.AdvancedMode = true;
    QString error;
    // The load fails and reports why in error.
    QVERIFY(!settings.LoadFromFile(&error));
    QVERIFY(!error.isEmpty());

    TSettings defaults;
    defaults.LoadDefaults();
    // The failed load still puts E131Port back to its default, while the snapshots and the
    // advanced mode set beforehand stay as they were.
    QCOMPARE(settings.E131Port, defaults.E131Port);
    QCOMPARE(settings.Snapshots.Count(), 1);
    QCOMPARE(settings.Snapshots.Items(0).Name, QStringLiteral("kept"));
    QVERIFY(settings.E131Universes.AdvancedMode);
}

void TestSettingsFile::hostileFilesLoadInBoundedTime_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parses");

    // 100000 nested elements, closed properly, with the Port after them.
    const QByteArray deep = QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000);
    // What lies beyond the reader's limits would be replaced by defaults at the next save: refused whole.
    QTest::newRow("100000 levels deep is refused")
        << "<Settings>" + deep + "<E131><Port>6001</Port></E131></Settings>" << false;
    QTest::newRow("100000 levels deep, never closed") << "<Settings>" + QByteArray("<a>").repeated(100000) << false;
    QTest::newRow("ten megabyte attribute")
        << "<Settings><Snapshots><Item Name=\"" + QByteArray(10'000'000, 'x') + "\"/></Snapshots></Settings>" << true;
    QTest::newRow("ten megabyte text") << "<Settings><E131><Address>" + QByteArray(10'000'000, '1') +
                                              "</Address></E131></Settings>"
                                       << true;
    // Empty siblings are counted too: 300000 of them are refused, even though nothing is nested
    // deeply.
    QTest::newRow("300000 empty siblings are refused")
        << "<Settings>" + QByteArray("<x/>").repeated(300000) + "</Settings>" << false;
    // The Misc and E131 sections after the strays must not be applied: the file is refused whole.
    QTest::newRow("100000 stray elements before Misc are refused, not read in part")
        << "<Settings>" + QByteArray("<x/>").repeated(100000) +
               "<Misc><LogActive>0</LogActive></Misc><E131><Priority>7</Priority></E131></Settings>"
        << false;
    // Settings plus 16 nested elements makes 17 levels, which is refused; with 15 nested, 16
    // levels load (next row).
    QTest::newRow("17 levels deep is refused")
        << "<Settings>" + QByteArray("<a>").repeated(16) + QByteArray("</a>").repeated(16) + "</Settings>" << false;
    QTest::newRow("16 levels deep is read")
        << "<Settings>" + QByteArray("<a>").repeated(15) + QByteArray("</a>").repeated(15) + "</Settings>" << true;
    // A hundred thousand children inside a single item still load, unlike the stray siblings under
    // the root above.
    QTest::newRow("an item with 100000 children, which no snapshot has")
        << "<Settings><Snapshots><Item>" + QByteArray("<c/>").repeated(100000) + "</Item></Snapshots></Settings>"
        << true;
    // Each entity repeats the previous one sixteen times, so expansion multiplies at every level;
    // the file must be refused rather than expanded.
    QTest::newRow("entity expansion bomb")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                      "<Settings><E131><Address>&e;&e;&e;&e;&e;&e;&e;&e;</Address></E131></Settings>")
        << false;
    // The external entity loads, but its target's text must not reach the address (checked below).
    QTest::newRow("external entity is not fetched")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      "<Settings><E131><Address>&x;</Address></E131></Settings>")
        << true;
}

void TestSettingsFile::hostileFilesLoadInBoundedTime()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parses);
    QVERIFY(writeFile(path(), bytes));

    TSettings settings;
    settings.FileName = path();
    QString error;
    QCOMPARE(settings.LoadFromFile(&error), parses);
    // An error message appears exactly when the load fails.
    QVERIFY(parses == error.isEmpty());
    // Whatever the file held, the values the program runs on are sane.
    QVERIFY(settings.StartChannel >= 1 && settings.EndChannel <= 512);
    QVERIFY(settings.E131Port >= 1 && settings.E131Port <= 65535);
    QVERIFY(!settings.E131Address.contains(u"root:"));
}

void TestSettingsFile::longTextsAreCutToTheirBounds_data()
{
    QTest::addColumn<QByteArray>("inner");
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("expected");

    const QByteArray tenMegabytes(10'000'000, 'x');
    const QByteArray oneMegabyte(1'000'000, '9');
    const Field e131Interface = [](const TSettings& s) { return s.E131Interface; };
    const Field artnetInterface = [](const TSettings& s) { return s.ArtnetInterface; };
    const Field e131Address = [](const TSettings& s) { return s.E131Address; };
    const Field firstSnapshot = [](const TSettings& s) { return s.Snapshots.Items(0).Name; };

    // An adapter's name is at most 15 bytes on Linux.
    QTest::newRow("a 10 MB E1.31 adapter name keeps its first 15 bytes")
        << "<E131><Interface>eth0" + tenMegabytes + "</Interface></E131>" << e131Interface
        << QStringLiteral("eth0xxxxxxxxxxx");
    QTest::newRow("a 10 MB Art-Net adapter name keeps its first 15 bytes")
        << "<ArtNet><Interface>enp3s0" + tenMegabytes + "</Interface></ArtNet>" << artnetInterface
        << QStringLiteral("enp3s0xxxxxxxxx");
    // ü takes two bytes in UTF-8, so 15 bytes hold seven whole characters (14 bytes); an eighth
    // would need 16.
    QTest::newRow("an adapter name is cut between characters, never inside one")
        << QByteArray("<E131><Interface>") + QString(20, u'\u00fc').toUtf8() + "</Interface></E131>" << e131Interface
        << QString(7, u'\u00fc');
    // "wlp0s20f3abcde" is 14 bytes, within the bound.
    QTest::newRow("an adapter name within the bound is kept whole")
        << QByteArray("<E131><Interface>wlp0s20f3abcde</Interface></E131>") << e131Interface
        << QStringLiteral("wlp0s20f3abcde");
    // An IPv4 address is at most 15 characters; blanks around it, which reading an address allows, go first.
    QTest::newRow("a 1 MB E1.31 address keeps its first 15 characters")
        << "<E131><Address>192.168.100.200" + oneMegabyte + "</Address></E131>" << e131Address
        << QStringLiteral("192.168.100.200");
    QTest::newRow("blanks around an address are dropped before it is cut")
        << QByteArray("<E131><Address>\n      10.100.200.255\n    </Address></E131>") << e131Address
        << QStringLiteral("10.100.200.255");
    QTest::newRow("a 1 MB DDP address keeps its first 15 characters")
        << "<DDP><Address>10.0.0.1" + oneMegabyte + "</Address></DDP>"
        << Field([](const TSettings& s) { return s.DDPAddress; }) << QStringLiteral("10.0.0.19999999");
    QTest::newRow("a 1 MB Art-Net address keeps its first 15 characters")
        << "<ArtNet><Address>2.0.0.1" + oneMegabyte + "</Address></ArtNet>"
        << Field([](const TSettings& s) { return s.ArtnetAddress; }) << QStringLiteral("2.0.0.199999999");
    QTest::newRow("a GUID keeps its 38 characters")
        << "<E131><GUID>{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}" + oneMegabyte + "</GUID></E131>"
        << Field([](const TSettings& s) { return s.E131GUID; })
        << QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    // As the dongle's own fields hold them: a 16-byte serial number and a 64-byte description.
    QTest::newRow("a dongle serial number keeps 16 characters")
        << "<DMX><LastDongle SerialNo=\"A1B2C3D4E5F6G7H8" + oneMegabyte + "\"/></DMX>"
        << Field([](const TSettings& s) { return s.DMXSerialNo; }) << QStringLiteral("A1B2C3D4E5F6G7H8");
    QTest::newRow("a dongle description keeps 64 characters")
        << "<DMX><LastDongle Description=\"" + tenMegabytes + "\"/></DMX>"
        << Field([](const TSettings& s) { return s.DMXDescription; }) << QString(64, u'x');
    QTest::newRow("a 10 MB snapshot name keeps 255 characters")
        << "<Snapshots><Item Name=\"" + tenMegabytes + "\"/></Snapshots>" << firstSnapshot << QString(255, u'x');
    // The character needs a surrogate pair. A 255-unit cut would split the 128th, so 127 whole
    // characters (254 units) are kept.
    QTest::newRow("a snapshot name is never cut between the halves of a character")
        << QByteArray("<Snapshots><Item Name=\"") + QString::fromUtf8("\U0001D11E").repeated(200).toUtf8() +
               "\"/></Snapshots>"
        << firstSnapshot << QString::fromUtf8("\U0001D11E").repeated(127);
}

void TestSettingsFile::longTextsAreCutToTheirBounds()
{
    QFETCH(QByteArray, inner);
    QFETCH(Field, field);
    QFETCH(QString, expected);
    // The document has no XML declaration; the loader reads it just the same.
    QVERIFY(writeFile(path(), "<Settings>" + inner + "</Settings>"));

    TSettings settings;
    settings.FileName = path();
    QVERIFY(settings.LoadFromFile());
    QCOMPARE(field(settings), expected);
}

void TestSettingsFile::tenThousandSnapshots()
{
    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = path();
    // The seed i makes each snapshot's values differ from its neighbours'.
    for (int i = 0; i < 10000; ++i)
        settings.Snapshots.Add(makeSnapshot(QStringLiteral("Snapshot %1").arg(i), i));
    QString error;
    QVERIFY2(settings.SaveToFile(&error), qPrintable(error));

    TSettings copy;
    copy.FileName = path();
    QVERIFY2(copy.LoadFromFile(&error), qPrintable(error));
    QCOMPARE(copy.Snapshots.Count(), 10000);
    // The first, middle and last snapshots are checked, which catches lost, duplicated or
    // reordered items.
    for (const int i : {0, 4999, 9999}) {
        QCOMPARE(copy.Snapshots.Items(i).Name, settings.Snapshots.Items(i).Name);
        QCOMPARE(copy.Snapshots.Items(i).Values, settings.Snapshots.Items(i).Values);
    }
}

void TestSettingsFile::snapshotsBeyondTheLimitAreLeftOut()
{
    constexpr int kExtra = 5;
    QByteArray items;
    // Five items more than the limit, each with a distinct name and a slot-3 value of i mod 256.
    for (int i = 0; i < TDMXSnapshotList::kMaxCount + kExtra; ++i)
        items += "<Item Name=\"s" + QByteArray::number(i) + "\" V3=\"" + QByteArray::number(i % 256) + "\"/>";
    // The sections after the snapshots are still read.
    QVERIFY(writeFile(path(), "<Settings><Snapshots>" + items +
                                  "</Snapshots><E131><Priority>7</Priority></E131>"
                                  "</Settings>"));
    TSettings settings;
    settings.FileName = path();
    QString error;
    int leftOut = -1;
    QVERIFY2(settings.LoadFromFile(&error, &leftOut), qPrintable(error));
    // leftOut reports the five dropped items, and the load still succeeds.
    QCOMPARE(leftOut, kExtra);
    QCOMPARE(settings.Snapshots.Count(), TDMXSnapshotList::kMaxCount);
    // The kept items are the first ones, in file order, so the last kept is the one at index
    // kMaxCount − 1.
    const TDMXSnapshot& last = settings.Snapshots.Items(TDMXSnapshotList::kMaxCount - 1);
    QCOMPARE(last.Name, QStringLiteral("s%1").arg(TDMXSnapshotList::kMaxCount - 1));
    QCOMPARE(int(last.Values[3]), (TDMXSnapshotList::kMaxCount - 1) % 256);
    // Priority 7 is read from the section after the snapshots: reaching the limit does not stop
    // the reading.
    QCOMPARE(int(settings.E131Priority), 7);

    // Within the limit nothing is left out.
    QVERIFY(writeFile(path(), "<Settings><Snapshots><Item/></Snapshots></Settings>"));
    // The same object loads again: leftOut goes back to 0 and the count to 1, so a load replaces
    // the snapshot list rather than adding to it.
    QVERIFY(settings.LoadFromFile(&error, &leftOut));
    QCOMPARE(leftOut, 0);
    QCOMPARE(settings.Snapshots.Count(), 1);
}

void TestSettingsFile::namedPipeIsNotRead()
{
    // Opening a pipe nobody writes to never returns: the reader must not try.
    if (!makeNamedPipe(path()))
        QSKIP("no named pipes in this file system");
    TSettings settings;
    settings.FileName = path();
    settings.E131Port = 1234;
    QString error;
    QVERIFY(!settings.LoadFromFile(&error));
    QVERIFY2(error.contains(u"not a regular file"), qPrintable(error));
    // Port 1234 goes back to 5568 even though the file is refused.
    QCOMPARE(settings.E131Port, 5568);
    // The pipe is still there and is not turned into a regular file.
    QVERIFY(QFileInfo(path()).exists() && !QFileInfo(path()).isFile());
}

void TestSettingsFile::failedSaveKeepsTheOldFile()
{
    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = path();
    QVERIFY(settings.SaveToFile());
    // The file written with defaults, to compare with after the failed save.
    const QByteArray before = readFile(path());

    // A disk that fills up half-way: writes beyond a few kilobytes fail, for root too.
    for (int i = 0; i < 20; ++i)
        settings.Snapshots.Add(makeSnapshot(QStringLiteral("s%1").arg(i), i));
    QString error;
    bool saved = false;
    {
        // The limit lasts only for this block, so the checks below read and list files without it.
        const TFileSizeLimit limit(8192);
        if (!limit.Active())
            QSKIP("this system cannot limit the size of a process's files");
        saved = settings.SaveToFile(&error);
    }

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    // The old file's bytes must survive the failed save.
    QCOMPARE(readFile(path()), before);
    // No partly written or temporary file may be left in the folder.
    QCOMPARE(QDir(fDir->path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.xml")});
}

void TestSettingsFile::saveIntoMissingFolderFails()
{
    // A plain file named "plain" makes the parent of the target path a file, so the folder cannot
    // exist.
    QVERIFY(writeFile(fDir->filePath(QStringLiteral("plain")), "a file, not a folder"));
    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = fDir->filePath(QStringLiteral("plain/settings.xml"));
    QString error;
    QVERIFY(!settings.SaveToFile(&error));
    QVERIFY(!error.isEmpty());
}

void TestSettingsFile::unreadableFileIsKeptAside()
{
    QVERIFY(writeFile(path(), "first bad"));
    QString error;
    const QString first = keepUnreadableFile(path(), &error);
    // The first file set aside takes the ".bad" suffix, and the original name is freed.
    QCOMPARE(first, path() + QStringLiteral(".bad"));
    QVERIFY(!QFile::exists(path()));

    QVERIFY(writeFile(path(), "second bad"));
    const QString second = keepUnreadableFile(path(), &error);
    // ".bad" is already taken, so the second file gets ".bad2", and neither file overwrites the
    // other.
    QCOMPARE(second, path() + QStringLiteral(".bad2"));
    QCOMPARE(readFile(first), QByteArray("first bad"));
    QCOMPARE(readFile(second), QByteArray("second bad"));

    // A file that does not exist gives an empty name and an error message.
    QVERIFY(keepUnreadableFile(fDir->filePath(QStringLiteral("missing.xml")), &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
