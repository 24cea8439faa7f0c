/*
 * Checks the main window's five status bar panels, looked up by the object names in kPanels. Most
 * tests build a MainWindowRig, set TSettings and the dm, call UpdateStatusBar with a TStatusPanel
 * selector and read the labels; others enable output on a loopback receiver so the sequence panel
 * can be compared with the numbers real frames carried. Panels are first given a marker text so a
 * row shows which panels a selector refreshed and which it left alone. Further tests check that
 * the texts fit side by side, stay visible under a status message and reach a screen reader.
 */
#include "tests/support/fake_dongle.h"
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"

#include "transport/acn_classes.h"
#include "windows/settings_form.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QStatusBar>

// The five status bar panels: their texts for each connection and selector, the start code highlight, the
// sequence number that follows the frames without being drawn for each, and room for the longest texts.
class TestMainStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initialTexts();
    void panelTexts_data();
    void panelTexts();
    void sequencePanelFollowsTheFrames_data();
    void sequencePanelFollowsTheFrames();
    void aBurstOfFramesEndsOnItsLastNumber();
    void frameRatePanelTicks();
    void longestTextsFit_data();
    void longestTextsFit();
    void panelsStayWhileAMessageIsShown();
    void aScreenReaderReadsThePanelTexts();
    void whatIsMissingIsSaid_data();
    void whatIsMissingIsSaid();
};

namespace {
// Panel names in the order the expected lists use, and in the left-to-right order longestTextsFit
// checks on the bar.
const QStringList kPanels{QStringLiteral("stSequence"), QStringLiteral("stStartCode"),
                          QStringLiteral("stChaserChannel"), QStringLiteral("stTarget"), QStringLiteral("stFrameRate")};
// Marker written into every panel before a refresh; a panel still showing it was not touched. Kept
// as a C string too so data rows can pass it to strings({...}).
const char* const kUnchangedText = "(unchanged)";
const QString kUnchanged = QString::fromLatin1(kUnchangedText);

QStringList shownTexts(MainWindowRig& rig)
{
    QStringList texts;
    for (const QString& name : kPanels)
        texts << rig.find<QLabel>(name)->text();
    return texts;
}

bool startCodeHighlighted(MainWindowRig& rig)
{
    // True when the start code label's style sheet carries the highlight colour.
    return rig.find<QLabel>(QStringLiteral("stStartCode"))->styleSheet().contains(QLatin1String("#FFFF00"));
}
} // namespace

void TestMainStatus::initialTexts()
{
    Tdm dm;
    // Built from a bare Tdm without the rig, so the texts are the ones the window has before any
    // refresh or tick.
    TfmMain window(dm);
    QStringList texts;
    for (const QString& name : kPanels)
        texts << window.findChild<QLabel*>(name)->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("Seq # N/A"), QStringLiteral("Start Code xxx Dec"),
                                 QStringLiteral("Chaser Channel xxx"), QStringLiteral("Connect"), QString()}));
}

void TestMainStatus::panelTexts_data()
{
    QTest::addColumn<int>("connection");
    QTest::addColumn<bool>("multicast");
    QTest::addColumn<int>("startCode");
    QTest::addColumn<int>("selector");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("highlight");

    const int dmx = int(TConnectionType::ctDMX);
    const int e131 = int(TConnectionType::ctE131);
    const int ddp = int(TConnectionType::ctDDP);
    const char* const u = kUnchangedText;
    // Selector 0 refreshes every panel but the frame rate one; over USB the sequence panel is
    // empty and the target shows the dongle's serial number.
    QTest::newRow("USB, all panels") << dmx << true << 0 << 0
                                     << strings({"", "Start Code 0 Dec", "Chaser Channel 1", "DMX S/N FT4321", u})
                                     << false;
    // In these rows every non-zero start code is highlighted and 0 is not.
    QTest::newRow("USB, start code 204") << dmx << true << 204 << 0
                                         << strings({"", "Start Code 204 Dec", "Chaser Channel 1", "DMX S/N FT4321", u})
                                         << true;
    QTest::newRow("E1.31 multicast, all panels")
        << e131 << true << 0 << 0 << strings({"Seq # 0", "Start Code 0 Dec", "Chaser Channel 1", "E1.31 Multicast", u})
        << false;
    QTest::newRow("E1.31, start code 1") << e131 << true << 1 << 0
                                         << strings({"Seq # 0", "Start Code 1 Dec", "Chaser Channel 1",
                                                     "E1.31 Multicast", u})
                                         << true;
    // Selector 4 refreshes only the target; unicast shows the address.
    QTest::newRow("E1.31 unicast, target only")
        << e131 << false << 0 << 4 << strings({u, u, u, "E1.31 Unicast 127.0.0.1", u}) << false;
    // Nothing was sent yet, and DDP numbers its first frame 1: there is no number to show.
    QTest::newRow("DDP, all panels") << ddp << true << 255 << 0
                                     << strings({"Seq # -", "", "Chaser Channel 1", "DDP 127.0.0.1", u}) << false;
    QTest::newRow("start code only") << e131 << true << 255 << 2 << strings({u, "Start Code 255 Dec", u, u, u}) << true;
    QTest::newRow("chaser only") << e131 << true << 0 << 3 << strings({u, u, "Chaser Channel 1", u, u}) << false;
    // Selector 1 refreshes the sequence panel alone; on DDP it shows 1.
    QTest::newRow("sequence only") << ddp << true << 0 << 1 << strings({"Seq # 1", u, u, u, u}) << false;
    QTest::newRow("frame rate only") << e131 << true << 0 << 5 << strings({u, u, u, u, "FPS 0"}) << false;
    // Selectors past 5 match no panel and change nothing.
    QTest::newRow("selector 6 refreshes nothing") << e131 << true << 0 << 6 << strings({u, u, u, u, u}) << false;
    QTest::newRow("selector 255 refreshes nothing") << e131 << true << 0 << 255 << strings({u, u, u, u, u}) << false;
}

void TestMainStatus::panelTexts()
{
    QFETCH(int, connection);
    QFETCH(bool, multicast);
    QFETCH(int, startCode);
    QFETCH(int, selector);
    QFETCH(QStringList, expected);
    QFETCH(bool, highlight);

    MainWindowRig rig;
    // A fake dongle with serial FT4321 supplies the USB rows' target text.
    auto dongle = std::make_shared<FakeDongle>();
    dongle->setSerialNo(QStringLiteral("FT4321"));
    rig.dm().SetActiveDongle(dongle);
    TSettings& settings = rig.settings();
    settings.SetConnectionType(static_cast<TConnectionType>(connection));
    settings.E131Multicast = multicast;
    settings.E131Address = QStringLiteral("127.0.0.1");
    settings.DDPAddress = QStringLiteral("127.0.0.1");
    settings.StartCode = static_cast<std::uint8_t>(startCode);
    for (const QString& name : kPanels)
        rig.find<QLabel>(name)->setText(kUnchanged);

    rig.window().UpdateStatusBar(static_cast<TStatusPanel>(selector));
    QCOMPARE(shownTexts(rig), expected);
    // The highlight is only checked when the row expects the start code panel to be refreshed.
    if (expected[1] != kUnchanged)
        QCOMPARE(startCodeHighlighted(rig), highlight);
}

void TestMainStatus::sequencePanelFollowsTheFrames_data()
{
    QTest::addColumn<bool>("ddp");
    QTest::newRow("E1.31 counts from 0") << false;
    QTest::newRow("DDP counts from 1") << true;
}

void TestMainStatus::sequencePanelFollowsTheFrames()
{
    QFETCH(bool, ddp);
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        if (ddp)
            useLoopbackDDP(settings);
        else
            useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
    });
    // useLoopbackDDP is given no port, so the DDP port is pointed at the receiver here.
    rig.dm().SetDDPPort(receiver.port());
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    auto* slider = rig.find<QSlider>(QStringLiteral("slGreen"));
    // Three changes, each waited for on the wire, so three frames go out in order: E1.31 numbering
    // from 0 ends on 2, DDP from 1 ends on 3.
    for (int level = 1; level <= 3; ++level) {
        slider->setValue(level);
        QVERIFY(receiveWhileRunning(receiver)); // each frame out before the next change
    }
    // The panel shows the number the last frame carried.
    QTRY_COMPARE(rig.find<QLabel>(QStringLiteral("stSequence"))->text(),
                 ddp ? QStringLiteral("Seq # 3") : QStringLiteral("Seq # 2"));
    // Output is switched off again at the end.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
}

void TestMainStatus::aBurstOfFramesEndsOnItsLastNumber()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
        // No frame rate limit, so the hundred frames go out as fast as they are made.
        settings.SetMaxFrameRate(kNoFrameRateLimit);
    });
    auto* panel = rig.find<QLabel>(QStringLiteral("stSequence"));
    auto* slider = rig.find<QSlider>(QStringLiteral("slRed"));
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();

    // A hundred frames back to back, each refresh run as the event loop runs it, far faster than anyone reads.
    QStringList drawn{panel->text()};
    QElapsedTimer taken;
    taken.start();
    for (int level = 1; level <= 100; ++level) {
        slider->setValue(level);
        // Each frame is sent and waited on, then pending events run so any refresh it queued gets
        // the chance to draw.
        rig.dm().SendFrame().WaitIdle();
        QCoreApplication::processEvents();
        if (panel->text() != drawn.constLast())
            drawn << panel->text();
    }
    // Each new number drawn at least a tenth of a second after the one before, however long the burst took.
    const qint64 elapsed = taken.elapsed();
    // drawn.size() - 1 counts the changes after the first text; a 250 ms burst, for example,
    // allows at most 1 + 250 / 100 = 3.
    QVERIFY2(drawn.size() - 1 <= 1 + elapsed / 100,
             qPrintable(QStringLiteral("%1 in %2 ms").arg(drawn.join(u',')).arg(elapsed)));

    // Once the burst is over, the panel shows the number the last frame carried.
    const QList<QByteArray> packets = e131DataPackets(receiver.receiveAll());
    QVERIFY(!packets.isEmpty());
    // The last data packet's sequence byte is the number the panel must end on.
    const int last = static_cast<std::uint8_t>(packets.constLast().at(e131::kSequenceOffset));
    QTRY_COMPARE(panel->text(), QStringLiteral("Seq # %1").arg(last));
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
}

void TestMainStatus::frameRatePanelTicks()
{
    MainWindowRig rig;
    auto* panel = rig.find<QLabel>(QStringLiteral("stFrameRate"));
    QCOMPARE(panel->text(), QString()); // empty until the first one-second tick
    // Nothing is sent, so the first one-second tick fills in FPS 0; three seconds leaves room for
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), QStringLiteral("FPS 0"), 3000);
}

void TestMainStatus::longestTextsFit_data()
{
    QTest::addColumn<int>("connection");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("whole");

    const int e131 = int(TConnectionType::ctE131);
    const int ddp = int(TConnectionType::ctDDP);
    // Rows with whole true expect the full address at the end of the target text; the long host
    // names are expected to be shortened.
    QTest::newRow("the longest unicast address") << e131 << "255.255.255.255" << true;
    QTest::newRow("the longest DDP address") << ddp << "255.255.255.255" << true;
    QTest::newRow("a long name from a hand-edited file, unicast")
        << e131 << "dimmer-rack-stage-left.example.lan" << false;
    QTest::newRow("a long name from a hand-edited file, DDP") << ddp << QString(300, u'x') << false;
}

void TestMainStatus::longestTextsFit()
{
    QFETCH(int, connection);
    QFETCH(QString, address);
    QFETCH(bool, whole);

    MainWindowRig rig;
    TSettings& settings = rig.settings();
    // The longest texts are set up: unicast or DDP with the row's address and start code 255, then
    // a frame rate tick is run by hand and events processed so the layout settles.
    settings.SetConnectionType(static_cast<TConnectionType>(connection));
    settings.E131Multicast = false;
    settings.E131Address = address;
    settings.DDPAddress = address;
    settings.StartCode = 255;
    rig.window().UpdateStatusBar(TStatusPanel::spAll);
    rig.dm().tmrFPSTimer();
    QApplication::processEvents();
    // A null QRect has right() -1, so the first panel only needs a left edge of 0 or more.
    QRect previous;
    for (const QString& name : kPanels) {
        auto* panel = rig.find<QLabel>(name);
        const int needed = panel->fontMetrics().horizontalAdvance(panel->text());
        // Each panel's content area must be at least as wide as its text measured in its own font.
        QVERIFY2(panel->contentsRect().width() >= needed, qPrintable(name));
        // Side by side, never one over the next.
        QVERIFY2(panel->geometry().left() > previous.right(), qPrintable(name));
        // Every panel lies wholly inside the status bar.
        QVERIFY2(rig.window().statusBar()->rect().contains(panel->geometry()), qPrintable(name));
        previous = panel->geometry();
    }
    auto* target = rig.find<QLabel>(QStringLiteral("stTarget"));
    QCOMPARE(target->text().endsWith(address), whole);
    if (!whole) {
        // The whole text is still there for the pointer and a screen reader.
        QVERIFY(target->toolTip().endsWith(address));
        QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(target);
        QVERIFY(readable->text(QAccessible::Name).endsWith(address));
    }
    // The window must be at least its size hint in both directions, so wide panels did not leave
    // it smaller than its layout asks.
    QVERIFY(rig.window().width() >= rig.window().sizeHint().width());
    QVERIFY(rig.window().height() >= rig.window().sizeHint().height());
}

void TestMainStatus::panelsStayWhileAMessageIsShown()
{
    MainWindowRig rig;
    // What a hovered command's status tip does to the bar.
    rig.window().statusBar()->showMessage(QStringLiteral("Output Enable"));
    // Every panel stays visible while the temporary message is shown.
    for (const QString& name : kPanels)
        QVERIFY2(rig.find<QLabel>(name)->isVisible(), qPrintable(name));
}

void TestMainStatus::aScreenReaderReadsThePanelTexts()
{
    MainWindowRig rig;
    // A frame rate tick is run first so the frame rate panel has text; every panel must be
    // non-empty below.
    rig.dm().tmrFPSTimer();
    for (const QString& name : kPanels) {
        auto* panel = rig.find<QLabel>(name);
        QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(panel);
        QVERIFY(readable);
        QVERIFY(!panel->text().isEmpty());
        // The accessible name equals the visible text.
        QCOMPARE(readable->text(QAccessible::Name), panel->text());
    }
}

void TestMainStatus::whatIsMissingIsSaid_data()
{
    QTest::addColumn<int>("connection");
    QTest::addColumn<QString>("target");
    // Each row gives a connection with something missing and the target text that must say what.
    QTest::newRow("USB with no dongle attached")
        << int(TConnectionType::ctDMX) << QStringLiteral("No USB DMX dongle found");
    QTest::newRow("Art-Net broadcast with no adapter chosen")
        << int(TConnectionType::ctArtnet) << QStringLiteral("Art-Net broadcast, no adapter chosen");
}

void TestMainStatus::whatIsMissingIsSaid()
{
    QFETCH(int, connection);
    QFETCH(QString, target);
    MainWindowRig rig([](TSettings& settings) {
        // Art-Net is set to broadcast with no interface, so its row has no adapter; the dongle is
        // removed below for the USB row.
        settings.ArtnetDestination = TArtnetDestination::adBroadcast;
        settings.ArtnetInterface.clear();
    });
    rig.dm().SetActiveDongle(nullptr);
    rig.settings().SetConnectionType(static_cast<TConnectionType>(connection));
    // Settings are applied to the dm before the actions and all panels are refreshed from it.
    rig.dm().ApplySettings();
    rig.window().UpdateActionList();
    rig.window().UpdateStatusBar(TStatusPanel::spAll);
    QCOMPARE(rig.find<QLabel>(QStringLiteral("stTarget"))->text(), target);
    auto* output = rig.find<QAction>(QStringLiteral("actOutputEnabled"));
    if (connection == int(TConnectionType::ctDMX)) {
        // Greyed, with the reason where the pointer and a screen reader find it, and in the settings' list.
        QVERIFY(!output->isEnabled());
        QVERIFY2(output->toolTip().contains(target), qPrintable(output->toolTip()));
        // The settings form's dongle list holds only the missing-dongle text; activating it must
        // keep USB as the connection and show no message.
        auto* list = openSettings(rig)->findChild<QComboBox*>(QStringLiteral("edDongleList"));
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->currentText(), target);
        Q_EMIT list->activated(0);
        QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctDMX);
        QVERIFY(rig.messages.isEmpty());
    } else {
        // The Art-Net tooltip stays on one line.
        QVERIFY(!output->toolTip().contains(u'\n'));
        // Before any frame the sequence panel shows a dash.
        QCOMPARE(rig.find<QLabel>(QStringLiteral("stSequence"))->text(), QStringLiteral("Seq # -"));
        // The first frame's own refresh gives the panel its number.
        rig.window().UpdateStatusBar(TStatusPanel::spSequence);
        QCOMPARE(rig.find<QLabel>(QStringLiteral("stSequence"))->text(), QStringLiteral("Seq # 1"));
    }
}

QTEST_MAIN(TestMainStatus)
#include "test_main_status.moc"
