#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"
#include "transport/artnet_classes.h"
#include "windows/ipv4_edit.h"
#include "windows/settings_form.h"
#include "windows/spin_edit.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

// Art-Net as the operator meets it: the connection list, the Art-Net panel and its node list, the status bar,
// and what reaches a node of the test's own on loopback.
namespace {
QString panelText(MainWindowRig& rig, const char* name)
{
    return rig.find<QLabel>(QString::fromLatin1(name))->text();
}

int portAddressOf(const QByteArray& packet)
{
    return std::uint8_t(packet.at(artnet::kNetOffset)) << 8 | std::uint8_t(packet.at(artnet::kSubUniOffset));
}

// Art-Net to a node on loopback at `port`, output off, no idle repeat.
void useLoopbackArtnet(TSettings& s, const QString& address = QStringLiteral("127.0.0.1"))
{
    s.SetConnectionType(TConnectionType::ctArtnet);
    s.ArtnetAddress = address;
    s.ArtnetDestination = TArtnetDestination::adUnicast;
    s.FrameRepeatEnabled = false;
}

// A node of the test's own: polls reach it at `pollAddress`, and it answers from `replyAddress`, as a node with
// two addresses on one adapter would, so the list shows where the answer came from.
class TestNode {
public:
    TestNode(const char* pollAddress, const char* replyAddress)
    {
        fPoll = bound(pollAddress, 0);
        fReply = bound(replyAddress, 0);
        sockaddr_in own{};
        socklen_t length = sizeof own;
        ::getsockname(fPoll, reinterpret_cast<sockaddr*>(&own), &length);
        fPort = ntohs(own.sin_port);
    }
    TestNode(const TestNode&) = delete;
    TestNode& operator=(const TestNode&) = delete;
    ~TestNode()
    {
        ::close(fPoll);
        ::close(fReply);
    }

    std::uint16_t port() const { return fPort; }
    int polls() const { return fPolls; }
    // The long name the node answers with from now on (at most 63 characters).
    void setLongName(const QByteArray& name) { fLongName = name; }

    // Answers every poll that has arrived.
    void answer()
    {
        std::uint8_t packet[600];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t size = 0;
        while ((size = ::recvfrom(fPoll, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                  &length)) > 0) {
            if (size < 10 || std::memcmp(packet, "Art-Net", 8) != 0 || packet[8] != 0x00 || packet[9] != 0x20)
                continue;
            ++fPolls;
            fDiscovery = from;
            const QByteArray reply = pollReply(fLongName);
            ::sendto(fReply, reply.constData(), static_cast<std::size_t>(reply.size()), 0,
                     reinterpret_cast<const sockaddr*>(&from), length);
        }
    }

    // Replies from `count` sub-devices of this node at once, every one named after `round`, to where the last
    // poll came from: a node whose names change faster than anyone can read them.
    void flood(int count, int round)
    {
        for (int bindIndex = 1; bindIndex <= count; ++bindIndex) {
            QByteArray reply = pollReply(fLongName);
            const QByteArray name = QByteArray("Round ") + QByteArray::number(round) + '\0';
            reply.replace(static_cast<qsizetype>(artnet::kShortNameOffset), name.size(), name);
            reply[artnet::kBindIndexOffset] = char(bindIndex);
            ::sendto(fReply, reply.constData(), static_cast<std::size_t>(reply.size()), 0,
                     reinterpret_cast<const sockaddr*>(&fDiscovery), sizeof fDiscovery);
        }
    }

private:
    static int bound(const char* address, std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &own.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0)
            qFatal("cannot bind the test node to %s", address);
        return fd;
    }

    // Net 1, Sub-Net 2; output ports 3 and 4 and an input port between them: Port-Addresses 291 and 292.
    static QByteArray pollReply(const QByteArray& longName)
    {
        QByteArray reply(239, '\0');
        std::memcpy(reply.data(), "Art-Net", 8);
        reply[8] = 0x00;
        reply[9] = 0x21;
        reply[artnet::kNetSwitchOffset] = 1;
        reply[artnet::kSubSwitchOffset] = 2;
        const QByteArray shortName("Dimmer <b>rack</b>");
        reply.replace(artnet::kShortNameOffset, shortName.size(), shortName);
        reply.replace(artnet::kLongNameOffset, longName.size(), longName);
        reply[artnet::kNumPortsLoOffset] = 3;
        reply[artnet::kPortTypesOffset] = char(0x80);
        reply[artnet::kPortTypesOffset + 1] = 0x40;
        reply[artnet::kPortTypesOffset + 2] = char(0x80);
        reply[artnet::kSwOutOffset] = 3;
        reply[artnet::kSwOutOffset + 2] = 4;
        return reply;
    }

    int fPoll = -1;
    int fReply = -1;
    std::uint16_t fPort = 0;
    int fPolls = 0;
    sockaddr_in fDiscovery{};
    QByteArray fLongName = QByteArrayLiteral("<i>Stage</i> left dimmer rack");
};

// Runs the UI thread's events while the node answers, until `done` or a generous deadline.
template <class Done>
bool answerUntil(TestNode& node, Done done)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        node.answer();
        QTest::qWait(10);
    }
    return true;
}
} // namespace

class TestArtnetWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choosingArtnet();
    void portAddressCouplings_data();
    void portAddressCouplings();
    void panelChoicesReachTheWire();
    void synchronizationIsOneSetting();
    void broadcastNeedsAnAdapter();
    void nodesAnsweringCanBePicked();
    void aFloodOfRepliesIsShownAFewTimesASecond();
    void nodeColumnsHoldTheLongName_data();
    void nodeColumnsHoldTheLongName();
    void listenersAreCountedPerPortAddress();
    void discoveryRunsOnlyWhileWanted();
    void panelIsNamedAndInTabOrder();
};

void TestArtnetWindow::choosingArtnet()
{
    MainWindowRig rig([](TSettings& s) {
        s.ArtnetAddress = QStringLiteral("127.0.0.9");
        s.StartCode = 7;
    });
    openSettings(rig);
    auto* list = rig.find<QComboBox>(QStringLiteral("edConnectionType"));
    QCOMPARE(list->itemText(3), QStringLiteral("Art-Net"));
    list->setCurrentIndex(3);
    Q_EMIT list->activated(3);
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctArtnet);
    QVERIFY(rig.find<QGroupBox>(QStringLiteral("cpArtnet"))->isVisible());
    QCOMPARE(panelText(rig, "stTarget"), QStringLiteral("Art-Net 127.0.0.9"));
    // The start code does not travel over Art-Net: its panel is empty, as for DDP.
    QCOMPARE(panelText(rig, "stStartCode"), QString());
    // Nothing was sent over Art-Net yet, so there is no number to tell.
    QCOMPARE(panelText(rig, "stSequence"), QStringLiteral("Seq # -"));

    // The command does the same as the list, and the list follows it.
    rig.find<QAction>(QStringLiteral("actConnectionE131"))->trigger();
    QCOMPARE(list->currentIndex(), 1);
    rig.find<QAction>(QStringLiteral("actConnectionArtnet"))->trigger();
    QCOMPARE(list->currentIndex(), 3);
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctArtnet);
}

void TestArtnetWindow::portAddressCouplings_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("editEnd");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");

    QTest::newRow("end 40 with start 1 pulls the start to 25") << 1 << 1 << true << 40 << 25 << 40;
    QTest::newRow("end below the start lowers the start") << 10 << 12 << true << 4 << 4 << 4;
    QTest::newRow("start above the end raises the end") << 1 << 5 << false << 100 << 100 << 100;
    QTest::newRow("start 10 with end 30 pulls the end to 25") << 20 << 30 << false << 10 << 10 << 25;
    QTest::newRow("the top Port-Address") << 0 << 0 << true << 40000 << 32752 << 32767;
}

void TestArtnetWindow::portAddressCouplings()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, editEnd);
    QFETCH(int, value);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);

    MainWindowRig rig([&](TSettings& s) {
        useLoopbackArtnet(s);
        s.ArtnetPortStart = start;
        s.ArtnetPortEnd = end;
    });
    openSettings(rig);
    spin(rig, editEnd ? "edArtnetPortEnd" : "edArtnetPortStart")->setValue(value);
    QCOMPARE(rig.settings().ArtnetPortStart, expectedStart);
    QCOMPARE(rig.settings().ArtnetPortEnd, expectedEnd);
    QCOMPARE(spin(rig, "edArtnetPortStart")->value(), expectedStart);
    QCOMPARE(spin(rig, "edArtnetPortEnd")->value(), expectedEnd);
}

void TestArtnetWindow::panelChoicesReachTheWire()
{
    UdpReceiver node;
    MainWindowRig rig([](TSettings& s) { useLoopbackArtnet(s, QStringLiteral("127.0.0.2")); });
    rig.dm().SetArtnetPort(node.port());
    openSettings(rig);
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    QVERIFY(!rig.find<QComboBox>(QStringLiteral("edConnectionType"))->isEnabled());

    // An address being typed changes nothing; the node at the one entered gets the next frame.
    auto* address = rig.find<TIPv4Edit>(QStringLiteral("edArtnetIP"));
    address->clear();
    QTest::keyClicks(address, QStringLiteral("127.0.0"));
    QCOMPARE(rig.settings().ArtnetAddress, QStringLiteral("127.0.0.2"));
    QTest::keyClicks(address, QStringLiteral(".1"));
    QCOMPARE(rig.settings().ArtnetAddress, QStringLiteral("127.0.0.2"));
    QTest::keyClick(address, Qt::Key_Return);
    QCOMPARE(rig.settings().ArtnetAddress, QStringLiteral("127.0.0.1"));
    spin(rig, "edArtnetPortEnd")->setValue(2);
    spin(rig, "edArtnetPortStart")->setValue(1);
    moveALevel(rig);
    QList<int> sent;
    for (const QByteArray& packet : node.receiveAll())
        sent << portAddressOf(packet);
    QCOMPARE(sent, (QList<int>{1, 2}));
    QCOMPARE(panelText(rig, "stTarget"), QStringLiteral("Art-Net 127.0.0.1"));
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
}

void TestArtnetWindow::synchronizationIsOneSetting()
{
    MainWindowRig rig([](TSettings& s) { useLoopbackArtnet(s); });
    openSettings(rig);
    auto* artnet = rig.find<QCheckBox>(QStringLiteral("cbArtnetSync"));
    auto* e131 = rig.find<QCheckBox>(QStringLiteral("cbSyncUniverses"));
    auto* note = rig.find<QLabel>(QStringLiteral("lbArtnetSync"));
    QCOMPARE(note->text(), QString());
    artnet->click();
    QVERIFY(rig.settings().E131Sync);
    QVERIFY(e131->isChecked());
    QVERIFY(rig.dm().FrameConfig()->Artnet.Sync);
    // Unicast to a node with no adapter chosen: the ArtSync has no network to be broadcast on, and the panel says so.
    QVERIFY(!rig.dm().FrameConfig()->Artnet.SyncHost.Valid);
    QVERIFY2(note->text().contains(QStringLiteral("needs an adapter")), qPrintable(note->text()));
    e131->click();
    QVERIFY(!rig.settings().E131Sync);
    QVERIFY(!artnet->isChecked());
    QVERIFY(!rig.dm().FrameConfig()->Artnet.Sync);
    QCOMPARE(note->text(), QString());
}

void TestArtnetWindow::broadcastNeedsAnAdapter()
{
    MainWindowRig rig([](TSettings& s) { useLoopbackArtnet(s); });
    openSettings(rig);
    auto* adapters = rig.find<QComboBox>(QStringLiteral("edArtnetInterface"));
    // Loopback has no network to broadcast to, so it is not offered; "No adapter" comes first.
    QCOMPARE(adapters->itemText(0), QStringLiteral("No adapter"));
    for (int i = 0; i < adapters->count(); ++i)
        QVERIFY(!adapters->itemData(i).toString().startsWith(QStringLiteral("lo")));
    rig.find<QRadioButton>(QStringLiteral("cbArtnetBroadcast"))->click();
    QCOMPARE(rig.settings().ArtnetDestination, TArtnetDestination::adBroadcast);
    QVERIFY(!rig.find<TIPv4Edit>(QStringLiteral("edArtnetIP"))->isEnabled());
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(!rig.dm().OutputEnabled());
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.messages.front().Text,
             QStringLiteral("Output could not be switched on.\nChoose the network adapter whose network Art-Net is "
                            "broadcast to in the settings window."));
}

namespace {
// The settings window open on the node list, once `node` answered the first poll (null if it never did). Polls go to
// the node's port, answers come back to one of the system's own.
QTreeWidget* openNodeList(MainWindowRig& rig, TestNode& node)
{
    rig.dm().SetArtnetPort(node.port());
    rig.dm().ArtnetPort().SetPort(0);
    openSettings(rig);
    auto* nodes = rig.find<QTreeWidget>(QStringLiteral("lvArtnetNodes"));
    return answerUntil(node, [&] { return nodes->topLevelItemCount() == 1; }) ? nodes : nullptr;
}
} // namespace

void TestArtnetWindow::nodesAnsweringCanBePicked()
{
    TestNode node("127.0.0.2", "127.0.0.3");
    MainWindowRig rig([](TSettings& s) {
        useLoopbackArtnet(s, QStringLiteral("127.0.0.2"));
        s.ArtnetPortStart = 0;
        s.ArtnetPortEnd = 3;
    });
    QTreeWidget* nodes = openNodeList(rig, node);
    QVERIFY(nodes);

    const QTreeWidgetItem* item = nodes->topLevelItem(0);
    QCOMPARE(item->text(0), QStringLiteral("127.0.0.3"));
    // Names from the network are plain text.
    QCOMPARE(item->text(1), QStringLiteral("Dimmer <b>rack</b>"));
    QCOMPARE(item->text(2), QStringLiteral("<i>Stage</i> left dimmer rack"));
    // The whole long name in the tool tip, as the node sent it, never rendered as markup.
    QCOMPARE(shownAsToolTip(item->toolTip(2)), QStringLiteral("<i>Stage</i> left dimmer rack"));
    QCOMPARE(item->text(3), QStringLiteral("291, 292"));
    QCOMPARE(panelText(rig, "lbArtnetNodes"), QStringLiteral("1 node answering."));
    // An answer changes nothing but the list.
    QCOMPARE(rig.settings().ArtnetAddress, QStringLiteral("127.0.0.2"));
    QCOMPARE(rig.settings().ArtnetPortStart, 0);

    auto* use = rig.find<QPushButton>(QStringLiteral("btArtnetUseNode"));
    QVERIFY(!use->isEnabled());
    nodes->setCurrentItem(nodes->topLevelItem(0));
    QVERIFY(use->isEnabled());
    use->click();
    QCOMPARE(rig.settings().ArtnetAddress, QStringLiteral("127.0.0.3"));
    QCOMPARE(rig.settings().ArtnetDestination, TArtnetDestination::adUnicast);
    // The node's first output, the range keeping its length.
    QCOMPARE(rig.settings().ArtnetPortStart, 291);
    QCOMPARE(rig.settings().ArtnetPortEnd, 294);
    QCOMPARE(rig.find<TIPv4Edit>(QStringLiteral("edArtnetIP"))->text(), QStringLiteral("127.0.0.3"));
    QCOMPARE(panelText(rig, "stTarget"), QStringLiteral("Art-Net 127.0.0.3"));
}

void TestArtnetWindow::nodeColumnsHoldTheLongName_data()
{
    QTest::addColumn<QByteArray>("longName");
    QTest::newRow("a name that fits beside the others: whole") << QByteArrayLiteral("<i>Stage</i> left dimmer rack");
    QTest::newRow("the longest name a node sends: as wide as the list, the rest scrolled to")
        << QByteArrayLiteral("Followspot truss downstage left, dimmer rack 3 of 4, phase L2!!");
}

void TestArtnetWindow::nodeColumnsHoldTheLongName()
{
    QFETCH(QByteArray, longName);
    TestNode node("127.0.0.2", "127.0.0.3");
    node.setLongName(longName);
    MainWindowRig rig([](TSettings& s) { useLoopbackArtnet(s, QStringLiteral("127.0.0.2")); });
    QTreeWidget* nodes = openNodeList(rig, node);
    QVERIFY(nodes);
    QCOMPARE(nodes->topLevelItem(0)->text(2), QString::fromLatin1(longName));

    // Each column as wide as its contents and caption, up to the list's width; the last one fills the rest.
    const int room = nodes->viewport()->width();
    int used = 0;
    for (int column = 0; column < nodes->columnCount(); ++column) {
        const int contents = std::max(static_cast<const QAbstractItemView*>(nodes)->sizeHintForColumn(column),
                                      nodes->header()->sectionSizeHint(column));
        QVERIFY2(nodes->columnWidth(column) >= std::min(contents, room),
                 qPrintable(
                     QStringLiteral("column %1: %2 of %3").arg(column).arg(nodes->columnWidth(column)).arg(contents)));
        used += nodes->columnWidth(column);
    }
    QVERIFY(used >= room);
    QVERIFY(nodes->columnWidth(2) <= room);
    // What is wider than the list is scrolled to, not cut.
    QCOMPARE(nodes->horizontalScrollBar()->maximum() > 0, used > room);
}

void TestArtnetWindow::aFloodOfRepliesIsShownAFewTimesASecond()
{
    constexpr int kNodes = 40;
    TestNode node("127.0.0.2", "127.0.0.3");
    MainWindowRig rig([](TSettings& s) { useLoopbackArtnet(s, QStringLiteral("127.0.0.2")); });
    QTreeWidget* nodes = openNodeList(rig, node);
    QVERIFY(nodes);
    node.flood(kNodes, 0);
    QTRY_COMPARE(nodes->topLevelItemCount(), kNodes);
    nodes->setCurrentItem(nodes->topLevelItem(kNodes / 2));
    const QString picked = nodes->currentItem()->text(0);

    // Every change the view makes in one turn of the event loop is one update of the list.
    QAbstractItemModel* model = nodes->model();
    int updates = 0;
    int rowsRebuilt = 0;
    bool counted = false;
    const auto touched = [&] {
        if (std::exchange(counted, true))
            return;
        ++updates;
        QTimer::singleShot(0, [&] { counted = false; });
    };
    const auto rebuilt = [&] {
        ++rowsRebuilt;
        touched();
    };
    connect(model, &QAbstractItemModel::dataChanged, this, touched);
    connect(model, &QAbstractItemModel::rowsInserted, this, rebuilt);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rebuilt);
    connect(model, &QAbstractItemModel::modelReset, this, rebuilt);

    // A second and a half of new names for every node, batch after batch.
    QElapsedTimer flooding;
    flooding.start();
    int round = 0;
    while (flooding.elapsed() < 1500) {
        node.flood(kNodes, ++round);
        QTest::qWait(2);
    }
    const qint64 elapsed = flooding.elapsed();
    // Shown a few times a second at most, however often the names changed (a slow machine shows fewer).
    QVERIFY2(updates >= 1 && updates <= elapsed / 250 + 2,
             qPrintable(QStringLiteral("%1 updates in %2 ms, %3 rounds").arg(updates).arg(elapsed).arg(round)));
    // The same nodes with new names: the rows stay, only their texts change; the row picked stays picked.
    QCOMPARE(rowsRebuilt, 0);
    QCOMPARE(nodes->currentItem()->text(0), picked);
    // The last names come through once the flood ends.
    const QString last = QStringLiteral("Round %1").arg(round);
    QTRY_COMPARE(nodes->topLevelItem(kNodes - 1)->text(1), last);
    // Their column has followed them: nothing is cut.
    QVERIFY(nodes->columnWidth(1) >= nodes->fontMetrics().horizontalAdvance(last));

    // Replies that change nothing change nothing on screen.
    const int settled = updates;
    for (int i = 0; i < 20; ++i) {
        node.flood(kNodes, round);
        QTest::qWait(20);
    }
    QCOMPARE(updates, settled);
    QCOMPARE(nodes->topLevelItemCount(), kNodes);
}

void TestArtnetWindow::listenersAreCountedPerPortAddress()
{
    TestNode node("127.0.0.2", "127.0.0.3");
    MainWindowRig rig([](TSettings& s) {
        useLoopbackArtnet(s, QStringLiteral("127.0.0.2"));
        s.ArtnetPortStart = 290;
        s.ArtnetPortEnd = 293;
    });
    rig.dm().SetArtnetPort(node.port());
    rig.dm().ArtnetPort().SetPort(0);
    openSettings(rig);
    auto* listeners = rig.find<QTreeWidget>(QStringLiteral("lvArtnetListeners"));
    QVERIFY(answerUntil(
        node, [&] { return listeners->topLevelItemCount() == 4 && listeners->topLevelItem(1)->text(1) == u"1 node"; }));
    // The node outputs 291 and 292; nobody 290 or 293, which says so in words and stands out in colour.
    const auto rows = [&] {
        QStringList shown;
        for (int row = 0; row < listeners->topLevelItemCount(); ++row)
            shown << listeners->topLevelItem(row)->text(0) + u' ' + listeners->topLevelItem(row)->text(1);
        return shown;
    };
    QCOMPARE(rows(), (QStringList{QStringLiteral("290 none"), QStringLiteral("291 1 node"),
                                  QStringLiteral("292 1 node"), QStringLiteral("293 none")}));
    const QBrush usual = listeners->topLevelItem(1)->foreground(1);
    QVERIFY(listeners->topLevelItem(0)->foreground(1) != usual);
    QCOMPARE(listeners->topLevelItem(3)->foreground(1), listeners->topLevelItem(0)->foreground(1));
    QCOMPARE(listeners->accessibleName(), QStringLiteral("Nodes listening per Port-Address"));

    // The keyboard reaches the third destination from the second, and it is named for a screen reader.
    auto* broadcast = rig.find<QRadioButton>(QStringLiteral("cbArtnetBroadcast"));
    auto* listening = rig.find<QRadioButton>(QStringLiteral("cbArtnetListening"));
    broadcast->click();
    broadcast->setFocus();
    QTest::keyClick(broadcast, Qt::Key_Down);
    QVERIFY(listening->isChecked());
    QVERIFY(listening->hasFocus());
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(listening);
    QVERIFY(readable);
    QCOMPARE(readable->text(QAccessible::Name), QStringLiteral("Nodes that listen"));
    QCOMPARE(readable->role(), QAccessible::RadioButton);
    QCOMPARE(rig.settings().ArtnetDestination, TArtnetDestination::adListeningNodes);
    QVERIFY(!rig.find<TIPv4Edit>(QStringLiteral("edArtnetIP"))->isEnabled());
    // Sent to the nodes that listen, a Port-Address nobody outputs is not sent at all.
    QCOMPARE(rows(), (QStringList{QStringLiteral("290 none, not sent"), QStringLiteral("291 1 node"),
                                  QStringLiteral("292 1 node"), QStringLiteral("293 none, not sent")}));
    // The nodes that listen are looked for on an adapter's network; without one, output stays off and says why.
    QCOMPARE(panelText(rig, "lbArtnetNodes"), QStringLiteral("Choose an adapter to look for the nodes that listen."));
    QCOMPARE(panelText(rig, "stTarget"), QStringLiteral("Art-Net listeners, no adapter chosen"));
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(!rig.dm().OutputEnabled());
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.messages.front().Text,
             QStringLiteral("Output could not be switched on.\nChoose the network adapter whose network the Art-Net "
                            "nodes that listen are looked for on in the settings window."));
}

void TestArtnetWindow::discoveryRunsOnlyWhileWanted()
{
    UdpReceiver node;
    MainWindowRig rig([](TSettings& s) { useLoopbackArtnet(s); });
    rig.dm().SetArtnetPort(node.port());
    rig.dm().ArtnetPort().SetPort(0);
    const TArtnetDiscovery& discovery = rig.dm().ArtnetDiscovery();
    QVERIFY(!discovery.Active());
    TfmSettings* window = openSettings(rig);
    QVERIFY(discovery.Active());
    window->close();
    QVERIFY(!discovery.Active());

    // Output on keeps the list fresh for the window's next opening.
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    QVERIFY(discovery.Active());
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    QVERIFY(!discovery.Active());

    // Other connections never poll.
    openSettings(rig);
    QVERIFY(discovery.Active());
    rig.find<QAction>(QStringLiteral("actConnectionDDP"))->trigger();
    QVERIFY(!discovery.Active());

    // Without a node address or an adapter there is nowhere to poll, and the window says so.
    rig.find<QAction>(QStringLiteral("actConnectionArtnet"))->trigger();
    auto* address = rig.find<TIPv4Edit>(QStringLiteral("edArtnetIP"));
    address->clear();
    QTest::keyClicks(address, QStringLiteral("0.0.0.0"));
    QTest::keyClick(address, Qt::Key_Return);
    QVERIFY(!discovery.Active());
    QCOMPARE(panelText(rig, "lbArtnetNodes"),
             QStringLiteral("Choose an adapter, or type a node's address, to look for nodes."));
}

void TestArtnetWindow::panelIsNamedAndInTabOrder()
{
    MainWindowRig rig([](TSettings& s) { useLoopbackArtnet(s); });
    TfmSettings* window = openSettings(rig);
    QWidget* first = rig.find<QComboBox>(QStringLiteral("edConnectionType"));
    QStringList order;
    QWidget* widget = first;
    do {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            widget->window() == window && widget->objectName().contains(QStringLiteral("Artnet"))) {
            order << widget->objectName();
            QVERIFY2(!widget->accessibleName().isEmpty() || widget->inherits("QAbstractButton"),
                     qPrintable(widget->objectName()));
        }
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QCOMPARE(order, (QStringList{QStringLiteral("cbArtnetUnicast"), QStringLiteral("edArtnetIP"),
                                 QStringLiteral("cbArtnetBroadcast"), QStringLiteral("edArtnetInterface"),
                                 QStringLiteral("cbArtnetListening"), QStringLiteral("edArtnetPortStart"),
                                 QStringLiteral("edArtnetPortEnd"), QStringLiteral("cbArtnetSync"),
                                 QStringLiteral("lvArtnetNodes"), QStringLiteral("lvArtnetListeners")}));
}

QTEST_MAIN(TestArtnetWindow)
#include "test_artnet_window.moc"
