/*
 * Qt Test cases for the RGB and All groups of the main window. Each case builds a MainWindowRig,
 * moves a slider, spin box, toggle button or group box, and then reads the result in three places:
 * the partner control, the live frame returned by liveSlots, and, where a UdpReceiver is bound
 * through useLoopbackE131, the slots of the E1.31 datagram sent out. Small helpers in the
 * anonymous namespace hold the shared rules. Controls are named by an "sl" or "ed" prefix plus a
 * colour, a channel is 1-based, and a group counts as highlighted only when its property and its
 * style sheet agree.
 */
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"

#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

// The RGB and All groups of the main window: what each control does to the live frame and to the datagrams
// that leave, which source drives the frame, and the highlight that shows it.
class TestMainLevels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsWriteTheChannelRange_data();
    void controlsWriteTheChannelRange();
    void levelsOutsideANarrowedRangeStay();
    void toggleButtons_data();
    void toggleButtons();
    void aValueChangeMakesItsGroupActive();
    void pageChangeRestoresTheFirstPageSource();
    void clickOnTheActiveGroupRequestsNothing();
    void chaserGroupClickCopiesItsLevelsAsTheyAre();
    void everyControlHasAnAccessibleName();
};

namespace {
// Picks the widget type from the name's prefix. "sl…" names are sliders and every other name is
// taken as an "ed…" spin box, so a name with any other prefix fails in find<QSpinBox>.
void setControl(MainWindowRig& rig, const QString& name, int value)
{
    if (name.startsWith(QLatin1String("sl")))
        rig.find<QSlider>(name)->setValue(value);
    else
        rig.find<QSpinBox>(name)->setValue(value);
}

// What the live frame must hold: `value` on `channels`, 0 elsewhere.
QByteArray expectedSlots(const QList<int>& channels, int value)
{
    // A zeroed full frame, so any slot the row does not list must stay 0.
    QByteArray slots(kDMXSlots, '\0');
    // Channels are 1-based and slots are 0-based: channel 1 lands in slots[0].
    for (int channel : channels)
        slots[channel - 1] = static_cast<char>(value);
    return slots;
}

// Inclusive on both ends. For example, every(1, 511, 3) yields 1, 4, …, 511, which is 171 red
// channels, and every(2, 512, 3) ends exactly on 512.
QList<int> every(int first, int last, int step)
{
    QList<int> channels;
    for (int c = first; c <= last; c += step)
        channels << c;
    return channels;
}

// Needs both signs of the active source: the dynamic "activeSource" property and the orange double
// border in the style sheet. A group that has only one of them does not count.
bool highlighted(MainWindowRig& rig, const char* group)
{
    auto* box = rig.find<QGroupBox>(QString::fromLatin1(group));
    return box->property("activeSource").toBool() && box->styleSheet().contains(QLatin1String("double #FFA500"));
}
} // namespace

// Red, green and blue take every third channel, counted from the start channel and kept inside the
// range. With 5..10 that gives red 5 and 8, green 6 and 9, blue 7 and 10. Intensity covers every
// channel in the range.
void TestMainLevels::controlsWriteTheChannelRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("channels");

    // Red starts at channel 1 and steps by 3, so its last channel is 511. Channel 512 falls to
    // green, as the next row shows.
    QTest::newRow("slRed over the frame") << 1 << 512 << QStringLiteral("slRed") << 255 << every(1, 511, 3);
    QTest::newRow("edGreen over the frame reaches 512")
        << 1 << 512 << QStringLiteral("edGreen") << 200 << every(2, 512, 3);
    QTest::newRow("slBlue over the frame") << 1 << 512 << QStringLiteral("slBlue") << 1 << every(3, 512, 3);
    QTest::newRow("edRed in 5..10") << 5 << 10 << QStringLiteral("edRed") << 255 << QList<int>{5, 8};
    QTest::newRow("slGreen in 5..10") << 5 << 10 << QStringLiteral("slGreen") << 9 << QList<int>{6, 9};
    QTest::newRow("edBlue in 5..10") << 5 << 10 << QStringLiteral("edBlue") << 128 << QList<int>{7, 10};
    QTest::newRow("slIntensity in 5..10") << 5 << 10 << QStringLiteral("slIntensity") << 77 << every(5, 10, 1);
    QTest::newRow("edIntensity over the frame") << 1 << 512 << QStringLiteral("edIntensity") << 1 << every(1, 512, 1);
    // Values a hand-edited settings file may hold: the sources stay inside the frame.
    QTest::newRow("range past both ends") << -5 << 9999 << QStringLiteral("slIntensity") << 3 << every(1, 512, 1);
    // Start 300 and end 10: the row expects only channel 300 to be written.
    QTest::newRow("inverted range") << 300 << 10 << QStringLiteral("slRed") << 50 << QList<int>{300};
}

void TestMainLevels::controlsWriteTheChannelRange()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, control);
    QFETCH(int, value);
    QFETCH(QList<int>, channels);

    UdpReceiver receiver;
    // Frame repeat is off. As clickOnTheActiveGroupRequestsNothing shows, no datagram then arrives
    // until something changes, so the packet checked below is the one this change sent.
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.StartChannel = start;
        settings.EndChannel = end;
        settings.FrameRepeatEnabled = false;
    });
    // Output starts off. The action switches it on, and the line after it confirms that before any
    // level is set.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());

    // Moves only the control named by the row. The partner control and the frame must follow from
    // it.
    setControl(rig, control, value);

    // The edit and the bar of a colour show the same value whichever was moved.
    const QString colour = control.mid(2);
    QCOMPARE(rig.find<QSpinBox>(QStringLiteral("ed") + colour)->value(), value);
    QCOMPARE(rig.find<QSlider>(QStringLiteral("sl") + colour)->value(), value);

    const QByteArray expected = expectedSlots(channels, value);
    // The frame in the model is checked before the network, so a mismatch shows whether the level
    // was wrong or only the send.
    QCOMPARE(liveSlots(rig.dm()), expected);
    const auto packet = receiveWhileRunning(receiver);
    QVERIFY(packet);
    QCOMPARE(e131Slots(*packet), expected);
}

// Narrowing the range writes only inside the new range and does not clear what an earlier, wider
// write left behind.
void TestMainLevels::levelsOutsideANarrowedRangeStay()
{
    MainWindowRig rig;
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(255); // 1, 4, 7, 10, 13, ...
    // The range is changed straight in the settings, with no control moved, before the second
    // write.
    rig.settings().StartChannel = 5;
    rig.settings().EndChannel = 10;
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(20); // 5 and 8 only

    const QByteArray slots = liveSlots(rig.dm());
    QCOMPARE(int(std::uint8_t(slots[0])), 255);  // channel 1, outside the new range
    QCOMPARE(int(std::uint8_t(slots[4])), 20);   // channel 5
    QCOMPARE(int(std::uint8_t(slots[7])), 20);   // channel 8
    QCOMPARE(int(std::uint8_t(slots[9])), 255);  // channel 10 is blue now, but red's old level stays
    QCOMPARE(int(std::uint8_t(slots[12])), 255); // channel 13
}

// The toggle splits at 128. Below it the level goes to 255, and at 128 or above it goes to 0, so
// 127 and 0 turn full while 128 and 255 turn off.
void TestMainLevels::toggleButtons_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    for (const char* colour : {"Red", "Intensity"}) {
        const QString name = QString::fromLatin1(colour);
        QTest::addRow("%s 127 turns full", colour) << name << 127 << 255;
        QTest::addRow("%s 128 turns off", colour) << name << 128 << 0;
        QTest::addRow("%s 255 turns off", colour) << name << 255 << 0;
        QTest::addRow("%s 0 turns full", colour) << name << 0 << 255;
    }
}

void TestMainLevels::toggleButtons()
{
    QFETCH(QString, colour);
    QFETCH(int, before);
    QFETCH(int, after);

    MainWindowRig rig;
    auto* edit = rig.find<QSpinBox>(QStringLiteral("ed") + colour);
    edit->setValue(before);
    // A real click, so the button's clicked path runs rather than a direct slot call.
    QTest::mouseClick(rig.find<QPushButton>(QStringLiteral("btToggle") + colour), Qt::LeftButton);

    QCOMPARE(edit->value(), after);
    QCOMPARE(rig.find<QSlider>(QStringLiteral("sl") + colour)->value(), after);
    QCOMPARE(int(std::uint8_t(liveSlots(rig.dm())[0])), after); // channel 1 is red and part of All
}

// A group becomes the active source through a value change alone, with no click on the group box.
void TestMainLevels::aValueChangeMakesItsGroupActive()
{
    MainWindowRig rig;
    // A fresh window starts with RGB active and highlighted.
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsRGB);
    QVERIFY(highlighted(rig, "gbRGB"));
    // Red 200 is set while RGB is active, so it must still be on channel 1 after the detour
    // through All.
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(200);

    rig.find<QSlider>(QStringLiteral("slIntensity"))->setValue(60);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsAll);
    QCOMPARE(liveSlots(rig.dm()), QByteArray(kDMXSlots, char(60))); // All replaces, it does not scale RGB
    QVERIFY(highlighted(rig, "gbAll"));
    QVERIFY(!highlighted(rig, "gbRGB"));
    QVERIFY(!highlighted(rig, "gbChaser"));

    // A spin box counts the same as a slider for making its group active.
    rig.find<QSpinBox>(QStringLiteral("edBlue"))->setValue(9);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsRGB);
    const QByteArray slots = liveSlots(rig.dm());
    QCOMPARE(int(std::uint8_t(slots[0])), 200); // red kept its level while the All group was active
    // slots[2] is channel 3, the first blue channel.
    QCOMPARE(int(std::uint8_t(slots[2])), 9);
    QVERIFY(highlighted(rig, "gbRGB"));
    QVERIFY(!highlighted(rig, "gbAll"));
}

// The faders (index 1) and address setter (index 2) pages take over the source. RGBPageSource
// remembers what the first page had, so a return to index 0 restores it.
void TestMainLevels::pageChangeRestoresTheFirstPageSource()
{
    MainWindowRig rig;
    auto* pages = rig.find<QTabWidget>(QStringLiteral("PageControl"));
    rig.find<QSlider>(QStringLiteral("slIntensity"))->setValue(90);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsAll);

    pages->setCurrentIndex(1);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsFaders);
    // The faders page here drives an all-zero frame, not the All level of 90.
    QCOMPARE(liveSlots(rig.dm()), QByteArray(kDMXSlots, '\0'));
    QCOMPARE(rig.window().RGBPageSource(), TLevelSource::lsAll);
    // The All group loses its highlight while its page is not shown, even though RGBPageSource
    // still names it.
    QVERIFY(!highlighted(rig, "gbAll"));

    pages->setCurrentIndex(2);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsAddressSetter);
    QCOMPARE(rig.window().RGBPageSource(), TLevelSource::lsAll);

    pages->setCurrentIndex(0);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsAll);
    QCOMPARE(liveSlots(rig.dm()), QByteArray(kDMXSlots, char(90)));
    QVERIFY(highlighted(rig, "gbAll"));
}

// A press on the group that is already active, or on one of its controls, sends no datagram. A
// press on another group sends one.
void TestMainLevels::clickOnTheActiveGroupRequestsNothing()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
    });
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    // Checks for 200 ms that nothing is sent with output newly on, so any later datagram comes
    // from the presses.
    QVERIFY(!receiveWhileRunning(receiver, 200));

    // QPoint(4, 30) falls inside the group box, away from its child controls.
    QTest::mousePress(rig.find<QGroupBox>(QStringLiteral("gbRGB")), Qt::LeftButton, {}, QPoint(4, 30));
    QTest::mousePress(rig.find<QSpinBox>(QStringLiteral("edRed")), Qt::LeftButton);
    QVERIFY2(!receiveWhileRunning(receiver, 300), "a click on the group that is already active sent a frame");

    QTest::mousePress(rig.find<QGroupBox>(QStringLiteral("gbAll")), Qt::LeftButton, {}, QPoint(4, 30));
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsAll);
    QVERIFY(receiveWhileRunning(receiver));
}

void TestMainLevels::chaserGroupClickCopiesItsLevelsAsTheyAre()
{
    MainWindowRig rig;
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(255);
    QTest::mousePress(rig.find<QGroupBox>(QStringLiteral("gbChaser")), Qt::LeftButton, {}, QPoint(4, 30));
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsChaser);
    // A chaser group click also becomes the remembered first-page source.
    QCOMPARE(rig.window().RGBPageSource(), TLevelSource::lsChaser);
    // The first show reset the chaser: its block of one lights channel 1 at the saved intensity, and the
    // click does not step it on.
    QByteArray chaser(kDMXSlots, '\0');
    chaser[0] = char(255);
    QCOMPARE(liveSlots(rig.dm()), chaser);
    QVERIFY(highlighted(rig, "gbChaser"));
}

// Checks every visible spin box, slider and button for a non-empty accessible name, then checks
// two exact names.
void TestMainLevels::everyControlHasAnAccessibleName()
{
    MainWindowRig rig;
    for (QWidget* control : rig.window().findChildren<QWidget*>()) {
        if (!control->isVisible() || !(control->inherits("QAbstractSpinBox") || control->inherits("QAbstractSlider") ||
                                       control->inherits("QAbstractButton")))
            continue;
        // Widgets whose parent is a QTabBar are skipped.
        if (control->parent() && control->parent()->inherits("QTabBar"))
            continue; // the tab bar's own scroll buttons
        // The object name goes in the failure text, so the control without a name can be found.
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }
    QCOMPARE(rig.find<QSlider>(QStringLiteral("slRed"))->accessibleName(), QStringLiteral("Red level"));
    QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edIntensity"))->accessibleName(), QStringLiteral("Intensity"));
}

QTEST_MAIN(TestMainLevels)
#include "test_main_levels.moc"
