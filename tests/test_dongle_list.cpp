/*
 * Each test builds a ListRig, which puts a real dongle list on a simulated driver and hooks an
 * EventRecorder in as the list's event sink. The tests change the driver (plugging devices,
 * holding or counting list builds), then call rebuild() or Update() and check the recorder's
 * counts and the list's entries. The recorder is called on the updater thread while the test
 * thread reads it, so each of its counters is read and written under one mutex. RequestCounter
 * replaces the whole list, so the device-change filter can be checked on its own without any
 * rebuild.
 */
#include "transport/d2xx_simulated.h"
#include "transport/dmx_dongle_list.h"
#include "transport/dongle_output.h"

#include <QTest>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

// The dongle list and its updater thread on the simulated driver: what a rebuild makes of the attached
// devices, how requests for rebuilds are taken, the wait for a device's description, and the device-change
// filter.
class TestDongleList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noDeviceGivesAnEmptyListAndBothNotices();
    void entries_data();
    void entries();
    void entriesInDriverOrderAndCopiesThatSurvive();
    void duplicateSerialNumbersAreToldApartByTheirPlace();
    void twoRequestsGiveOneRebuild();
    void requestDuringARebuildIsDropped();
    void slowDescription_data();
    void slowDescription();
    void descriptionWaitEndsWhenOutputNeedsTheDevice();
    void descriptionWaitEndsWhenTheProgramExits();
    void moreThan255Devices();
    void rejectedDetailLeavesItZero();
    void indexOfDongle_data();
    void indexOfDongle();
    void deviceChanges_data();
    void deviceChanges();
};

namespace {
// How long a test watches for a rebuild that must not come. A slow machine may let it slip past, never fail for it.
constexpr int kQuietMs = 300;
// Counts the list's notices, which come on its updater thread, and notes what the list held at each.
class EventRecorder : public TDongleListEvents {
public:
    // Adds the entry count at this moment to a running sum, so any entry left over from an earlier
    // rebuild would show up in itemsAtBegin(). It then wakes every waiter.
    void OnBeginUpdate() override
    {
        std::lock_guard lock(fLock);
        ++fBegins;
        fItemsAtBegin += static_cast<int>(fList->Items().size());
        fChanged.notify_all();
    }

    // The flag is sticky: once any end notice sees the list still busy, busyAtEnd() stays true for
    // the rest of the test.
    void OnEndUpdate() override
    {
        std::lock_guard lock(fLock);
        ++fEnds;
        fBusyAtEnd = fBusyAtEnd || fList->UpdateBusy();
        fChanged.notify_all();
    }

    // The predicate guards against spurious wakeups. The call returns false only if the count is
    // still short after 30 seconds, so a hung updater fails the test instead of blocking it.
    bool waitForEnds(int count)
    {
        std::unique_lock lock(fLock);
        return fChanged.wait_for(lock, std::chrono::seconds(30), [&] { return fEnds >= count; });
    }

    int begins() const
    {
        std::lock_guard lock(fLock);
        return fBegins;
    }

    int ends() const
    {
        std::lock_guard lock(fLock);
        return fEnds;
    }

    // Entries the list still held when a rebuild began: none, ever.
    int itemsAtBegin() const
    {
        std::lock_guard lock(fLock);
        return fItemsAtBegin;
    }

    bool busyAtEnd() const
    {
        std::lock_guard lock(fLock);
        return fBusyAtEnd;
    }

    // Set by ListRig before SetEvents, because the callbacks dereference it as soon as the first
    // notice comes.
    const TDongleList* fList = nullptr;

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex fLock;
    std::condition_variable fChanged;
    int fBegins = 0;
    int fEnds = 0;
    int fItemsAtBegin = 0;
    bool fBusyAtEnd = false;
};

// A list on a simulated driver; the recorder outlives the list's thread.
struct ListRig {
    // The members are declared in the order driver, events, list, so the driver exists before the
    // list is built from it.
    ListRig()
        : list(std::make_unique<TDMXDongleList>(driver))
    {
        // Must come before SetEvents: a notice arriving before this assignment would read a null
        // fList.
        events.fList = list.get();
        list->SetEvents(&events);
    }

    // One rebuild, asked for and waited for.
    void rebuild()
    {
        // The count is taken before Update, so a rebuild that ends at once is still seen as the
        // one awaited (ends + 1).
        const int ends = events.ends();
        list->Update();
        if (!events.waitForEnds(ends + 1))
            qFatal("the rebuild never ended");
    }

    QStringList names() const
    {
        QStringList names;
        for (const TDongleInfo& item : list->Items())
            names << dongleName(item);
        return names;
    }

    // Members are destroyed in reverse order, so the list and its thread go first, while the
    // recorder and driver are still alive.
    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    EventRecorder events;
    std::unique_ptr<TDMXDongleList> list;
};

// Stands for a list whose rebuild requests are all that matters.
class RequestCounter : public TNoDongleList {
public:
    // Counts the calls without rebuilding anything, so deviceChanges sees only what the filter
    // decided.
    void Update() override { ++requests; }
    int requests = 0;
};
} // namespace

void TestDongleList::noDeviceGivesAnEmptyListAndBothNotices()
{
    ListRig rig;
    // Available even with nothing plugged in.
    QVERIFY(rig.list->Available());
    rig.rebuild();
    QCOMPARE(rig.events.begins(), 1);
    QCOMPARE(rig.events.ends(), 1);
    QVERIFY(rig.list->Items().empty());
    QVERIFY(!rig.list->UpdateBusy());
    // No end notice saw the list still busy, so UpdateBusy is already cleared when OnEndUpdate
    // runs.
    QVERIFY(!rig.events.busyAtEnd());
}

void TestDongleList::entries_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("serialNo");
    QTest::addColumn<bool>("noAccess");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pro");

    // The letter case is ignored, but the whole description must match: the next row's "PRO MK2"
    // makes it an Open.
    QTest::newRow("a Pro in any letter case")
        << QByteArray("dmx usb pro") << QByteArray("EN1") << false << "DMX Pro (dmx usb pro) S/N EN1" << true;
    QTest::newRow("merely beginning with the words is an Open")
        << QByteArray("DMX USB PRO MK2") << QByteArray("X") << false << "DMX Open (DMX USB PRO MK2) S/N X" << false;
    QTest::newRow("no access: named so, with nothing made up")
        << QByteArray("DMX USB PRO") << QByteArray("EN1") << true << "DMX Open (no access) S/N ?" << false;
    // The 70 bytes are cut to the 64 the buffer holds; in the next row, 20 bytes of serial number
    // are cut to 16.
    QTest::newRow("a description that fills its buffer keeps its 64 bytes")
        << QByteArray(70, 'D') << QByteArray("A1") << false
        << QStringLiteral("DMX Open (%1) S/N A1").arg(QString(64, u'D')) << false;
    QTest::newRow("a serial number that fills its buffer keeps its 16 bytes")
        << QByteArray("Cable") << QByteArray(20, '7') << false
        << QStringLiteral("DMX Open (Cable) S/N %1").arg(QString(16, u'7')) << false;
    // The expected name shows that bytes which are not valid UTF-8 come out as their Latin-1
    // characters.
    QTest::newRow("texts that are no UTF-8") << QByteArray("Lumi\xE8re")
                                             << QByteArray("\xB5"
                                                           "1")
                                             << false << "DMX Open (Lumière) S/N µ1" << false;
}

void TestDongleList::entries()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, serialNo);
    QFETCH(bool, noAccess);
    QFETCH(QString, name);
    QFETCH(bool, pro);

    ListRig rig;
    rig.driver->Plug({description, serialNo, 0x00120000, 0, noAccess});
    rig.rebuild();
    const std::vector<TDongleInfo> items = rig.list->Items();
    QCOMPARE(items.size(), std::size_t{1});
    QCOMPARE(dongleName(items[0]), name);
    QCOMPARE(items[0].DongleType == TDongleType::dtDMXPro, pro);
    // The output is valid only if the device could be read and has a description or a serial
    // number.
    QCOMPARE(rig.list->Dongle(0)->Valid(), !noAccess && !(description.isEmpty() && serialNo.isEmpty()));
}

void TestDongleList::entriesInDriverOrderAndCopiesThatSurvive()
{
    ListRig rig;
    rig.driver->Plug({"DMX USB PRO", "EN1", 0x00110000, 0, false});
    const int second = rig.driver->Plug({"FT232R USB UART", "A2", 0x00120000, 0, false});
    rig.driver->Plug({"FT232R USB UART", "A3", 0x00130000, 0, false});
    rig.rebuild();
    QCOMPARE(rig.names(), (QStringList{QStringLiteral("DMX Pro (DMX USB PRO) S/N EN1"),
                                       QStringLiteral("DMX Open (FT232R USB UART) S/N A2"),
                                       QStringLiteral("DMX Open (FT232R USB UART) S/N A3")}));
    // Dongle returns null below zero and at the list's size, which is 3 here.
    QVERIFY(!rig.list->Dongle(-1));
    QVERIFY(!rig.list->Dongle(3));

    // The active dongle is a copy: the list may be rebuilt under it.
    const std::shared_ptr<TDMXDongleOutput> active = rig.list->Dongle(1);
    // Removes the middle device after the output copy was taken.
    rig.driver->Unplug(second);
    rig.rebuild();
    QCOMPARE(rig.list->Items().size(), std::size_t{2});
    QCOMPARE(active->SerialNo(), QStringLiteral("A2"));
    // This is summed over both rebuilds, so the three entries of the first rebuild were gone
    // before the second began.
    QCOMPARE(rig.events.itemsAtBegin(), 0);
}

void TestDongleList::duplicateSerialNumbersAreToldApartByTheirPlace()
{
    ListRig rig;
    const int first = rig.driver->Plug({"DMX USB PRO", "EN1", 0x00110000, 0, false});
    const int second = rig.driver->Plug({"DMX USB PRO", "EN1", 0x00120000, 0, false});
    rig.rebuild();
    QCOMPARE(rig.names(), (QStringList{QStringLiteral("DMX Pro (DMX USB PRO) S/N EN1"),
                                       QStringLiteral("DMX Pro (DMX USB PRO) S/N EN1")}));
    // Each entry opens its own device, though a search by serial number would find the first for both.
    const std::shared_ptr<TDMXDongleOutput> dongle = rig.list->Dongle(1);
    QString message;
    // Opens the entry at index 1, whose location is 0x00120000.
    QVERIFY(dongle->Open(&message));
    QVERIFY(rig.driver->IsOpen(second));
    QVERIFY(!rig.driver->IsOpen(first));
    dongle->Close();
}

void TestDongleList::twoRequestsGiveOneRebuild()
{
    ListRig rig;
    // Stalls the build, so the second Update lands while the first is still pending or running.
    rig.driver->HoldListBuilds(true);
    rig.list->Update();
    rig.list->Update();
    QVERIFY(rig.driver->WaitForListBuilds(1));
    QVERIFY(rig.list->UpdateBusy());
    // The second request either joined the first or came during its rebuild: nothing is left waiting, so no
    // second rebuild follows the first.
    rig.driver->HoldListBuilds(false);
    QVERIFY(rig.events.waitForEnds(1));
    // Taken after the end notice; the quiet wait then shows whether any extra build starts.
    const int builds = rig.driver->ListBuilds();
    QTest::qWait(kQuietMs);
    QCOMPARE(rig.events.begins(), 1);
    QCOMPARE(rig.driver->ListBuilds(), builds);
    QVERIFY(!rig.list->UpdateBusy());
}

void TestDongleList::requestDuringARebuildIsDropped()
{
    ListRig rig;
    rig.driver->Plug({"DMX USB PRO", "EN1", 0x00110000, 0, false});
    rig.rebuild();
    QCOMPARE(rig.list->Items().size(), std::size_t{1});

    rig.driver->HoldListBuilds(true);
    const int builds = rig.driver->ListBuilds();
    rig.list->Update();
    QVERIFY(rig.driver->WaitForListBuilds(builds + 1));
    // The list is empty while it is rebuilt.
    QVERIFY(rig.list->UpdateBusy());
    // The held build has started, so the entry from the first rebuild is already cleared.
    QVERIFY(rig.list->Items().empty());
    rig.list->Update();
    rig.driver->HoldListBuilds(false);
    QVERIFY(rig.events.waitForEnds(2));
    // The request made during the rebuild was dropped: no rebuild follows.
    const int built = rig.driver->ListBuilds();
    QTest::qWait(kQuietMs);
    QCOMPARE(rig.driver->ListBuilds(), built);
    QVERIFY(!rig.list->UpdateBusy());
    // One begin for the first rebuild and one for the held rebuild; none for the dropped request.
    QCOMPARE(rig.events.begins(), 2);
    QCOMPARE(rig.list->Items().size(), std::size_t{1});
}

void TestDongleList::slowDescription_data()
{
    QTest::addColumn<int>("emptyBuilds");
    QTest::addColumn<bool>("noAccess");
    QTest::addColumn<int>("builds");
    // Two builds come before the wait; each attempt of the wait builds once more.
    QTest::newRow("described by the second build: no wait") << 1 << false << 2;
    QTest::newRow("described by the sixth build: four attempts") << 5 << false << 6;
    QTest::newRow("a device this user may not open is not waited for") << 50 << true << 2;
}

void TestDongleList::slowDescription()
{
    QFETCH(int, emptyBuilds);
    QFETCH(bool, noAccess);
    QFETCH(int, builds);

    ListRig rig;
    rig.driver->Plug({"DMX USB PRO", "EN1", 0x00110000, emptyBuilds, noAccess});
    rig.rebuild();
    // The driver's build count must match the row's expected total exactly.
    QCOMPARE(rig.driver->ListBuilds(), builds);
    const std::vector<TDongleInfo> items = rig.list->Items();
    QCOMPARE(items.size(), std::size_t{1});
    // Checked only with access, since a device without access gives no description.
    if (!noAccess) {
        QCOMPARE(items[0].Description, QStringLiteral("DMX USB PRO"));
        QCOMPARE(items[0].DongleType, TDongleType::dtDMXPro);
    }
}

void TestDongleList::descriptionWaitEndsWhenOutputNeedsTheDevice()
{
    ListRig rig;
    rig.driver->Plug({"DMX USB PRO", "EN1", 0x00110000, 1000, false});
    rig.list->Update();
    // Two builds before the wait, then one per attempt.
    QVERIFY(rig.driver->WaitForListBuilds(4));
    rig.list->SkipDescriptionWait();
    QVERIFY(rig.events.waitForEnds(1));
    // A count below kDescriptionAttempts shows the wait stopped early rather than running out.
    QVERIFY(rig.driver->ListBuilds() < dongles::kDescriptionAttempts);
    // The rebuild went on with what it had.
    QCOMPARE(rig.names(), QStringList{QStringLiteral("DMX Open S/N EN1")});
}

void TestDongleList::descriptionWaitEndsWhenTheProgramExits()
{
    ListRig rig;
    rig.driver->Plug({"DMX USB PRO", "EN1", 0x00110000, 1000, false});
    rig.list->Update();
    QVERIFY(rig.driver->WaitForListBuilds(4));
    // Destroys the list while its updater is in the description wait. The destructor must end that
    // wait, which the build count then confirms.
    rig.list.reset();
    QVERIFY(rig.driver->ListBuilds() < dongles::kDescriptionAttempts);
}

void TestDongleList::moreThan255Devices()
{
    ListRig rig;
    for (int i = 0; i < 300; ++i)
        rig.driver->Plug({"FT232R USB UART", "S" + QByteArray::number(i), 0, 0, false});
    rig.rebuild();
    const std::vector<TDongleInfo> items = rig.list->Items();
    // Only the first 255 devices in driver order are listed, so the last one is S254; the other
    // 300 - 255 = 45 are counted as unlisted.
    QCOMPARE(items.size(), std::size_t{255});
    QCOMPARE(items.back().SerialNo, QStringLiteral("S254"));
    QCOMPARE(rig.list->Unlisted(), 45);
}

void TestDongleList::rejectedDetailLeavesItZero()
{
    TSimulatedD2XX driver;
    driver.Plug({"DMX USB PRO", "EN1", 0x00110000, 0, false});
    std::uint32_t count = 0;
    // The info list holds one device, so index 1 is past its end.
    QCOMPARE(driver.CreateDeviceInfoList(&count), ft::kOk);
    QCOMPARE(count, 1u);
    TFTDeviceDetail detail;
    // Every field is filled with non-zero values first, so the checks below show that a rejected
    // read clears them.
    detail.Flags = 7;
    detail.LocID = 0x00110000;
    detail.SerialNumber.fill('x');
    detail.Description.fill('y');
    QVERIFY(ReadDeviceDetail(driver, 1, &detail) != ft::kOk);
    QCOMPARE(detail.Flags, 0u);
    QCOMPARE(detail.LocID, 0u);
    QVERIFY(detailText(detail.SerialNumber).isEmpty());
    QVERIFY(detailText(detail.Description).isEmpty());
}

void TestDongleList::indexOfDongle_data()
{
    QTest::addColumn<QString>("serialNo");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("index");
    // B2 matches the second entry exactly. For Z9, the lookup falls back to the first entry with
    // the description, at index 0. A location picks between entries sharing serial C3: 0x0302
    // gives 3, an unknown port gives the first match, 2. With neither serial number nor
    // description known, the location alone gives -1.
    QTest::newRow("the second of two with the same description, by serial number") << "B2"
                                                                                   << "DMX USB PRO" << 0 << 1;
    QTest::newRow("an unknown serial number: the first with the description") << "Z9"
                                                                              << "DMX USB PRO" << 0 << 0;
    QTest::newRow("neither known") << "Z9"
                                   << "Gone" << 0 << -1;
    QTest::newRow("comparisons are exact") << "b2"
                                           << "dmx usb pro" << 0 << -1;
    QTest::newRow("of two with one serial number, the one plugged in where it was") << "C3"
                                                                                    << "Open Cable" << 0x0302 << 3;
    QTest::newRow("of two with one serial number, the first when moved to another port") << "C3"
                                                                                         << "Open Cable" << 0x0999 << 2;
    QTest::newRow("a location alone chooses nothing") << "Z9"
                                                      << "Gone" << 0x0302 << -1;
}

void TestDongleList::indexOfDongle()
{
    QFETCH(QString, serialNo);
    QFETCH(QString, description);
    QFETCH(int, location);
    QFETCH(int, index);
    // The last two are clone chips with one serial number, told apart by where they are plugged in.
    const std::vector<TDongleInfo> dongles{
        {QStringLiteral("DMX USB PRO"), QStringLiteral("A1"), TDongleType::dtDMXPro, false, 0x0101},
        {QStringLiteral("DMX USB PRO"), QStringLiteral("B2"), TDongleType::dtDMXPro, false, 0x0102},
        {QStringLiteral("Open Cable"), QStringLiteral("C3"), TDongleType::dtDMXOpen, false, 0x0301},
        {QStringLiteral("Open Cable"), QStringLiteral("C3"), TDongleType::dtDMXOpen, false, 0x0302}};
    const TDongleKey key{serialNo, description, location};
    // An empty list never finds any key.
    QCOMPARE(::indexOfDongle(dongles, key), index);
    QCOMPARE(::indexOfDongle({}, key), -1);
}

void TestDongleList::deviceChanges_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("requests");
    const int port = int(TDeviceKind::dkPort);
    const int other = int(TDeviceKind::dkOther);
    // Only arrivals and removals of port devices ask for a rebuild.
    QTest::newRow("a port device arrived") << int(TDeviceEvent::deArrival) << port << 1;
    QTest::newRow("a port device left") << int(TDeviceEvent::deRemoval) << port << 1;
    QTest::newRow("something else arrived") << int(TDeviceEvent::deArrival) << other << 0;
    QTest::newRow("a port device changed otherwise") << int(TDeviceEvent::deOther) << port << 0;
}

void TestDongleList::deviceChanges()
{
    QFETCH(int, event);
    QFETCH(int, kind);
    QFETCH(int, requests);
    RequestCounter list;
    // Passes the event to the filter, which calls the overridden Update once for each accepted
    // change.
    list.USBDeviceChanged({TDeviceEvent(event), TDeviceKind(kind)});
    QCOMPARE(list.requests, requests);
}

QTEST_GUILESS_MAIN(TestDongleList)
#include "test_dongle_list.moc"
