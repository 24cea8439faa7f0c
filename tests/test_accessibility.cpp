/*
 * Checks the main window and its secondary windows only through Qt's accessibility interfaces, as
 * an assistive tool would find them. Each test builds a MainWindowRig, several of them with E1.31
 * output aimed at a loopback UdpReceiver so frames stay on this machine. The tests then read the
 * names, roles, states and children of accessible objects or perform their actions. The
 * data-driven tests pass the object names to look up and the texts expected. Prompts are checked
 * through the rig's lists of questions asked.
 */
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"
#include "windows/data_view.h"
#include "windows/settings_form.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

// The main window and its secondary windows as a screen reader, switch access and voice control reach them:
// through the accessibility interface alone, as the desktop's bridge does.
class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menusAreInTheTreeWhileClosed_data();
    void menusAreInTheTreeWhileClosed();
    void aUniverseToggledByKeyShowsItsMark();
    void theUniverseMenuClosesByItsNamedItem();
    void commandsWithABoxReturnBeforeItOpens_data();
    void commandsWithABoxReturnBeforeItOpens();
    void infoOpensItsMenu();
    void secondaryWindowsAreWindows();
    void settingsGroupsCarryTheirOwnCaptions();
    void theSequenceNumberDoesNotFlood();
    void toggleButtonsAreNamedAsTheyRead_data();
    void toggleButtonsAreNamedAsTheyRead();
};

namespace {
// This is the interface a screen reader gets for the object; it is null for an object Qt has none
// for.
QAccessibleInterface* readable(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The names below `parent` in the accessible tree, depth first.
QStringList namesBelow(QAccessibleInterface* parent)
{
    QStringList names;
    // Recursing into each child reaches submenus, so an item inside the Log submenu is found under
    // the Info menu.
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        // A child the interface cannot produce is skipped rather than ending the walk.
        if (!child)
            continue;
        names << child->text(QAccessible::Name);
        names << namesBelow(child);
    }
    return names;
}
} // namespace

// Each row names a tool button, the menu it must own in the accessible tree, and the item names
// expected somewhere below that menu.
void TestAccessibility::menusAreInTheTreeWhileClosed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");
    // The two universe items exist because the test body sets the E1.31 range to universes 1
    // through 2.
    QTest::newRow("Output: the universe menu") << QStringLiteral("tbbOutput") << QStringLiteral("mnUniverseList")
                                               << strings({"Universe 1", "Universe 2", "Universe Toggle"});
    QTest::newRow("snapshot Edit: rename and overwrite")
        << QStringLiteral("tbbSnapshotEdit") << QStringLiteral("mnSnapshotEdit")
        << strings({"Rename...", "Overwrite..."});
    // Enabled sits inside the Log submenu, so only the depth-first walk finds it.
    QTest::newRow("Info: its menu, the Log submenu and RDM")
        << QStringLiteral("tbbInfo") << QStringLiteral("mnInfo") << strings({"Log", "Enabled", "RDM", "About"});
}

void TestAccessibility::menusAreInTheTreeWhileClosed()
{
    QFETCH(QString, button);
    QFETCH(QString, menu);
    QFETCH(QStringList, items);

    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.E131Universes.SetBasicStart(1);
        settings.E131Universes.SetBasicEnd(2);
    });
    QAccessibleInterface* owner = readable(rig.find<QToolButton>(button));
    // hasPopup tells the reader that the button opens a menu.
    QVERIFY(owner->state().hasPopup);
    // The menu is the button's only child even while it is closed, so a reader can reach its items
    // without opening it.
    QCOMPARE(owner->childCount(), 1);
    QAccessibleInterface* list = owner->child(0);
    QVERIFY(list);
    QCOMPARE(list->object(), rig.find<QMenu>(menu));
    // Both directions of the tree must agree: the child found at index 0 reports index 0.
    QCOMPARE(owner->indexOfChild(list), 0);
    const QStringList names = namesBelow(list);
    for (const QString& item : items)
        QVERIFY2(names.contains(item), qPrintable(names.join(u',')));
}

void TestAccessibility::aUniverseToggledByKeyShowsItsMark()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) { useLoopbackE131(settings, receiver.port()); });
    auto* menu = rig.find<QMenu>(QStringLiteral("mnUniverseList"));
    menu->popup(rig.window().mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction* item = rig.find<QAction>(QStringLiteral("mnUniverseToggle1"));
    menu->setActiveAction(item);
    // The accessible child's index equals the action's position in the menu's action list.
    QAccessibleInterface* readableItem = readable(menu)->child(int(menu->actions().indexOf(item)));
    QVERIFY(readableItem);
    QCOMPARE(readableItem->text(QAccessible::Name), item->text());
    // The first Space must uncheck and the second check again, so the item starts checked.
    for (const bool checked : {false, true}) {
        QTest::keyClick(menu, Qt::Key_Space);
        QCOMPARE(item->isChecked(), checked);
        QCOMPARE(readableItem->state().checked, checked);
        // Toggling leaves the menu open, so several universes can be switched in one visit.
        QVERIFY(menu->isVisible());
    }
    menu->close();
}

void TestAccessibility::theUniverseMenuClosesByItsNamedItem()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) { useLoopbackE131(settings, receiver.port()); });
    auto* menu = rig.find<QMenu>(QStringLiteral("mnUniverseList"));
    menu->popup(rig.window().mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The last action in the menu is the item that closes it.
    QAccessibleInterface* closeItem = readable(menu)->child(int(menu->actions().size()) - 1);
    QVERIFY(closeItem);
    QCOMPARE(closeItem->text(QAccessible::Name), QStringLiteral("Universe Toggle"));
    QVERIFY(closeItem->actionInterface());
    closeItem->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // QTRY waits, since the menu may close only after the event loop runs.
    QTRY_VERIFY(!menu->isVisible());
}

void TestAccessibility::commandsWithABoxReturnBeforeItOpens_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("textBox");
    // Save should ask for a name in a text box, and Delete should ask for confirmation in an
    // OK/Cancel box.
    QTest::newRow("Save asks for a name") << QStringLiteral("tbbSnapshotSave") << true;
    QTest::newRow("Delete asks to confirm") << QStringLiteral("tbbSnapshotDelete") << false;
}

void TestAccessibility::commandsWithABoxReturnBeforeItOpens()
{
    QFETCH(QString, button);
    QFETCH(bool, textBox);

    MainWindowRig rig([](TSettings& settings) {
        TDMXSnapshot snapshot{QStringLiteral("One"), {}};
        settings.Snapshots.Add(snapshot);
    });
    auto* selector = rig.find<QComboBox>(QStringLiteral("cbSnapshots"));
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand, as a user's
    // choice would emit it.
    selector->setCurrentIndex(1);
    Q_EMIT selector->activated(1);
    // Save is open to a source other than the snapshot one.
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(5);
    rig.window().SelectSource(TLevelSource::lsRGB);
    rig.window().UpdateActionList();

    QAccessibleInterface* command = readable(rig.find<QToolButton>(button));
    QVERIFY(command->actionInterface());
    QVERIFY(command->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    command->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The call came back and nothing was asked yet: the reader is free while the box is open.
    QCOMPARE(rig.textQuestions.size() + rig.okCancelQuestions.size(), 0);
    // The question comes later from the event loop; exactly one of the expected kind must follow.
    QTRY_COMPARE((textBox ? rig.textQuestions.size() : rig.okCancelQuestions.size()), 1);
}

void TestAccessibility::infoOpensItsMenu()
{
    MainWindowRig rig;
    auto* menu = rig.find<QMenu>(QStringLiteral("mnInfo"));
    QAccessibleInterface* info = readable(rig.find<QToolButton>(QStringLiteral("tbbInfo")));
    const QStringList actions = info->actionInterface()->actionNames();
    // The button may offer either a press or a show-menu action; the loop below tries each one it
    // offers.
    QVERIFY2(actions.contains(QAccessibleActionInterface::pressAction()) ||
                 actions.contains(QAccessibleActionInterface::showMenuAction()),
             qPrintable(actions.join(u',')));
    for (const QString& action :
         {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()}) {
        if (!actions.contains(action))
            continue;
        bool shown = false;
        QTimer poll;
        // The timer runs every 10 ms and closes the menu once it is the active popup; it keeps
        // firing even if doAction does not return while the menu is open.
        connect(&poll, &QTimer::timeout, [&] {
            if (QApplication::activePopupWidget() == menu) {
                shown = true;
                menu->close();
            }
        });
        poll.start(10);
        info->actionInterface()->doAction(action);
        QTRY_VERIFY2(shown, qPrintable(action));
    }
}

void TestAccessibility::secondaryWindowsAreWindows()
{
    MainWindowRig rig;
    TfmSettings* settings = openSettings(rig);
    // The settings window must be a Window whose name is its title.
    QCOMPARE(readable(settings)->role(), QAccessible::Window);
    QCOMPARE(readable(settings)->text(QAccessible::Name), QStringLiteral("Settings"));
    auto* dataView = rig.window().findChild<TfmDataView*>();
    QVERIFY(dataView);
    QCOMPARE(readable(dataView)->role(), QAccessible::Window);
    QCOMPARE(readable(dataView)->text(QAccessible::Name), QStringLiteral("Data View"));
}

void TestAccessibility::settingsGroupsCarryTheirOwnCaptions()
{
    MainWindowRig rig;
    TfmSettings* settings = openSettings(rig);
    QStringList names;
    for (QGroupBox* group : settings->findChildren<QGroupBox*>()) {
        // Every group box must be named by its own title, and nothing else.
        QCOMPARE(readable(group)->text(QAccessible::Name), group->title());
        names << group->title();
    }
    // All four captions must be among the groups found.
    for (const char* caption : {"General", "Channels", "Idle Repeat", "Misc"})
        QVERIFY2(names.contains(QString::fromLatin1(caption)), caption);
}

void TestAccessibility::theSequenceNumberDoesNotFlood()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        // Frame repeat is off, so the frames received below come from the slider changes.
        settings.FrameRepeatEnabled = false;
    });
    auto* panel = rig.find<QLabel>(QStringLiteral("stSequence"));
    // Output is switched on here and switched off again at the end.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QAccessibleInterface* named = readable(panel);
    // A label with a name of its own is silent about changes of its text; only a new name is announced.
    QVERIFY(!panel->accessibleName().isEmpty());
    // Twenty frames, each shown as it leaves: the text follows every one, the name at most once a second.
    const QString before = panel->text();
    // texts records every shown text, while names records only the changes.
    QStringList texts{before};
    QStringList names{named->text(QAccessible::Name)};
    QElapsedTimer taken;
    taken.start();
    for (int level = 1; level <= 20; ++level) {
        rig.find<QSlider>(QStringLiteral("slRed"))->setValue(level);
        QVERIFY(receiveWhileRunning(receiver));
        // Each frame carries the next number, and its own refresh shows it; the first one the number shown.
        if (level > 1)
            QTRY_VERIFY(panel->text() != texts.constLast());
        texts << panel->text();
        QVERIFY(!panel->accessibleName().isEmpty());
        // Only a changed name is added. If the loop took 3 s, names may hold up to 2 + 3 = 5
        // entries: the starting name, one change at once, and one per second.
        if (names.constLast() != named->text(QAccessible::Name))
            names << named->text(QAccessible::Name);
    }
    // At most one new name a second, however long a loaded machine took for the frames.
    QVERIFY2(names.size() <= 2 + taken.elapsed() / 1000, qPrintable(names.join(u',')));
    // The last figure is told once things settle.
    QTRY_COMPARE(readable(panel)->text(QAccessible::Name), panel->text());
    // Output goes off again, leaving the window as the test found it.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
}

void TestAccessibility::toggleButtonsAreNamedAsTheyRead_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    // The button shows TGL, and its accessible name adds the channel it toggles.
    QTest::newRow("Red") << QStringLiteral("btToggleRed") << QStringLiteral("TGL Red");
    QTest::newRow("Intensity of All") << QStringLiteral("btToggleIntensity") << QStringLiteral("TGL Intensity");
}

void TestAccessibility::toggleButtonsAreNamedAsTheyRead()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    MainWindowRig rig;
    auto* toggle = rig.find<QPushButton>(button);
    // On screen the buttons read alike; only the accessible name tells them apart.
    QCOMPARE(toggle->text(), QStringLiteral("TGL"));
    QCOMPARE(readable(toggle)->text(QAccessible::Name), name);
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
