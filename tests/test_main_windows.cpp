#include "tests/support/main_window_rig.h"
#include "windows/data_view.h"
#include "windows/settings_form.h"
#include "windows/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

#include <climits>

// The main window's side of the settings and data view windows: the two commands, and where the windows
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

private:
    std::unique_ptr<QTemporaryDir> fHome;
};

namespace {
QString settingsFile(const QTemporaryDir& home)
{
    return home.path() + QStringLiteral("/Tarnwick/Orvel_Tester/settings.xml");
}

bool writeSettings(const QTemporaryDir& home, const QByteArray& text)
{
    QDir().mkpath(home.path() + QStringLiteral("/Tarnwick/Orvel_Tester"));
    QFile file(settingsFile(home));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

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

    bool operator==(const Placement&) const = default;
};

Placement placementOf(MainWindowRig& rig)
{
    return {rig.window().pos(),      settingsWindow(rig)->pos(),       dataView(rig)->pos(),
            dataView(rig)->height(), settingsWindow(rig)->isVisible(), dataView(rig)->isVisible()};
}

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

QRect primaryArea()
{
    return QApplication::primaryScreen()->availableGeometry();
}
} // namespace

void TestMainWindows::init()
{
    fHome = std::make_unique<QTemporaryDir>();
}

void TestMainWindows::commandsShowAndHideTheWindows()
{
    MainWindowRig rig;
    QAction* settings = rig.find<QAction>(QStringLiteral("actSettings"));
    QAction* view = rig.find<QAction>(QStringLiteral("actDataView"));
    QCOMPARE(rig.find<QToolButton>(QStringLiteral("tbbSettings"))->defaultAction(), settings);
    QCOMPARE(rig.find<QToolButton>(QStringLiteral("tbbDataView"))->defaultAction(), view);
    QCOMPARE(settings->text(), QStringLiteral("Settings"));
    QCOMPARE(view->text(), QStringLiteral("Data View"));
    QVERIFY(!settingsWindow(rig)->isVisible());
    QVERIFY(!dataView(rig)->isVisible());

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
    QVERIFY(settingsWindow(rig)->close());
    QVERIFY(!settings->isChecked());
    settings->trigger();
    QVERIFY(settingsWindow(rig)->isVisible());
}

void TestMainWindows::aTickAloneShowsTheWindow()
{
    // A screen reader's toggle action ticks the command without clicking it.
    MainWindowRig rig;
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
        rig.window().move(area.topLeft() + QPoint(20, 30));
        settingsWindow(rig)->move(area.topLeft() + QPoint(60, 70));
        dataView(rig)->move(area.topLeft() + QPoint(100, 40));
        dataView(rig)->resize(650, 300);
        placed = placementOf(rig);
        QVERIFY(rig.window().close());
    }
    // Three starts in a row: nothing creeps.
    for (int start = 0; start < 3; ++start) {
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
        QVERIFY(dataView(rig)->close()); // its own close box
        QVERIFY(rig.window().close());
    }
    MainWindowRig rig({}, fHome->path());
    QVERIFY(!dataView(rig)->isVisible());
    QVERIFY(!rig.find<QAction>(QStringLiteral("actDataView"))->isChecked());
}

void TestMainWindows::handEditedPositions_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<int>("height");
    // false: the window comes back at the top left of the screen; true: where it was saved, as far as it fits.
    QTest::addColumn<bool>("kept");

    QTest::newRow("on screen, as saved") << QPoint(40, 60) << 300 << true;
    QTest::newRow("off every screen") << QPoint(9000, 9000) << 300 << false;
    QTest::newRow("far above the top") << QPoint(40, -5000) << 300 << false;
    QTest::newRow("left of every screen") << QPoint(-3000, 40) << 300 << false;
    QTest::newRow("a negative height") << QPoint(40, 60) << -50 << true;
    QTest::newRow("no height") << QPoint(40, 60) << 0 << true;
    QTest::newRow("a huge height") << QPoint(40, 60) << 100000 << true;
    QTest::newRow("the most negative numbers") << QPoint(INT_MIN, INT_MIN) << INT_MIN << false;
    QTest::newRow("the largest numbers") << QPoint(INT_MAX, INT_MAX) << INT_MAX << false;
}

void TestMainWindows::handEditedPositions()
{
    QFETCH(QPoint, saved);
    QFETCH(int, height);
    QFETCH(bool, kept);

    const QRect area = primaryArea();
    const QPoint at = kept ? area.topLeft() + saved : saved;
    const QString position = QStringLiteral("Top=\"%1\" Left=\"%2\"").arg(at.y()).arg(at.x());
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
            if (window->height() + at.y() - area.top() <= area.height())
                QCOMPARE(window->y(), at.y());
        } else {
            QCOMPARE(window->pos(), area.topLeft());
        }
    }
    // A sane height whatever was saved: at least the minimum, never beyond the screen.
    const int shown = dataView(rig)->height();
    QVERIFY2(shown >= TfmDataView::kMinHeight && shown <= area.height(), qPrintable(QString::number(shown)));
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
    QTest::newRow("below the minimum: the same") << 149 << 600;
    QTest::newRow("the minimum itself") << 150 << 150;
    QTest::newRow("taller than the screen is cut") << 100000 << 600;
}

void TestMainWindows::restoredHeight()
{
    QFETCH(int, saved);
    QFETCH(int, height);
    QCOMPARE(::restoredHeight(saved, 150, 700, 600), height);
}

QTEST_MAIN(TestMainWindows)
#include "test_main_windows.moc"
