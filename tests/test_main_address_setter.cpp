#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>

// The Address Setter page: the address patterns that reach the wire for each board type, the start edit's
// maximum, the first visit of the page, and the keyboard.
class TestMainAddressSetter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boardPatternsOnTheWire_data();
    void boardPatternsOnTheWire();
    void theMaximumFollowsTheBoard();
    void firstVisitShowsTheFirstBoard();
    void startChangeWhileASnapshotDrivesTheFrame();
    void keyboardAndScreenReader();
    void theReadoutShowsWhatIsSent_data();
    void theReadoutShowsWhatIsSent();
};

namespace {
QComboBox* boardType(MainWindowRig& rig)
{
    return rig.find<QComboBox>(QStringLiteral("edAddressSetterBoardType"));
}

QSpinBox* startAddress(MainWindowRig& rig)
{
    return rig.find<QSpinBox>(QStringLiteral("edAddressSetterStart"));
}

// What the operator's pick of a row in the list does.
void pickBoard(MainWindowRig& rig, int row)
{
    boardType(rig)->setCurrentIndex(row);
    Q_EMIT boardType(rig)->activated(row);
}

void showPage(MainWindowRig& rig)
{
    rig.find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(2);
}

QByteArray addressSlots(int slot1, int slot2)
{
    QByteArray slots(kDMXSlots, '\0');
    slots[0] = static_cast<char>(slot1);
    slots[1] = static_cast<char>(slot2);
    return slots;
}
} // namespace

void TestMainAddressSetter::boardPatternsOnTheWire_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("slot1");
    QTest::addColumn<int>("slot2");

    QTest::newRow("Kora 3 at 300") << 0 << 300 << 44 << 1;
    QTest::newRow("Kora 24 at 100") << 1 << 100 << 100 << 0;
    QTest::newRow("Kora 24 at 255") << 1 << 255 << 255 << 0;
    QTest::newRow("Kora 24 at 256") << 1 << 256 << 0 << 1;
    QTest::newRow("Kora 48 at its highest, 465") << 2 << 465 << 209 << 1;
    QTest::newRow("Pell 48 at 1") << 3 << 1 << 0 << 0;
    QTest::newRow("Pell 48 at 256") << 3 << 256 << 255 << 0;
    QTest::newRow("Pell 48 at 257") << 3 << 257 << 255 << 1;
    QTest::newRow("Pell 48 at its highest, 465") << 3 << 465 << 255 << 209;
    QTest::newRow("Pell 120 at its highest, 393") << 4 << 393 << 255 << 137;
    QTest::newRow("Vint 36 at 477") << 5 << 477 << 221 << 1;
    QTest::newRow("Vint 18 at 2") << 6 << 2 << 2 << 0;
}

void TestMainAddressSetter::boardPatternsOnTheWire()
{
    QFETCH(int, row);
    QFETCH(int, address);
    QFETCH(int, slot1);
    QFETCH(int, slot2);

    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
    });
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    showPage(rig);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsAddressSetter);
    pickBoard(rig, row);
    startAddress(rig)->setValue(address);
    QCOMPARE(startAddress(rig)->value(), address);
    const QList<QByteArray> frames = receiver.receiveAll();
    QVERIFY(!frames.isEmpty());
    QCOMPARE(e131Slots(frames.last()), addressSlots(slot1, slot2));
}

void TestMainAddressSetter::theMaximumFollowsTheBoard()
{
    MainWindowRig rig;
    showPage(rig);
    pickBoard(rig, 1); // Kora 24
    startAddress(rig)->setValue(450);

    pickBoard(rig, 4); // Pell 120 lowers the start to its highest
    QCOMPARE(startAddress(rig)->maximum(), 393);
    QCOMPARE(startAddress(rig)->value(), 393);
    QCOMPARE(liveSlots(rig.dm()), addressSlots(255, 137));

    pickBoard(rig, 0); // Kora 3 raises the maximum and keeps the start
    QCOMPARE(startAddress(rig)->maximum(), 510);
    QCOMPARE(startAddress(rig)->value(), 393);
    QCOMPARE(liveSlots(rig.dm()), addressSlots(137, 1));

    // From the keyboard: Down picks the next board.
    QTest::keyClick(boardType(rig), Qt::Key_Down);
    QCOMPARE(boardType(rig)->currentText(), QStringLiteral("Kora 24"));
    QCOMPARE(startAddress(rig)->maximum(), 489);
}

void TestMainAddressSetter::firstVisitShowsTheFirstBoard()
{
    MainWindowRig rig;
    QCOMPARE(boardType(rig)->currentIndex(), -1);
    QCOMPARE(startAddress(rig)->maximum(), 512);

    showPage(rig);
    QCOMPARE(boardType(rig)->currentText(), QStringLiteral("Kora 3"));
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsAddressSetter);
    QCOMPARE(liveSlots(rig.dm()), addressSlots(1, 0));
    // The board shown bounds the address from the first visit on; 511 would need channels past 512.
    QCOMPARE(startAddress(rig)->maximum(), 510);
    startAddress(rig)->setValue(512);
    QCOMPARE(startAddress(rig)->value(), 510);
    QCOMPARE(liveSlots(rig.dm()), addressSlots(254, 1));

    // A later visit keeps what the operator set.
    rig.find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(0);
    showPage(rig);
    QCOMPARE(startAddress(rig)->value(), 510);
    QCOMPARE(liveSlots(rig.dm()), addressSlots(254, 1));
}

void TestMainAddressSetter::startChangeWhileASnapshotDrivesTheFrame()
{
    MainWindowRig rig([](TSettings& settings) {
        TDMXSnapshot snapshot{QStringLiteral("Full"), {}};
        snapshot.Values.fill(255);
        settings.Snapshots.Add(snapshot);
    });
    showPage(rig);
    QTest::keyClick(rig.find<QComboBox>(QStringLiteral("cbSnapshots")), Qt::Key_Down);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsSnapshot);
    QCOMPARE(liveSlots(rig.dm()), QByteArray(kDMXSlots, char(255)));

    startAddress(rig)->setValue(20);
    QCOMPARE(liveSlots(rig.dm()), addressSlots(20, 0));
    QVERIFY(rig.find<QFrame>(QStringLiteral("tbcSnapshotList"))->property("activeSource").toBool());
}

void TestMainAddressSetter::keyboardAndScreenReader()
{
    MainWindowRig rig;
    showPage(rig);
    const QList<QWidget*> chain = tabChain(boardType(rig));
    for (QWidget* control : std::initializer_list<QWidget*>{boardType(rig), startAddress(rig)}) {
        QVERIFY2(chain.contains(control), qPrintable(control->objectName()));
        bool buddied = false;
        for (QLabel* label : rig.find<QWidget>(QStringLiteral("tsAddressSetter"))->findChildren<QLabel*>())
            buddied = buddied || (label->buddy() == control && label->text() == control->accessibleName());
        QVERIFY2(buddied, qPrintable(control->objectName()));
    }
    auto* memo = rig.find<QPlainTextEdit>(QStringLiteral("Memo1"));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->toPlainText(), QStringLiteral("This section is for setting the DMX start\n"
                                                 "address on various DMX lighting controller\n"
                                                 "boards.\n"
                                                 "\n"
                                                 "Please refer to the instructions for the\n"
                                                 "board you are using."));
    QVERIFY(!memo->accessibleName().isEmpty());

    QTest::keyClick(startAddress(rig), Qt::Key_Up);
    QCOMPARE(startAddress(rig)->value(), 2);
    QCOMPARE(liveSlots(rig.dm()), addressSlots(2, 0));
}

void TestMainAddressSetter::theReadoutShowsWhatIsSent_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("readout");
    QTest::newRow("Kora 3 at 300: 44 and 1")
        << 0 << 300 << QStringLiteral("Slot 1 = 44 (switches on: 3, 4, 6)\nSlot 2 = 1 (switches on: 1)");
    QTest::newRow("Pell 48 at 1: nothing on") << 3 << 1
                                              << QStringLiteral("Slot 1 = 0 (all switches off)\nSlot 2 = 0 (all "
                                                                "switches off)");
    QTest::newRow("Pell 120 at 393: 255 and 137")
        << 4 << 393
        << QStringLiteral("Slot 1 = 255 (switches on: 1, 2, 3, 4, 5, 6, 7, 8)\nSlot 2 = 137 (switches on: 1, 4, 8)");
}

void TestMainAddressSetter::theReadoutShowsWhatIsSent()
{
    QFETCH(int, row);
    QFETCH(int, address);
    QFETCH(QString, readout);
    MainWindowRig rig;
    showPage(rig);
    pickBoard(rig, row);
    startAddress(rig)->setValue(address);
    auto* label = rig.find<QLabel>(QStringLiteral("lbAddressSetterLevels"));
    QCOMPARE(label->text(), readout);
    QVERIFY(label->isVisible());
}

QTEST_MAIN(TestMainAddressSetter)
#include "test_main_address_setter.moc"
