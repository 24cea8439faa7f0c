// The monitor window on the offscreen platform, listening on loopback to sources of the test's own.
#include "windows/monitor_form.h"

#include "tests/support/e131_source.h"
#include "transport/udp_socket.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

namespace {
// The loopback address as a host-order number. The sources table shows test sources that send here
// as 127.0.0.1.
constexpr std::uint32_t kLoopback = 0x7F000001u;
// kOwn is the CID that Host reports as its own. The source built with it must be labelled "this
// tester"; kDesk is a foreign source.
const QUuid kOwn(QStringLiteral("{0a0b0c0d-0000-4000-8000-0000000000b1}"));
const QUuid kDesk(QStringLiteral("{0a0b0c0d-0000-4000-8000-0000000000b2}"));

// Answers the window's questions about its monitor setup and this program's output. Tests fill Own
// before constructing the window.
class Host : public TMonitorHost {
public:
    TE131MonitorConfig MonitorConfig() const override
    {
        TE131MonitorConfig config;
        // Tests never assume a port number; they send to whatever window.Monitor().Port() reports.
        config.Port = 0;
        // Groups are joined on loopback only: nothing is announced beyond this machine.
        config.Interface = interfaceIndex(QStringLiteral("lo"));
        // These become the field's initial text "1-2" when the window is shown.
        config.Universes = {1, 2};
        config.OwnCID = cidFromUuid(kOwn);
        return config;
    }
    // Returns Own by value, so changes to Own after the window reads it are not seen through that
    // copy.
    TOwnOutput OwnOutput() const override { return Own; }

    TOwnOutput Own;
};

// qFatal stops the run when a widget is missing, so callers never dereference null.
template <typename T>
T* child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s in the window", name);
    return found;
}
} // namespace

using Universes = std::vector<std::uint16_t>;
// Needed so std::vector<std::uint16_t> can be a QTest column and go through QFETCH.
Q_DECLARE_METATYPE(Universes)

class TestMonitorForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsUniversesAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<Universes>("universes");
        // Any mix of commas, spaces and semicolons separates the entries. The result is sorted
        // with duplicates removed: 2 appears both inside 1-3 and alone but is listed once.
        QTest::newRow("numbers and a range, any separators")
            << QStringLiteral("7, 1-3 9;2") << true << Universes{1, 2, 3, 7, 9};
        QTest::newRow("nothing: no universe") << QStringLiteral("  ") << true << Universes{};
        QTest::newRow("the highest universe") << QStringLiteral("63999") << true << Universes{63999};
        QTest::newRow("universe 0") << QStringLiteral("0") << false << Universes{};
        QTest::newRow("past the highest") << QStringLiteral("64000") << false << Universes{};
        QTest::newRow("a range backwards") << QStringLiteral("4-2") << false << Universes{};
        QTest::newRow("a word") << QStringLiteral("all") << false << Universes{};
        // 1-65 is 65 universes, which is more than the monitor accepts, so the whole text is
        // rejected.
        QTest::newRow("more than the monitor watches") << QStringLiteral("1-65") << false << Universes{};
    }

    void readsUniversesAsTyped()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(Universes, universes);
        // Pre-filled with 42 to show that a rejected text leaves the output unchanged. The
        // comparison below then expects {42} for every invalid row.
        Universes parsed{42};
        QCOMPARE(parseUniverseText(text, &parsed), valid);
        QCOMPARE(parsed, valid ? universes : Universes{42});
        // Round trip: the formatted text is empty exactly when the list is empty.
        if (valid)
            QCOMPARE(universeText(parsed).isEmpty(), universes.empty());
    }

    // Runs of consecutive numbers collapse to "first-last": 1,2,3,4 becomes 1-4 and 9,10 becomes
    // 9-10. A lone number stays plain, and entries are joined with ", ".
    void writesUniversesAsRanges() { QCOMPARE(universeText({1, 2, 3, 4, 7, 9, 10}), QStringLiteral("1-4, 7, 9-10")); }

    // Closed, the window listens to nothing.
    void listensOnlyWhileShown()
    {
        Host host;
        TfmMonitor window(host);
        QVERIFY(!window.Monitor().Active());
        window.show();
        // Showing starts the listener and hiding stops it. The field shows Host's configured
        // universes.
        QVERIFY(window.Monitor().Active());
        QCOMPARE(child<QLineEdit>(window, "edUniverses")->text(), QStringLiteral("1-2"));
        window.hide();
        QVERIFY(!window.Monitor().Active());
    }

    void showsSourcesLevelsAndConflicts()
    {
        Host host;
        // This program sends universe 1 at priority 100, so conflicts are judged against that.
        host.Own.E131Universes = {1};
        host.Own.E131Priority = 100;
        TfmMonitor window(host);
        window.show();
        E131TestSource desk(kDesk, "Desk", 150);
        E131TestSource own(kOwn, "Orvel_Tester", 100);
        // Ours sends three slots (1, 1, 9) at 100; the desk sends two slots (40, 5) at 150. The
        // desk wins slots 1 and 2, ours keeps slot 3, and nobody sends slot 4.
        QVERIFY(own.SendData(kLoopback, window.Monitor().Port(), 1, {1, 1, 9}));
        QVERIFY(desk.SendData(kLoopback, window.Monitor().Port(), 1, {40, 5}));

        auto* sources = child<QTableWidget>(window, "tbSources");
        QTRY_COMPARE_WITH_TIMEOUT(sources->rowCount(), 2, 5000);
        // Row 0 is expected to be the source with the host's own CID, shown as "this tester"
        // rather than by name.
        QCOMPARE(sources->item(0, 1)->text(), QStringLiteral("this tester"));
        QCOMPARE(sources->item(1, 1)->text(), QStringLiteral("Desk"));
        QCOMPARE(sources->item(1, 2)->text(), kDesk.toString(QUuid::WithoutBraces));
        QCOMPARE(sources->item(1, 3)->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(sources->item(1, 4)->text(), QStringLiteral("150"));
        QCOMPARE(sources->item(1, 10)->text(), QStringLiteral("active"));

        auto* merged = child<QTableWidget>(window, "grMerged");
        QTRY_COMPARE_WITH_TIMEOUT(merged->item(0, 0)->text(), QStringLiteral("40"), 5000);
        QCOMPARE(merged->item(0, 0)->toolTip(), QStringLiteral("Slot 1: 40 from \"Desk\" (127.0.0.1) at priority 150"));
        QCOMPARE(merged->item(0, 2)->text(), QStringLiteral("9"));
        QCOMPARE(merged->item(0, 2)->toolTip(), QStringLiteral("Slot 3: 9 from this tester at priority 100"));
        // A slot no source sends shows as empty, not as 0.
        QCOMPARE(merged->item(0, 3)->text(), QString());

        auto* conflicts = child<QListWidget>(window, "lbConflicts");
        QCOMPARE(conflicts->count(), 1);
        // The desk outranks us only on the two slots it sends, hence "2 of our 512".
        QCOMPARE(conflicts->item(0)->text(), QStringLiteral("Universe 1: our levels lose to \"Desk\" (127.0.0.1) at "
                                                            "priority 150 (ours 100) on 2 of our 512 slots"));
    }

    // What the operator types takes effect when it is complete, and only when it makes sense.
    void takesUniversesWhenComplete()
    {
        Host host;
        TfmMonitor window(host);
        window.show();
        auto* edit = child<QLineEdit>(window, "edUniverses");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("5-6"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(waitForSnapshot(window.Monitor(), [](const TMonitorSnapshot& s) {
            // The joined groups are the chosen universes plus the discovery universe, which is
            // joined as well.
            return s.Joined == std::vector<std::uint16_t>{5, 6, e131::kDiscoveryUniverse};
        }));
        auto* chooser = child<QComboBox>(window, "cbMergeUniverse");
        QTRY_COMPARE_WITH_TIMEOUT(chooser->itemText(1), QStringLiteral("6"), 5000);
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->itemText(0), QStringLiteral("5"));

        edit->selectAll();
        // Universe 0 is invalid. The label must explain the rule, and the groups already joined
        // must stay as they were.
        QTest::keyClicks(edit, QStringLiteral("0"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(child<QLabel>(window, "lbListening")->text().startsWith(QStringLiteral("Universes are numbers")));
        // Gives an unwanted change time to take effect before checking that none did.
        QTest::qWait(300);
        QCOMPARE(window.Monitor().Snapshot()->Joined, (std::vector<std::uint16_t>{5, 6, e131::kDiscoveryUniverse}));
    }
};

QTEST_MAIN(TestMonitorForm)
#include "test_monitor_form.moc"
