/*
 * Checks how the main window opens, closes and restores its settings, data view and monitor
 * windows. Each test builds a MainWindowRig, finds actions, tool buttons and windows by object
 * name, triggers or ticks the commands, and then checks visibility, tick state and the Open flags
 * in the rig's settings. The persistence tests share fHome, a fresh temporary directory that
 * init() makes for each test function. A first rig on that path is closed, and a later rig on the
 * same path must find what the first left behind. Other tests write a settings.xml by hand with
 * writeSettings before the rig starts, to see how positions and sizes outside the primary screen's
 * available area are brought back onto it.
 */
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"
#include "windows/data_view.h"
#include "windows/monitor_form.h"
#include "windows/settings_form.h"
#include "windows/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

#include <climits>

// The main window's side of the settings, data view and monitor windows: their commands, and where the windows
// come back and whether they open at the next start.
class TestMainWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void commandsShowAndHideTheWindows();
    void closingAWindowByItselfUnticksItsCommand();
    void aTickAloneShowsTheWindow();
    void windowsComeBackWhereTheyWere();
    void closedDataViewDoesNotReopen();
    void handEditedPositions_data();
    void handEditedPositions();
    void restoredHeight_data();
    void restoredHeight();
    void monitorCommandListensOnlyWhileOpen();
    void monitorComesBackWithItsChoices();
    void handEditedMonitorSize_data();
    void handEditedMonitorSize();

private:
    // Replaced in init() before every test function, so each test starts from an empty home. A
    // QTemporaryDir removes its directory by default when it is destroyed, so the previous test's
    // files go when the pointer is reset.
    std::unique_ptr<QTemporaryDir> fHome;
};

namespace {
// The settings file that a rig started with this home reads. handEditedPositions and
// handEditedMonitorSize write it before starting the rig.
QString settingsFile(const QTemporaryDir& home)
{
    return home.path() + QStringLiteral("/Tarnwick/Orvel_Tester/settings.xml");
}

// Creates the folder chain first because a fresh temporary directory is empty. Returns false when
// the file cannot be opened or fewer bytes are written than given, so the QVERIFY around each call
// fails the test.
bool writeSettings(const QTemporaryDir& home, const QByteArray& text)
{
    QDir().mkpath(home.path() + QStringLiteral("/Tarnwick/Orvel_Tester"));
    QFile file(settingsFile(home));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Looked up again on every call, so callers always get the rig's current data view.
TfmDataView* dataView(MainWindowRig& rig)
{
    return rig.find<TfmDataView>(QStringLiteral("fmDataView"));
}

// Where each window stands, and which are open.
struct Placement {
    QPoint Main;
    QPoint Settings;
    QPoint DataView;
    int DataViewHeight = 0;
    bool SettingsOpen = false;
    bool DataViewOpen = false;

    // The defaulted comparison compares every field in turn. QCOMPARE of two placements therefore
    // fails when any position, the height or either open flag differs.
    bool operator==(const Placement&) const = default;
};

// Aggregate initialisation, so the order of the values must follow the member order of Placement:
// main, settings, data view position, data view height, settings open, data view open.
Placement placementOf(MainWindowRig& rig)
{
    return {rig.window().pos(),      settingsWindow(rig)->pos(),       dataView(rig)->pos(),
            dataView(rig)->height(), settingsWindow(rig)->isVisible(), dataView(rig)->isVisible()};
}

// QTest uses this overload to print both sides when QCOMPARE of two Placements fails. It is found
// by argument-dependent lookup because it shares Placement's namespace. Output looks like "main
// 20,30 settings 60,70 open data view 100,40 h300 open". QTest frees the buffer it returns.
char* toString(const Placement& p)
{
    return QTest::toString(QStringLiteral("main %1,%2 settings %3,%4 %5 data view %6,%7 h%8 %9")
                               .arg(p.Main.x())
                               .arg(p.Main.y())
                               .arg(p.Settings.x())
                               .arg(p.Settings.y())
                               .arg(p.SettingsOpen ? QStringLiteral("open") : QStringLiteral("closed"))
                               .arg(p.DataView.x())
                               .arg(p.DataView.y())
                               .arg(p.DataViewHeight)
                               .arg(p.DataViewOpen ? QStringLiteral("open") : QStringLiteral("closed")));
}

// Looked up by object name each time, like dataView.
TfmMonitor* monitorWindow(MainWindowRig& rig)
{
    return rig.find<TfmMonitor>(QStringLiteral("fmMonitor"));
}

// The monitor joins its groups on loopback only, and listens on a port nobody else holds.
void listenOnLoopback(TSettings& settings)
{
    // Matches the rig's prepare-callback shape, so monitorCommandListensOnlyWhileOpen can pass it
    // straight to MainWindowRig.
    settings.E131Interface = QStringLiteral("lo");
    settings.E131Port = closedLoopbackPort();
}

// The screen area minus task bars and the like. Its top-left need not be 0,0, so every expected
// position below is built as an offset from it.
QRect primaryArea()
{
    return QApplication::primaryScreen()->availableGeometry();
}
} // namespace

void TestMainWindows::init()
{
    // Runs before each test function; the previous directory is removed with the old pointer.
    fHome = std::make_unique<QTemporaryDir>();
}

void TestMainWindows::commandsShowAndHideTheWindows()
{
    MainWindowRig rig;
    QAction* settings = rig.find<QAction>(QStringLiteral("actSettings"));
    QAction* view = rig.find<QAction>(QStringLiteral("actDataView"));
    // The buttons carry the actions as their default actions, so a button, the menu entry and the
    // tick share one state.
    QCOMPARE(rig.find<QToolButton>(QStringLiteral("tbbSettings"))->defaultAction(), settings);
    QCOMPARE(rig.find<QToolButton>(QStringLiteral("tbbDataView"))->defaultAction(), view);
    QCOMPARE(settings->text(), QStringLiteral("Settings"));
    QCOMPARE(view->text(), QStringLiteral("Data View"));
    QVERIFY(!settingsWindow(rig)->isVisible());
    QVERIFY(!dataView(rig)->isVisible());

    // Each trigger of a checkable action flips its tick. The first pair opens both windows; the
    // second pair further down closes them, and the Open flags in the rig's settings follow.
    settings->trigger();
    view->trigger();
    QVERIFY(settingsWindow(rig)->isVisible());
    QVERIFY(dataView(rig)->isVisible());
    QVERIFY(settings->isChecked());
    QVERIFY(view->isChecked());
    QVERIFY(rig.settings().SettingsFormPos.Open);
    QVERIFY(rig.settings().DataViewFormPos.Open);

    settings->trigger();
    view->trigger();
    QVERIFY(!settingsWindow(rig)->isVisible());
    QVERIFY(!dataView(rig)->isVisible());
    QVERIFY(!settings->isChecked());
    QVERIFY(!view->isChecked());
    QVERIFY(!rig.settings().SettingsFormPos.Open);
}

void TestMainWindows::closingAWindowByItselfUnticksItsCommand()
{
    // The tick is what a screen reader reports: it must never claim a closed window is open.
    MainWindowRig rig;
    QAction* settings = rig.find<QAction>(QStringLiteral("actSettings"));
    settings->trigger();
    // close() returns true when the window accepts closing. The tick must then clear without the
    // action being triggered, so that the following trigger opens the window again instead of
    // unticking.
    QVERIFY(settingsWindow(rig)->close());
    QVERIFY(!settings->isChecked());
    settings->trigger();
    QVERIFY(settingsWindow(rig)->isVisible());
}

void TestMainWindows::aTickAloneShowsTheWindow()
{
    // A screen reader's toggle action ticks the command without clicking it.
    MainWindowRig rig;
    // setChecked emits toggled but not triggered. The window must therefore follow the checked
    // state itself, not only the click.
    rig.find<QAction>(QStringLiteral("actDataView"))->setChecked(true);
    QVERIFY(dataView(rig)->isVisible());
    rig.find<QAction>(QStringLiteral("actDataView"))->setChecked(false);
    QVERIFY(!dataView(rig)->isVisible());
    rig.find<QAction>(QStringLiteral("actSettings"))->setChecked(true);
    QVERIFY(settingsWindow(rig)->isVisible());
}

void TestMainWindows::windowsComeBackWhereTheyWere()
{
    const QRect area = primaryArea();
    Placement placed;
    {
        MainWindowRig rig({}, fHome->path());
        rig.find<QAction>(QStringLiteral("actSettings"))->trigger();
        rig.find<QAction>(QStringLiteral("actDataView"))->trigger();
        // Offsets from the area's top-left keep every window on screen whatever the primary
        // screen's origin. The resize also gives the data view a height that Placement compares.
        rig.window().move(area.topLeft() + QPoint(20, 30));
        settingsWindow(rig)->move(area.topLeft() + QPoint(60, 70));
        dataView(rig)->move(area.topLeft() + QPoint(100, 40));
        dataView(rig)->resize(650, 300);
        // Taken while both windows are open, so the expected placement has SettingsOpen and
        // DataViewOpen true. The scope then destroys this rig before the restarts.
        placed = placementOf(rig);
        QVERIFY(rig.window().close());
    }
    // Three starts in a row: nothing creeps.
    for (int start = 0; start < 3; ++start) {
        // Each start closes its main window before the next one begins, so every pass reads what
        // the pass before it left. A position that shifted on each save would show by the second
        // or third pass.
        MainWindowRig rig({}, fHome->path());
        QCOMPARE(placementOf(rig), placed);
        QVERIFY(rig.window().close());
    }
}

void TestMainWindows::closedDataViewDoesNotReopen()
{
    {
        MainWindowRig rig({}, fHome->path());
        rig.find<QAction>(QStringLiteral("actDataView"))->trigger();
        // Closing the view by itself, before the main window, must leave it recorded as closed.
        // The next start on the same home then neither shows it nor ticks its command.
        QVERIFY(dataView(rig)->close()); // its own close box
        QVERIFY(rig.window().close());
    }
    MainWindowRig rig({}, fHome->path());
    QVERIFY(!dataView(rig)->isVisible());
    QVERIFY(!rig.find<QAction>(QStringLiteral("actDataView"))->isChecked());
}

void TestMainWindows::handEditedPositions_data()
{
    // For kept rows, saved is an offset from the area's top-left. Otherwise it is written as
    // absolute coordinates chosen to lie outside the available area.
    QTest::addColumn<QPoint>("saved");
    // Used only for the data view's Height attribute; the main and settings windows get the
    // position alone.
    QTest::addColumn<int>("height");
    // false: the window comes back at the top left of the screen; true: where it was saved, as far as it fits.
    QTest::addColumn<bool>("kept");

    QTest::newRow("on screen, as saved") << QPoint(40, 60) << 300 << true;
    QTest::newRow("off every screen") << QPoint(9000, 9000) << 300 << false;
    QTest::newRow("far above the top") << QPoint(40, -5000) << 300 << false;
    QTest::newRow("left of every screen") << QPoint(-3000, 40) << 300 << false;
    // The height rows keep an on-screen position and vary only the data view's height. Only the
    // in-range value is expected back exactly; the others are only checked to fall between
    // kMinHeight and the area height.
    QTest::newRow("a negative height") << QPoint(40, 60) << -50 << true;
    QTest::newRow("no height") << QPoint(40, 60) << 0 << true;
    QTest::newRow("a huge height") << QPoint(40, 60) << 100000 << true;
    // Even the extreme values must end with every window whole on the screen at the area's
    // top-left and with a sane data view height.
    QTest::newRow("the most negative numbers") << QPoint(INT_MIN, INT_MIN) << INT_MIN << false;
    QTest::newRow("the largest numbers") << QPoint(INT_MAX, INT_MAX) << INT_MAX << false;
}

void TestMainWindows::handEditedPositions()
{
    QFETCH(QPoint, saved);
    QFETCH(int, height);
    QFETCH(bool, kept);

    const QRect area = primaryArea();
    // Example: with the area at 0,0 and saved 40,60, the file gets Top="60" Left="40". Top is y
    // and Left is x. A row that is not kept writes its point unchanged.
    const QPoint at = kept ? area.topLeft() + saved : saved;
    const QString position = QStringLiteral("Top=\"%1\" Left=\"%2\"").arg(at.y()).arg(at.x());
    // The same Top/Left attributes go to all three windows. Open="1" must open the data view and
    // the settings window, which the next checks confirm.
    QVERIFY(writeSettings(*fHome, QStringLiteral("<Settings><Windows><Main %1/><DataView %1 Height=\"%2\" Open=\"1\"/>"
                                                 "<Settings %1 Open=\"1\"/></Windows></Settings>")
                                      .arg(position)
                                      .arg(height)
                                      .toUtf8()));
    MainWindowRig rig({}, fHome->path());
    QVERIFY(dataView(rig)->isVisible());
    QVERIFY(settingsWindow(rig)->isVisible());
    for (QWidget* window : {static_cast<QWidget*>(&rig.window()), static_cast<QWidget*>(settingsWindow(rig)),
                            static_cast<QWidget*>(dataView(rig))}) {
        // Whole on the screen; where it was saved, but moved up as far as a window as tall as the screen needs.
        QTRY_VERIFY2(area.contains(window->frameGeometry()), qPrintable(window->objectName()));
        if (kept) {
            QCOMPARE(window->x(), at.x());
            QVERIFY(window->y() <= at.y());
            // y may be lifted only when the window would reach below the area. Example: area top 0
            // and height 600, at.y 60. A 580-tall window gives 580 + 60 > 600, so y may be less
            // than 60; a 300-tall one must sit at exactly 60.
            if (window->height() + at.y() - area.top() <= area.height())
                QCOMPARE(window->y(), at.y());
        } else {
            QCOMPARE(window->pos(), area.topLeft());
        }
    }
    // A sane height whatever was saved: at least the minimum, never beyond the screen.
    const int shown = dataView(rig)->height();
    QVERIFY2(shown >= TfmDataView::kMinHeight && shown <= area.height(), qPrintable(QString::number(shown)));
    // A saved height in range comes back exactly. For example 300 on a screen taller than 300
    // stays 300, while -50, 0, 100000 and INT_MIN/INT_MAX are only checked against the bounds
    // above.
    if (height >= TfmDataView::kMinHeight && height <= area.height())
        QCOMPARE(shown, height);
}

void TestMainWindows::restoredHeight_data()
{
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("height");

    // Minimum 150, natural 700, screen 600.
    QTest::newRow("as saved") << 300 << 300;
    QTest::newRow("nothing saved: the natural height, cut to the screen") << 0 << 600;
    QTest::newRow("negative: the same") << -50 << 600;
    // One below the minimum counts as nothing saved. It is not raised to 150 but gets the natural
    // 700, cut to the screen's 600.
    QTest::newRow("below the minimum: the same") << 149 << 600;
    QTest::newRow("the minimum itself") << 150 << 150;
    // A saved height above the screen is cut to 600. It does not fall back to the natural height.
    QTest::newRow("taller than the screen is cut") << 100000 << 600;
}

void TestMainWindows::restoredHeight()
{
    QFETCH(int, saved);
    QFETCH(int, height);
    // The leading :: reaches the free function, which the slot of the same name would otherwise
    // hide inside the class. The arguments are the saved height, the minimum, the natural height
    // and the screen height.
    QCOMPARE(::restoredHeight(saved, 150, 700, 600), height);
}

void TestMainWindows::monitorCommandListensOnlyWhileOpen()
{
    MainWindowRig rig(listenOnLoopback);
    QAction* monitor = rig.find<QAction>(QStringLiteral("actMonitor"));
    QCOMPARE(monitor->text(), QStringLiteral("Monitor"));
    // The command lives in the Info menu, which is where a menu shortcut like Ctrl+M is registered
    // for the window.
    QVERIFY(rig.find<QMenu>(QStringLiteral("mnInfo"))->actions().contains(monitor));
    QCOMPARE(monitor->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    // The tooltip is only checked to end with the shortcut in brackets.
    QVERIFY(monitor->toolTip().endsWith(QStringLiteral("(Ctrl+M)")));
    // Closed, it has no socket and no thread.
    QVERIFY(!monitorWindow(rig)->isVisible());
    // Active() is false before the window is first shown, so simply constructing the main window
    // must not open the listener.
    QVERIFY(!monitorWindow(rig)->Monitor().Active());

    monitor->trigger();
    QVERIFY(monitorWindow(rig)->isVisible());
    QVERIFY(monitor->isChecked());
    QVERIFY(rig.settings().Monitor.Pos.Open);
    QVERIFY(monitorWindow(rig)->Monitor().Active());
    // The monitor listens on the port from the rig's settings, here the one listenOnLoopback set.
    QCOMPARE(monitorWindow(rig)->Monitor().Port(), rig.settings().E131Port);
    // Until the operator chooses, it listens to the universes sent.
    QCOMPARE(monitorWindow(rig)->findChild<QLineEdit*>(QStringLiteral("edUniverses"))->text(), QStringLiteral("1"));

    // The key works from the main window whichever control has the focus, and closes it again.
    rig.window().activateWindow();
    QTest::keyClick(&rig.window(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(!monitorWindow(rig)->isVisible());
    QVERIFY(!monitor->isChecked());
    QVERIFY(!rig.settings().Monitor.Pos.Open);
    QVERIFY(!monitorWindow(rig)->Monitor().Active());
}

void TestMainWindows::monitorComesBackWithItsChoices()
{
    const QRect area = primaryArea();
    const std::uint16_t port = closedLoopbackPort();
    // The port is fetched once and captured by value, so both rigs below listen on the same port.
    const auto prepare = [port](TSettings& settings) {
        settings.E131Interface = QStringLiteral("lo");
        settings.E131Port = port;
    };
    QPoint at;
    QSize size;
    {
        MainWindowRig rig(prepare, fHome->path());
        rig.find<QAction>(QStringLiteral("actMonitor"))->trigger();
        TfmMonitor* window = monitorWindow(rig);
        window->move(area.topLeft() + QPoint(30, 20));
        window->resize(700, 500);
        auto* universes = window->findChild<QLineEdit*>(QStringLiteral("edUniverses"));
        universes->setFocus();
        universes->selectAll();
        // The typed text takes effect only when Return is pressed. The merge chooser then fills
        // with one entry per chosen universe, 5 and 6, after a delay, hence the QTRY with a
        // 5-second limit.
        QTest::keyClicks(universes, QStringLiteral("5-6"));
        QTest::keyClick(universes, Qt::Key_Return);
        auto* merged = window->findChild<QComboBox*>(QStringLiteral("cbMergeUniverse"));
        QTRY_COMPARE_WITH_TIMEOUT(merged->count(), 2, 5000);
        merged->setCurrentIndex(1);
        QCOMPARE(window->MergedUniverse(), 6);
        // Read back after move and resize, so the comparison after the restart uses the geometry
        // the window actually took.
        at = window->pos();
        size = window->size();
        QVERIFY(rig.window().close());
    }
    MainWindowRig rig(prepare, fHome->path());
    TfmMonitor* window = monitorWindow(rig);
    QVERIFY(window->isVisible());
    QVERIFY(rig.find<QAction>(QStringLiteral("actMonitor"))->isChecked());
    QCOMPARE(window->pos(), at);
    QCOMPARE(window->size(), size);
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("edUniverses"))->text(), QStringLiteral("5-6"));
    auto* merged = window->findChild<QComboBox*>(QStringLiteral("cbMergeUniverse"));
    // The chooser refills after the restarted monitor takes the saved universes, so the saved
    // choice of 6 is awaited rather than read at once.
    QTRY_COMPARE_WITH_TIMEOUT(merged->currentText(), QStringLiteral("6"), 5000);

    // Emptied, the field goes back to the universes sent, and so does the next start.
    auto* universes = window->findChild<QLineEdit*>(QStringLiteral("edUniverses"));
    universes->setFocus();
    universes->selectAll();
    QTest::keyClick(universes, Qt::Key_Delete);
    QTest::keyClick(universes, Qt::Key_Return);
    // An emptied field shows the universes sent, here 1, again.
    QCOMPARE(universes->text(), QStringLiteral("1"));
    QVERIFY(rig.window().close());
    // Following the universes sent is saved as an empty list, not as {1}, so the next start
    // follows whatever is sent then.
    QVERIFY(rig.settings().Monitor.Universes.empty());
}

void TestMainWindows::handEditedMonitorSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // false: the window comes at its natural size (cut to the screen); true: at the size saved.
    QTest::addColumn<bool>("kept");

    QTest::newRow("as saved") << 500 << 400 << true;
    // The minimum size itself must be honoured exactly, not treated as nothing saved.
    QTest::newRow("the smallest size kept") << TfmMonitor::kMinWidth << TfmMonitor::kMinHeight << true;
    QTest::newRow("never saved") << 0 << 0 << false;
    QTest::newRow("negative") << -400 << -300 << false;
    QTest::newRow("the most negative numbers") << INT_MIN << INT_MIN << false;
    QTest::newRow("the largest numbers are cut to the screen") << INT_MAX << INT_MAX << false;
}

void TestMainWindows::handEditedMonitorSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, kept);

    // The window is put 10 pixels inside the area so that only its size decides whether it fits.
    // Open="-1" must open it, as the isVisible check confirms.
    QVERIFY(writeSettings(*fHome, QStringLiteral("<Settings><E131><Interface>lo</Interface><Port>%1</Port></E131>"
                                                 "<Monitor><Window Top=\"%2\" Left=\"%3\" Width=\"%4\" "
                                                 "Height=\"%5\" Open=\"-1\"/></Monitor></Settings>")
                                      .arg(closedLoopbackPort())
                                      .arg(primaryArea().top() + 10)
                                      .arg(primaryArea().left() + 10)
                                      .arg(width)
                                      .arg(height)
                                      .toUtf8()));
    MainWindowRig rig({}, fHome->path());
    TfmMonitor* window = monitorWindow(rig);
    QVERIFY(window->isVisible());
    const QRect area = primaryArea();
    QTRY_VERIFY2(area.contains(window->frameGeometry()), qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                                                        .arg(window->width())
                                                                        .arg(window->height())
                                                                        .arg(window->x())
                                                                        .arg(window->y())));
    // std::min lets a screen smaller than the minimum still pass: the window must be at least the
    // minimum unless the area itself is smaller.
    QVERIFY(window->width() >= std::min(TfmMonitor::kMinWidth, area.width()));
    QVERIFY(window->height() >= std::min(TfmMonitor::kMinHeight, area.height()));
    if (kept)
        QCOMPARE(window->size(), QSize(width, height));
    QVERIFY(rig.window().close());
}

// QTEST_MAIN creates the QApplication that the windows need.
QTEST_MAIN(TestMainWindows)
#include "test_main_windows.moc"
