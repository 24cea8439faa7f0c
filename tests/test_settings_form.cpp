/*
 * Drives the settings window through a MainWindowRig, acting as an operator would: setting values,
 * clicking, typing keys and emitting activated signals. Each test then checks up to three places:
 * the TSettings the rig holds, the engine's frame configuration reached through rig.dm(), and what
 * a UdpReceiver or the simulated USB driver records. DongleRig ties a rig to a shared
 * TSimulatedD2XX, so dongle tests can plug devices and wait for the list rebuild before the window
 * opens. Data-driven tests pair an _data slot that declares columns and rows with a body that
 * QFETCHes them by the same names and types. Every test that needs the window builds its own rig,
 * and controlColours puts back the application palette it replaces.
 */
#include "netinfo/ip_helper.h"
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"
#include "transport/d2xx_simulated.h"
#include "transport/ddp_classes.h"
#include "transport/dongle_output.h"
#include "windows/data_view.h"
#include "windows/ipv4_edit.h"
#include "windows/settings_form.h"
#include "windows/spin_edit.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>

#include <set>

// The settings window: what each control writes into the settings and what reaches the wire, the range
// couplings, the panels and height per connection, the dongle panel and the address fields.
class TestSettingsForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showingFillsTheControlsAndWritesNothingBack();
    // Qt Test runs each _data slot before the test of the same name, once per row it adds, so
    // column names and types must match the QFETCH calls in the body.
    void rangeCouplings_data();
    void rangeCouplings();
    void typedRangeEndCouplesOnEnter();
    void controlColours_data();
    void controlColours();
    void panelsAndHeightFollowTheConnection();
    void usbWithoutDriverLeavesE131Selected();
    void connectionListIsLockedWhileOutputRuns();
    void universeModeSwitch();
    void displayFormatRedrawsAVisibleDataView();
    void changesReachTheWire();
    void networkChoices();
    void synchronizationChoice();
    void ddpBlockRangeReachesTheWire();
    void idleRepeatFollowsTheWindow();
    void keepAliveNote_data();
    void keepAliveNote();
    void maximumRateReachesTheEngine();
    void addressValidation_data();
    void addressValidation();
    void typedAddresses_data();
    void typedAddresses();
    void typedAddressReachesTheWireOnlyWhenEntered();
    void addressSetByAssistiveTechnologyTakesEffect();
    void refusedDestinationIsMarkedBesideItsField_data();
    void refusedDestinationIsMarkedBesideItsField();
    void brokenStoredAddressIsShownAndKept();
    void dongleListShowsTheAttachedDongles();
    void dongleListWhileRebuilding();
    void choosingAnotherDongleWhileOutputRuns();
    void choosingTheActiveDongleOnlyRemembersIt();
    void dongleListIsOfferedAgainAfterARebuildEndedWhileHidden();
    void choosingOneOfTwoDonglesWithOneSerialNumber();
    void noDriverMeansNoRefresh();
    void everyFieldIsNamedAndInTabOrder();
};

namespace {
// Reads the whole file, or gives an empty array when it cannot be opened; the first test checks
// that SaveToFile succeeded before it compares, so two empty arrays cannot pass for equal files.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Settings that differ from the defaults wherever the window shows a value.
void unusualSettings(TSettings& s)
{
    // Each value differs from the default, so a control that is filled wrongly, or not at all,
    // fails its comparison in the first test.
    s.DisplayFormat = TDisplayFormat::dfHex;
    s.StartChannel = 5;
    s.EndChannel = 100;
    s.ShortFrame = true;
    s.FrameRepeatEnabled = false;
    s.SetFrameRepeatDelay(250);
    s.SetMaxFrameRate(250);
    s.StartCode = 7;
    s.E131Multicast = false;
    s.E131Address = QStringLiteral("10.1.2.3");
    s.E131Port = 6000;
    s.E131Priority = 150;
    // Advanced mode is on, yet a basic range is also stored, so the window must show both the
    // radio choice and the basic start and end fields.
    s.E131Universes.AdvancedMode = true;
    s.E131Universes.SetBasicStart(3);
    s.E131Universes.SetBasicEnd(9);
    // Index 4 is the fifth entry, which the window shows in the field named edUniverse5.
    s.E131Universes.Items(4).SetNo(777);
    s.E131Sync = true;
    s.E131SyncUniverse = 7962;
    // An adapter name that the first test expects the window to keep, with "(not available)" added
    // to its text.
    s.E131Interface = QStringLiteral("gone9");
    s.E131TTL = 16;
    s.DDPAddress = QStringLiteral("10.9.8.7");
    s.DDPBlockStart = 2;
    s.DDPBlockEnd = 4;
}

// The second dongle carries A6000001, the serial number DongleRig remembers, so after the list is
// built it is the active one, at index 1.
const std::vector<TSimDevice> kTwoDongles = {
    {"DMX USB PRO", "EN111111", 0x00110000, 0, false},
    {"FT232R USB UART", "A6000001", 0x00120000, 0, false},
};

// A rig whose engine drives the simulated USB driver, A6000001 remembered.
struct DongleRig {
    // The settings hook sets the remembered serial first and then runs the caller's hook, which
    // may replace it; the shared driver goes to the rig as its USB driver.
    explicit DongleRig(const std::function<void(TSettings&)>& prepare = {})
        : rig(
              [&](TSettings& settings) {
                  // Set before prepare runs, so a test that passes its own serial number overrides
                  // this one.
                  settings.DMXSerialNo = QStringLiteral("A6000001");
                  if (prepare)
                      prepare(settings);
              },
              {}, driver)
    {
    }

    // Plugs the dongles in and chooses the USB connection, which lists them; returns their device ids.
    std::vector<int> attach(const std::vector<TSimDevice>& dongles)
    {
        // Device ids come back in the order the dongles were plugged, so ids[0] belongs to the
        // first entry of the vector passed in.
        std::vector<int> ids;
        for (const TSimDevice& dongle : dongles)
            ids.push_back(driver->Plug(dongle));
        // The spy exists before the connection is chosen, so an update emitted during the
        // selection, or right after it, is still counted by wait().
        QSignalSpy updated(&rig.dm(), &Tdm::DongleListUpdated);
        // Choosing the USB connection starts the rebuild of the dongle list that the spy waits
        // for.
        rig.window().SelectConnection(TConnectionType::ctDMX);
        // qFatal ends the whole run rather than failing one test, because no later check means
        // anything without the list.
        if (!updated.wait(10000))
            qFatal("the dongle list rebuild never ended");
        // Returned so that tests can unplug a dongle or read its wire record by id.
        return ids;
    }

    // Declared before rig, so it is built first; the rig's constructor receives it, and if the two
    // members swapped places it would receive an empty pointer.
    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    MainWindowRig rig;
};

// Collects the visible texts in list order; a list with no entries gives an empty QStringList.
QStringList comboItems(QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}
} // namespace

void TestSettingsForm::showingFillsTheControlsAndWritesNothingBack()
{
    // The rig applies unusualSettings before the window exists.
    MainWindowRig rig(unusualSettings);
    TSettings& settings = rig.settings();
    // A first save gives the baseline bytes, written before the window has a chance to change
    // anything.
    QVERIFY(settings.SaveToFile());
    const QByteArray before = fileBytes(settings.FileName);

    // Opening fills every control from the settings; a control whose change handler wrote back a
    // converted value would show up as a byte difference below.
    openSettings(rig);
    // Only the open flag may differ, so it is reset before the second save and every other byte
    // must match.
    settings.SettingsFormPos.Open = false; // the one thing that did change: the window is open
    QVERIFY(settings.SaveToFile());
    QCOMPARE(fileBytes(settings.FileName), before);

    QCOMPARE(rig.find<QComboBox>(QStringLiteral("edDisplayFormat"))->currentText(), QStringLiteral("Hex"));
    QCOMPARE(rig.find<QComboBox>(QStringLiteral("edConnectionType"))->currentText(), QStringLiteral("E1.31"));
    QCOMPARE(spin(rig, "edStartChannel")->value(), 5);
    QCOMPARE(spin(rig, "edEndChannel")->value(), 100);
    QVERIFY(rig.find<QCheckBox>(QStringLiteral("cbShortFrame"))->isChecked());
    QVERIFY(!rig.find<QCheckBox>(QStringLiteral("cbIdleRepeat"))->isChecked());
    QCOMPARE(spin(rig, "edIdleDelay")->value(), 250);
    QCOMPARE(spin(rig, "edStartCode")->value(), 7);
    QCOMPARE(spin(rig, "edMaxRate")->value(), 250);
    QVERIFY(rig.find<QRadioButton>(QStringLiteral("cbUnicast"))->isChecked());
    QCOMPARE(rig.find<TIPv4Edit>(QStringLiteral("edIPUnicast"))->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(spin(rig, "edIPPort")->value(), 6000);
    QCOMPARE(spin(rig, "edPriority")->value(), 150);
    QVERIFY(rig.find<QRadioButton>(QStringLiteral("rbAdvanced"))->isChecked());
    QCOMPARE(spin(rig, "edUniverseStart")->value(), 3);
    QCOMPARE(spin(rig, "edUniverseEnd")->value(), 9);
    // Compares with Items(4) from unusualSettings: the field names count from 1 and the list
    // indices from 0.
    QCOMPARE(spin(rig, "edUniverse5")->value(), 777);
    QVERIFY(rig.find<QCheckBox>(QStringLiteral("cbSyncUniverses"))->isChecked());
    QCOMPARE(spin(rig, "edSyncUniverse")->value(), 7962);
    QCOMPARE(spin(rig, "edMulticastTTL")->value(), 16);
    // An adapter that is not there now stays chosen, and says so.
    QCOMPARE(rig.find<QComboBox>(QStringLiteral("edNetworkInterface"))->currentText(),
             QStringLiteral("gone9 (not available)"));
    QCOMPARE(rig.find<TIPv4Edit>(QStringLiteral("edDDPIP"))->text(), QStringLiteral("10.9.8.7"));
    QCOMPARE(spin(rig, "edDDPBlockStart")->value(), 2);
    QCOMPARE(spin(rig, "edDDPBlockEnd")->value(), 4);
}

// Each row places the pair at start..end, changes one field to value, and names the values both
// fields must hold afterwards.
void TestSettingsForm::rangeCouplings_data()
{
    QTest::addColumn<QString>("startEdit");
    QTest::addColumn<QString>("endEdit");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("changeEnd"); // which of the two the operator changes
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");

    const QString cs = QStringLiteral("edStartChannel"), ce = QStringLiteral("edEndChannel");
    const QString us = QStringLiteral("edUniverseStart"), ue = QStringLiteral("edUniverseEnd");
    const QString ds = QStringLiteral("edDDPBlockStart"), de = QStringLiteral("edDDPBlockEnd");
    // The end goes to 20, below the start of 50, so the start follows it down and both read 20.
    QTest::newRow("channel end below the start takes the start down")
        << cs << ce << 50 << 100 << true << 20 << 20 << 20;
    QTest::newRow("channel start above the end takes the end up")
        << cs << ce << 50 << 100 << false << 300 << 300 << 300;
    QTest::newRow("channel range kept when in order") << cs << ce << 50 << 100 << false << 60 << 60 << 100;
    // The start goes above the end of 5, so the end rises to match and both read 20.
    QTest::newRow("universe start 20 over end 5 raises the end") << us << ue << 1 << 5 << false << 20 << 20 << 20;
    QTest::newRow("universe end 30 with start 20 keeps both") << us << ue << 20 << 20 << true << 30 << 20 << 30;
    // Going by these rows, a universe range spans at most 16 numbers: end 40 needs a start of at
    // least 40 - 15 = 25.
    QTest::newRow("universe end 40 with start 20 pulls the start to 25")
        << us << ue << 20 << 30 << true << 40 << 25 << 40;
    // The start moves down to 30, and the end of 60 is then pulled to 30 + 15 = 45 so that the
    // span stays at 16.
    QTest::newRow("universe start 30 with end 60 pulls the end to 45")
        << us << ue << 50 << 60 << false << 30 << 30 << 45;
    QTest::newRow("universe end below the start takes the start down")
        << us << ue << 20 << 30 << true << 10 << 10 << 10;
    // 63999 is the highest universe the field accepts, so both ends stay there.
    QTest::newRow("universe range stays within 63999")
        << us << ue << 63990 << 63999 << false << 63999 << 63999 << 63999;
    // Going by these rows, a DDP range spans at most 12 blocks: end 20 pulls the start up to 20 -
    // 11 = 9.
    QTest::newRow("DDP end 20 with start 1 pulls the start to 9") << ds << de << 1 << 1 << true << 20 << 9 << 20;
    QTest::newRow("DDP start 100 over end 5 raises the end") << ds << de << 1 << 5 << false << 100 << 100 << 100;
    // Start 10 pulls the end of 30 down to 10 + 11 = 21.
    QTest::newRow("DDP start 10 with end 30 pulls the end to 21") << ds << de << 20 << 30 << false << 10 << 10 << 21;
}

void TestSettingsForm::rangeCouplings()
{
    QFETCH(QString, startEdit);
    QFETCH(QString, endEdit);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, changeEnd);
    QFETCH(int, value);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);

    // All three pairs get the same start and end, so whichever pair a row names begins where that
    // row says; the pairs the row does not name are never checked.
    MainWindowRig rig([&](TSettings& s) {
        s.StartChannel = start;
        s.EndChannel = end;
        s.E131Universes.SetBasicStart(static_cast<std::uint16_t>(start));
        s.E131Universes.SetBasicEnd(static_cast<std::uint16_t>(end));
        s.DDPBlockStart = start;
        s.DDPBlockEnd = end;
    });
    openSettings(rig);
    auto* startField = rig.find<TSpinEdit>(startEdit);
    auto* endField = rig.find<TSpinEdit>(endEdit);
    QCOMPARE(startField->value(), start);
    QCOMPARE(endField->value(), end);

    (changeEnd ? endField : startField)->setValue(value);
    QCOMPARE(startField->value(), expectedStart);
    QCOMPARE(endField->value(), expectedEnd);

    // The settings hold what the window shows.
    const TSettings& s = rig.settings();
    // The name of the start field tells which pair of settings the row exercised; every name that
    // is neither the channel nor the universe field falls to the DDP branch.
    if (startEdit == QLatin1String("edStartChannel")) {
        QCOMPARE(s.StartChannel, expectedStart);
        QCOMPARE(s.EndChannel, expectedEnd);
    } else if (startEdit == QLatin1String("edUniverseStart")) {
        QCOMPARE(int(s.E131Universes.BasicStart()), expectedStart);
        QCOMPARE(int(s.E131Universes.BasicEnd()), expectedEnd);
    } else {
        QCOMPARE(s.DDPBlockStart, expectedStart);
        QCOMPARE(s.DDPBlockEnd, expectedEnd);
    }
}

void TestSettingsForm::typedRangeEndCouplesOnEnter()
{
    // Typing "20" passes through "2"; coupling on each key would drag the start down to 2 on the way.
    MainWindowRig rig([](TSettings& s) {
        s.SetConnectionType(TConnectionType::ctDDP);
        s.DDPBlockStart = 5;
        s.DDPBlockEnd = 5;
    });
    openSettings(rig);
    TSpinEdit* end = spin(rig, "edDDPBlockEnd");
    // Focus plus selectAll make the typed keys replace the shown "5" instead of adding to it.
    end->setFocus();
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("20"));
    // After the keystrokes alone the settings still hold 5, so nothing was taken from the partial
    // text.
    QCOMPARE(rig.settings().DDPBlockEnd, 5);
    QTest::keyClick(end, Qt::Key_Return);
    // Return commits 20, and with the 12-block span the start is pulled from 5 to 20 - 11 = 9.
    QCOMPARE(spin(rig, "edDDPBlockStart")->value(), 9);
    QCOMPARE(rig.settings().DDPBlockStart, 9);
    QCOMPARE(rig.settings().DDPBlockEnd, 20);
}

void TestSettingsForm::controlColours_data()
{
    QTest::addColumn<int>("startCode");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("startCodeMarked");
    QTest::addColumn<bool>("portMarked");

    // 5568 is the port the row name calls the E1.31 port, so it is left unmarked.
    QTest::newRow("start code 0 and the E1.31 port are plain") << 0 << 5568 << false << false;
    QTest::newRow("a non-zero start code is marked") << 7 << 5568 << true << false;
    QTest::newRow("start code 255 is marked") << 255 << 5568 << true << false;
    QTest::newRow("another port is marked") << 0 << 6000 << false << true;
    QTest::newRow("both marked") << 1 << 5569 << true << true;
}

void TestSettingsForm::controlColours()
{
    QFETCH(int, startCode);
    QFETCH(int, port);
    QFETCH(bool, startCodeMarked);
    QFETCH(bool, portMarked);

    // A dark theme: the mark must keep its text readable there too.
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    // The copy is taken before setPalette, so it still holds the palette the application had
    // before the test.
    const QPalette previous = QApplication::palette();
    // Set before the rig is built, so the window starts out with the dark palette.
    QApplication::setPalette(dark);

    MainWindowRig rig;
    openSettings(rig);
    // Marks follow the fields as the operator changes them, not only when the window opens.
    spin(rig, "edStartCode")->setValue(startCode);
    spin(rig, "edIPPort")->setValue(port);
    // Walks both fields, each paired with the mark its row expects.
    for (const auto& [name, marked] : {std::pair{"edStartCode", startCodeMarked}, std::pair{"edIPPort", portMarked}}) {
        const QPalette shown = spin(rig, name)->palette();
        if (marked) {
            // A marked field has a yellow base with black text, whatever the theme.
            QCOMPARE(shown.color(QPalette::Base), QColor(Qt::yellow));
            QCOMPARE(shown.color(QPalette::Text), QColor(Qt::black));
        } else {
            // An unmarked field keeps the theme's colours exactly.
            QCOMPARE(shown.color(QPalette::Base), dark.color(QPalette::Base));
            QCOMPARE(shown.color(QPalette::Text), dark.color(QPalette::Text));
        }
    }
    // Puts back the palette saved above, so later tests do not run dark.
    QApplication::setPalette(previous);
}

void TestSettingsForm::panelsAndHeightFollowTheConnection()
{
    // With the simulated driver and dongles attached, choosing the USB connection works instead of
    // producing the missing-driver message.
    DongleRig usb;
    usb.attach(kTwoDongles);
    MainWindowRig& rig = usb.rig;
    TfmSettings* window = openSettings(rig);
    auto* list = rig.find<QComboBox>(QStringLiteral("edConnectionType"));
    auto panel = [&](const char* name) { return rig.find<QGroupBox>(QString::fromLatin1(name)); };

    // Height and visible panel names recorded for each connection, for the comparisons after the
    // loop.
    struct Shown {
        int height;
        QStringList panels;
    };
    std::map<TConnectionType, Shown> shown;
    QList<int> widths;
    for (int index : {1, 2, 3, 0}) {
        list->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice,
        // so the test emits it to act as the operator.
        Q_EMIT list->activated(index);
        const TConnectionType connection = rig.settings().ConnectionType();
        QCOMPARE(int(connection), index);
        QStringList visible;
        for (const char* name : {"cpGeneral", "cpDMX", "cpE131", "cpDDP", "cpArtnet"}) {
            if (panel(name)->isVisible())
                visible << QString::fromLatin1(name);
        }
        shown[connection] = {window->height(), visible};
        // No room is left for hidden panels, and nothing shown is squeezed; the width stays whatever is shown.
        const QLayout* panels = window->findChild<QScrollArea*>()->widget()->layout();
        // The window is exactly as tall as the visible panels need, which checks both conditions
        // in the comment above.
        QCOMPARE(window->height(), panels->totalSizeHint().height());
        QVERIFY(window->width() >= 410);
        // Every later width is compared with the first one recorded.
        if (!widths.isEmpty())
            QCOMPARE(window->width(), widths.constFirst());
        widths << window->width();
        // The start code goes nowhere over DDP or Art-Net.
        QCOMPARE(spin(rig, "edStartCode")->isEnabled(),
                 connection != TConnectionType::ctDDP && connection != TConnectionType::ctArtnet);
        // Only E1.31 uses the port field; every other connection leaves it disabled.
        QCOMPARE(spin(rig, "edIPPort")->isEnabled(), connection == TConnectionType::ctE131);
    }
    QCOMPARE(shown[TConnectionType::ctE131].panels, strings({"cpGeneral", "cpE131"}));
    QCOMPARE(shown[TConnectionType::ctDDP].panels, strings({"cpGeneral", "cpDDP"}));
    QCOMPARE(shown[TConnectionType::ctArtnet].panels, strings({"cpGeneral", "cpArtnet"}));
    QCOMPARE(shown[TConnectionType::ctDMX].panels, strings({"cpGeneral", "cpDMX"}));
    // E1.31 shows the tallest panel; the 20-pixel allowance lets DDP come out a little shorter
    // than USB without failing.
    QVERIFY(shown[TConnectionType::ctE131].height > shown[TConnectionType::ctDDP].height);
    QVERIFY(shown[TConnectionType::ctDDP].height > shown[TConnectionType::ctDMX].height - 20);
    QVERIFY(shown[TConnectionType::ctDMX].height < shown[TConnectionType::ctE131].height);
}

void TestSettingsForm::usbWithoutDriverLeavesE131Selected()
{
    // A plain rig, with no simulated driver, so the driver library counts as not loaded.
    MainWindowRig rig;
    openSettings(rig);
    auto* list = rig.find<QComboBox>(QStringLiteral("edConnectionType"));
    list->setCurrentIndex(0);
    // The operator's choice of USB yields exactly one message, and the selection falls back to
    // E1.31 in the settings, the list and the visible panels.
    Q_EMIT list->activated(0);
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY(rig.messages.front().Text.startsWith(
        QStringLiteral("libftdi1 (libftdi1.so.2, required for DMX dongles) is not loaded.")));
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctE131);
    QCOMPARE(list->currentText(), QStringLiteral("E1.31"));
    QVERIFY(rig.find<QGroupBox>(QStringLiteral("cpE131"))->isVisible());
    QVERIFY(!rig.find<QGroupBox>(QStringLiteral("cpDMX"))->isVisible());
}

void TestSettingsForm::connectionListIsLockedWhileOutputRuns()
{
    UdpReceiver receiver;
    // Loopback E1.31 output aimed at the receiver, so output can be started without sending
    // anywhere else.
    MainWindowRig rig([&](TSettings& s) { useLoopbackE131(s, receiver.port()); });
    openSettings(rig);
    auto* list = rig.find<QComboBox>(QStringLiteral("edConnectionType"));
    QVERIFY(list->isEnabled());
    // The action toggles output: the first trigger starts it and the second, below, stops it.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    QVERIFY(!list->isEnabled());
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(list->isEnabled());
}

void TestSettingsForm::universeModeSwitch()
{
    MainWindowRig rig([](TSettings& s) {
        s.E131Universes.SetBasicStart(1);
        s.E131Universes.SetBasicEnd(2);
    });
    openSettings(rig);
    // Returns 18 flags: basic start, basic end, then edUniverse1 to edUniverse16.
    const auto fieldStates = [&] {
        QList<bool> enabled{spin(rig, "edUniverseStart")->isEnabled(), spin(rig, "edUniverseEnd")->isEnabled()};
        for (int i = 1; i <= 16; ++i)
            enabled << rig.find<TSpinEdit>(QStringLiteral("edUniverse%1").arg(i))->isEnabled();
        return enabled;
    };
    // In basic mode only the start and end fields are enabled; advanced mode is the exact inverse.
    QList<bool> basic(18, false);
    basic[0] = basic[1] = true;
    QCOMPARE(fieldStates(), basic);

    rig.find<QRadioButton>(QStringLiteral("rbAdvanced"))->click();
    QVERIFY(rig.settings().E131Universes.AdvancedMode);
    QList<bool> advanced(18, true);
    advanced[0] = advanced[1] = false;
    QCOMPARE(fieldStates(), advanced);
    // The output list now mirrors the sixteen entries (numbers 1..16 on a new list), their selection kept.
    spin(rig, "edUniverse3")->setValue(4000);
    const TUniverseList& output = rig.dm().OutputUniverses();
    for (int i = 0; i < 16; ++i)
        QCOMPARE(int(output.Items(i).No()), i == 2 ? 4000 : i + 1);
    // In advanced mode none of the sixteen entries is active on output.
    QCOMPARE(output.ActiveCount(), 0);

    rig.find<QRadioButton>(QStringLiteral("rbBasic"))->click();
    QVERIFY(!rig.settings().E131Universes.AdvancedMode);
    QCOMPARE(fieldStates(), basic);
    // Back in basic mode, the stored range 1..2 makes two universes active.
    QCOMPARE(output.ActiveCount(), 2);
}

void TestSettingsForm::displayFormatRedrawsAVisibleDataView()
{
    MainWindowRig rig;
    // Level 255 on the first channel gives a known value in the grid's first cell.
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(255);
    rig.find<QAction>(QStringLiteral("actDataView"))->trigger();
    auto* grid = rig.find<QTableWidget>(QStringLiteral("grUniverseData"));
    // QTRY_COMPARE polls until the data view has redrawn, because it does not update within this
    // call.
    QTRY_COMPARE(grid->item(0, 0)->text(), QStringLiteral("255"));

    openSettings(rig);
    auto* format = rig.find<QComboBox>(QStringLiteral("edDisplayFormat"));
    // The list index equals the TDisplayFormat value.
    format->setCurrentIndex(int(TDisplayFormat::dfHex));
    QCOMPARE(rig.settings().DisplayFormat, TDisplayFormat::dfHex);
    QTRY_COMPARE(grid->item(0, 0)->text(), QStringLiteral("FF"));
    // An untouched channel in hex shows two digits, "00".
    QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("00"));
    format->setCurrentIndex(int(TDisplayFormat::dfPercent));
    // 255 of 255 is shown as "100%".
    QTRY_COMPARE(grid->item(0, 0)->text(), QStringLiteral("100%"));
}

void TestSettingsForm::changesReachTheWire()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& s) {
        useLoopbackE131(s, receiver.port());
        // Idle repeat is off, so each datagram comes from a moveALevel call, which keeps the
        // counts below exact.
        s.FrameRepeatEnabled = false;
        s.E131Universes.SetBasicStart(1);
        s.E131Universes.SetBasicEnd(1);
    });
    openSettings(rig);
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());

    spin(rig, "edPriority")->setValue(42);
    spin(rig, "edStartCode")->setValue(0xDD);
    moveALevel(rig);
    // receiveWhileRunning gives an empty result when nothing arrives, which QVERIFY turns into a
    // failure.
    auto packet = receiveWhileRunning(receiver);
    QVERIFY(packet);
    // In an E1.31 data packet, byte 108 is the priority and byte 125 the DMP start code.
    QCOMPARE(static_cast<std::uint8_t>(packet->at(108)), std::uint8_t{42});
    QCOMPARE(static_cast<std::uint8_t>(packet->at(125)), std::uint8_t{0xDD});
    // 0xDD is 221 in decimal.
    QCOMPARE(rig.find<QLabel>(QStringLiteral("stStartCode"))->text(), QStringLiteral("Start Code 221 Dec"));

    // A new universe range: the receiver sees exactly the new universes, and the menu lists them.
    spin(rig, "edUniverseEnd")->setValue(4);
    spin(rig, "edUniverseStart")->setValue(3);
    moveALevel(rig);
    std::set<int> universes;
    for (const QByteArray& datagram : e131DataPackets(receiver.receiveAll()))
        universes.insert(e131Universe(datagram));
    // Only universes 3 and 4 arrive, so universe 1 is no longer sent.
    QCOMPARE(universes, (std::set<int>{3, 4}));
    QVERIFY(rig.find<QAction>(QStringLiteral("mnUniverseToggle2")));

    // The short frame follows the end channel.
    rig.find<QCheckBox>(QStringLiteral("cbShortFrame"))->click();
    spin(rig, "edEndChannel")->setValue(24);
    moveALevel(rig);
    const QList<QByteArray> shortFrames = receiver.receiveAll();
    // One datagram for each universe in 3..4, each carrying 24 slots.
    QCOMPARE(shortFrames.size(), 2);
    QCOMPARE(e131Slots(shortFrames.front()).size(), 24);
}

void TestSettingsForm::networkChoices()
{
    MainWindowRig rig;
    openSettings(rig);
    auto* list = rig.find<QComboBox>(QStringLiteral("edNetworkInterface"));
    TSpinEdit* ttl = spin(rig, "edMulticastTTL");

    // The system default, then every adapter that is up with an IPv4 address, as the system lists them now.
    QStringList expected{QStringLiteral("System default")};
    // Built from the adapters the system lists at test time, each formatted as "name (address)".
    for (const TIPv4Adapter& adapter : ListIPv4Adapters())
        expected << QStringLiteral("%1 (%2)").arg(adapter.Name, adapter.Address);
    QCOMPARE(comboItems(list), expected);
    QCOMPARE(list->currentIndex(), 0);
    // Only on a machine with at least one adapter; with none, just the system default is checked.
    if (list->count() > 1) {
        list->setCurrentIndex(1);
        // The item data holds the adapter name, which both the settings and the engine receive.
        QCOMPARE(rig.settings().E131Interface, list->itemData(1).toString());
        QCOMPARE(rig.dm().FrameConfig()->E131.MulticastInterfaceName, list->itemData(1).toString());
        QVERIFY(rig.dm().FrameConfig()->E131.MulticastInterface != 0);
        list->setCurrentIndex(0);
        // The system default stores an empty name, and the engine gets interface 0.
        QVERIFY(rig.settings().E131Interface.isEmpty());
        QCOMPARE(rig.dm().FrameConfig()->E131.MulticastInterface, std::uint32_t{0});
    }
    ttl->setValue(32);
    QCOMPARE(rig.settings().E131TTL, 32);
    QCOMPARE(rig.dm().FrameConfig()->E131.MulticastTtl, 32);
    // The TTL field accepts 1 to 255.
    QCOMPARE(ttl->minimum(), 1);
    QCOMPARE(ttl->maximum(), 255);

    // Unicast leaves by the routing table whatever is chosen: the choice is offered for multicast only.
    QVERIFY(list->isEnabled() && ttl->isEnabled());
    rig.find<QRadioButton>(QStringLiteral("cbUnicast"))->click();
    QVERIFY(!list->isEnabled() && !ttl->isEnabled());
    rig.find<QRadioButton>(QStringLiteral("cbMulticast"))->click();
    QVERIFY(list->isEnabled() && ttl->isEnabled());
}

void TestSettingsForm::synchronizationChoice()
{
    MainWindowRig rig;
    openSettings(rig);
    auto* box = rig.find<QCheckBox>(QStringLiteral("cbSyncUniverses"));
    TSpinEdit* universe = spin(rig, "edSyncUniverse");
    QVERIFY(!box->isChecked());
    QVERIFY(!universe->isEnabled());
    // A sync address of 0 means the engine synchronizes nothing.
    QCOMPARE(rig.dm().FrameConfig()->E131.Source.SyncAddress, std::uint16_t{0});

    box->click();
    QVERIFY(universe->isEnabled());
    universe->setValue(7962);
    QVERIFY(rig.settings().E131Sync);
    QCOMPARE(rig.settings().E131SyncUniverse, 7962);
    QCOMPARE(rig.dm().FrameConfig()->E131.Source.SyncAddress, std::uint16_t{7962});
    QCOMPARE(universe->minimum(), 1);
    QCOMPARE(universe->maximum(), 63999);

    // Off again: the number is kept for next time, and nothing is synchronized.
    box->click();
    QVERIFY(!universe->isEnabled());
    QCOMPARE(rig.settings().E131SyncUniverse, 7962);
    QCOMPARE(rig.dm().FrameConfig()->E131.Source.SyncAddress, std::uint16_t{0});
}

void TestSettingsForm::ddpBlockRangeReachesTheWire()
{
    UdpReceiver receiver;
    MainWindowRig rig([](TSettings& s) {
        useLoopbackDDP(s);
        s.FrameRepeatEnabled = false;
        s.DDPBlockStart = 1;
        s.DDPBlockEnd = 1;
    });
    // The engine's DDP port is aimed at the receiver's port directly, after the rig exists.
    rig.dm().SetDDPPort(receiver.port());
    openSettings(rig);
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    // The end goes first, as in changesReachTheWire: 1..3, then start 2 gives 2..3 without
    // dragging the end.
    spin(rig, "edDDPBlockEnd")->setValue(3);
    spin(rig, "edDDPBlockStart")->setValue(2);
    moveALevel(rig);
    QList<quint32> offsets;
    for (const QByteArray& datagram : receiver.receiveAll()) {
        // Bytes 4 to 7 of a DDP header hold the data offset, big-endian; they are assembled here
        // into one number.
        offsets << (quint32(quint8(datagram.at(4))) << 24 | quint32(quint8(datagram.at(5))) << 16 |
                    quint32(quint8(datagram.at(6))) << 8 | quint32(quint8(datagram.at(7))));
    }
    // Blocks 2 and 3 begin at byte offsets 512 and 1024, that is (block - 1) * 512.
    QCOMPARE(offsets, (QList<quint32>{512, 1024}));
}

void TestSettingsForm::idleRepeatFollowsTheWindow()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& s) {
        useLoopbackE131(s, receiver.port());
        s.FrameRepeatEnabled = true;
        s.SetFrameRepeatDelay(1000);
    });
    openSettings(rig);
    // A reference to the engine's repeat timer, read directly after each change.
    QTimer& timer = rig.dm().FrameTimer();
    auto* enabled = rig.find<QCheckBox>(QStringLiteral("cbIdleRepeat"));
    // Two clicks leave repeat enabled again, and the timer stays stopped throughout because output
    // is off.
    enabled->click();
    QVERIFY(!timer.isActive()); // output is off: nothing repeats either way
    enabled->click();
    QVERIFY(!timer.isActive());

    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 1000);
    // Five steps down take 1000 ms to 950, so one step is 10 ms; both the settings and the running
    // timer follow.
    spin(rig, "edIdleDelay")->stepBy(-5);
    QCOMPARE(rig.settings().FrameRepeatDelay(), 950);
    QCOMPARE(timer.interval(), 950);
    // Turning repeat off stops the running timer, and turning it on again restarts it.
    enabled->click();
    QVERIFY(!timer.isActive());
    enabled->click();
    QVERIFY(timer.isActive());
}

void TestSettingsForm::keepAliveNote_data()
{
    QTest::addColumn<TConnectionType>("connection");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("delay");
    // What the note says, in part; empty where there is no note.
    QTest::addColumn<QString>("says");

    // Fragments of the note for each protocol; rows check that the note contains them.
    const QString e131 = QStringLiteral("about 2.5 s");
    const QString artnet = QStringLiteral("about 4 s");
    QTest::newRow("E1.31 with repeat off") << TConnectionType::ctE131 << false << 100 << e131;
    // For E1.31, 1010 ms is already too slow, while 1000 ms in the next row gives no note.
    QTest::newRow("E1.31 repeating every 1.01 s") << TConnectionType::ctE131 << true << 1010 << e131;
    QTest::newRow("E1.31 repeating every second keeps receivers") << TConnectionType::ctE131 << true << 1000 << "";
    QTest::newRow("Art-Net with repeat off") << TConnectionType::ctArtnet << false << 100 << artnet;
    // For Art-Net, 2000 ms gives the note and 100 ms gives none.
    QTest::newRow("Art-Net repeating every 2 s") << TConnectionType::ctArtnet << true << 2000 << artnet;
    QTest::newRow("Art-Net repeating every 100 ms keeps nodes") << TConnectionType::ctArtnet << true << 100 << "";
    QTest::newRow("DDP devices have no such timeout") << TConnectionType::ctDDP << false << 100 << "";
}

void TestSettingsForm::keepAliveNote()
{
    QFETCH(TConnectionType, connection);
    QFETCH(bool, repeat);
    QFETCH(int, delay);
    QFETCH(QString, says);

    // Set from the window, as the operator does: the note follows each change.
    MainWindowRig rig([&](TSettings& s) {
        s.SetConnectionType(connection);
        s.FrameRepeatEnabled = true;
        s.SetFrameRepeatDelay(500);
    });
    openSettings(rig);
    auto* note = rig.find<QLabel>(QStringLiteral("lbKeepAlive"));
    // Repeating every 500 ms gives no note for any of the three connections.
    QCOMPARE(note->text(), QString());
    // Repeat is turned off with the checkbox, as the operator would do.
    if (!repeat)
        rig.find<QCheckBox>(QStringLiteral("cbIdleRepeat"))->click();
    // The delay is set whether or not repeat is on, so the note must depend on both.
    spin(rig, "edIdleDelay")->setValue(delay);
    if (says.isEmpty())
        QCOMPARE(note->text(), QString());
    else
        QVERIFY2(note->text().contains(says), qPrintable(note->text()));
    // Idle repeat stays the operator's choice: the note tells, it changes nothing.
    QCOMPARE(rig.settings().FrameRepeatEnabled, repeat);
    QCOMPARE(rig.settings().FrameRepeatDelay(), delay);
}

void TestSettingsForm::maximumRateReachesTheEngine()
{
    MainWindowRig rig(useLoopbackDDP);
    rig.settings().SetMaxFrameRate(kDefaultMaxFrameRate);
    openSettings(rig);
    TSpinEdit* rate = spin(rig, "edMaxRate");
    QCOMPARE(rate->value(), 44);
    QVERIFY(rate->isEnabled());

    rate->setValue(100);
    QCOMPARE(rig.settings().MaxFrameRate(), 100);
    // 100 frames a second is a 10 ms frame period.
    QCOMPARE(rig.dm().FrameConfig()->FramePeriod, std::chrono::milliseconds(10));
    // Below 1 is no limit, and says so.
    rate->setValue(1);
    // From 1, one step down goes below the lowest limit, and the field shows "No limit" while the
    // engine's period becomes 0.
    rate->stepBy(-1);
    QCOMPARE(rate->text(), QStringLiteral("No limit"));
    QCOMPARE(rig.settings().MaxFrameRate(), kNoFrameRateLimit);
    QCOMPARE(rig.dm().FrameConfig()->FramePeriod, std::chrono::nanoseconds(0));

    // A dongle's line sets its own pace.
    DongleRig dongles;
    dongles.attach(kTwoDongles);
    openSettings(dongles.rig);
    QVERIFY(!spin(dongles.rig, "edMaxRate")->isEnabled());
}

void TestSettingsForm::addressValidation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("kept");

    // Stored as int because the column is int; the body compares int(validate(...)).
    const int ok = QValidator::Acceptable, partial = QValidator::Intermediate;
    QTest::newRow("a complete address") << "192.168.1.20" << ok << "192.168.1.20";
    QTest::newRow("the lowest address") << "0.0.0.0" << ok << "0.0.0.0";
    QTest::newRow("the highest parts") << "255.255.255.255" << ok << "255.255.255.255";
    QTest::newRow("three parts are not yet an address") << "10.0.0" << partial << "10.0.0";
    QTest::newRow("a missing last part") << "10.0.0." << partial << "10.0.0.";
    QTest::newRow("an empty part in the middle") << "10..0.1" << partial << "10..0.1";
    QTest::newRow("an empty field") << "" << partial << "";
    // A leading zero leaves the text as typed but only Intermediate, so it cannot be committed.
    QTest::newRow("a leading zero must go") << "010.0.0.1" << partial << "010.0.0.1";
    // Blanks are removed from the text itself, so the kept text is shorter than what was typed.
    QTest::newRow("blanks around are dropped") << " 10.0.0.6 " << ok << "10.0.0.6";
    QTest::newRow("blanks inside are dropped") << "10. 0.0 .7" << ok << "10.0.0.7";
    // What cannot become an address is shown as typed, not dropped keystroke by keystroke: the field says why.
    QTest::newRow("five parts are shown, and are no address") << "1.2.3.4.5" << partial << "1.2.3.4.5";
    QTest::newRow("a part above 255 is shown, not cut to 25") << "256.1.1.1" << partial << "256.1.1.1";
    QTest::newRow("four digits are shown") << "1000.1.1.1" << partial << "1000.1.1.1";
    QTest::newRow("letters are shown") << "10.0.0.a" << partial << "10.0.0.a";
    QTest::newRow("a host name is shown") << "localhost" << partial << "localhost";
    QTest::newRow("a sign is shown") << "-1.0.0.0" << partial << "-1.0.0.0";
}

void TestSettingsForm::addressValidation()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    QFETCH(QString, kept);
    TIPv4Validator validator;
    // The cursor starts after the last character, as it would be after typing.
    int pos = static_cast<int>(text.size());
    QCOMPARE(int(validator.validate(text, pos)), state);
    QCOMPARE(text, kept);
    QVERIFY(pos <= text.size());
}

void TestSettingsForm::typedAddresses_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byLeaving");
    QTest::addColumn<QString>("inSettings");
    QTest::addColumn<bool>("marked");

    const QString unicast = QStringLiteral("edIPUnicast"), ddp = QStringLiteral("edDDPIP");
    QTest::newRow("unicast, complete, Enter") << unicast << "10.0.0.5" << false << "10.0.0.5" << false;
    QTest::newRow("unicast, complete, leaving the field") << unicast << "10.0.0.5" << true << "10.0.0.5" << false;
    QTest::newRow("unicast, incomplete keeps the last good one") << unicast << "10.0.0" << false << "127.0.0.1" << true;
    QTest::newRow("unicast, a leading zero keeps the last good one")
        << unicast << "010.0.0.5" << false << "127.0.0.1" << true;
    QTest::newRow("unicast, a zero typed ahead of a digit") << unicast << "10.0.0.05" << false << "127.0.0.1" << true;
    QTest::newRow("unicast, a fifth part keeps the last good one")
        << unicast << "10.0.0.5.6" << false << "127.0.0.1" << true;
    // Committed by leaving the field rather than Enter, so both ways of committing refuse the
    // text.
    QTest::newRow("unicast, a part above 255 is not cut into an address")
        << unicast << "300.1.2.3" << true << "127.0.0.1" << true;
    QTest::newRow("DDP, complete") << ddp << "192.168.0.50" << false << "192.168.0.50" << false;
    QTest::newRow("DDP, incomplete keeps the last good one") << ddp << "192.168" << true << "127.0.0.1" << true;
}

void TestSettingsForm::typedAddresses()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, byLeaving);
    QFETCH(QString, inSettings);
    QFETCH(bool, marked);

    const bool ddp = field == QLatin1String("edDDPIP");
    MainWindowRig rig([&](TSettings& s) {
        // The port is passed as 5568; nothing is sent, since output never starts.
        if (ddp)
            useLoopbackDDP(s);
        else
            useLoopbackE131(s, 5568);
    });
    TfmSettings* window = openSettings(rig);
    auto* edit = rig.find<TIPv4Edit>(field);
    QVERIFY(edit->isEnabled());
    // The window is made active, so that moving focus elsewhere delivers a focus-out to the field.
    window->activateWindow();
    edit->setFocus();
    // selectAll makes the typed text replace the shown address.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    // Nothing takes effect while it is typed.
    QCOMPARE(ddp ? rig.settings().DDPAddress : rig.settings().E131Address, QStringLiteral("127.0.0.1"));
    QCOMPARE(edit->text(), typed);
    if (byLeaving)
        rig.find<TSpinEdit>(QStringLiteral("edStartChannel"))->setFocus();
    else
        QTest::keyClick(edit, Qt::Key_Return);
    // Plainly marked while it is not an address: on screen and for a screen reader.
    QCOMPARE(edit->palette().color(QPalette::Base) != QApplication::palette().color(QPalette::Base), marked);
    QCOMPARE(!edit->accessibleDescription().isEmpty(), marked);
    if (marked)
        QVERIFY2(edit->accessibleDescription().contains(inSettings), qPrintable(edit->accessibleDescription()));
    // What the engine sends to is always an address.
    QVERIFY(ddp ? rig.dm().FrameConfig()->DDP.Host.Valid : rig.dm().FrameConfig()->E131.Unicast.Valid);
}

void TestSettingsForm::typedAddressReachesTheWireOnlyWhenEntered()
{
    // Every 127.x.y.z is this machine: a receiver on each address the typing passes shows what went where.
    UdpReceiver before(0, 0x7F000002u);
    UdpReceiver prefix1(before.port(), 0x7F000001u);
    UdpReceiver prefix12(before.port(), 0x7F00000Cu);
    UdpReceiver meant(before.port(), 0x7F00007Bu);
    MainWindowRig rig([&](TSettings& s) {
        useLoopbackE131(s, before.port());
        s.E131Address = QStringLiteral("127.0.0.2");
    });
    TfmSettings* window = openSettings(rig);
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    auto* edit = rig.find<TIPv4Edit>(QStringLiteral("edIPUnicast"));
    window->activateWindow();
    edit->setFocus();
    edit->selectAll();
    // A frame after every keystroke, as levels changing meanwhile would send.
    for (const QChar c : QStringLiteral("127.0.0.123")) {
        QTest::keyClicks(edit, QString(c));
        moveALevel(rig);
        // WaitIdle lets each frame go out before the next key.
        rig.dm().SendFrame().WaitIdle();
    }
    QTest::keyClick(edit, Qt::Key_Return);
    moveALevel(rig);
    // Output off after Enter sends the stream end to the address then in force.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    rig.dm().SendFrame().WaitIdle();

    QVERIFY2(prefix1.receiveAll().isEmpty(), "a frame or stream end went to 127.0.0.1, a prefix of the address");
    QVERIFY2(prefix12.receiveAll().isEmpty(), "a frame or stream end went to 127.0.0.12, a prefix of the address");
    // The address in force until Enter (its universe listing as output went on, the frames, and its stream's end
    // when the new one took over); then the one meant.
    const QList<QByteArray> old = before.receiveAll();
    // 1 universe listing at output start, 11 frames (one per keystroke), and 3 stream-end packets
    // when the new address took over.
    QCOMPARE(old.size(), 1 + 11 + 3);
    const QList<QByteArray> sent = meant.receiveAll();
    // The frame sent after Enter, then 3 stream-end packets when output went off.
    QCOMPARE(sent.size(), 1 + 3);
}

void TestSettingsForm::addressSetByAssistiveTechnologyTakesEffect()
{
    MainWindowRig rig([](TSettings& s) { useLoopbackE131(s, 5568); });
    openSettings(rig);
    auto* edit = rig.find<TIPv4Edit>(QStringLiteral("edIPUnicast"));
    // The accessibility interface of the field, through which the test acts as a screen reader
    // would.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(field);
    // Setting the value through accessibility commits at once, with no Enter or focus change.
    field->setText(QAccessible::Value, QStringLiteral("10.0.0.9"));
    QCOMPARE(edit->text(), QStringLiteral("10.0.0.9"));
    QCOMPARE(rig.settings().E131Address, QStringLiteral("10.0.0.9"));
    QCOMPARE(rig.dm().FrameConfig()->E131.Unicast.Address, 0x0A000009u);
}

void TestSettingsForm::refusedDestinationIsMarkedBesideItsField_data()
{
    QTest::addColumn<TConnectionType>("connection");
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("field");

    // Each row names the connection, the destination the engine refuses, and the field that must
    // carry the mark.
    QTest::newRow("E1.31 unicast to 0.0.0.0") << TConnectionType::ctE131 << false << "0.0.0.0"
                                              << "edIPUnicast";
    QTest::newRow("DDP to the limited broadcast") << TConnectionType::ctDDP << false << "255.255.255.255"
                                                  << "edDDPIP";
    QTest::newRow("Art-Net unicast to a multicast group") << TConnectionType::ctArtnet << false << "239.1.2.3"
                                                          << "edArtnetIP";
    // Broadcast with no adapter chosen marks the adapter field, not the address.
    QTest::newRow("Art-Net broadcast with no adapter") << TConnectionType::ctArtnet << true << "127.0.0.1"
                                                       << "edArtnetInterface";
}

void TestSettingsForm::refusedDestinationIsMarkedBesideItsField()
{
    QFETCH(TConnectionType, connection);
    QFETCH(bool, broadcast);
    QFETCH(QString, address);
    QFETCH(QString, field);

    // All three protocols' addresses get the same text, so the connection under test sees it
    // whichever it is.
    MainWindowRig rig([&](TSettings& s) {
        s.SetConnectionType(connection);
        s.E131Multicast = false;
        s.E131Address = address;
        s.DDPAddress = address;
        s.ArtnetAddress = address;
        s.ArtnetDestination = broadcast ? TArtnetDestination::adBroadcast : TArtnetDestination::adUnicast;
    });
    openSettings(rig);
    // The reason output would be refused with, where the operator looks: on screen and for a screen reader.
    const QString reason = rig.dm().DestinationRefusal().Reason;
    QVERIFY(!reason.isEmpty());
    auto* marked = rig.find<QWidget>(field);
    QCOMPARE(marked->accessibleDescription(), reason);
    QVERIFY(marked->palette().color(QPalette::Base) != QApplication::palette().color(QPalette::Base));
    // Starting output is refused, with one message ending in that reason.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(!rig.dm().OutputEnabled());
    QCOMPARE(rig.messages.size(), std::size_t{1});
    QVERIFY(rig.messages.front().Text.endsWith(reason));

    // Mended, the mark goes.
    if (broadcast) {
        rig.find<QRadioButton>(QStringLiteral("cbArtnetUnicast"))->click();
    } else {
        auto* edit = rig.find<TIPv4Edit>(field);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("127.0.0.1"));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QVERIFY(rig.dm().DestinationRefusal().Reason.isEmpty());
    QVERIFY(marked->accessibleDescription().isEmpty());
}

void TestSettingsForm::brokenStoredAddressIsShownAndKept()
{
    // A hand-edited file: the window shows what is there, marks it, and writes nothing until it is mended.
    MainWindowRig rig([](TSettings& s) {
        s.E131Multicast = false;
        s.E131Address = QStringLiteral("lights.local");
    });
    openSettings(rig);
    auto* edit = rig.find<TIPv4Edit>(QStringLiteral("edIPUnicast"));
    QCOMPARE(edit->text(), QStringLiteral("lights.local"));
    QVERIFY(!edit->accessibleDescription().isEmpty());
    // A change elsewhere in the window leaves the stored text as it was.
    spin(rig, "edPriority")->setValue(99);
    QCOMPARE(rig.settings().E131Address, QStringLiteral("lights.local"));
    // keyClicks sends its keys to the field directly, so no focus is needed here.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("10.0.0.8"));
    QTest::keyClick(edit, Qt::Key_Return);
    // A committed valid address replaces the stored text and clears the mark.
    QCOMPARE(rig.settings().E131Address, QStringLiteral("10.0.0.8"));
    QVERIFY(edit->accessibleDescription().isEmpty());
}

void TestSettingsForm::dongleListShowsTheAttachedDongles()
{
    DongleRig usb;
    usb.attach(kTwoDongles);
    MainWindowRig& rig = usb.rig;
    openSettings(rig);
    QVERIFY(rig.find<QGroupBox>(QStringLiteral("cpDMX"))->isVisible());
    auto* list = rig.find<QComboBox>(QStringLiteral("edDongleList"));
    // Entries read "kind (description) S/N serial", in the order the dongles were plugged.
    QCOMPARE(comboItems(list),
             strings({"DMX Pro (DMX USB PRO) S/N EN111111", "DMX Open (FT232R USB UART) S/N A6000001"}));
    // The remembered dongle is the active one.
    QCOMPARE(list->currentIndex(), 1);
    QVERIFY(list->isEnabled());
    QVERIFY(rig.find<QToolButton>(QStringLiteral("btDongleListRefresh"))->isEnabled());
    // The status label names the active dongle by its serial number.
    QCOMPARE(rig.find<QLabel>(QStringLiteral("stTarget"))->text(), QStringLiteral("DMX S/N A6000001"));
}

void TestSettingsForm::dongleListWhileRebuilding()
{
    DongleRig usb;
    const std::vector<int> ids = usb.attach(kTwoDongles);
    MainWindowRig& rig = usb.rig;
    openSettings(rig);
    auto* list = rig.find<QComboBox>(QStringLiteral("edDongleList"));
    auto* refresh = rig.find<QToolButton>(QStringLiteral("btDongleListRefresh"));

    // The rebuild the button asks for stays under way until the driver lets it go on.
    usb.driver->HoldListBuilds(true);
    // The count before the click, so the wait below waits for exactly one new build.
    const int builds = usb.driver->ListBuilds();
    refresh->click();
    QVERIFY(usb.driver->WaitForListBuilds(builds + 1));
    // While the build is held the list holds one placeholder entry and is disabled, as is the
    // refresh button.
    QTRY_COMPARE(comboItems(list), strings({"Updating list. Please wait..."}));
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(!list->isEnabled());
    QVERIFY(!refresh->isEnabled());

    // A choice that slips through while the list is busy changes nothing.
    const QString remembered = rig.settings().DMXSerialNo;
    // Emitted directly, since a disabled list takes no clicks; the remembered serial must not
    // change.
    Q_EMIT list->activated(0);
    QCOMPARE(rig.settings().DMXSerialNo, remembered);

    // Shown again during the rebuild, the window offers nothing stale.
    settingsWindow(rig)->hide();
    settingsWindow(rig)->show();
    QCOMPARE(comboItems(list), strings({"Updating list. Please wait..."}));

    // The first dongle is unplugged before the build is released, so the finished list has only
    // A6000001, at index 0.
    usb.driver->Unplug(ids[0]);
    usb.driver->HoldListBuilds(false);
    QTRY_COMPARE(comboItems(list), strings({"DMX Open (FT232R USB UART) S/N A6000001"}));
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(list->isEnabled());
    QVERIFY(refresh->isEnabled());
}

void TestSettingsForm::choosingAnotherDongleWhileOutputRuns()
{
    DongleRig usb;
    const std::vector<int> ids = usb.attach(kTwoDongles);
    MainWindowRig& rig = usb.rig;
    openSettings(rig);
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    // While output runs, the list cannot be refreshed.
    QVERIFY(!rig.find<QToolButton>(QStringLiteral("btDongleListRefresh"))->isEnabled());

    auto* list = rig.find<QComboBox>(QStringLiteral("edDongleList"));
    // Choosing EN111111 also emits activated, as the operator's pick would.
    list->setCurrentIndex(0);
    Q_EMIT list->activated(0);
    QCOMPARE(rig.settings().DMXSerialNo, QStringLiteral("EN111111"));
    QVERIFY(rig.dm().OutputEnabled());
    QCOMPARE(rig.dm().ActiveDongle()->SerialNo(), QStringLiteral("EN111111"));
    // Output went off around the choice: the old dongle closed, the new one opened.
    const TWireRecord before = usb.driver->Wire(ids[1]);
    QCOMPARE(before.Count(TWireEvent::TKind::Open), 1);
    QCOMPARE(before.Events.back().Kind, TWireEvent::TKind::Close);
    // The new dongle is open and has not been closed.
    QVERIFY(usb.driver->IsOpen(ids[0]));
    QCOMPARE(usb.driver->Wire(ids[0]).Count(TWireEvent::TKind::Close), 0);
    QCOMPARE(rig.find<QLabel>(QStringLiteral("stTarget"))->text(), QStringLiteral("DMX S/N EN111111"));
    // Output off at the end of the test.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
}

void TestSettingsForm::choosingTheActiveDongleOnlyRemembersIt()
{
    DongleRig usb([](TSettings& s) { s.DMXSerialNo = QStringLiteral("A6000001"); });
    const std::vector<int> ids = usb.attach(kTwoDongles);
    MainWindowRig& rig = usb.rig;
    openSettings(rig);
    // Cleared, so the test can see that choosing the active dongle writes its serial again.
    rig.settings().DMXSerialNo.clear(); // forgotten, say by a failed write
    auto* list = rig.find<QComboBox>(QStringLiteral("edDongleList"));
    // Index 1 is already active, so the choice only stores the serial.
    Q_EMIT list->activated(1);
    QCOMPARE(rig.settings().DMXSerialNo, QStringLiteral("A6000001"));
    QCOMPARE(rig.dm().ActiveDongleIndex(), 1);
    // Nothing was opened or closed.
    QVERIFY(usb.driver->Wire(ids[1]).Events.empty());
}

void TestSettingsForm::dongleListIsOfferedAgainAfterARebuildEndedWhileHidden()
{
    DongleRig usb;
    usb.attach(kTwoDongles);
    MainWindowRig& rig = usb.rig;
    openSettings(rig);
    auto* list = rig.find<QComboBox>(QStringLiteral("edDongleList"));

    usb.driver->HoldListBuilds(true);
    const int builds = usb.driver->ListBuilds();
    // The spy exists before the click, so the update at the end of the held build is counted.
    QSignalSpy updated(&rig.dm(), &Tdm::DongleListUpdated);
    rig.find<QToolButton>(QStringLiteral("btDongleListRefresh"))->click();
    QVERIFY(usb.driver->WaitForListBuilds(builds + 1));
    // QTRY polls until the window has seen the rebuild start.
    QTRY_VERIFY(!list->isEnabled());
    // Closed during the rebuild, opened after it ended: the list is offered again at once.
    settingsWindow(rig)->hide();
    // The build finishes while the window is hidden.
    usb.driver->HoldListBuilds(false);
    QVERIFY(updated.wait(10000));
    settingsWindow(rig)->show();
    // On showing again, the list is enabled and filled at once, with the remembered dongle
    // selected.
    QVERIFY(list->isEnabled());
    QCOMPARE(comboItems(list),
             strings({"DMX Pro (DMX USB PRO) S/N EN111111", "DMX Open (FT232R USB UART) S/N A6000001"}));
    QCOMPARE(list->currentIndex(), 1);
}

void TestSettingsForm::choosingOneOfTwoDonglesWithOneSerialNumber()
{
    // Clone chips often share a serial number; where they are plugged in tells them apart.
    const std::vector<TSimDevice> clones = {
        {"FT232R USB UART", "A1B2C3D4", 0x00120000, 0, false},
        {"FT232R USB UART", "A1B2C3D4", 0x00130000, 0, false},
    };
    // Both clones carry the remembered serial; only their location differs, 0x00120000 against
    // 0x00130000.
    DongleRig usb([](TSettings& s) { s.DMXSerialNo = QStringLiteral("A1B2C3D4"); });
    const std::vector<int> ids = usb.attach(clones);
    MainWindowRig& rig = usb.rig;
    openSettings(rig);
    auto* list = rig.find<QComboBox>(QStringLiteral("edDongleList"));
    // With the serial shared, the first clone is taken at first.
    QCOMPARE(rig.dm().ActiveDongleIndex(), 0);

    list->setCurrentIndex(1);
    Q_EMIT list->activated(1);
    QCOMPARE(rig.dm().ActiveDongleIndex(), 1);
    QCOMPARE(rig.settings().DMXSerialNo, QStringLiteral("A1B2C3D4"));
    // The location is stored with the serial, so the second clone can be told apart.
    QCOMPARE(rig.settings().DMXLocation, 0x00130000);
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    // Output opens only the chosen clone.
    QVERIFY(usb.driver->IsOpen(ids[1]));
    QVERIFY(!usb.driver->IsOpen(ids[0]));
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();

    // A rebuild keeps the one chosen, and the list shows it.
    QSignalSpy updated(&rig.dm(), &Tdm::DongleListUpdated);
    // After a rebuild, the stored location still selects index 1, in the engine and in the list.
    rig.find<QToolButton>(QStringLiteral("btDongleListRefresh"))->click();
    QVERIFY(updated.wait(10000));
    QCOMPARE(rig.dm().ActiveDongleIndex(), 1);
    QCOMPARE(list->currentIndex(), 1);
}

void TestSettingsForm::noDriverMeansNoRefresh()
{
    // A plain rig, with no simulated driver, so the driver library is not loaded.
    MainWindowRig rig;
    openSettings(rig);
    QVERIFY(!rig.dm().DriverLoaded());
    QVERIFY(!rig.find<QAction>(QStringLiteral("actDongleListRefresh"))->isEnabled());
    QVERIFY(!rig.find<QToolButton>(QStringLiteral("btDongleListRefresh"))->isEnabled());
    // With no driver the list has no entries, not even a placeholder.
    QCOMPARE(rig.find<QComboBox>(QStringLiteral("edDongleList"))->count(), 0);
}

void TestSettingsForm::everyFieldIsNamedAndInTabOrder()
{
    // Advanced mode enables the sixteen universe fields, so they join the focus chain, while the
    // basic start and end fields drop out.
    MainWindowRig rig([](TSettings& s) { s.E131Universes.AdvancedMode = true; });
    TfmSettings* window = openSettings(rig);
    // Walk the focus chain from the first field, as the Tab key does: row by row, as the eye reads.
    QWidget* first = rig.find<QComboBox>(QStringLiteral("edConnectionType"));
    // The window opens with focus on the connection list.
    QCOMPARE(window->focusWidget(), first);
    QStringList order;
    QWidget* widget = first;
    do {
        // Only fields a Tab press can reach are counted; names starting with 'q' are skipped,
        // which leaves out Qt's own inner widgets such as the line edit inside a spin box.
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            widget->window() == window && !widget->objectName().isEmpty() && !widget->objectName().startsWith(u'q')) {
            order << widget->objectName();
            // Each counted field needs an accessible name, except buttons, which carry their own
            // text.
            QVERIFY2(!widget->accessibleName().isEmpty() || widget->inherits("QAbstractButton"),
                     qPrintable(widget->objectName()));
        }
        // Follows the chain all the way round until it returns to the first field.
        widget = widget->nextInFocusChain();
    } while (widget != first);

    // The E1.31 panel in multicast mode: edIPUnicast is missing because it is disabled, and the
    // DMX and DDP panels are hidden, so none of their fields appear.
    QStringList expected = strings(
        {"edConnectionType", "edDisplayFormat", "edStartChannel", "edEndChannel", "cbShortFrame", "cbIdleRepeat",
         "edIdleDelay", "edStartCode", "edMaxRate", "cbMulticast", "edIPMulticast", "edIPPort", "cbUnicast",
         "edPriority", "edNetworkInterface", "edMulticastTTL", "cbSyncUniverses", "rbAdvanced", "rbBasic"});
    for (int i = 1; i <= 16; ++i)
        expected << QStringLiteral("edUniverse%1").arg(i);
    QCOMPARE(order, expected);
}

// QTEST_MAIN builds the application object and runs every private slot in declaration order; the
// moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSettingsForm)
#include "test_settings_form.moc"
