// Output switched off on a congested link, where every datagram waits for the socket's send timeout.
#include "engine/data_module.h"
#include "tests/support/udp_receiver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {
// The most datagrams one frame carries, each of which waits out the timeout once the link is full.
constexpr int kUniverses = kOutputUniverseCount;
// What one frame whose every datagram waits costs at least, whatever the machine: the kernel's timeouts.
constexpr qint64 kOneFailingFrameMs = kUniverses * 100;
} // namespace

class TestCongestedLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offGivesUpTheFailingFrame();
};

void TestCongestedLink::offGivesUpTheFailingFrame()
{
    // Bound but never read: the shaper holds the datagrams long before they would reach it.
    UdpReceiver receiver;
    Tdm dm;
    TSettings& settings = dm.Settings();
    settings.LoadDefaults();
    settings.E131Multicast = false;
    settings.E131Address = QStringLiteral("127.0.0.1");
    settings.E131Port = receiver.port();
    settings.FrameRepeatEnabled = false;
    settings.E131Universes.SetBasicStart(1);
    settings.E131Universes.SetBasicEnd(kUniverses);
    dm.RebuildOutputUniverses();
    QSignalSpy failures(&dm, &Tdm::SendFailed);
    QVERIFY(dm.OutputOn());

    // Fill the link until the engine says sends fail.
    for (int frame = 0; frame < 40 && failures.isEmpty(); ++frame) {
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
        QCoreApplication::processEvents();
    }
    QVERIFY2(!failures.isEmpty(), "the link never filled up");
    QVERIFY2(failures.front().front().toString().contains(qt_error_string(EAGAIN)),
             qPrintable(failures.front().front().toString()));

    // A failing frame on its way and another requested, as when the operator switches off.
    dm.UpdateFrame();
    QTRY_VERIFY(dm.SendFrame().Busy());
    dm.UpdateFrame();
    QElapsedTimer off;
    off.start();
    dm.OutputOff();
    // Sending both frames out would take twice kOneFailingFrameMs of kernel timeouts on any machine; giving
    // up after the first failed datagram of each takes a fraction of one.
    QVERIFY2(off.elapsed() < kOneFailingFrameMs, qPrintable(QString::number(off.elapsed())));
    QVERIFY(!dm.SendFrame().Busy());
    QVERIFY(!dm.OutputEnabled());
}

QTEST_GUILESS_MAIN(TestCongestedLink)
#include "test_congested_link.moc"
