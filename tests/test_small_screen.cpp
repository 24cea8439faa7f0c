/*
 * Checks that the application's windows fit, scroll and stay reachable on a screen smaller than
 * they are, at a device pixel ratio of 2. Each data-driven test builds a MainWindowRig, opens or
 * restores windows through it, then compares their frame geometry with the primary screen's
 * available area and inspects their scroll areas, focus chain or message-box pictures. The hosts
 * in the anonymous namespace let the monitor and RDM windows open without a working line or any
 * network outside loopback. The message-box test swaps out the dialog handlers around its call and
 * puts the previous ones back afterwards.
 */
#include "tests/support/main_window_rig.h"
#include "transport/udp_socket.h"
#include "windows/data_view.h"
#include "windows/dialogs.h"
#include "windows/image_list.h"
#include "windows/log_viewer.h"
#include "windows/monitor_form.h"
#include "windows/rdm_form.h"
#include "windows/settings_form.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <string_view>

// The windows on a screen too small for them: the offscreen screen (800 x 600) at twice the scale, so that
// 400 x 300 device-independent pixels remain, as a small laptop at 200 % leaves.
namespace {
// The monitor listens on loopback only, to no universe: nothing is joined beyond this machine.
class TQuietMonitorHost : public TMonitorHost {
public:
    // Starts from a default configuration and changes only the port and the interface, looked up
    // by the loopback interface's name.
    TE131MonitorConfig MonitorConfig() const override
    {
        TE131MonitorConfig config;
        config.Port = 0;
        config.Interface = interfaceIndex(QStringLiteral("lo"));
        return config;
    }
    // An empty own output, so the monitor has nothing of its own to compare against.
    TOwnOutput OwnOutput() const override { return {}; }
};

// The RDM window with no line to talk on.
class TNoLineHost : public TRdmWindowHost {
public:
    // Always fails: it writes the reason and returns null, so the window opens with no worker;
    // `reason` must be non-null because it is written unconditionally.
    std::unique_ptr<TRdmWorker> OpenRdm(const TRdmLineChoice&, QString*, QString* reason) override
    {
        *reason = QStringLiteral("No DMX Pro dongle is chosen.");
        return nullptr;
    }
    // Offers no Art-Net line, and the remaining callbacks do nothing.
    std::optional<TRdmArtnetOffer> RdmArtnet() override { return std::nullopt; }
    void RdmClosed() override {}
    void LogRdm(const QString&, bool) override {}
};

// The area every window must stay inside; it is read afresh on each call, so the checks follow the
// screen as it is at that moment.
QRect usable()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Whether `child` lies whole inside `window`'s client area.
bool shownWhole(const QWidget& window, const QWidget& child)
{
    // The child's origin is mapped into window coordinates and paired with its size, and
    // contains() needs every edge inside, so a partly clipped child fails: in a 400 x 300 window,
    // a 30-pixel-high bar at y = 280 reaches y = 309 and is rejected.
    return window.rect().contains(QRect(child.mapTo(&window, QPoint(0, 0)), child.size()));
}
} // namespace

// QtTest runs the slots in declaration order, and each `_data` slot supplies the rows for the test
// of the same name.
class TestSmallScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void settingsFitAndScrollToEveryField_data();
    void settingsFitAndScrollToEveryField();
    void everyWindowFitsTheScreen_data();
    void everyWindowFitsTheScreen();
    void aPositionSavedElsewhereComesBackOnTheScreen_data();
    void aPositionSavedElsewhereComesBackOnTheScreen();
    void messageIconsAreDrawnAtTheScreensScale_data();
    void messageIconsAreDrawnAtTheScreensScale();
};

void TestSmallScreen::initTestCase()
{
    // Guards the premise, so that later failures point to the layout rather than to a screen that
    // is large enough anyway.
    QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().height() < 435,
             "the screen is not smaller than the settings window");
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
}

void TestSmallScreen::settingsFitAndScrollToEveryField_data()
{
    QTest::addColumn<QString>("connection");
    QTest::newRow("E1.31") << QStringLiteral("actConnectionE131");
    QTest::newRow("Art-Net") << QStringLiteral("actConnectionArtnet");
}

void TestSmallScreen::settingsFitAndScrollToEveryField()
{
    QFETCH(QString, connection);
    MainWindowRig rig;
    // The row's connection is chosen through its menu action before the settings open, so each row
    // walks that connection's fields.
    rig.find<QAction>(connection)->trigger();
    TfmSettings* window = openSettings(rig);
    const QRect usable = window->screen()->availableGeometry();
    QVERIFY2(window->height() <= usable.height(), qPrintable(QString::number(window->height())));
    QVERIFY2(window->width() <= usable.width(), qPrintable(QString::number(window->width())));
    auto* scroller = window->findChild<QScrollArea*>();
    // Content taller than the viewport, without which the scrolling checks below would prove
    // nothing.
    QVERIFY(scroller->verticalScrollBar()->maximum() > 0);

    // Tab walks every field, and each one it reaches is scrolled into view.
    auto* first = window->findChild<QComboBox*>(QStringLiteral("edConnectionType"));
    const QList<QWidget*> chain = tabChain(first);
    // A chain this long makes the walk more than a token check.
    QVERIFY(chain.size() > 5);
    bool scrolled = false;
    for (QWidget* field : chain) {
        // Focus is put on each field and Tab then moves it on, so `now` is the widget that Tab
        // reached, not `field`.
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        QWidget* now = window->focusWidget();
        // Intersecting the viewport means at least part of the focused field is visible, not all
        // of it.
        const QRect shown(now->mapTo(scroller->viewport(), QPoint(0, 0)), now->size());
        QVERIFY2(scroller->viewport()->rect().intersects(shown), qPrintable(now->objectName()));
        // Records whether any step scrolled the area; the check after the loop demands at least
        // one, so a walk that never moved the view fails.
        scrolled = scrolled || scroller->verticalScrollBar()->value() > 0;
    }
    QVERIFY(scrolled);
}

// Which window a row opens. Windows of their own are children of the main window, so they go with it.
using TWindowOpener = std::function<QWidget*(MainWindowRig& rig)>;
// Lets a std::function be used as a QTest column and fetched with QFETCH.
Q_DECLARE_METATYPE(TWindowOpener)

void TestSmallScreen::everyWindowFitsTheScreen_data()
{
    // The part that must stay in view whole (by object or class name), and the area that scrolls what does not
    // fit (by object name).
    QTest::addColumn<TWindowOpener>("open");
    QTest::addColumn<QString>("mustShow");
    QTest::addColumn<QString>("scroller");

    // An empty `mustShow` skips the whole-part check, and an empty `scroller` skips the scroll
    // check; the RDM row checks only that the window fits.
    QTest::newRow("main window: its pages scroll, the status bar stays")
        << TWindowOpener([](MainWindowRig& rig) { return static_cast<QWidget*>(&rig.window()); })
        << QStringLiteral("QStatusBar") << QStringLiteral("MainScroller");
    QTest::newRow("data view: the grid scrolls, the status bar is not cut") << TWindowOpener([](MainWindowRig& rig) {
        rig.find<QAction>(QStringLiteral("actDataView"))->trigger();
        return static_cast<QWidget*>(rig.find<TfmDataView>(QStringLiteral("fmDataView")));
    }) << QStringLiteral("QStatusBar") << QStringLiteral("grUniverseData");
    QTest::newRow("settings: the panels scroll")
        << TWindowOpener([](MainWindowRig& rig) { return static_cast<QWidget*>(openSettings(rig)); }) << QString()
        << QStringLiteral("SettingsScroller");
    QTest::newRow("monitor: all of it scrolls") << TWindowOpener([](MainWindowRig& rig) {
        // Static, so the host outlives this call, while the window built on it lives on after the
        // lambda returns.
        static TQuietMonitorHost host;
        auto* window = new TfmMonitor(host, &rig.window());
        // Turns the child into a top-level window with its own frame while the main window still
        // owns it and deletes it with itself.
        window->setWindowFlag(Qt::Window);
        window->show();
        return static_cast<QWidget*>(window);
    }) << QString() << QStringLiteral("MonitorScroller");
    QTest::newRow("RDM window") << TWindowOpener([](MainWindowRig& rig) {
        static TNoLineHost host;
        auto* window = new TfmRdm(host, &rig.window());
        window->setWindowFlag(Qt::Window);
        window->show();
        return static_cast<QWidget*>(window);
    }) << QString() << QString();
    QTest::newRow("log viewer: the list scrolls, Close stays") << TWindowOpener([](MainWindowRig& rig) {
        // Two hundred identical entries, enough to overflow the list so that it has to scroll.
        std::vector<TLogEntry> entries(200,
                                       TLogEntry{QStringLiteral("2026-01-01 00:00:00:000"), TLogSeverity::Information,
                                                 QStringLiteral("Application"), QStringLiteral("Form Show")});
        auto* window = new TfmLogViewer(std::move(entries), false, &rig.window());
        window->show();
        return static_cast<QWidget*>(window);
    }) << QStringLiteral("QDialogButtonBox") << QStringLiteral("lvLog");
}

void TestSmallScreen::everyWindowFitsTheScreen()
{
    QFETCH(TWindowOpener, open);
    QFETCH(QString, mustShow);
    QFETCH(QString, scroller);

    MainWindowRig rig;
    QWidget* window = open(rig);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Fitted once placed, on the event loop.
    QTRY_VERIFY2(usable().contains(window->frameGeometry()), qPrintable(QStringLiteral("%1 x %2 at %3, %4")
                                                                            .arg(window->frameGeometry().width())
                                                                            .arg(window->frameGeometry().height())
                                                                            .arg(window->frameGeometry().x())
                                                                            .arg(window->frameGeometry().y())));
    // The part is matched by object name or by class name through inherits(); among visible
    // matches, the last one findChildren returns wins.
    if (!mustShow.isEmpty()) {
        QWidget* part = nullptr;
        for (QWidget* candidate : window->findChildren<QWidget*>()) {
            if (candidate->isVisible() &&
                (candidate->objectName() == mustShow || candidate->inherits(mustShow.toLatin1().constData())))
                part = candidate;
        }
        QVERIFY2(part, qPrintable(mustShow));
        QVERIFY2(shownWhole(*window, *part), qPrintable(mustShow));
    }
    if (!scroller.isEmpty()) {
        auto* area = window->findChild<QAbstractScrollArea*>(scroller);
        QVERIFY2(area, qPrintable(scroller));
        QVERIFY(shownWhole(*window, *area));
        // Either direction counts, since a window may be cut on its width or on its height.
        QVERIFY2(area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0,
                 "what does not fit cannot be scrolled to");
    }
}

void TestSmallScreen::aPositionSavedElsewhereComesBackOnTheScreen_data()
{
    // Positions as settings.xml holds them, relative to the screen's usable area.
    QTest::addColumn<QPoint>("saved");
    QTest::newRow("bottom right, as a larger screen or a smaller scale allowed") << QPoint(300, 200);
    QTest::newRow("title bar above the top") << QPoint(20, -40);
    QTest::newRow("on a monitor since unplugged") << QPoint(5000, 3000);
}

void TestSmallScreen::aPositionSavedElsewhereComesBackOnTheScreen()
{
    QFETCH(QPoint, saved);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.path() + QStringLiteral("/Tarnwick/Orvel_Tester");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/settings.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Saved positions are relative, so they are offset by the usable area's corner: (300, 200)
    // places the top left near the bottom right of a 400 x 300 area, leaving most of each window
    // off screen.
    const QPoint at = usable().topLeft() + saved;
    // The same attribute string is put into all three elements, because arg() replaces every `%1`.
    const QString position = QStringLiteral("Top=\"%1\" Left=\"%2\"").arg(at.y()).arg(at.x());
    file.write(QStringLiteral("<Settings><Windows><Main %1/><DataView %1 Height=\"200\" Open=\"1\"/>"
                              "<Settings %1 Open=\"1\"/></Windows></Settings>")
                   .arg(position)
                   .toUtf8());
    file.close();

    // Built on the temporary home's path, so the windows restore from the file just written;
    // `Open="1"` is what makes the data view and settings appear.
    MainWindowRig rig({}, home.path());
    for (const char* name : {"fmMain", "fmDataView", "fmSettings"}) {
        // The main window is the rig's window itself, while the other two are found among its
        // children by object name.
        QWidget* window = std::string_view(name) == "fmMain"
                              ? static_cast<QWidget*>(&rig.window())
                              : rig.window().findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY2(window && window->isVisible(), name);
        QTRY_VERIFY2(usable().contains(window->frameGeometry()), name);
    }
}

void TestSmallScreen::messageIconsAreDrawnAtTheScreensScale_data()
{
    // An int rather than TMessageKind, so that -1 can mark the OK/Cancel question, which has no
    // kind of its own.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("picture");
    QTest::newRow("information") << int(dialogs::TMessageKind::Information) << QStringLiteral("message_information");
    QTest::newRow("warning") << int(dialogs::TMessageKind::Warning) << QStringLiteral("message_warning");
    QTest::newRow("error") << int(dialogs::TMessageKind::Error) << QStringLiteral("message_error");
    QTest::newRow("OK/Cancel question") << -1 << QStringLiteral("message_question");
}

void TestSmallScreen::messageIconsAreDrawnAtTheScreensScale()
{
    QFETCH(int, kind);
    QFETCH(QString, picture);
    // The real boxes, not the rig's answers.
    const auto messages = dialogs::setMessageHandler({});
    const auto questions = dialogs::setOkCancelHandler({});
    QImage shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The calls below block in the box's own loop, so this zero-delay timer fires while the box is
    // modal; it records the icon and the last label carrying a pixmap, then closes the box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        icon = box->icon();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull())
                shown = label->pixmap().toImage();
        }
        // The question box is closed with Cancel and the other boxes with OK.
        box->button(kind < 0 ? QMessageBox::Cancel : QMessageBox::Ok)->click();
    });
    if (kind < 0)
        dialogs::askOkCancel(nullptr, QStringLiteral("Delete snapshot \"One\"?"));
    else
        dialogs::showMessage(nullptr, static_cast<dialogs::TMessageKind>(kind), QStringLiteral("Log file not found."));
    dialogs::setMessageHandler(messages);
    dialogs::setOkCancelHandler(questions);

    // The box still says what kind it is, for a screen reader.
    QVERIFY(icon != QMessageBox::NoIcon);
    // Drawn from the picture at the screen's two device pixels per pixel, not a small bitmap blown up.
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    // The image size is in device pixels, so halving it gives the logical size: a 64 x 64 image
    // stands for 32 x 32.
    const QSize size = shown.size() / 2;
    // The same picture rendered at that logical size and ratio 2, to be compared pixel by pixel.
    const QImage expected = images::picture(picture).pixmap(size, 2.0).toImage();
    // Both are converted to one format so that the comparison looks at pixel values, not at how
    // they are stored.
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Creates the application and runs the slots; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(TestSmallScreen)
#include "test_small_screen.moc"
