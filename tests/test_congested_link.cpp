// Output switched off, and the program closed, on a slow link (run_congested.sh: 40 kbit/s), where every datagram
// waits for room in the socket's buffer: the UI thread never waits for the link, and the whole off path keeps to its
// bound however much is left to send.
#include "engine/data_module.h"
#include "tests/support/udp_receiver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// The most datagrams one frame carries, each of which waits once the link is full.
constexpr int kUniverses = kOutputUniverseCount;
// Closing ends within about a second whatever the link does; the off path itself keeps to TSendFrame::kOffTime, and
// the rest is room for a loaded machine.
constexpr qint64 kCloseBoundMs = 1000;
// A frame that takes this long has waited for the link.
constexpr qint64 kFullLinkWaitMs = 40;

// A data module streaming kUniverses universes of `slots` slots unicast to `port`, output on and the link full: frames
// are requested until one has to wait for room in the socket's buffer. Then a frame is on its way and another
// requested, as when the operator switches off.
std::unique_ptr<Tdm> congestedEngine(std::uint16_t port, int slots)
{
    auto dm = std::make_unique<Tdm>(nullptr);
    TSettings& settings = dm->Settings();
    settings.LoadDefaults();
    settings.E131Multicast = false;
    settings.E131Address = QStringLiteral("127.0.0.1");
    settings.E131Port = port;
    settings.FrameRepeatEnabled = false;
    // Frames back to back: a rate cap would make each request wait its period, which the loop below would take for
    // a full link.
    settings.SetMaxFrameRate(kNoFrameRateLimit);
    settings.ShortFrame = slots < kDMXSlots;
    settings.EndChannel = slots;
    settings.E131Universes.SetBasicStart(1);
    settings.E131Universes.SetBasicEnd(kUniverses);
    dm->RebuildOutputUniverses();
    if (!dm->OutputOn())
        return nullptr;
    // The socket's buffer holds some ten frames; a frame that waits for it shows it is full.
    bool full = false;
    for (int frame = 0; frame < 100 && !full; ++frame) {
        QElapsedTimer took;
        took.start();
        dm->UpdateFrame();
        dm->SendFrame().WaitIdle();
        full = took.elapsed() >= kFullLinkWaitMs;
    }
    if (!full)
        return nullptr;
    dm->UpdateFrame();
    if (!QTest::qWaitFor([&] { return dm->SendFrame().Busy(); }, 5000))
        return nullptr;
    dm->UpdateFrame();
    return dm;
}

int entriesAbout(Tdm& dm, const QString& text)
{
    int count = 0;
    for (const TLogEntry& entry : dm.LogFile().Entries())
        count += entry.Description.contains(text) ? 1 : 0;
    return count;
}
} // namespace

class TestCongestedLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offKeepsToItsBound_data();
    void offKeepsToItsBound();
    void closeKeepsToItsBound_data();
    void closeKeepsToItsBound();
};

void TestCongestedLink::offKeepsToItsBound_data()
{
    QTest::addColumn<int>("slots");
    // At 40 kbit/s a whole packet takes longer than the 100 ms a send may wait, so sends fail; a short one is let
    // through after a wait, every time.
    QTest::newRow("whole frames: each send waits, then fails") << kDMXSlots;
    QTest::newRow("short frames: each send waits, then goes") << 200;
}

void TestCongestedLink::offKeepsToItsBound()
{
    QFETCH(int, slots);
    // Bound but never read: the shaper holds the datagrams long before they would reach it.
    UdpReceiver receiver;
    std::unique_ptr<Tdm> dm = congestedEngine(receiver.port(), slots);
    QVERIFY2(dm, "the link never filled up");

    QElapsedTimer off;
    off.start();
    dm->OutputOff();
    QVERIFY(!dm->OutputEnabled());
    // Sending the two frames and the streams' 48 ending packets would take seconds at this rate.
    dm->SendFrame().WaitIdle();
    const qint64 offMs = off.elapsed();
    qInfo("output off took %lld ms", offMs);
    QVERIFY2(offMs < kCloseBoundMs, qPrintable(QString::number(offMs)));
    QVERIFY(!dm->SendFrame().Busy());

    // What was left is dropped and told once, in the log.
    const QString dropped = QStringLiteral("datagrams not sent");
    QTRY_COMPARE(entriesAbout(*dm, dropped), 1);
    // Switched on again at once, output works as before.
    QVERIFY(dm->OutputOn());
    dm->OutputOff();
    dm->SendFrame().WaitIdle();
}

void TestCongestedLink::closeKeepsToItsBound_data()
{
    offKeepsToItsBound_data();
}

void TestCongestedLink::closeKeepsToItsBound()
{
    QFETCH(int, slots);
    UdpReceiver receiver;
    std::unique_ptr<Tdm> dm = congestedEngine(receiver.port(), slots);
    QVERIFY2(dm, "the link never filled up");
    // The program closing with output on: the streams end as far as the bound allows, then it is gone.
    QElapsedTimer close;
    close.start();
    dm.reset();
    const qint64 closeMs = close.elapsed();
    qInfo("closing took %lld ms", closeMs);
    QVERIFY2(closeMs < kCloseBoundMs, qPrintable(QString::number(closeMs)));
}

QTEST_GUILESS_MAIN(TestCongestedLink)
#include "test_congested_link.moc"
