#include "console/main_form.h"
#include "engine/data_module.h"
#include "tests/support/main_window_rig.h"
#include "windows/data_view.h"
#include "windows/settings_form.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <xcb/xcb.h>

// Window positions on a real X display with a window manager, where every window has a frame: each one must
// come back with its frame exactly where it was closed, title bar on the screen, start after start.
class TestWindowFrames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void framesComeBackWhereTheyWereClosed();
    void startUpWarningStandsOverTheWindow();
    void closeFromTheWindowManagerGetsThroughAnOpenBox();
};

namespace {
// Waits until the window manager has framed `window`; false when it never does.
bool framed(QWidget& window)
{
    return QTest::qWaitFor([&] { return window.frameGeometry().top() < window.geometry().top(); }, 10000);
}

QString savedWindows(const QString& file)
{
    QFile settings(file);
    if (!settings.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(settings.readAll());
    static const QRegularExpression windows(QStringLiteral("<Windows>.*</Windows>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return windows.match(text).captured();
}
} // namespace

namespace {
std::uint32_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const std::uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

// What a window manager sends when the close button of a window's frame is pressed.
void askToClose(QWidget& window)
{
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = static_cast<xcb_window_t>(window.winId());
    request.type = atom(connection, "WM_PROTOCOLS");
    request.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    request.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, request.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}
} // namespace

void TestWindowFrames::initTestCase()
{
    // The window manager may still be starting: a window shown before it runs is never framed, so try anew.
    QDeadlineTimer deadline(20000);
    do {
        QWidget probe;
        probe.show();
        if (QTest::qWaitFor([&] { return probe.frameGeometry().top() < probe.geometry().top(); }, 1000))
            return;
    } while (!deadline.hasExpired());
    QSKIP("no window manager frames windows on this display");
}

void TestWindowFrames::framesComeBackWhereTheyWereClosed()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tarnwick/Orvel_Tester");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/settings.xml");
    {
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // A top of 10: the title bar must still be on the screen. Every window stands where it fits whole; one
        // reaching past the screen's edge would be moved back onto it.
        settings.write("<Settings><Windows><Main Top=\"10\" Left=\"40\"/>"
                       "<DataView Top=\"100\" Left=\"600\" Height=\"400\" Open=\"1\"/>"
                       "<Settings Top=\"300\" Left=\"30\" Open=\"1\"/></Windows></Settings>");
    }

    QString saved;
    for (int start = 0; start < 3; ++start) {
        MainWindowRig rig({}, home.path());
        auto* settingsWindow = rig.find<TfmSettings>(QStringLiteral("fmSettings"));
        auto* dataView = rig.find<TfmDataView>(QStringLiteral("fmDataView"));
        for (QWidget* window : {static_cast<QWidget*>(&rig.window()), static_cast<QWidget*>(settingsWindow),
                                static_cast<QWidget*>(dataView)})
            QVERIFY2(framed(*window), qPrintable(window->objectName()));
        QTRY_COMPARE(rig.window().frameGeometry().topLeft(), QPoint(40, 10));
        QTRY_COMPARE(settingsWindow->frameGeometry().topLeft(), QPoint(30, 300));
        QTRY_COMPARE(dataView->frameGeometry().topLeft(), QPoint(600, 100));
        QCOMPARE(dataView->height(), 400);
        QVERIFY(rig.window().geometry().top() > 10);
        QVERIFY(rig.window().close());

        const QString windows = savedWindows(file);
        QVERIFY(windows.contains(QStringLiteral("<Main Top=\"10\" Left=\"40\"")));
        if (start > 0)
            QCOMPARE(windows, saved);
        saved = windows;
    }
}

void TestWindowFrames::startUpWarningStandsOverTheWindow()
{
    // An unreadable settings file is reported once the window is up. No saved position: the window manager
    // places the window, and the warning must stand over it, not where the window was before it was placed.
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tarnwick/Orvel_Tester");
    QVERIFY(QDir().mkpath(folder));
    {
        QFile settings(folder + QStringLiteral("/settings.xml"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("<Settings><broken");
    }
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    Tdm dm;
    TfmMain window(dm);
    // The warning runs its own event loop: look at it from a timer running inside that loop, then close it.
    std::optional<QPoint> offset;
    QDeadlineTimer giveUp(20000);
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* warning = QApplication::activeModalWidget();
        const bool framedBox = warning && warning->frameGeometry().top() < warning->geometry().top();
        if (!framedBox && !giveUp.hasExpired())
            return; // not there yet, or not framed yet
        if (framedBox)
            offset = warning->frameGeometry().center() - window.frameGeometry().center();
        watcher.stop();
        if (warning)
            warning->close(); // never left open: the test would wait inside it for good
    });
    watcher.start(50);
    window.show();
    QVERIFY(framed(window));
    QVERIFY(QTest::qWaitFor([&] { return offset.has_value(); }, 20000));
    QVERIFY2(offset->manhattanLength() < 40, qPrintable(QStringLiteral("%1,%2").arg(offset->x()).arg(offset->y())));
    QVERIFY(window.close());
}

void TestWindowFrames::closeFromTheWindowManagerGetsThroughAnOpenBox()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tarnwick/Orvel_Tester");
    MainWindowRig rig({}, home.path());
    QVERIFY(framed(rig.window()));
    rig.find<QSpinBox>(QStringLiteral("edChaseDelay"))->setValue(770);

    // A real box, open when the session ends; Qt alone would drop the close of the window it blocks.
    const auto answering = dialogs::setMessageHandler({});
    QVERIFY(QFile::remove(folder + QStringLiteral("/log.txt")));
    rig.dm().LogFile().SetActive(false);
    bool asked = false;
    QTimer::singleShot(200, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            askToClose(rig.window());
            asked = true;
        }
    });
    // Should the close not get through, the box is closed by hand so that the test ends.
    QTimer::singleShot(5000, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    rig.find<QAction>(QStringLiteral("actLogClear"))->trigger(); // "Log file not found."
    dialogs::setMessageHandler(answering);
    QVERIFY(asked);
    QTRY_VERIFY(!rig.window().isVisible());

    TSettings saved;
    saved.FileName = folder + QStringLiteral("/settings.xml");
    QVERIFY(saved.LoadFromFile());
    QCOMPARE(saved.ChaseDelay(), 770);
}

QTEST_MAIN(TestWindowFrames)
#include "test_window_frames.moc"
