#include "transport/d2xx_simulated.h"
#include "transport/dmx_dongle.h"

#include "tests/support/bytes.h"

#include <QTest>

#include <memory>

// The driver wrappers and the USB DMX dongle on the simulated driver: how a dongle is named and opened, and
// what an Open or a Pro dongle puts on its serial line.
class TestDMXDongle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayText_data();
    void displayText();
    void detailTextStopsAtTheBuffer();
    void usbLocation_data();
    void usbLocation();
    void names_data();
    void names();
    void dongleType_data();
    void dongleType();
    void assignTakesTheIdentityOnly();
    void opensBy_data();
    void opensBy();
    void openSetsUpTheLine();
    void openFailures_data();
    void openFailures();
    void openFramesOnTheWire();
    void proMessages_data();
    void proMessages();
    void proCloseMessage();
    void sendFailures_data();
    void sendFailures();
    void unplugDuringAWriteFailsEveryCallAfter();
};

namespace {
using Kind = TWireEvent::TKind;

// A dongle on a simulated driver, with one device plugged in whose identity it takes.
struct SimDongle {
    explicit SimDongle(const TSimDevice& device = {"FT232R USB UART", "A6000001", 0x00120000, 0, false})
        : id(driver->Plug(device))
    {
        dongle.SetDevice(device.Description, device.SerialNo, static_cast<std::int32_t>(device.Location),
                         dongleTypeOf(device.Description), false);
    }

    bool open()
    {
        QString message;
        return dongle.Open(&message);
    }

    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    int id;
    TDMXDongle dongle{driver};
};

const TSimDevice kPro{"DMX USB PRO", "EN055555", 0x00130000, 0, false};

// Slot n holds n + salt, so that frames differ from each other and a shifted slot shows.
TDMXArray pattern(int salt)
{
    TDMXArray frame{};
    for (std::size_t n = 0; n < frame.size(); ++n)
        frame[n] = static_cast<std::uint8_t>(n + static_cast<std::size_t>(salt));
    return frame;
}

QByteArray firstBytes(const TDMXArray& frame, int size)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), size);
}
} // namespace

void TestDMXDongle::displayText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain ASCII") << QByteArray("DMX USB PRO") << QStringLiteral("DMX USB PRO");
    QTest::newRow("UTF-8 is read as UTF-8") << QByteArray("Lumi\xC3\xA8re") << QStringLiteral("Lumière");
    QTest::newRow("bytes that are no UTF-8 read one character per byte")
        << QByteArray("Lumi\xE8re") << QStringLiteral("Lumière");
    QTest::newRow("a sequence cut off by the buffer's end is no UTF-8")
        << QByteArray("Caf\xC3") << QString::fromLatin1("Caf\xC3");
    QTest::newRow("control characters cannot break a list entry or the settings file")
        << QByteArray("A\x01"
                      "B\nC\x7F")
        << QStringLiteral("A\uFFFDB\uFFFDC\uFFFD");
}

void TestDMXDongle::displayText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(::displayText(bytes), text);
}

void TestDMXDongle::detailTextStopsAtTheBuffer()
{
    TFTDeviceDetail detail;
    detail.SerialNumber.fill('7');
    std::memcpy(detail.Description.data(), "DMX\0junk", 8);
    // A serial number that fills its 16 bytes has no zero after it; nothing beyond the buffer is read.
    QCOMPARE(detailText(detail.SerialNumber), QByteArray(16, '7'));
    QCOMPARE(detailText(detail.Description), QByteArray("DMX"));
}

void TestDMXDongle::usbLocation_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QByteArray>("ports");
    QTest::addColumn<uint>("location");
    QTest::newRow("bus 1, root port 2") << 1 << bytes({2}) << 0x00120000u;
    QTest::newRow("bus 3, behind two hubs") << 3 << bytes({1, 4, 2}) << 0x00314200u;
    QTest::newRow("five ports deep") << 255 << bytes({15, 1, 1, 1, 7}) << 0x0FFF1117u;
    QTest::newRow("six ports deep has no location") << 1 << bytes({1, 1, 1, 1, 1, 1}) << 0u;
    QTest::newRow("a port above 15 has no location") << 1 << bytes({16}) << 0u;
    QTest::newRow("bus 0 has no location") << 0 << bytes({1}) << 0u;
    QTest::newRow("no port at all has no location") << 1 << QByteArray() << 0u;
}

void TestDMXDongle::usbLocation()
{
    QFETCH(int, bus);
    QFETCH(QByteArray, ports);
    QFETCH(uint, location);
    const std::span path(reinterpret_cast<const std::uint8_t*>(ports.constData()),
                         static_cast<std::size_t>(ports.size()));
    QCOMPARE(::usbLocation(bus, path), location);
}

void TestDMXDongle::names_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("serialNo");
    QTest::addColumn<bool>("noAccess");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("a dongle without texts") << QByteArray() << QByteArray() << false << "DMX Open" << false;
    QTest::newRow("description only") << QByteArray("Open Cable") << QByteArray() << false << "DMX Open (Open Cable)"
                                      << true;
    QTest::newRow("serial number only") << QByteArray() << QByteArray("A1") << false << "DMX Open S/N A1" << true;
    QTest::newRow("a Pro with both") << QByteArray("DMX USB PRO") << QByteArray("EN055555") << false
                                     << "DMX Pro (DMX USB PRO) S/N EN055555" << true;
    QTest::newRow("a dongle this user may not open says so")
        << QByteArray() << QByteArray() << true << "DMX Open (no access) S/N ?" << false;
    QTest::newRow("a description that is no UTF-8") << QByteArray("C\xE2"
                                                                  "ble")
                                                    << QByteArray("B7") << false << "DMX Open (Câble) S/N B7" << true;
}

void TestDMXDongle::names()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, serialNo);
    QFETCH(bool, noAccess);
    QFETCH(QString, name);
    QFETCH(bool, valid);
    TDMXDongle dongle(std::make_shared<TSimulatedD2XX>());
    dongle.SetDevice(description, serialNo, 0, dongleTypeOf(description), noAccess);
    QCOMPARE(dongle.DongleName(), name);
    QCOMPARE(dongle.Valid(), valid);
}

void TestDMXDongle::dongleType_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<bool>("pro");
    QTest::newRow("DMX USB PRO") << QByteArray("DMX USB PRO") << true;
    QTest::newRow("in any letter case") << QByteArray("dmx Usb pRO") << true;
    QTest::newRow("merely beginning with the words") << QByteArray("DMX USB PRO MK2") << false;
    QTest::newRow("with a space after") << QByteArray("DMX USB PRO ") << false;
    QTest::newRow("an ordinary serial chip") << QByteArray("FT232R USB UART") << false;
    QTest::newRow("no description") << QByteArray() << false;
}

void TestDMXDongle::dongleType()
{
    QFETCH(QByteArray, description);
    QFETCH(bool, pro);
    QCOMPARE(dongleTypeOf(description), pro ? TDongleType::dtDMXPro : TDongleType::dtDMXOpen);
}

void TestDMXDongle::assignTakesTheIdentityOnly()
{
    SimDongle source;
    QVERIFY(source.open());
    source.driver->SetFault(source.id, TSimFault::sfShortWrite);
    QVERIFY(!source.dongle.SendFrame(pattern(0), 513));

    TDMXDongle copy(source.driver);
    copy.Assign(source.dongle);
    QCOMPARE(copy.Info(), source.dongle.Info());
    QCOMPARE(copy.Location(), source.dongle.Location());
    QCOMPARE(copy.SerialNoBytes(), QByteArray("A6000001"));
    // Neither the open device nor the last error comes along.
    QVERIFY(!copy.IsOpen());
    QVERIFY(copy.LastDMXError().isEmpty());
}

void TestDMXDongle::opensBy_data()
{
    QTest::addColumn<QByteArray>("serialNo");
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<uint>("location");
    QTest::addColumn<int>("openBy");
    QTest::addColumn<QByteArray>("name");

    const int byLocation = int(TOpenBy::Location);
    const int bySerial = int(TOpenBy::SerialNumber);
    const int byDescription = int(TOpenBy::Description);
    QTest::newRow("by location when it has one, though it has texts")
        << QByteArray("A1") << QByteArray("Cable") << 0x00120000u << byLocation << QByteArray();
    QTest::newRow("by location with neither text")
        << QByteArray() << QByteArray() << 0x00120000u << byLocation << QByteArray();
    QTest::newRow("by serial number without a location")
        << QByteArray("A1") << QByteArray("Cable") << 0u << bySerial << QByteArray("A1");
    QTest::newRow("by description with neither")
        << QByteArray() << QByteArray("Cable") << 0u << byDescription << QByteArray("Cable");
    QTest::newRow("a 60-byte serial number passes its first 49 bytes")
        << QByteArray(60, 'S') << QByteArray() << 0u << bySerial << QByteArray(49, 'S');
}

void TestDMXDongle::opensBy()
{
    QFETCH(QByteArray, serialNo);
    QFETCH(QByteArray, description);
    QFETCH(uint, location);
    QFETCH(int, openBy);
    QFETCH(QByteArray, name);

    auto driver = std::make_shared<TSimulatedD2XX>();
    // The device answers to the name as the driver gets it.
    const int id = driver->Plug({description, serialNo.left(49), location, 0, false});
    TDMXDongle dongle(driver);
    dongle.SetDevice(description, serialNo, static_cast<std::int32_t>(location), TDongleType::dtDMXOpen, false);
    QString message;
    QVERIFY2(dongle.Open(&message), qPrintable(message));
    QVERIFY(driver->IsOpen(id));
    QCOMPARE(int(driver->LastOpenBy()), openBy);
    QCOMPARE(driver->LastOpenName(), name);
}

void TestDMXDongle::openSetsUpTheLine()
{
    SimDongle sim;
    QVERIFY(sim.open());
    const TWireRecord wire = sim.driver->Wire(sim.id);
    QCOMPARE(wire.Events.size(), std::size_t{3});
    QCOMPARE(wire.Events[0].Kind, Kind::Open);
    QCOMPARE(wire.Events[1].Kind, Kind::BaudRate);
    QCOMPARE(wire.Events[1].Value, 250000u);
    // 8 data bits, 2 stop bits, no parity.
    QCOMPARE(wire.Events[2].Kind, Kind::DataCharacteristics);
    QCOMPARE(wire.Events[2].Value, 0x080200u);
}

void TestDMXDongle::openFailures_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<bool>("openElsewhere");
    QTest::addColumn<QString>("message");

    const QString cannotOpen = QStringLiteral("DMX Open (FT232R USB UART) S/N A6000001 could not be opened. Check that "
                                              "it is still plugged in and that no other program is using it.");
    QTest::newRow("gone between listing and opening") << int(TSimFault::sfNone) << true << false << cannotOpen;
    QTest::newRow("already open") << int(TSimFault::sfNone) << false << true << cannotOpen;
    QTest::newRow("baud rate refused, the device let go again")
        << int(TSimFault::sfBaudRateFails) << false << false
        << QStringLiteral("Error configuring DMX dongle baud rate");
    QTest::newRow("line settings refused, the device let go again")
        << int(TSimFault::sfLineFails) << false << false << QStringLiteral("Error configuring DMX dongle stop bits");
}

void TestDMXDongle::openFailures()
{
    QFETCH(int, fault);
    QFETCH(bool, unplugged);
    QFETCH(bool, openElsewhere);
    QFETCH(QString, message);

    SimDongle sim;
    sim.driver->SetFault(sim.id, TSimFault(fault));
    if (unplugged)
        sim.driver->Unplug(sim.id);
    TDMXDongle other(sim.driver);
    other.Assign(sim.dongle);
    QString shown;
    if (openElsewhere)
        QVERIFY(other.Open(&shown));
    QVERIFY(!sim.dongle.Open(&shown));
    QCOMPARE(shown, message);
    QVERIFY(!sim.dongle.IsOpen());
    QCOMPARE(sim.driver->IsOpen(sim.id), openElsewhere);
    QVERIFY(!sim.dongle.SendFrame(pattern(0), 513));
}

void TestDMXDongle::openFramesOnTheWire()
{
    SimDongle sim;
    QVERIFY(sim.open());
    // Back to back, as fast as the frame sender would ask, full frames and a short one.
    const QList<int> sizes{513, 513, 101, 513};
    for (int i = 0; i < sizes.size(); ++i)
        QVERIFY(sim.dongle.SendFrame(pattern(i), sizes[i]));

    const TWireRecord wire = sim.driver->Wire(sim.id);
    const std::vector<TWireFrame> frames = wire.DMXFrames();
    QCOMPARE(frames.size(), std::size_t(sizes.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TWireFrame& frame = frames[i];
        // A busy machine may lengthen the break and the mark, never shorten them.
        QVERIFY2(frame.Break >= dmx::kBreakTime, qPrintable(QString::number(frame.Break.count())));
        QVERIFY2(frame.MarkAfterBreak >= dmx::kMarkAfterBreakTime,
                 qPrintable(QString::number(frame.MarkAfterBreak.count())));
        VERIFY_SAME_BYTES(frame.Bytes, firstBytes(pattern(int(i)), sizes[int(i)]));
        // The break never cuts into the frame before it.
        QVERIFY(!frame.Overlap);
    }
    QCOMPARE(wire.Overlaps(), 0);
    QCOMPARE(wire.Count(Kind::Write), sizes.size());
}

void TestDMXDongle::proMessages_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("a full frame: 513 bytes") << 513 << bytes({0x7E, 0x06, 0x01, 0x02});
    QTest::newRow("start code and 100 slots") << 101 << bytes({0x7E, 0x06, 0x65, 0x00});
}

void TestDMXDongle::proMessages()
{
    QFETCH(int, size);
    QFETCH(QByteArray, header);

    SimDongle sim(kPro);
    QVERIFY(sim.open());
    QVERIFY(sim.dongle.SendFrame(pattern(3), size));
    const TWireRecord wire = sim.driver->Wire(sim.id);
    const std::vector<QByteArray> writes = wire.Writes();
    QCOMPARE(writes.size(), std::size_t{3});
    VERIFY_SAME_BYTES(writes[0], header);
    VERIFY_SAME_BYTES(writes[1], firstBytes(pattern(3), size));
    VERIFY_SAME_BYTES(writes[2], bytes({0xE7}));
    // The Pro makes the signal itself: no break from here.
    QCOMPARE(wire.Count(Kind::BreakOn), 0);
    const std::vector<TProMessage> messages = wire.ProMessages();
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].Label, std::uint8_t{0x06});
    QVERIFY(messages[0].Complete);
}

void TestDMXDongle::proCloseMessage()
{
    SimDongle pro(kPro);
    QVERIFY(pro.open());
    pro.dongle.Close();
    TWireRecord wire = pro.driver->Wire(pro.id);
    QCOMPARE(wire.Writes(), (std::vector<QByteArray>{bytes({0x7E, 0x05, 0x00, 0x00}), bytes({0xE7})}));
    QCOMPARE(wire.Events.back().Kind, Kind::Close);
    QVERIFY(!pro.driver->IsOpen(pro.id));

    // An Open dongle just closes.
    SimDongle open;
    QVERIFY(open.open());
    open.dongle.Close();
    wire = open.driver->Wire(open.id);
    QCOMPARE(wire.Count(Kind::Write), 0);
    QCOMPARE(wire.Events.back().Kind, Kind::Close);
}

void TestDMXDongle::sendFailures_data()
{
    QTest::addColumn<bool>("pro");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("writes");

    const QString write = QStringLiteral("Write USB Device Buffer");
    QTest::newRow("Open: a write that takes fewer bytes") << false << int(TSimFault::sfShortWrite) << write << 1;
    QTest::newRow("Open: a write that times out") << false << int(TSimFault::sfWriteTimeout) << write << 0;
    QTest::newRow("Open: unplugged during the write") << false << int(TSimFault::sfUnplugDuringWrite) << write << 1;
    // Every step runs: the frame still goes out after a break that could not be set.
    QTest::newRow("Open: break refused") << false << int(TSimFault::sfBreakOnFails)
                                         << QStringLiteral("Set USB Break On") << 1;
    QTest::newRow("Open: break not cleared")
        << false << int(TSimFault::sfBreakOffFails) << QStringLiteral("Set USB Break Off") << 1;
    QTest::newRow("Pro: writes that take fewer bytes") << true << int(TSimFault::sfShortWrite) << write << 3;
    QTest::newRow("Pro: unplugged during the first write") << true << int(TSimFault::sfUnplugDuringWrite) << write << 1;
}

void TestDMXDongle::sendFailures()
{
    QFETCH(bool, pro);
    QFETCH(int, fault);
    QFETCH(QString, error);
    QFETCH(int, writes);

    SimDongle sim(pro ? kPro : TSimDevice{"FT232R USB UART", "A6000001", 0x00120000, 0, false});
    QVERIFY(sim.open());
    QVERIFY(sim.dongle.SendFrame(pattern(0), 513));
    QVERIFY(sim.dongle.LastDMXError().isEmpty());
    const int before = sim.driver->Wire(sim.id).Count(Kind::Write);
    sim.driver->SetFault(sim.id, TSimFault(fault));
    QVERIFY(!sim.dongle.SendFrame(pattern(1), 513));
    QCOMPARE(sim.dongle.LastDMXError(), error);
    QCOMPARE(sim.driver->Wire(sim.id).Count(Kind::Write) - before, writes);
}

void TestDMXDongle::unplugDuringAWriteFailsEveryCallAfter()
{
    SimDongle sim;
    QVERIFY(sim.open());
    sim.driver->SetFault(sim.id, TSimFault::sfUnplugDuringWrite);
    QVERIFY(!sim.dongle.SendFrame(pattern(0), 513));
    sim.driver->SetFault(sim.id, TSimFault::sfNone);
    // Nothing hangs on a device that has gone: every step fails at once, the last failure's text stays.
    QVERIFY(!sim.dongle.SendFrame(pattern(1), 513));
    QCOMPARE(sim.dongle.LastDMXError(), QStringLiteral("Write USB Device Buffer"));
    sim.dongle.Close();
    QVERIFY(!sim.dongle.IsOpen());

    // Plugged in again, the same dongle opens anew.
    const int again = sim.driver->Plug({"FT232R USB UART", "A6000001", 0x00120000, 0, false});
    QVERIFY(sim.open());
    QVERIFY(sim.driver->IsOpen(again));
    QVERIFY(sim.dongle.SendFrame(pattern(2), 513));
}

QTEST_GUILESS_MAIN(TestDMXDongle)
#include "test_dmx_dongle.moc"
