/*
 * Drives the main window through MainWindowRig to check the snapshot commands end to end. Each
 * test builds a rig, optionally seeding TSettings before the window starts, then triggers QActions
 * or picks selector entries and checks the settings' snapshot list, the selector's entries, the
 * active level source and the live slots of the dm. Questions are answered by queuing entries in
 * the rig's textAnswers and okCancelAnswers before a command runs, and what was asked is read back
 * from textQuestions and okCancelQuestions. Selector index 0 is the Off entry, so snapshot N of
 * the list sits at index N+1. Network checks use a loopback UdpReceiver with frame repeat off, so
 * a packet follows a change.
 */
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"
#include "transport/acn_classes.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

// The snapshot commands of the Snapshots tool bar: save, recall, "Off", delete and to-faders, the selector
// and its long names, the command states, and the list kept through settings.xml.
class TestMainSnapshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveKeepsTheLiveFrame();
    void aFullListTakesNoMore();
    void noNameSavesNothing_data();
    void noNameSavesNothing();
    void namesAreKeptAsTypedAndRecalledByPosition();
    void recallAndOffOnTheWire();
    void deleteTheOnlySnapshot();
    void toFaders_data();
    void toFaders();
    void commandStates_data();
    void commandStates();
    void theListSurvivesCloseAndStart();
    void longNamesDoNotWidenTheWindow();
    void theRealDialogsAsk();
    void keyboardAndScreenReader();
    void renameAndOverwrite_data();
    void renameAndOverwrite();
};

namespace {
// Builds a snapshot whose Values hold the start code in element 0 and level in every slot after
// it; Values keeps the start code ahead of the slots, as the kDMXSlots bytes read from data() + 1
// in saveKeepsTheLiveFrame show. For example snapshotOf("Only", 90) gives 0 followed by 90s, and
// recalling it makes liveSlots equal filled(90). Both numbers are narrowed to uint8_t, so callers
// pass 0 to 255.
TDMXSnapshot snapshotOf(const char* name, int level, int startCode = 0)
{
    TDMXSnapshot snapshot{QString::fromUtf8(name), {}};
    snapshot.Values.fill(static_cast<std::uint8_t>(level));
    snapshot.Values[0] = static_cast<std::uint8_t>(startCode);
    return snapshot;
}

// Looks the combo box up by object name on every call; the helpers below call it repeatedly.
QComboBox* selector(MainWindowRig& rig)
{
    return rig.find<QComboBox>(QStringLiteral("cbSnapshots"));
}

// Item texts in order, Off included, so a test can compare the whole list at once with
// strings({...}).
QStringList entries(MainWindowRig& rig)
{
    QStringList texts;
    for (int i = 0; i < selector(rig)->count(); ++i)
        texts << selector(rig)->itemText(i);
    return texts;
}

// What the operator's pick of an entry does.
void pick(MainWindowRig& rig, int index)
{
    // setCurrentIndex does not emit activated(), and the tests rely on the window reacting to
    // activated(), so the signal is raised by hand after the index is set.
    selector(rig)->setCurrentIndex(index);
    Q_EMIT selector(rig)->activated(index);
}

// Finds a QAction by object name, passed as a Latin-1 literal such as actSnapshotSave.
QAction* command(MainWindowRig& rig, const char* name)
{
    return rig.find<QAction>(QString::fromLatin1(name));
}

bool highlighted(MainWindowRig& rig)
{
    auto* line = rig.find<QFrame>(QStringLiteral("tbcSnapshotList"));
    // True only when the snapshot list frame both carries the activeSource property and has the
    // highlight colour in its style sheet, so a property or a style left behind alone fails the
    // check.
    return line->property("activeSource").toBool() && line->styleSheet().contains(QLatin1String("#FFA500"));
}

QByteArray filled(int level)
{
    // A frame of kDMXSlots bytes all set to level, the shape liveSlots and e131Slots return,
    // without a start code; level 0 gives an all-zero frame.
    return QByteArray(kDMXSlots, static_cast<char>(level));
}
} // namespace

void TestMainSnapshots::saveKeepsTheLiveFrame()
{
    // The start code is set before the window starts so the save can be checked to store it in
    // Values[0].
    MainWindowRig rig([](TSettings& settings) { settings.StartCode = 0x11; });
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(200);
    // Captured before saving: the save must store exactly this frame and leave the output
    // unchanged, which is checked again afterwards.
    const QByteArray live = liveSlots(rig.dm());
    QVERIFY(command(rig, "actSnapshotSave")->isEnabled());
    QVERIFY(!highlighted(rig));

    // One answer queued for the single name question the save asks.
    rig.textAnswers << QStringLiteral("Look 1");
    command(rig, "actSnapshotSave")->trigger();
    QCOMPARE(rig.textQuestions.size(), 1);
    QCOMPARE(rig.textQuestions[0].Caption, QStringLiteral("Save Snapshot"));
    QCOMPARE(rig.textQuestions[0].Prompt, QStringLiteral("Snapshot Name"));
    QCOMPARE(rig.textQuestions[0].Text, QString());

    const TDMXSnapshotList& snapshots = rig.settings().Snapshots;
    QCOMPARE(snapshots.Count(), 1);
    QCOMPARE(snapshots.Items(0).Name, QStringLiteral("Look 1"));
    QCOMPARE(int(snapshots.Items(0).Values[0]), 0x11); // the start code goes with the frame
    // The slots start one byte in, after the start code, and span kDMXSlots bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(snapshots.Items(0).Values.data() + 1), kDMXSlots), live);
    QCOMPARE(entries(rig), strings({"Off", "Look 1"}));
    // Saving selects the new entry: the first snapshot lands at index 1, after Off.
    QCOMPARE(selector(rig)->currentIndex(), 1);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsSnapshot);
    QVERIFY(highlighted(rig));
    QCOMPARE(liveSlots(rig.dm()), live);
    // Save stays disabled while a snapshot drives the output.
    QVERIFY(!command(rig, "actSnapshotSave")->isEnabled());

    // A left press inside the RGB group box makes RGB the source again, which re-enables Save and
    // drops the highlight.
    QTest::mousePress(rig.find<QGroupBox>(QStringLiteral("gbRGB")), Qt::LeftButton, {}, QPoint(4, 30));
    QVERIFY(command(rig, "actSnapshotSave")->isEnabled());
    QVERIFY(!highlighted(rig));
}

void TestMainSnapshots::aFullListTakesNoMore()
{
    MainWindowRig rig([](TSettings& settings) {
        // The list is filled to kMaxCount before the window starts, so the full state comes from
        // the settings.
        for (int i = 0; i < TDMXSnapshotList::kMaxCount; ++i)
            settings.Snapshots.Add(snapshotOf("s", 1));
    });
    // An answer is queued anyway, so a save that wrongly asked would show up as a question and an
    // extra snapshot.
    rig.textAnswers << QStringLiteral("One too many");
    command(rig, "actSnapshotSave")->trigger();
    // Told before a name is asked for, and nothing is added that the next start could not read back.
    QVERIFY(rig.textQuestions.isEmpty());
    QCOMPARE(rig.settings().Snapshots.Count(), TDMXSnapshotList::kMaxCount);
    QCOMPARE(rig.messages.size(), 1);
    // Only the opening of the message is compared; the full text is printed if it differs.
    QVERIFY2(rig.messages[0].Text.startsWith(u"The snapshot list is full (10000 snapshots)"),
             qPrintable(rig.messages[0].Text));
}

void TestMainSnapshots::noNameSavesNothing_data()
{
    // Two ways of giving no name: nothing queued, which the rig treats as a cancelled box, and an
    // empty string accepted.
    QTest::addColumn<bool>("answered");
    QTest::newRow("cancelled") << false;
    QTest::newRow("empty name") << true;
}

void TestMainSnapshots::noNameSavesNothing()
{
    QFETCH(bool, answered);

    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        // With frame repeat off a packet is sent only when the frame changes, so silence on the
        // receiver means the refused save changed nothing.
        settings.FrameRepeatEnabled = false;
    });
    // Output is enabled so any frame the refused save sent would reach the receiver.
    command(rig, "actOutputEnabled")->trigger();
    // Only the empty-name row queues an answer; the cancelled row leaves the queue empty.
    if (answered)
        rig.textAnswers << QString();
    command(rig, "actSnapshotSave")->trigger();
    QCOMPARE(rig.textQuestions.size(), 1);
    QCOMPARE(rig.settings().Snapshots.Count(), 0);
    // With no name the source stays RGB, as it was before the save.
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsRGB);
    QCOMPARE(entries(rig), strings({"Off"}));
    // receiveWhileRunning is given a limit of 300 here; nothing received passes.
    QVERIFY(!receiveWhileRunning(receiver, 300));
}

void TestMainSnapshots::namesAreKeptAsTypedAndRecalledByPosition()
{
    MainWindowRig rig;
    auto* red = rig.find<QSlider>(QStringLiteral("slRed"));
    red->setValue(10);
    // Leading and trailing spaces are kept, and the same name may be saved twice; entries are told
    // apart by position only.
    rig.textAnswers << QStringLiteral("  Same  ");
    command(rig, "actSnapshotSave")->trigger();
    // Returning to RGB re-enables Save, which the first save disabled.
    QTest::mousePress(rig.find<QGroupBox>(QStringLiteral("gbRGB")), Qt::LeftButton, {}, QPoint(4, 30));
    red->setValue(20);
    rig.textAnswers << QStringLiteral("  Same  ");
    command(rig, "actSnapshotSave")->trigger();

    QCOMPARE(entries(rig), strings({"Off", "  Same  ", "  Same  "}));
    QCOMPARE(rig.settings().Snapshots.Items(1).Name, QStringLiteral("  Same  "));
    // Index 1 recalls the first save, red 10 in the first slot, and index 2 the second, red 20, so
    // equal names do not confuse recall.
    pick(rig, 1);
    QCOMPARE(int(std::uint8_t(liveSlots(rig.dm())[0])), 10);
    pick(rig, 2);
    QCOMPARE(int(std::uint8_t(liveSlots(rig.dm())[0])), 20);
}

void TestMainSnapshots::recallAndOffOnTheWire()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
        settings.StartCode = 0;
        // Taken with start code 221 while the settings use 0, so the packet shows which of the two
        // goes on the wire.
        settings.Snapshots.Add(snapshotOf("Taken with start code 221", 40, 221));
    });
    command(rig, "actOutputEnabled")->trigger();
    QCOMPARE(selector(rig)->currentIndex(), 0); // "Off" is selected at start when snapshots exist

    pick(rig, 1);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsSnapshot);
    auto packet = receiveWhileRunning(receiver);
    QVERIFY(packet);
    QCOMPARE(e131Slots(*packet), filled(40));
    // The slots are recalled; the start code on the wire stays the settings' one.
    QCOMPARE(int(std::uint8_t(packet->at(static_cast<qsizetype>(e131::kPropertyValuesOffset)))), 0);

    // Off sends an all-zero frame, yet the snapshot source stays active: Off is an entry of that
    // source, not a way out of it.
    pick(rig, 0);
    packet = receiveWhileRunning(receiver);
    QVERIFY(packet);
    QCOMPARE(e131Slots(*packet), filled(0));
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsSnapshot);
}

void TestMainSnapshots::deleteTheOnlySnapshot()
{
    MainWindowRig rig([](TSettings& settings) { settings.Snapshots.Add(snapshotOf("Only", 90)); });
    // Recalled first, so deleting it must also clear the live frame.
    pick(rig, 1);
    QCOMPARE(liveSlots(rig.dm()), filled(90));
    QVERIFY(command(rig, "actSnapshotDelete")->isEnabled());

    // Cancelled: nothing changes.
    command(rig, "actSnapshotDelete")->trigger();
    // The question quotes the snapshot's name; with no answer queued it counts as cancelled.
    QCOMPARE(rig.okCancelQuestions, strings({"Delete snapshot \"Only\"?"}));
    QCOMPARE(rig.settings().Snapshots.Count(), 1);
    QCOMPARE(liveSlots(rig.dm()), filled(90));

    rig.okCancelAnswers << true;
    command(rig, "actSnapshotDelete")->trigger();
    QCOMPARE(rig.settings().Snapshots.Count(), 0);
    QCOMPARE(entries(rig), strings({"Off"}));
    // With the only snapshot gone no entry is selected, not even Off, and output drops to all zero
    // while the snapshot source stays active.
    QCOMPARE(selector(rig)->currentIndex(), -1);
    QCOMPARE(liveSlots(rig.dm()), filled(0));
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsSnapshot);
    // With nothing selected, load, delete and to-faders are all disabled.
    for (const char* name : {"actSnapshotLoad", "actSnapshotDelete", "actSnapshotToFaders"})
        QVERIFY2(!command(rig, name)->isEnabled(), name);
}

void TestMainSnapshots::toFaders_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("level");
    // Rows give the entry picked before To Faders and the level every fader must show afterwards.
    QTest::newRow("Off sets every fader to 0") << 0 << 0;
    QTest::newRow("a snapshot's levels") << 1 << 66;
}

void TestMainSnapshots::toFaders()
{
    QFETCH(int, entry);
    QFETCH(int, level);

    // One snapshot with every slot at 66.
    MainWindowRig rig([](TSettings& settings) { settings.Snapshots.Add(snapshotOf("Sixty-six", 66, 5)); });
    auto* pages = rig.find<QTabWidget>(QStringLiteral("PageControl"));
    pages->setCurrentIndex(1);
    // Fader 4 is moved on the fader page first so the check can tell it was overwritten; the first
    // page is then shown again so To Faders must switch pages itself.
    rig.find<QSlider>(QStringLiteral("slFader4"))->setValue(200); // replaced by the snapshot's levels
    pages->setCurrentIndex(0);
    // The snapshot is recalled before the row's entry is picked; for the Off row that leaves the
    // snapshot source active with every slot at 0.
    pick(rig, 1);
    pick(rig, entry);

    command(rig, "actSnapshotToFaders")->trigger();
    // To Faders shows the faders tab, makes faders the source and sets every fader and its spin
    // box from the picked entry: 66 for the snapshot, 0 for Off.
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("tsFaders"));
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsFaders);
    QCOMPARE(liveSlots(rig.dm()), filled(level));
    QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edFader4"))->value(), level);
    QCOMPARE(rig.find<QSlider>(QStringLiteral("slFader12"))->value(), level);
    // The first page keeps the snapshot as the source it returns to.
    QCOMPARE(rig.window().RGBPageSource(), TLevelSource::lsSnapshot);
}

void TestMainSnapshots::commandStates_data()
{
    QTest::addColumn<int>("snapshots");
    QTest::addColumn<int>("entry"); // picked in the selector; -1 for none
    QTest::addColumn<bool>("saveEnabled");
    QTest::addColumn<bool>("loadEnabled");
    QTest::addColumn<bool>("deleteEnabled");
    QTest::addColumn<bool>("toFadersEnabled");

    // Each row pairs a snapshot count and a picked entry with the enabled state expected of Save,
    // Load, Delete and To Faders.
    QTest::newRow("no snapshots") << 0 << -1 << true << false << false << false;
    // With snapshots but nothing picked, Off is current from the start: load and to-faders are
    // enabled, delete is not.
    QTest::newRow("snapshots, Off at start") << 2 << -1 << true << true << false << true;
    // Picking Off makes the snapshot source active, which disables Save; Delete stays off because
    // Off is the entry.
    QTest::newRow("Off picked: the snapshot source is active") << 2 << 0 << false << true << false << true;
    QTest::newRow("a snapshot picked") << 2 << 2 << false << true << true << true;
}

void TestMainSnapshots::commandStates()
{
    QFETCH(int, snapshots);
    QFETCH(int, entry);
    QFETCH(bool, saveEnabled);
    QFETCH(bool, loadEnabled);
    QFETCH(bool, deleteEnabled);
    QFETCH(bool, toFadersEnabled);

    MainWindowRig rig([&](TSettings& settings) {
        // Snapshot i has every slot at level i; only the count matters here.
        for (int i = 0; i < snapshots; ++i)
            settings.Snapshots.Add(snapshotOf("S", i));
    });
    if (entry >= 0)
        pick(rig, entry);
    QCOMPARE(command(rig, "actSnapshotSave")->isEnabled(), saveEnabled);
    QCOMPARE(command(rig, "actSnapshotLoad")->isEnabled(), loadEnabled);
    QCOMPARE(command(rig, "actSnapshotDelete")->isEnabled(), deleteEnabled);
    QCOMPARE(command(rig, "actSnapshotToFaders")->isEnabled(), toFadersEnabled);
    // The delete tool button must follow its action's enabled state.
    QCOMPARE(rig.find<QToolButton>(QStringLiteral("tbbSnapshotDelete"))->isEnabled(), deleteEnabled);
}

void TestMainSnapshots::theListSurvivesCloseAndStart()
{
    // A fresh home directory for this test only, shared by both rigs so the second reads what the
    // first wrote.
    QTemporaryDir home;
    // As long as a name is kept, with what XML and the file's line breaks must carry.
    const QString ending = QStringLiteral("\r\n<&\"'> end");
    // Exactly kMaxNameLength characters, W padding followed by the ending, so nothing of it may be
    // cut.
    const QString longName = QString(TDMXSnapshot::kMaxNameLength - ending.size(), u'W') + ending;
    {
        MainWindowRig rig({}, home.path());
        rig.find<QSlider>(QStringLiteral("slIntensity"))->setValue(33);
        // Two answers queued, one for each save.
        rig.textAnswers << QStringLiteral("First") << longName;
        command(rig, "actSnapshotSave")->trigger();
        // A press in the All group makes it the source again, so Save is enabled for the second
        // save.
        QTest::mousePress(rig.find<QGroupBox>(QStringLiteral("gbAll")), Qt::LeftButton, {}, QPoint(4, 30));
        command(rig, "actSnapshotSave")->trigger();
        QCOMPARE(rig.settings().Snapshots.Count(), 2);
        // The window is closed and the first rig destroyed before the second rig starts on the
        // same directory.
        QVERIFY(rig.window().close());
    }
    MainWindowRig rig({}, home.path());
    const TDMXSnapshotList& snapshots = rig.settings().Snapshots;
    QCOMPARE(snapshots.Count(), 2);
    QCOMPARE(snapshots.Items(0).Name, QStringLiteral("First"));
    QCOMPARE(snapshots.Items(1).Name, longName);
    QCOMPARE(entries(rig).size(), 3);
    // The second rig starts with Off selected and both names read back exactly.
    QCOMPARE(selector(rig)->currentIndex(), 0);
    // Index 2 is the second save, taken with intensity 33, which recalls 33 in every slot.
    pick(rig, 2);
    QCOMPARE(liveSlots(rig.dm()), filled(33));
}

void TestMainSnapshots::longNamesDoNotWidenTheWindow()
{
    MainWindowRig rig([](TSettings& settings) { settings.Snapshots.Add(snapshotOf("Short", 1)); });
    // Sizes are taken with one short name so they can be compared after the long save.
    const int windowWidth = rig.window().width();
    const int barWidth = rig.find<QToolBar>(QStringLiteral("tbSnapshot"))->sizeHint().width();
    const int selectorWidth = selector(rig)->width();

    // Twenty thousand M characters and a line break, far over any allowed name.
    rig.textAnswers << QString(20000, u'M') + QStringLiteral("\nsecond line");
    command(rig, "actSnapshotSave")->trigger();
    QTest::qWait(50); // let a relayout happen if anything asked for one
    // The new snapshot is the second in the list, so it sits at index 2.
    QCOMPARE(selector(rig)->currentIndex(), 2);
    QCOMPARE(rig.window().width(), windowWidth);
    QCOMPARE(rig.find<QToolBar>(QStringLiteral("tbSnapshot"))->sizeHint().width(), barWidth);
    QCOMPARE(selector(rig)->width(), selectorWidth);
    // One line in the selector; in the list as long as a name the settings file reads back.
    QVERIFY(!selector(rig)->currentText().contains(u'\n'));
    // The stored name is cut to kMaxNameLength M characters, so the line break and second line are
    // dropped.
    QCOMPARE(rig.settings().Snapshots.Items(1).Name, QString(TDMXSnapshot::kMaxNameLength, u'M'));
}

void TestMainSnapshots::theRealDialogsAsk()
{
    MainWindowRig rig;
    // The rig answers questions itself; here the program's own boxes come up and are answered as a person.
    const auto textHandler = dialogs::setTextQuestionHandler({});
    const auto okCancelHandler = dialogs::setOkCancelHandler({});

    bool asked = false;
    // trigger() blocks in the modal box's event loop, so this zero-delay timer fires inside that
    // loop and answers the box there.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        asked = true;
        QCOMPARE(box->windowTitle(), QStringLiteral("Save Snapshot"));
        QCOMPARE(box->labelText(), QStringLiteral("Snapshot Name"));
        QCOMPARE(box->textValue(), QString());
        box->setTextValue(QStringLiteral("Typed"));
        box->accept();
    });
    command(rig, "actSnapshotSave")->trigger();
    // asked proves the lambda ran and found an input dialog; a failed QVERIFY inside the lambda
    // only returns from the lambda.
    QVERIFY(asked);
    QCOMPARE(rig.settings().Snapshots.Count(), 1);
    QCOMPARE(rig.settings().Snapshots.Items(0).Name, QStringLiteral("Typed"));

    asked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        asked = true;
        QCOMPARE(box->text(), QStringLiteral("Delete snapshot \"Typed\"?"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
        // Cancel is clicked, so the snapshot must remain.
        box->button(QMessageBox::Cancel)->click();
    });
    command(rig, "actSnapshotDelete")->trigger();
    QVERIFY(asked);
    QCOMPARE(rig.settings().Snapshots.Count(), 1);

    // The rig's own handlers are put back for whatever runs after.
    dialogs::setTextQuestionHandler(textHandler);
    dialogs::setOkCancelHandler(okCancelHandler);
}

void TestMainSnapshots::keyboardAndScreenReader()
{
    MainWindowRig rig([](TSettings& settings) {
        settings.Snapshots.Add(snapshotOf("One", 1));
        settings.Snapshots.Add(snapshotOf("Two", 2));
    });
    // A snapshot is recalled first, which disables Save, the state the Save checks below are
    // about.
    pick(rig, 1);
    // tabChain lists the widgets Tab reaches starting from the red edit; each snapshot control
    // must be in it and carry an accessible name.
    const QList<QWidget*> chain = tabChain(rig.find<QWidget>(QStringLiteral("edRed")));
    for (const char* name : {"cbSnapshots", "tbbSnapshotDelete", "tbbSnapshotFaders"}) {
        auto* control = rig.find<QWidget>(QString::fromLatin1(name));
        QVERIFY2(chain.contains(control), name);
        QVERIFY2(!control->accessibleName().isEmpty(), name);
    }
    // The selector must have a QLabel buddy reading Snapshot inside the list frame, so a screen
    // reader gives the combo box that name.
    bool labelled = false;
    for (QLabel* label : rig.find<QFrame>(QStringLiteral("tbcSnapshotList"))->findChildren<QLabel*>())
        labelled = labelled || (label->buddy() == selector(rig) && label->text() == QStringLiteral("Snapshot"));
    QVERIFY(labelled);
    // Save is disabled while a snapshot drives the frame, so Tab passes it by; it is named all the same.
    QCOMPARE(rig.find<QToolButton>(QStringLiteral("tbbSnapshotSave"))->accessibleName(), QStringLiteral("Save"));
    QVERIFY(rig.find<QToolButton>(QStringLiteral("tbbSnapshotSave"))->focusPolicy() & Qt::TabFocus);

    // Down in the selector recalls the next snapshot.
    QTest::keyClick(selector(rig), Qt::Key_Down);
    QCOMPARE(selector(rig)->currentIndex(), 2);
    QCOMPARE(liveSlots(rig.dm()), filled(2));
}

void TestMainSnapshots::renameAndOverwrite_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("secondLevel");
    // Rows give the command, whether its question is answered, the selector texts expected
    // afterwards and the first slot of snapshot Two.
    QTest::newRow("rename, a name given")
        << QStringLiteral("actSnapshotRename") << true << strings({"Off", "One", "Renamed"}) << 2;
    QTest::newRow("rename, cancelled") << QStringLiteral("actSnapshotRename") << false << strings({"Off", "One", "Two"})
                                       << 2;
    // A confirmed overwrite stores the current faders, where fader 1 was set to 77; every other
    // row leaves Two at 2.
    QTest::newRow("overwrite, confirmed")
        << QStringLiteral("actSnapshotOverwrite") << true << strings({"Off", "One", "Two"}) << 77;
    QTest::newRow("overwrite, cancelled")
        << QStringLiteral("actSnapshotOverwrite") << false << strings({"Off", "One", "Two"}) << 2;
}

void TestMainSnapshots::renameAndOverwrite()
{
    QFETCH(QString, command);
    QFETCH(bool, answered);
    QFETCH(QStringList, names);
    QFETCH(int, secondLevel);

    MainWindowRig rig([](TSettings& settings) {
        settings.Snapshots.Add(snapshotOf("One", 1));
        settings.Snapshots.Add(snapshotOf("Two", 2));
    });
    auto* action = rig.find<QAction>(command);
    // Rename and Overwrite are disabled until a snapshot is picked.
    QVERIFY(!action->isEnabled());
    // The faders make the current output, then the second snapshot is picked and the faders shown again.
    pick(rig, 2);
    QVERIFY(action->isEnabled());
    // To Faders copies snapshot Two into the faders, and fader 1 then moves to 77, the level a
    // confirmed overwrite stores.
    rig.find<QAction>(QStringLiteral("actSnapshotToFaders"))->trigger();
    rig.find<QSlider>(QStringLiteral("slFader1"))->setValue(77);
    // Moving a fader keeps the selector on Two, so the command still acts on it.
    QCOMPARE(selector(rig)->currentIndex(), 2);
    // The answer goes to the queue the command reads: a name for rename, where an empty string
    // counts as cancelled, or yes or no for overwrite.
    if (command == QLatin1String("actSnapshotRename"))
        rig.textAnswers << (answered ? QStringLiteral("Renamed") : QString());
    else
        rig.okCancelAnswers << answered;

    action->trigger();
    if (command == QLatin1String("actSnapshotRename")) {
        QCOMPARE(rig.textQuestions.size(), 1);
        QCOMPARE(rig.textQuestions[0].Caption, QStringLiteral("Rename Snapshot"));
        // The box starts from the name it changes.
        QCOMPARE(rig.textQuestions[0].Text, QStringLiteral("Two"));
    } else {
        QCOMPARE(rig.okCancelQuestions, strings({"Overwrite snapshot \"Two\" with the current levels?"}));
    }
    QCOMPARE(entries(rig), names);
    QCOMPARE(selector(rig)->currentIndex(), 2);
    // Values[1] is the first slot after the start code; Two changes only on a confirmed overwrite,
    // and One never does.
    QCOMPARE(int(rig.settings().Snapshots.Items(1).Values[1]), secondLevel);
    QCOMPARE(int(rig.settings().Snapshots.Items(0).Values[1]), 1);
}

QTEST_MAIN(TestMainSnapshots)
#include "test_main_snapshots.moc"
