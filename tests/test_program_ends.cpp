#include "engine/log_file.h"
#include "model/tester_classes.h"
#include "tests/support/files.h"
#include "version.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>

// The program as a user runs it, on a virtual X display of the test's own, ended from outside in the ways that
// used to lose the session or leave it running: a signal or the window manager's close while a start-up
// message is open (run under tests/run_without_libftdi.sh, so a saved USB connection brings one up), and the
// display going away under it.
namespace {
constexpr int kStartMs = 60000;
// Generous: only a program that never ends, or ends without saving, fails.
constexpr int kEndMs = 60000;
const QByteArray kGuid = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

// A virtual X display of the test's own, with no window manager; it picks a free display number itself.
class TPrivateDisplay {
public:
    TPrivateDisplay()
    {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        const int writeEnd = ends[1];
        fServer.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, 3); });
        fServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        ::close(writeEnd);
        // Xvfb writes its display number once it takes clients.
        QByteArray number;
        pollfd wait{ends[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, kStartMs) == 1 && ::read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ends[0]);
        if (!number.isEmpty())
            fName = ":" + number;
    }
    TPrivateDisplay(const TPrivateDisplay&) = delete;
    TPrivateDisplay& operator=(const TPrivateDisplay&) = delete;
    ~TPrivateDisplay() { kill(); }

    const QByteArray& name() const { return fName; }
    // Ends the server at once, as a crash would: every client loses its connection.
    void kill()
    {
        if (fServer.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(fServer.processId()), SIGKILL);
            fServer.waitForFinished(kEndMs);
        }
    }

private:
    QProcess fServer;
    QByteArray fName;
};

// The program's windows as an X client sees them.
class TDisplayClient {
public:
    explicit TDisplayClient(const QByteArray& display)
        : fConnection(xcb_connect(display.constData(), nullptr))
    {
        fPid = atom("_NET_WM_PID");
        fProtocols = atom("WM_PROTOCOLS");
        fDeleteWindow = atom("WM_DELETE_WINDOW");
    }
    TDisplayClient(const TDisplayClient&) = delete;
    TDisplayClient& operator=(const TDisplayClient&) = delete;
    ~TDisplayClient() { xcb_disconnect(fConnection); }

    // The windows of process `pid` that are on screen, each with whether it stands over another (a box).
    struct TWindow {
        xcb_window_t Id;
        bool Transient;
    };
    std::vector<TWindow> shownWindowsOf(qint64 pid)
    {
        std::vector<TWindow> shown;
        if (xcb_connection_has_error(fConnection))
            return shown;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(fConnection)).data->root;
        const auto tree = reply(xcb_query_tree_reply(fConnection, xcb_query_tree(fConnection, root), nullptr));
        if (!tree)
            return shown;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t window = children[i];
            const auto attributes = reply(
                xcb_get_window_attributes_reply(fConnection, xcb_get_window_attributes(fConnection, window), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (cardinal(window, fPid, XCB_ATOM_CARDINAL) != static_cast<std::uint32_t>(pid))
                continue;
            shown.push_back({window, cardinal(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW) != 0});
        }
        return shown;
    }

    // What a window manager sends when the close button of a window's frame is pressed.
    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window;
        request.type = fProtocols;
        request.data.data32[0] = fDeleteWindow;
        request.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(fConnection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
        xcb_flush(fConnection);
    }

private:
    template <class T>
    static std::unique_ptr<T, decltype(&std::free)> reply(T* raw)
    {
        return {raw, &std::free};
    }

    xcb_atom_t atom(const char* name)
    {
        const auto answer = reply(xcb_intern_atom_reply(
            fConnection, xcb_intern_atom(fConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return answer ? answer->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The first 32-bit value of a property, 0 when there is none.
    std::uint32_t cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        const auto answer = reply(xcb_get_property_reply(
            fConnection, xcb_get_property(fConnection, 0, window, property, type, 0, 1), nullptr));
        if (!answer || xcb_get_property_value_length(answer.get()) < 4)
            return 0;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(answer.get()), sizeof value);
        return value;
    }

    xcb_connection_t* fConnection;
    xcb_atom_t fPid = XCB_ATOM_NONE;
    xcb_atom_t fProtocols = XCB_ATOM_NONE;
    xcb_atom_t fDeleteWindow = XCB_ATOM_NONE;
};

// Whatever a check left running is ended with the test.
struct TEndsWithTheTest {
    QProcess& Program;
    ~TEndsWithTheTest()
    {
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished(kEndMs);
        }
    }
};

// Ways the program is told to end.
enum class TEnd { Terminate, Interrupt, HangUp, WindowManagerClose };
} // namespace

Q_DECLARE_METATYPE(TEnd)

class TestProgramEnds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void aStartUpMessageLetsTheProgramEnd_data();
    void aStartUpMessageLetsTheProgramEnd();
    void losingTheDisplaySavesFirst();

private:
    QString folder() const { return fHome->filePath(QStringLiteral(ORVEL_COMPANY "/" ORVEL_PRODUCT)); }
    QString settingsFile() const { return folder() + QStringLiteral("/settings.xml"); }
    QString logFile() const { return folder() + QStringLiteral("/log.txt"); }
    // Starts the program on `display`; its output goes to the test's.
    void start(QProcess& program, const QByteArray& display);
    // Waits until the program shows the windows `ready` asks for; the windows when it does.
    std::optional<std::vector<TDisplayClient::TWindow>>
    waitForWindows(TDisplayClient& client, const QProcess& program,
                   const std::function<bool(const std::vector<TDisplayClient::TWindow>&)>& ready);

    std::unique_ptr<QTemporaryDir> fHome;
};

void TestProgramEnds::init()
{
    fHome = std::make_unique<QTemporaryDir>();
    QVERIFY(fHome->isValid());
}

void TestProgramEnds::start(QProcess& program, const QByteArray& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), fHome->path());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(ORVEL_PROGRAM), {});
    program.waitForStarted(kStartMs);
}

std::optional<std::vector<TDisplayClient::TWindow>>
TestProgramEnds::waitForWindows(TDisplayClient& client, const QProcess& program,
                                const std::function<bool(const std::vector<TDisplayClient::TWindow>&)>& ready)
{
    QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        const std::vector<TDisplayClient::TWindow> shown = client.shownWindowsOf(program.processId());
        if (ready(shown))
            return shown;
        QTest::qWait(50);
    }
    return std::nullopt;
}

void TestProgramEnds::aStartUpMessageLetsTheProgramEnd_data()
{
    QTest::addColumn<TEnd>("end");
    QTest::newRow("SIGTERM, a desktop logout") << TEnd::Terminate;
    QTest::newRow("SIGINT, Ctrl+C") << TEnd::Interrupt;
    QTest::newRow("SIGHUP, the terminal closed") << TEnd::HangUp;
    QTest::newRow("the window manager closes the main window") << TEnd::WindowManagerClose;
}

void TestProgramEnds::aStartUpMessageLetsTheProgramEnd()
{
    QFETCH(TEnd, end);
    if (QLibrary(QStringLiteral("libftdi1.so.2")).load())
        QSKIP("libftdi1.so.2 can be loaded here: run under tests/run_without_libftdi.sh");
    // A USB connection saved, and no libftdi1 to serve it: the program says so as it starts.
    QVERIFY(writeFile(settingsFile(), "<Settings><Misc><LogActive>-1</LogActive></Misc>"
                                      "<General><ConnectionType>0</ConnectionType>"
                                      "<Chaser Delay=\"770\"/></General><E131><GUID>" +
                                          kGuid + "</GUID></E131></Settings>"));
    TPrivateDisplay display;
    QVERIFY(!display.name().isEmpty());
    TDisplayClient client(display.name());
    QProcess program;
    const TEndsWithTheTest cleanup{program};
    start(program, display.name());
    const auto shown = waitForWindows(client, program, [](const std::vector<TDisplayClient::TWindow>& windows) {
        return std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w.Transient; });
    });
    QVERIFY2(shown, "the start-up message never came up");

    switch (end) {
    case TEnd::Terminate:
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        break;
    case TEnd::Interrupt:
        ::kill(static_cast<pid_t>(program.processId()), SIGINT);
        break;
    case TEnd::HangUp:
        ::kill(static_cast<pid_t>(program.processId()), SIGHUP);
        break;
    case TEnd::WindowManagerClose:
        for (const TDisplayClient::TWindow& window : *shown) {
            if (!window.Transient)
                client.askToClose(window.Id);
        }
        break;
    }
    QVERIFY2(program.waitForFinished(kEndMs), "the program went on running");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // Closed as its close button does: the session saved, and the USB connection still the one chosen.
    TSettings saved;
    saved.FileName = settingsFile();
    QVERIFY(saved.LoadFromFile());
    QCOMPARE(saved.ConnectionType(), TConnectionType::ctDMX);
    QCOMPARE(saved.ChaseDelay(), 770);
    const std::vector<TLogEntry> logged = parseLogText(readFile(logFile()));
    QVERIFY(!logged.empty());
    QCOMPARE(logged.back().Description, QStringLiteral("Form Close"));
}

void TestProgramEnds::losingTheDisplaySavesFirst()
{
    // A file the program did not write: once it has saved, the file holds every section.
    QVERIFY(writeFile(settingsFile(), "<Settings><Misc><LogActive>-1</LogActive></Misc>"
                                      "<General><ConnectionType>1</ConnectionType>"
                                      "<Chaser Delay=\"770\"/></General><E131><GUID>" +
                                          kGuid + "</GUID></E131></Settings>"));
    const QByteArray before = readFile(settingsFile());
    TPrivateDisplay display;
    QVERIFY(!display.name().isEmpty());
    QProcess program;
    const TEndsWithTheTest cleanup{program};
    {
        TDisplayClient client(display.name());
        start(program, display.name());
        QVERIFY2(waitForWindows(client, program,
                                [](const std::vector<TDisplayClient::TWindow>& windows) { return !windows.empty(); }),
                 "the main window never came up");
    }
    // Up and running: the event loop has taken the first show's work.
    QTest::qWait(500);
    QCOMPARE(readFile(settingsFile()), before);

    display.kill();
    QVERIFY2(program.waitForFinished(kEndMs), "the program went on running without its display");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);

    TSettings saved;
    saved.FileName = settingsFile();
    QVERIFY(saved.LoadFromFile());
    QCOMPARE(saved.ChaseDelay(), 770);
    QCOMPARE(saved.E131GUID, QString::fromLatin1(kGuid));
    const QByteArray written = readFile(settingsFile());
    QVERIFY2(written.contains("<Windows>") && written.contains("<ArtNet>"), written.constData());
    QStringList logged;
    for (const TLogEntry& entry : parseLogText(readFile(logFile())))
        logged << entry.Description;
    QVERIFY2(logged.size() >= 3 && logged.last() == QStringLiteral("Form Close") &&
                 logged.at(logged.size() - 2).contains(u"display"),
             qPrintable(logged.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestProgramEnds)
#include "test_program_ends.moc"
