// The main window's side of the RDM window: its command, key and tool button, the line it is given over the
// chosen connection, the log entry of each SET, identify switched off when output stops, and output that takes
// the DMX Pro the window runs RDM on.
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"
#include "transport/artnet_rdm.h"
#include "transport/d2xx_simulated.h"
#include "transport/sim_pro_widget.h"
#include "windows/rdm_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

class TestMainRdm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCommandOpensAndClosesTheWindow();
    void theWindowComesBackWhereItWas();
    void overE131ItSaysWhatRdmNeeds();
    void aSetIsLoggedUnderRdm();
    void outputStoppingSwitchesIdentifyOff();
    void outputTakesTheDongleFromRdm();
    void overArtnetTheNodeAndPortAddressArePicked();
};

namespace {
// The UIDs of the two simulated responders, used to pick table rows and to read each device's
// state back.
constexpr TRdmUid kWash{0x7A70, 0x00000001};
constexpr TRdmUid kSpot{0x6574, 0x00000002};
// RDM exchanges on the simulated line can take a while, so every wait allows 20 s.
constexpr int kWaitMs = 20000;
// The serial given here is the one the RDM window's line label names.
const TSimDevice kPro{"DMX USB PRO", "EN000009", 0x00150000, 0, false};

// Finds a child by object name and stops the run with qFatal when it is missing, rather than going
// on with a null pointer.
template <class T>
T* child(QWidget& window, const char* name)
{
    auto* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// A main window on the simulated driver with one DMX Pro, two devices on its line, USB DMX chosen.
struct ProRig {
    // The responders are added before the dongle is plugged and attached. The spy exists before
    // the connection command is triggered, so a DongleListUpdated sent at once is not missed.
    ProRig()
    {
        widget->AddResponder({kWash, TSimResponderKind::skPlain, 4, 1, 0, QStringLiteral("Wash")});
        widget->AddResponder({kSpot, TSimResponderKind::skPlain, 16, 20, 0, QStringLiteral("Spot")});
        dongle = driver->Plug(kPro);
        driver->AttachPeer(dongle, widget);
        QSignalSpy updated(&rig.dm(), &Tdm::DongleListUpdated);
        rig.find<QAction>(QStringLiteral("actConnectionDMX"))->trigger();
        if (!updated.wait(10000))
            qFatal("the dongle list rebuild never ended");
    }

    TfmRdm& window() { return *rig.find<TfmRdm>(QStringLiteral("fmRdm")); }

    // Opens the RDM window by its key and discovers.
    void discover()
    {
        // The key fires the checkable command, so it is pressed only when the window is closed;
        // pressing it on an open window would close it.
        if (!window().isVisible())
            QTest::keyClick(&rig.window(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        if (!window().isVisible())
            qFatal("Ctrl+Shift+R did not open the RDM window");
        QTest::mouseClick(child<QPushButton>(window(), "btDiscover"), Qt::LeftButton);
        // Discovery counts as done only when both responders are found; anything else ends the run
        // after kWaitMs.
        if (!QTest::qWaitFor([&] { return child<QLabel>(window(), "lbStatus")->text() == u"2 responder(s) found"; },
                             kWaitMs))
            qFatal("discovery never ended");
    }

    // Matches the UID column text against uid.ToString(); with no match the selection stays as it
    // was.
    void select(const TRdmUid& uid)
    {
        auto* view = child<QTableView>(window(), "tvResponders");
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->index(row, TRdmResponderTable::colUid).data().toString() == uid.ToString())
                view->selectRow(row);
    }

    std::vector<TLogEntry> rdmEntries()
    {
        std::vector<TLogEntry> found;
        for (const TLogEntry& entry : rig.dm().LogFile().Entries())
            if (entry.Title == u"RDM")
                found.push_back(entry);
        return found;
    }

    // The members are set up in declaration order, so driver exists before rig is built with it.
    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    std::shared_ptr<TSimProWidget> widget = std::make_shared<TSimProWidget>();
    // The handle from Plug, used again to attach, unplug and check whether the dongle is open.
    int dongle = 0;
    MainWindowRig rig{{}, {}, driver};
};
} // namespace

void TestMainRdm::theCommandOpensAndClosesTheWindow()
{
    MainWindowRig rig;
    auto* command = rig.find<QAction>(QStringLiteral("actRdm"));
    auto* window = rig.find<TfmRdm>(QStringLiteral("fmRdm"));
    QCOMPARE(command->text(), QStringLiteral("RDM"));
    QCOMPARE(rig.find<QToolButton>(QStringLiteral("tbbRdm"))->defaultAction(), command);
    QVERIFY(rig.find<QMenu>(QStringLiteral("mnInfo"))->actions().contains(command));
    // Ctrl+R runs the chaser; RDM takes the shift of it.
    QCOMPARE(command->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    QCOMPARE(rig.find<QAction>(QStringLiteral("actChaseRun"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    // The tooltip shows the shortcut in the platform's own key notation.
    QVERIFY(command->toolTip().contains(command->shortcut().toString(QKeySequence::NativeText)));
    QVERIFY(!window->isVisible());

    // From any page, by key.
    rig.find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    QTest::keyClick(&rig.window(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(window->isVisible());
    QVERIFY(command->isChecked());
    // The open state goes into the settings as it changes, and it is what the next start uses to
    // reopen the window.
    QVERIFY(rig.settings().RdmFormPos.Open);
    command->trigger();
    QVERIFY(!window->isVisible());
    QVERIFY(!command->isChecked());
    QVERIFY(!rig.settings().RdmFormPos.Open);

    // Its own close unticks the command.
    command->trigger();
    // Closing the window itself, not the command, must clear the check mark.
    QVERIFY(window->close());
    QVERIFY(!command->isChecked());
}

void TestMainRdm::theWindowComesBackWhereItWas()
{
    QTemporaryDir home;
    // The window is as wide as the offscreen screen: only its height leaves room to move it.
    const QPoint at = QApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(0, 50);
    {
        MainWindowRig rig({}, home.path());
        rig.find<QAction>(QStringLiteral("actRdm"))->trigger();
        rig.find<TfmRdm>(QStringLiteral("fmRdm"))->move(at);
        // Closing the main window saves the RDM window as open at its new position.
        QVERIFY(rig.window().close());
    }
    {
        MainWindowRig rig({}, home.path());
        auto* window = rig.find<TfmRdm>(QStringLiteral("fmRdm"));
        QVERIFY(window->isVisible());
        QVERIFY(rig.find<QAction>(QStringLiteral("actRdm"))->isChecked());
        QCOMPARE(window->pos(), at);
        // The RDM window is closed first, so the saved state says closed and the third start keeps
        // it hidden.
        QVERIFY(window->close());
        QVERIFY(rig.window().close());
    }
    MainWindowRig rig({}, home.path());
    QVERIFY(!rig.find<TfmRdm>(QStringLiteral("fmRdm"))->isVisible());
}

void TestMainRdm::overE131ItSaysWhatRdmNeeds()
{
    // With the rig's default settings the window gets no line, and the label says what RDM needs.
    MainWindowRig rig;
    rig.find<QAction>(QStringLiteral("actRdm"))->trigger();
    auto* window = rig.find<TfmRdm>(QStringLiteral("fmRdm"));
    QVERIFY(!window->HasLine());
    QVERIFY(child<QLabel>(*window, "lbLine")->text().startsWith(u"RDM runs over"));
}

void TestMainRdm::aSetIsLoggedUnderRdm()
{
    ProRig pro;
    pro.discover();
    // The line runs over the simulated DMX Pro, named by kPro's serial.
    QCOMPARE(child<QLabel>(pro.window(), "lbLine")->text(), QStringLiteral("Line: DMX Pro S/N EN000009"));
    pro.select(kSpot);
    child<QSpinBox>(pro.window(), "edStartAddress")->setValue(100);
    QTest::mouseClick(child<QPushButton>(pro.window(), "btSetAddress"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(pro.rdmEntries().size(), std::size_t{1}, kWaitMs);
    const TLogEntry entry = pro.rdmEntries().front();
    // The entry gives the UID, the parameter and its value, then how the exchange ended.
    QCOMPARE(entry.Description, QStringLiteral("6574:00000002 DMX_START_ADDRESS 100: answered"));
    QCOMPARE(entry.Severity, TLogSeverity::Information);
    // The simulated device's own start address confirms that the SET reached it.
    QCOMPARE(pro.widget->Responder(kSpot)->StartAddress, 100);

    // A dongle pulled out under the SET: logged as a warning, saying how it ended.
    pro.driver->Unplug(pro.dongle);
    pro.select(kWash);
    child<QSpinBox>(pro.window(), "edStartAddress")->setValue(200);
    QTest::mouseClick(child<QPushButton>(pro.window(), "btSetAddress"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(pro.rdmEntries().size(), std::size_t{2}, kWaitMs);
    QCOMPARE(pro.rdmEntries().back().Severity, TLogSeverity::Warning);
    // Only the prefix is fixed, because the ending depends on how the unplugged exchange failed.
    QVERIFY2(pro.rdmEntries().back().Description.startsWith(u"7A70:00000001 DMX_START_ADDRESS 200: "),
             qPrintable(pro.rdmEntries().back().Description));
}

void TestMainRdm::outputStoppingSwitchesIdentifyOff()
{
    ProRig pro;
    pro.discover();
    pro.select(kWash);
    child<QCheckBox>(pro.window(), "cbIdentify")->click();
    QTRY_VERIFY_WITH_TIMEOUT(pro.widget->Responder(kWash)->Identify, kWaitMs);

    // The output stops that another dongle or the network carried: here the engine says so itself.
    Q_EMIT pro.rig.dm().OutputStateChanged(false);
    // The box is unticked as soon as the signal is sent; the device's identify goes off only
    // later, hence the wait.
    QVERIFY(!child<QCheckBox>(pro.window(), "cbIdentify")->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(!pro.widget->Responder(kWash)->Identify, kWaitMs);
    // Identify is switched off, but the RDM window keeps its line.
    QVERIFY(pro.window().HasLine());
}

void TestMainRdm::outputTakesTheDongleFromRdm()
{
    ProRig pro;
    pro.discover();
    pro.select(kWash);
    child<QCheckBox>(pro.window(), "cbIdentify")->click();
    QTRY_VERIFY_WITH_TIMEOUT(pro.widget->Responder(kWash)->Identify, kWaitMs);

    auto* output = pro.rig.find<QAction>(QStringLiteral("actOutputEnabled"));
    output->trigger();
    QVERIFY(pro.rig.dm().OutputEnabled());
    // Taking the dongle from RDM raises no message box.
    QVERIFY(pro.rig.messages.isEmpty());
    QVERIFY(!pro.window().HasLine());
    // Let go with identify switched off first.
    QVERIFY(!pro.widget->Responder(kWash)->Identify);
    QVERIFY(child<QLabel>(pro.window(), "lbLine")->text().startsWith(u"Output took the DMX Pro dongle"));

    // While output holds it, RDM cannot have it, and says why.
    QTest::mouseClick(child<QPushButton>(pro.window(), "btDiscover"), Qt::LeftButton);
    QVERIFY(!pro.window().HasLine());
    QVERIFY2(child<QLabel>(pro.window(), "lbLine")->text().contains(u"switch output off"),
             qPrintable(child<QLabel>(pro.window(), "lbLine")->text()));

    output->trigger();
    // Waits until output has really closed the dongle, because discovering earlier could still
    // find it held.
    QTRY_VERIFY(!pro.driver->IsOpen(pro.dongle));
    pro.discover();
    QVERIFY(pro.window().HasLine());
}

void TestMainRdm::overArtnetTheNodeAndPortAddressArePicked()
{
    // A node of the test's own at 127.0.0.1: it hears on one port and answers the program's port from another.
    UdpReceiver node;
    // The port the program will listen on for the node's answers.
    const std::uint16_t programPort = closedLoopbackPort();
    MainWindowRig rig([&](TSettings& settings) {
        settings.SetConnectionType(TConnectionType::ctArtnet);
        settings.ArtnetDestination = TArtnetDestination::adUnicast;
        settings.ArtnetAddress = QStringLiteral("127.0.0.1");
        settings.ArtnetPortStart = 5;
        settings.ArtnetPortEnd = 5;
    });
    // The program sends to the node's port and listens on programPort, set separately below.
    rig.dm().SetArtnetPort(node.port());
    rig.dm().ArtnetPort().SetPort(programPort);
    rig.find<QAction>(QStringLiteral("actRdm"))->trigger();
    TfmRdm& window = *rig.find<TfmRdm>(QStringLiteral("fmRdm"));
    QVERIFY(child<QWidget>(window, "pnArtnet")->isVisible());
    auto* nodes = child<QComboBox>(window, "cbNode");
    // With unicast output the one destination address is the only node offered.
    QCOMPARE(nodes->count(), 1);
    QCOMPARE(nodes->currentText(), QStringLiteral("Destination 127.0.0.1"));
    // The Port-Address starts at the configured ArtnetPortStart.
    QCOMPARE(child<QSpinBox>(window, "edPortAddress")->value(), 5);
    QCOMPARE(child<QLabel>(window, "lbLine")->text(), QStringLiteral("Line: Art-Net node 127.0.0.1, Port-Address 5"));

    // Another Port-Address: the line to the old one closes, and Discover opens the new one.
    child<QSpinBox>(window, "edPortAddress")->setValue(7);
    QVERIFY(!window.HasLine());
    QTest::mouseClick(child<QPushButton>(window, "btDiscover"), Qt::LeftButton);
    QCOMPARE(child<QLabel>(window, "lbLine")->text(), QStringLiteral("Line: Art-Net node 127.0.0.1, Port-Address 7"));
    // The first packet the node gets after Discover on the new address.
    const std::optional<QByteArray> flush = node.receive(kWaitMs);
    QVERIFY(flush.has_value());
    // Bytes 8 and 9 are the Art-Net OpCode field, sent low byte first.
    QCOMPARE(flush->mid(8, 2).toHex(), QByteArray("0082"));
    // The packet carries the new Port-Address, 7.
    QCOMPARE(quint8(flush->at(artnet::kRdmAddressOffset)), quint8(7));

    // An empty table for that port: discovery ends with nobody found.
    TArtTodData table;
    // A table with no UIDs for Port-Address 7, the one now being discovered.
    table.Port = 1;
    table.PortAddress = 7;
    std::array<std::uint8_t, artnet::kMaxTodDataPacketSize> bytes{};
    const std::size_t size = buildArtTodData(table, bytes);
    // Port 0 lets the system pick the sending port, so the answer comes from a port other than the
    // one the node hears on.
    const int answering = sharedUdpSocket(0x7F000001u, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Address and port are put in network byte order, as sockaddr_in needs.
    to.sin_addr.s_addr = htonl(0x7F000001u);
    to.sin_port = htons(programPort);
    ::sendto(answering, bytes.data(), size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(answering);
    // The empty table alone must end discovery, with zero found.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lbStatus")->text(), QStringLiteral("0 responder(s) found"),
                              kWaitMs);
}

QTEST_MAIN(TestMainRdm)
#include "test_main_rdm.moc"
