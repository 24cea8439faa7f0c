// The RDM window over a simulated DMX Pro, driven as an operator would: discover, pick a device, set its start
// address and label, identify it, and close; what is refused before sending, and what the log hears.
#include "transport/pro_rdm_transport.h"
#include "transport/sim_pro_widget.h"
#include "windows/rdm_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {
// 4 slots at address 1, covering slots 1-4.
constexpr TRdmUid kWash{0x7A70, 0x00000001};
// 16 slots at address 3, covering slots 3-18, which overlaps the wash.
constexpr TRdmUid kSpot{0x6574, 0x00000002};
// Discovery and requests finish asynchronously, so the waits poll for up to 20 seconds before
// failing.
constexpr int kWaitMs = 20000;

// The program's side: a DMX Pro on the simulated driver, and a log.
class TFakeHost final : public TRdmWindowHost {
public:
    // The simulated line is plugged either way. withDongle only decides whether OpenRdm hands it
    // out.
    explicit TFakeHost(bool withDongle)
        : dongle(withDongle)
    {
        widget->AddResponder({kWash, TSimResponderKind::skPlain, 4, 1, 0, QStringLiteral("Wash")});
        widget->AddResponder({kSpot, TSimResponderKind::skPlain, 16, 3, 0, QStringLiteral("Spot")});
        id = driver->Plug({"DMX USB PRO", "EN000009", 0x00150000, 0, false});
        driver->AttachPeer(id, widget);
    }

    // Without a dongle it writes the reason and returns null, and the window shows that reason in
    // lbLine. Otherwise it opens the plugged DMX Pro and names the line.
    std::unique_ptr<TRdmWorker> OpenRdm(const TRdmLineChoice&, QString* line, QString* reason) override
    {
        if (!dongle) {
            *reason = QStringLiteral("No DMX Pro dongle is chosen.");
            return nullptr;
        }
        driver->OpenEx(TOpenBy::Location, nullptr, 0x00150000, &handle);
        *line = QStringLiteral("DMX Pro S/N EN000009");
        auto transport = std::make_unique<TProRdmTransport>(driver, handle);
        transport->ReadSerialNumber();
        return std::make_unique<TRdmWorker>(std::move(transport));
    }
    std::optional<TRdmArtnetOffer> RdmArtnet() override { return std::nullopt; }
    // Closes the driver handle and counts the call, so tests can check that the line was given
    // back exactly once.
    void RdmClosed() override
    {
        driver->Close(handle);
        ++closed;
    }
    // Each entry starts with '!' for a failure and with a space otherwise, so the expected strings
    // begin with a space.
    void LogRdm(const QString& description, bool failed) override { log << (failed ? u'!' : u' ') + description; }

    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    std::shared_ptr<TSimProWidget> widget = std::make_shared<TSimProWidget>();
    int id = 0;
    TFTHandle handle = nullptr;
    int closed = 0;
    QStringList log;
    // Not const: a test switches it on while the window is open.
    bool dongle;
};

// Finds a child by object name. qFatal stops the run if the name is missing, so no test goes on
// with a null pointer.
template <class T>
T* child(QWidget& window, const char* name)
{
    auto* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// Opens the window and discovers; the two devices overlap (slots 1-4 and 3-18).
void discover(TfmRdm& window)
{
    // Discover stays disabled while discovery runs, so waiting until it is enabled again waits for
    // the end.
    window.show();
    QTest::mouseClick(child<QPushButton>(window, "btDiscover"), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return child<QPushButton>(window, "btDiscover")->isEnabled(); }, kWaitMs))
        qFatal("discovery never ended");
}

// Rows are found by UID, since the order of the table is not assumed. Returns -1 if the UID is
// absent.
int rowOf(const TfmRdm& window, const TRdmUid& uid)
{
    const auto& rows = window.Table().Responders();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Uid == uid)
            return static_cast<int>(i);
    return -1;
}
} // namespace

class TestRdmWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutADongleItSaysWhy();
    void discoveryFillsTheTableAndMarksOverlaps();
    void aStartAddressIsCheckedThenSetAndLogged();
    void aLabelIsSetFromTheKeyboard();
    void anAddressPastTheEndIsRefusedBeforeSending();
    void identifyIsSwitchedOffWhenTheWindowCloses();
    void identifyIsSwitchedOffWhenOutputStops();
    void aLineTakenByOutputIsLetGoAndDiscoverOpensItAgain();
    void everyControlHasAName();
};

// With no dongle the reason is shown, and the controls that need a line stay disabled.
void TestRdmWindow::withoutADongleItSaysWhy()
{
    TFakeHost host(false);
    TfmRdm window(host);
    window.show();
    QCOMPARE(child<QLabel>(window, "lbLine")->text(), QStringLiteral("No DMX Pro dongle is chosen."));
    QVERIFY(!child<QPushButton>(window, "btRefresh")->isEnabled());
    QVERIFY(!child<QGroupBox>(window, "gbResponder")->isEnabled());
    // Discover asks for the line again: the dongle chosen since is found without closing the window.
    host.dongle = true;
    QTest::mouseClick(child<QPushButton>(window, "btDiscover"), Qt::LeftButton);
    // The line was opened at the click, before discovery finished.
    QCOMPARE(child<QLabel>(window, "lbLine")->text(), QStringLiteral("Line: DMX Pro S/N EN000009"));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lbStatus")->text(), QStringLiteral("2 responder(s) found"),
                              kWaitMs);
}

void TestRdmWindow::discoveryFillsTheTableAndMarksOverlaps()
{
    TFakeHost host(true);
    TfmRdm window(host);
    discover(window);
    QCOMPARE(child<QLabel>(window, "lbLine")->text(), QStringLiteral("Line: DMX Pro S/N EN000009"));
    QCOMPARE(child<QLabel>(window, "lbStatus")->text(), QStringLiteral("2 responder(s) found"));
    auto* view = child<QTableView>(window, "tvResponders");
    QCOMPARE(view->model()->rowCount(), 2);
    const QModelIndex spot = view->model()->index(rowOf(window, kSpot), TRdmResponderTable::colStartAddress);
    QCOMPARE(spot.data().toString(), QStringLiteral("3"));
    QVERIFY(spot.data(Qt::BackgroundRole).isValid());
    QCOMPARE(spot.data(Qt::ToolTipRole).toString(), QStringLiteral("Overlaps 7A70:00000001"));
}

void TestRdmWindow::aStartAddressIsCheckedThenSetAndLogged()
{
    TFakeHost host(true);
    TfmRdm window(host);
    discover(window);
    child<QTableView>(window, "tvResponders")->selectRow(rowOf(window, kSpot));
    auto* address = child<QSpinBox>(window, "edStartAddress");
    // The spin box itself stops at the last address that fits: 497 for 16 slots, so 510 is never sent.
    QCOMPARE(address->maximum(), 497);
    address->setValue(510);
    QCOMPARE(address->value(), 497);

    // Address 100 with 16 slots covers 100-115, clear of the wash's 1-4.
    address->setValue(100);
    QTest::mouseClick(child<QPushButton>(window, "btSetAddress"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(host.log.size(), 1, kWaitMs);
    QCOMPARE(host.log.front(), QStringLiteral(" 6574:00000002 DMX_START_ADDRESS 100: answered"));
    // Read from the simulated device, which shows that the request reached it and was applied.
    QCOMPARE(host.widget->Responder(kSpot)->StartAddress, 100);
    // The row is read again, and the overlap is gone.
    const QModelIndex spot = child<QTableView>(window, "tvResponders")
                                 ->model()
                                 ->index(rowOf(window, kSpot), TRdmResponderTable::colStartAddress);
    QTRY_COMPARE_WITH_TIMEOUT(spot.data().toString(), QStringLiteral("100"), kWaitMs);
    QVERIFY(!spot.data(Qt::BackgroundRole).isValid());
}

void TestRdmWindow::aLabelIsSetFromTheKeyboard()
{
    TFakeHost host(true);
    TfmRdm window(host);
    discover(window);
    child<QTableView>(window, "tvResponders")->selectRow(rowOf(window, kWash));
    auto* label = child<QLineEdit>(window, "edDeviceLabel");
    QCOMPARE(label->text(), QStringLiteral("Wash"));
    label->setFocus();
    label->selectAll();
    // Typing replaces the selected old label, and Return sends it without the button.
    QTest::keyClicks(label, QStringLiteral("Wash left"));
    QTest::keyClick(label, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(host.log.size(), 1, kWaitMs);
    QCOMPARE(host.widget->Responder(kWash)->Label, QStringLiteral("Wash left"));
}

void TestRdmWindow::anAddressPastTheEndIsRefusedBeforeSending()
{
    TFakeHost host(true);
    // 8 slots at 508 cover 508-515, past 512.
    host.widget->AddResponder({{0x4150, 7}, TSimResponderKind::skPlain, 8, 508, 0, QStringLiteral("Strobe")});
    TfmRdm window(host);
    discover(window);
    const int row = rowOf(window, {0x4150, 7});
    auto* view = child<QTableView>(window, "tvResponders");
    QCOMPARE(view->model()->index(row, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Runs past slot 512"));
    view->selectRow(row);
    // It shows where the device sits, and sending that again is refused with the reason.
    QCOMPARE(child<QSpinBox>(window, "edStartAddress")->value(), 508);
    // Packets on the line before the click. The same count afterwards shows that nothing was sent.
    const std::size_t sent = host.widget->LinePackets().size();
    QTest::mouseClick(child<QPushButton>(window, "btSetAddress"), Qt::LeftButton);
    // 513 - 8 = 505.
    QCOMPARE(child<QLabel>(window, "lbStatus")->text(),
             QStringLiteral("The start address must be 1 to 505 for a footprint of 8 slots."));
    QCOMPARE(host.widget->LinePackets().size(), sent);
}

void TestRdmWindow::identifyIsSwitchedOffWhenTheWindowCloses()
{
    TFakeHost host(true);
    TfmRdm window(host);
    discover(window);
    child<QTableView>(window, "tvResponders")->selectRow(rowOf(window, kWash));
    child<QCheckBox>(window, "cbIdentify")->click();
    QTRY_COMPARE_WITH_TIMEOUT(host.log.size(), 1, kWaitMs);
    QVERIFY(host.widget->Responder(kWash)->Identify);
    // No wait follows, so closing must switch identify off before it returns, and it gives the
    // line back once.
    window.close();
    QVERIFY(!host.widget->Responder(kWash)->Identify);
    QCOMPARE(host.closed, 1);
}

void TestRdmWindow::identifyIsSwitchedOffWhenOutputStops()
{
    TFakeHost host(true);
    TfmRdm window(host);
    discover(window);
    child<QTableView>(window, "tvResponders")->selectRow(rowOf(window, kWash));
    child<QCheckBox>(window, "cbIdentify")->click();
    QTRY_COMPARE_WITH_TIMEOUT(host.log.size(), 1, kWaitMs);
    QVERIFY(host.widget->Responder(kWash)->Identify);

    // Switches identify off and unchecks the box while keeping the line open.
    window.IdentifyAllOff();
    QVERIFY(!child<QCheckBox>(window, "cbIdentify")->isChecked());
    // One broadcast, which nobody answers, and the window stays on its line.
    QTRY_COMPARE_WITH_TIMEOUT(host.log.size(), 2, kWaitMs);
    // A broadcast gets no answer, so the log reads "sent to all" instead of "answered".
    QCOMPARE(host.log.back(), QStringLiteral(" FFFF:FFFFFFFF IDENTIFY_DEVICE off: sent to all"));
    QVERIFY(!host.widget->Responder(kWash)->Identify);
    QVERIFY(window.HasLine());
    QCOMPARE(host.closed, 0);

    // Nothing identifying: nothing is sent.
    const std::size_t sent = host.widget->LinePackets().size();
    // Nothing is identifying now, so no packet may follow. The short wait gives a stray send time
    // to appear.
    window.IdentifyAllOff();
    QTest::qWait(50);
    QCOMPARE(host.widget->LinePackets().size(), sent);
}

void TestRdmWindow::aLineTakenByOutputIsLetGoAndDiscoverOpensItAgain()
{
    TFakeHost host(true);
    TfmRdm window(host);
    discover(window);
    child<QTableView>(window, "tvResponders")->selectRow(rowOf(window, kSpot));
    child<QCheckBox>(window, "cbIdentify")->click();
    QTRY_COMPARE_WITH_TIMEOUT(host.log.size(), 1, kWaitMs);

    // Letting the line go switches identify off first, closes the line through the host, and shows
    // the given reason.
    window.ReleaseLine(QStringLiteral("Output took the dongle."));
    QVERIFY(!window.HasLine());
    QCOMPARE(host.closed, 1);
    QVERIFY(!host.widget->Responder(kSpot)->Identify);
    QCOMPARE(child<QLabel>(window, "lbLine")->text(), QStringLiteral("Output took the dongle."));
    QVERIFY(!child<QGroupBox>(window, "gbResponder")->isEnabled());

    QTest::mouseClick(child<QPushButton>(window, "btDiscover"), Qt::LeftButton);
    // Discover asks the host for a line again and opens it at the click.
    QVERIFY(window.HasLine());
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lbStatus")->text(), QStringLiteral("2 responder(s) found"),
                              kWaitMs);
}

// Every button must show text, and the editors and the table must have an accessible name.
void TestRdmWindow::everyControlHasAName()
{
    TFakeHost host(true);
    TfmRdm window(host);
    window.show();
    for (const char* name : {"btDiscover", "btRefresh", "btSetAddress", "btSetLabel", "cbIdentify"})
        QVERIFY2(!child<QAbstractButton>(window, name)->text().isEmpty(), name);
    QCOMPARE(child<QSpinBox>(window, "edStartAddress")->accessibleName(), QStringLiteral("Start Address"));
    QCOMPARE(child<QLineEdit>(window, "edDeviceLabel")->accessibleName(), QStringLiteral("Device Label"));
    QCOMPARE(child<QTableView>(window, "tvResponders")->accessibleName(), QStringLiteral("Responders"));
}

// The window is a widget, so the full application object is needed, not the GUI-less one.
QTEST_MAIN(TestRdmWindow)
#include "test_rdm_window.moc"
