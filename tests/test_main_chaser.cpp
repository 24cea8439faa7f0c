#include "console/step_timer.h"
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

// The chaser group of the main window: the levels each grouping puts on the wire step by step, the command
// states, the timer, and the saved values it shows and stores.
class TestMainChaser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsPutTheirLevelsOnTheWire_data();
    void stepsPutTheirLevelsOnTheWire();
    void runStartsAtTheRangeStart();
    void commandStates();
    void ticksAreIgnoredAwayFromTheChaser_data();
    void ticksAreIgnoredAwayFromTheChaser();
    void delayChangeWaitsForTheCurrentPeriod();
    void groupingChangeKeepsThePosition();
    void aStepRunsNoWaitingEvent();
    void savedValuesAreShownInRangeAndStoredBack_data();
    void savedValuesAreShownInRangeAndStoredBack();
    void keyboardAndScreenReader();
};

namespace {
QList<int> every(int first, int last, int step = 1)
{
    QList<int> channels;
    for (int c = first; c <= last; c += step)
        channels << c;
    return channels;
}

// The channels a frame lights.
QList<int> litChannels(const QByteArray& slots)
{
    QList<int> channels;
    for (qsizetype i = 0; i < slots.size(); ++i) {
        if (slots[i] != 0)
            channels << static_cast<int>(i + 1);
    }
    return channels;
}

// The levels a frame carries apart from 0, each once.
QList<int> levelsLit(const QByteArray& slots)
{
    QList<int> levels;
    for (char slot : slots) {
        const int level = static_cast<std::uint8_t>(slot);
        if (level != 0 && !levels.contains(level))
            levels << level;
    }
    return levels;
}

QString chaserPanel(MainWindowRig& rig)
{
    return rig.find<QLabel>(QStringLiteral("stChaserChannel"))->text();
}

QAction* command(MainWindowRig& rig, const char* name)
{
    return rig.find<QAction>(QString::fromLatin1(name));
}

// A chaser on E1.31 to `receiver`, with output on and no idle repeat: every datagram is a change.
std::unique_ptr<MainWindowRig> outputRig(UdpReceiver& receiver, int grouping, int start, int end, int intensity = 255,
                                         int delay = 2000)
{
    auto rig = std::make_unique<MainWindowRig>([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
        settings.StartChannel = start;
        settings.EndChannel = end;
        settings.SetChaseGrouping(static_cast<TChaseGrouping>(grouping));
        settings.SetChaseIntensity(intensity);
        settings.SetChaseDelay(delay);
    });
    command(*rig, "actOutputEnabled")->trigger();
    if (!rig->dm().OutputEnabled())
        qFatal("output did not go on");
    return rig;
}

void fireTick(MainWindowRig& rig)
{
    // What the timer does when its period ends.
    QMetaObject::invokeMethod(rig.find<TStepTimer>(QStringLiteral("ChaseTimer")), "timeout");
}
} // namespace

void TestMainChaser::stepsPutTheirLevelsOnTheWire_data()
{
    QTest::addColumn<int>("grouping");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("intensity");
    QTest::addColumn<QString>("steps"); // after Reset: F forward, B back
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QList<QList<int>>>("lit");

    const int rgb = int(TChaseGrouping::cgRGB);
    QTest::newRow("RGB phases over the frame, forward")
        << rgb << 1 << 512 << 255 << QStringLiteral("FFF") << QList<int>{1, 2, 3, 1}
        << QList<QList<int>>{every(1, 511, 3), every(2, 512, 3), every(3, 510, 3), every(1, 511, 3)};
    QTest::newRow("RGB back from phase 1 wraps to phase 3")
        << rgb << 1 << 512 << 255 << QStringLiteral("B") << QList<int>{1, 3}
        << QList<QList<int>>{every(1, 511, 3), every(3, 510, 3)};
    QTest::newRow("RGBW 3CH phase 4 lights the whole range")
        << int(TChaseGrouping::cgRGBW3) << 1 << 9 << 255 << QStringLiteral("FFFF") << QList<int>{1, 2, 3, 4, 1}
        << QList<QList<int>>{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}, every(1, 9), {1, 4, 7}};
    QTest::newRow("RGBW 4CH, every fourth channel")
        << int(TChaseGrouping::cgRGBW4) << 1 << 8 << 255 << QStringLiteral("FFFF") << QList<int>{1, 2, 3, 4, 1}
        << QList<QList<int>>{{1, 5}, {2, 6}, {3, 7}, {4, 8}, {1, 5}};
    QTest::newRow("blocks of 4 forward never light 9 and 10")
        << int(TChaseGrouping::cg4) << 1 << 10 << 255 << QStringLiteral("FF") << QList<int>{1, 5, 1}
        << QList<QList<int>>{every(1, 4), every(5, 8), every(1, 4)};
    QTest::newRow("blocks of 4 backward are aligned on the end")
        << int(TChaseGrouping::cg4) << 1 << 10 << 255 << QStringLiteral("BBB") << QList<int>{1, 7, 3, 7}
        << QList<QList<int>>{every(1, 4), every(7, 10), every(3, 6), every(7, 10)};
    QTest::newRow("block of 1 back from channel 1 goes to 512")
        << int(TChaseGrouping::cg1) << 1 << 512 << 255 << QStringLiteral("BF") << QList<int>{1, 512, 1}
        << QList<QList<int>>{{1}, {512}, {1}};
    QTest::newRow("block of 16 longer than its range of 5..10")
        << int(TChaseGrouping::cg16) << 5 << 10 << 255 << QStringLiteral("FB") << QList<int>{5, 5, -5}
        << QList<QList<int>>{every(5, 20), every(5, 20), every(1, 10)};
    QTest::newRow("the intensity is the level lit")
        << int(TChaseGrouping::cg2) << 100 << 110 << 77 << QStringLiteral("F") << QList<int>{100, 102}
        << QList<QList<int>>{{100, 101}, {102, 103}};
}

void TestMainChaser::stepsPutTheirLevelsOnTheWire()
{
    QFETCH(int, grouping);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, intensity);
    QFETCH(QString, steps);
    QFETCH(QList<int>, positions);
    QFETCH(QList<QList<int>>, lit);

    UdpReceiver receiver;
    const auto rig = outputRig(receiver, grouping, start, end, intensity);
    command(*rig, "actChaseReset")->trigger();
    QCOMPARE(rig->window().ActiveSource(), TLevelSource::lsChaser);
    for (qsizetype i = 0; i <= steps.size(); ++i) {
        if (i > 0)
            command(*rig, steps[i - 1] == u'F' ? "actChaseStepFwd" : "actChaseStepBack")->trigger();
        const QString at = QStringLiteral("after %1 steps").arg(i);
        QCOMPARE(chaserPanel(*rig), QStringLiteral("Chaser Channel %1").arg(positions[i]));
        const auto packet = receiveWhileRunning(receiver);
        QVERIFY2(packet, qPrintable(at));
        QCOMPARE(litChannels(e131Slots(*packet)), lit[i]);
        QCOMPARE(levelsLit(e131Slots(*packet)), QList<int>{intensity});
    }
}

void TestMainChaser::runStartsAtTheRangeStart()
{
    UdpReceiver receiver;
    const auto rig = outputRig(receiver, int(TChaseGrouping::cgRGB), 7, 20);
    command(*rig, "actChaseReset")->trigger();
    command(*rig, "actChaseStepFwd")->trigger(); // phase 2
    receiver.receiveAll(100);

    // Nothing here runs the event loop, so no tick can step the chase between these lines.
    command(*rig, "actChaseRun")->trigger();
    QCOMPARE(chaserPanel(*rig), QStringLiteral("Chaser Channel 7"));
    auto packet = receiveWhileRunning(receiver);
    QVERIFY(packet);
    QCOMPARE(litChannels(e131Slots(*packet)), (QList<int>{13, 16, 19}));
    command(*rig, "actChasePause")->trigger();

    command(*rig, "actChaseStepFwd")->trigger();
    QCOMPARE(chaserPanel(*rig), QStringLiteral("Chaser Channel 1"));
    packet = receiveWhileRunning(receiver);
    QVERIFY(packet);
    QCOMPARE(litChannels(e131Slots(*packet)), (QList<int>{7, 10, 13, 16, 19}));
}

void TestMainChaser::commandStates()
{
    MainWindowRig rig([](TSettings& settings) {
        settings.SetChaseGrouping(TChaseGrouping::cg1);
        settings.SetChaseDelay(2000);
    });
    auto* timer = rig.find<TStepTimer>(QStringLiteral("ChaseTimer"));
    auto states = [&] {
        QList<bool> enabled;
        for (const char* name :
             {"actChaseRun", "actChasePause", "actChaseReset", "actChaseStepFwd", "actChaseStepBack"})
            enabled << command(rig, name)->isEnabled();
        return enabled;
    };
    const QList<bool> paused{true, false, true, true, true};
    const QList<bool> running{false, true, true, false, false};
    QCOMPARE(states(), paused);
    QVERIFY(!timer->isActive());
    // The buttons show their commands' states.
    QVERIFY(!rig.find<QToolButton>(QStringLiteral("btChasePause"))->isEnabled());

    command(rig, "actChaseRun")->trigger();
    QCOMPARE(states(), running);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 2000);
    QVERIFY(rig.find<QToolButton>(QStringLiteral("btChasePause"))->isEnabled());
    QVERIFY(!rig.find<QToolButton>(QStringLiteral("btChaseStepFwd"))->isEnabled());

    // A disabled command does nothing, also from code.
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 1"));
    command(rig, "actChaseStepFwd")->trigger();
    command(rig, "actChaseStepBack")->trigger();
    command(rig, "actChaseRun")->trigger();
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 1"));

    // Reset works while running and keeps running.
    fireTick(rig);
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 2"));
    command(rig, "actChaseReset")->trigger();
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 1"));
    QCOMPARE(states(), running);
    QVERIFY(timer->isActive());

    // Pause keeps position and levels.
    fireTick(rig);
    const QByteArray before = liveSlots(rig.dm());
    command(rig, "actChasePause")->trigger();
    QCOMPARE(states(), paused);
    QVERIFY(!timer->isActive());
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 2"));
    QCOMPARE(liveSlots(rig.dm()), before);
    QCOMPARE(int(std::uint8_t(before[1])), 255);
}

void TestMainChaser::ticksAreIgnoredAwayFromTheChaser_data()
{
    QTest::addColumn<bool>("otherPage");
    QTest::newRow("another source on the first page") << false;
    QTest::newRow("another page") << true;
}

void TestMainChaser::ticksAreIgnoredAwayFromTheChaser()
{
    QFETCH(bool, otherPage);

    MainWindowRig rig([](TSettings& settings) {
        settings.SetChaseGrouping(TChaseGrouping::cg1);
        settings.SetChaseDelay(2000);
    });
    auto* pages = rig.find<QTabWidget>(QStringLiteral("PageControl"));
    command(rig, "actChaseRun")->trigger();
    fireTick(rig);
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 2"));

    if (otherPage)
        pages->setCurrentIndex(1);
    else
        rig.find<QSlider>(QStringLiteral("slRed"))->setValue(40);
    const TLevelSource away = rig.window().ActiveSource();
    QVERIFY(away != TLevelSource::lsChaser);
    const QByteArray frame = liveSlots(rig.dm());
    fireTick(rig);
    fireTick(rig);
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 2"));
    QCOMPARE(rig.window().ActiveSource(), away);
    QCOMPARE(liveSlots(rig.dm()), frame);
    QVERIFY(rig.find<TStepTimer>(QStringLiteral("ChaseTimer"))->isActive());

    // Back with the chaser, the chase goes on from where it halted.
    if (otherPage)
        pages->setCurrentIndex(0);
    else
        QTest::mousePress(rig.find<QGroupBox>(QStringLiteral("gbChaser")), Qt::LeftButton, {}, QPoint(4, 30));
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsChaser);
    fireTick(rig);
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 3"));
    QCOMPARE(int(std::uint8_t(liveSlots(rig.dm())[2])), 255);
}

void TestMainChaser::delayChangeWaitsForTheCurrentPeriod()
{
    MainWindowRig rig([](TSettings& settings) {
        settings.SetChaseGrouping(TChaseGrouping::cg1);
        settings.SetChaseDelay(200);
    });
    auto* timer = rig.find<TStepTimer>(QStringLiteral("ChaseTimer"));
    command(rig, "actChaseRun")->trigger();
    QCOMPARE(timer->interval(), 200);

    rig.find<QSpinBox>(QStringLiteral("edChaseDelay"))->setValue(500);
    QCOMPARE(rig.find<QSlider>(QStringLiteral("slChaseDelay"))->value(), 50);
    // The period running now is not cut short or restarted: the next step sets the new one.
    QCOMPARE(timer->interval(), 200);
    QVERIFY(timer->isActive());

    const QString before = chaserPanel(rig);
    QTRY_VERIFY_WITH_TIMEOUT(chaserPanel(rig) != before, 30000);
    QCOMPARE(timer->interval(), 500);
}

void TestMainChaser::groupingChangeKeepsThePosition()
{
    MainWindowRig rig([](TSettings& settings) {
        settings.SetChaseGrouping(TChaseGrouping::cg4);
        settings.StartChannel = 1;
        settings.EndChannel = 30;
    });
    auto* grouping = rig.find<QComboBox>(QStringLiteral("edChaseGrouping"));
    QCOMPARE(grouping->currentText(), QStringLiteral("4"));
    for (int i = 0; i < 3; ++i)
        command(rig, "actChaseStepBack")->trigger(); // 27, 23, 19
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(10);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsRGB);

    // The operator picks "RGB" from the keyboard.
    QTest::keyClick(grouping, Qt::Key_Home);
    QCOMPARE(grouping->currentText(), QStringLiteral("RGB"));
    QCOMPARE(rig.settings().ChaseGrouping(), TChaseGrouping::cgRGB);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsChaser);
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 19"));
    QCOMPARE(litChannels(liveSlots(rig.dm())), (QList<int>{19, 22, 25, 28}));

    command(rig, "actChaseStepFwd")->trigger();
    QCOMPARE(chaserPanel(rig), QStringLiteral("Chaser Channel 1"));
}

void TestMainChaser::aStepRunsNoWaitingEvent()
{
    MainWindowRig rig;
    command(rig, "actChaseReset")->trigger();
    bool ran = false;
    QMetaObject::invokeMethod(
        &rig.window(), [&] { ran = true; }, Qt::QueuedConnection);
    command(rig, "actChaseStepFwd")->trigger();
    command(rig, "actChaseStepBack")->trigger();
    command(rig, "actChaseReset")->trigger();
    QVERIFY2(!ran, "a chaser update ran a waiting event inside itself");
    QTRY_VERIFY(ran);
}

void TestMainChaser::savedValuesAreShownInRangeAndStoredBack_data()
{
    QTest::addColumn<QString>("chaser"); // attributes of the Chaser element
    QTest::addColumn<int>("intensity");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("delayBar");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("grouping");
    QTest::addColumn<int>("row");

    QTest::newRow("values as saved") << QStringLiteral("Intensity=\"90\" Delay=\"450\" Grouping=\"2\"") << 90 << 450
                                     << 45 << 450 << QStringLiteral("RGBW 4CH") << 2;
    QTest::newRow("grouping above 18 shows the last")
        << QStringLiteral("Intensity=\"300\" Delay=\"5\" Grouping=\"200\"") << 255 << 30 << 3 << 30
        << QStringLiteral("16") << 18;
    QTest::newRow("negative grouping and huge delay")
        << QStringLiteral("Intensity=\"-4\" Delay=\"99999\" Grouping=\"-1\"") << 0 << 2000 << 200 << 2000
        << QStringLiteral("16") << 18;
    QTest::newRow("a delay between tens is cut to whole tens for the period")
        << QStringLiteral("Intensity=\"1\" Delay=\"205\" Grouping=\"0\"") << 1 << 205 << 20 << 200
        << QStringLiteral("RGB") << 0;
}

void TestMainChaser::savedValuesAreShownInRangeAndStoredBack()
{
    QFETCH(QString, chaser);
    QFETCH(int, intensity);
    QFETCH(int, delay);
    QFETCH(int, delayBar);
    QFETCH(int, period);
    QFETCH(QString, grouping);
    QFETCH(int, row);

    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Tarnwick/Orvel_Tester"));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/settings.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<Settings><General><Chaser %1/></General></Settings>").arg(chaser).toUtf8());
    file.close();

    {
        MainWindowRig rig({}, home.path());
        QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edChaseIntensity"))->value(), intensity);
        QCOMPARE(rig.find<QSlider>(QStringLiteral("slChaseIntensity"))->value(), intensity);
        QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edChaseDelay"))->value(), delay);
        QCOMPARE(rig.find<QSlider>(QStringLiteral("slChaseDelay"))->value(), delayBar);
        QCOMPARE(rig.find<TStepTimer>(QStringLiteral("ChaseTimer"))->interval(), period);
        QCOMPARE(rig.find<QComboBox>(QStringLiteral("edChaseGrouping"))->currentText(), grouping);
        // The first show leaves the RGB group active and the chaser reset.
        QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsRGB);
        QVERIFY(rig.window().close());
    }
    TSettings saved;
    saved.FileName = file.fileName();
    QVERIFY(saved.LoadFromFile());
    QCOMPARE(saved.ChaseIntensity(), intensity);
    QCOMPARE(saved.ChaseDelay(), delay);
    QCOMPARE(int(saved.ChaseGrouping()), row);
}

void TestMainChaser::keyboardAndScreenReader()
{
    MainWindowRig rig([](TSettings& settings) { settings.SetChaseDelay(200); });
    const QStringList controls{
        QStringLiteral("edChaseIntensity"), QStringLiteral("slChaseIntensity"), QStringLiteral("edChaseDelay"),
        QStringLiteral("slChaseDelay"),     QStringLiteral("edChaseGrouping"),  QStringLiteral("btChaseStart"),
        QStringLiteral("btChaseStop"),      QStringLiteral("btChaseStepFwd"),   QStringLiteral("btChaseStepBack")};
    const QList<QWidget*> chain = tabChain(rig.find<QWidget>(QStringLiteral("edRed")));
    for (const QString& name : controls) {
        auto* control = rig.find<QWidget>(name);
        QVERIFY2(chain.contains(control), qPrintable(name + QStringLiteral(" is not reached with Tab")));
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(name));
    }
    QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edChaseDelay"))->accessibleName(), QStringLiteral("Delay ms"));
    for (const char* label : {"Intensity", "Delay ms", "Grouping"}) {
        bool buddied = false;
        for (QLabel* candidate : rig.find<QGroupBox>(QStringLiteral("gbChaser"))->findChildren<QLabel*>())
            buddied = buddied || (candidate->text() == QLatin1String(label) && candidate->buddy());
        QVERIFY2(buddied, label);
    }

    // Operable from the keyboard: a page step of the delay is 100 ms, Space presses a command's button.
    auto* delay = rig.find<QSpinBox>(QStringLiteral("edChaseDelay"));
    QTest::keyClick(delay, Qt::Key_PageUp);
    QCOMPARE(delay->value(), 300);
    QTest::keyClick(delay, Qt::Key_Down);
    QCOMPARE(delay->value(), 290);
    QTest::keyClick(rig.find<QToolButton>(QStringLiteral("btChaseStart")), Qt::Key_Space);
    QVERIFY(!command(rig, "actChaseRun")->isEnabled());
    QTest::keyClick(rig.find<QToolButton>(QStringLiteral("btChasePause")), Qt::Key_Space);
    QVERIFY(command(rig, "actChaseRun")->isEnabled());
}

QTEST_MAIN(TestMainChaser)
#include "test_main_chaser.moc"
