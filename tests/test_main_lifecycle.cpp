/*
 * Qt Test cases for the main window over its whole life: first and later starts in an empty
 * temporary home folder, reading and writing the settings and log files there, bad or odd files
 * found at start, adapter and window-position checks, end signals, and the Info menu commands.
 * init gives each test function a new QTemporaryDir. Each case then builds a MainWindowRig on that
 * path, usually after writing a settings or log file by hand, and checks four things: the rig's
 * settings, the model, the rig's recorded messages and the files left on disk. Most cases close
 * the window, so the save on close runs before the rig is destroyed. withModal runs an inspection
 * inside a modal dialog's own event loop and then closes the dialog.
 */
#include "engine/log_file.h"
#include "model/global.h"
#include "netinfo/ip_helper.h"
#include "netinfo/local_address.h"
#include "tests/support/files.h"
#include "tests/support/main_window_rig.h"
#include "transport/acn_classes.h"
#include "version.h"
#include "windows/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <climits>
#include <csignal>
#include <functional>

#include <sys/stat.h>

namespace {
// "Title>Description" of every entry, in order.
QStringList logLines(const std::vector<TLogEntry>& entries)
{
    // Each entry becomes one "Title>Description" string. The time stamp and severity are left out,
    // so comparisons do not depend on when the test runs.
    QStringList lines;
    for (const TLogEntry& entry : entries)
        lines << entry.Title + u'>' + entry.Description;
    return lines;
}

QStringList logFileLines(const QString& path)
{
    // Goes through parseLogText, so lines it cannot parse drop out of the result, as
    // unreadableLogLinesStayInTheFile relies on.
    return logLines(parseLogText(readFile(path)));
}

// The identifier packets carry for `guid`.
TACNCID cidOf(const QString& guid)
{
    // Builds the CID from the GUID text the same way each time, so tests can compare it with the
    // CID in the frame config.
    return cidFromUuid(QUuid::fromString(guid));
}

// Runs `inspect` on the modal window that `open` brings up, then closes that window.
void withModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect)
{
    // seen proves that the timer fired while open() was still running, which means open() ran an
    // event loop, as a modal dialog does.
    bool seen = false;
    // A zero-delay timer fires only once an event loop runs, which here is the modal's exec()
    // inside open(). At that point the modal is the active modal widget.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        seen = true;
        inspect(modal);
        // Closing ends the modal's loop, so open() can return.
        modal->close();
    });
    open();
    QVERIFY(seen);
}
} // namespace

class TestMainLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void firstRunCreatesFolderIdentifierAndLog();
    void secondRunReadsEverythingBack();
    void disabledLogWritesNothing();
    void unreadableLogLinesStayInTheFile();
    void logThatIsNotAFileIsLeftAndToldOnce();
    void logWriteFailureIsToldOnce();
    void symbolicallyLinkedLogIsKeptAsideAndTold();
    void componentIdentifier_data();
    void componentIdentifier();
    void unreadableSettingsAreKeptAndReported();
    void failedSaveIsReported();
    void settingsFileThatIsNotAFileStaysUntouched();
    void tooManySnapshotsAreKeptAsideAndTold();
    void multicastAdapterAtStart_data();
    void multicastAdapterAtStart();
    void hugeAdapterNameIsToldShort();
    void minimizeAndRestoreDoNotApplyAgain();
    void endSignalsCloseAndSave_data();
    void endSignalsCloseAndSave();
    void aSignalClosesAnOpenMessageBoxToo();

    void placement_data();
    void placement();
    void savedPositionIsRestoredOnScreen_data();
    void savedPositionIsRestoredOnScreen();

    void infoMenu_data();
    void infoMenu();
    void logCommands();
    void logViewerListsTheEntries();
    void aboutWindow();
    void webLink();

private:
    // Every path used by the tests sits under this per-test temporary home. The window is given
    // the same home through the rig's second argument.
    QString folder() const { return fHome->filePath(QStringLiteral(ORVEL_COMPANY "/" ORVEL_PRODUCT)); }
    QString settingsFile() const { return folder() + QStringLiteral("/settings.xml"); }
    QString logFile() const { return folder() + QStringLiteral("/log.txt"); }

    // Replaced in init before each test function. The previous directory and its contents are
    // removed when the old pointer is released.
    std::unique_ptr<QTemporaryDir> fHome;
};

void TestMainLifecycle::init()
{
    // Qt Test calls init before every test function, and for each data row, so each case starts
    // from an empty home.
    fHome = std::make_unique<QTemporaryDir>();
    QVERIFY(fHome->isValid());
}

void TestMainLifecycle::firstRunCreatesFolderIdentifierAndLog()
{
    // The folder must not exist before the start, so its creation is seen as the window's own
    // work.
    QVERIFY(!QFileInfo::exists(folder()));
    QString guid;
    {
        MainWindowRig rig({}, fHome->path());
        QVERIFY(QFileInfo(folder()).isDir());
        // SettingsPath ends with a separator.
        QCOMPARE(rig.window().SettingsPath(), folder() + u'/');

        guid = rig.settings().E131GUID;
        QVERIFY2(isGuidText(guid), qPrintable(guid));
        // A newly made GUID is stored in upper case.
        QCOMPARE(guid, guid.toUpper());
        QCOMPARE(rig.dm().FrameConfig()->E131.Source.CID, cidOf(guid));
        QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctE131);
        // Only the show entry is written while the window is open.
        QCOMPARE(logFileLines(logFile()), strings({"Application>Form Show"}));
        QVERIFY(rig.messages.isEmpty());
        // Kept at once, so a first run that is killed keeps its identity.
        TSettings early;
        early.FileName = settingsFile();
        QVERIFY(early.LoadFromFile());
        QCOMPARE(early.E131GUID, guid);

        // close() returns true when the window accepts the close. Only after that is the close
        // entry in the file.
        QVERIFY(rig.window().close());
        QCOMPARE(logFileLines(logFile()), strings({"Application>Form Show", "Application>Form Close"}));
    }
    TSettings saved;
    saved.FileName = settingsFile();
    QVERIFY(saved.LoadFromFile());
    QCOMPARE(saved.E131GUID, guid);
    // The log stays active by default.
    QVERIFY(saved.LogActive);
}

void TestMainLifecycle::secondRunReadsEverythingBack()
{
    QString guid;
    {
        // The first run changes the settings through the rig's setup function and closes, so the
        // second run can only see these values if the close saved them.
        MainWindowRig rig(
            [](TSettings& s) {
                s.E131Port = 6100;
                s.SetChaseDelay(777);
                s.Snapshots.Add(TDMXSnapshot{QStringLiteral("Kept"), {}});
            },
            fHome->path());
        guid = rig.settings().E131GUID;
        QVERIFY(rig.window().close());
    }
    MainWindowRig rig({}, fHome->path());
    QCOMPARE(rig.settings().E131GUID, guid);
    QCOMPARE(rig.settings().E131Port, 6100);
    QCOMPARE(rig.settings().ChaseDelay(), 777);
    QCOMPARE(rig.settings().Snapshots.Count(), 1);
    // On start the in-memory entries include the previous run's lines, read back from the file.
    QCOMPARE(logLines(rig.dm().LogFile().Entries()),
             strings({"Application>Form Show", "Application>Form Close", "Application>Form Show"}));
    QVERIFY(rig.window().close());
    QCOMPARE(logFileLines(logFile()), strings({"Application>Form Show", "Application>Form Close",
                                               "Application>Form Show", "Application>Form Close"}));
}

void TestMainLifecycle::disabledLogWritesNothing()
{
    // A well-formed entry from a run before this one. It must come through byte for byte.
    const QByteArray earlier = "[2026-01-02 03:04:05:006]Warning>Earlier>run\r\n";
    QVERIFY(writeFile(logFile(), earlier));
    QVERIFY(writeFile(settingsFile(), "<Settings><Misc><LogActive>0</LogActive></Misc></Settings>"));
    {
        MainWindowRig rig({}, fHome->path());
        QVERIFY(!rig.dm().LogFile().Active());
        QVERIFY(rig.window().close());
    }
    // An inactive log neither rewrites nor appends: even the show and close entries are missing.
    QCOMPARE(readFile(logFile()), earlier);
    QVERIFY(readFile(settingsFile()).contains("<LogActive>0</LogActive>"));
}

void TestMainLifecycle::unreadableLogLinesStayInTheFile()
{
    // The second line does not parse as an entry.
    const QByteArray earlier = "[2026-01-02 03:04:05:006]Warning>Earlier>run\r\nnote written by hand\r\n";
    QVERIFY(writeFile(logFile(), earlier));
    MainWindowRig rig({}, fHome->path());
    // Entries are appended: the note stays where it was, and there is nothing to tell.
    QTest::qWait(20);
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(readFile(logFile()).startsWith(earlier));
    QCOMPARE(logFileLines(logFile()), strings({"Earlier>run", "Application>Form Show"}));
    // An unparsable line does not set the file aside as ".bad".
    QVERIFY(!QFileInfo::exists(logFile() + u".bad"));
}

void TestMainLifecycle::logThatIsNotAFileIsLeftAndToldOnce()
{
    QVERIFY(QDir().mkpath(folder()));
    // A named pipe stands at the log path, so the path exists but is not a regular file.
    QVERIFY(mkfifo(QFile::encodeName(logFile()).constData(), 0600) == 0);
    {
        MainWindowRig rig({}, fHome->path());
        // The message arrives from the event loop, so QTRY waits for it instead of checking once.
        QTRY_COMPARE(rig.messages.size(), 1);
        QVERIFY2(rig.messages.front().Text.contains(u"is not a regular file"), qPrintable(rig.messages.front().Text));
        QVERIFY(rig.window().close());
        // The close and its log entry must not bring a second message about the same file.
        QTest::qWait(20);
        QCOMPARE(rig.messages.size(), 1);
    }
    // The pipe is left where it was.
    QVERIFY(QFileInfo(logFile()).exists() && !QFileInfo(logFile()).isFile());
}

void TestMainLifecycle::logWriteFailureIsToldOnce()
{
    MainWindowRig rig({}, fHome->path());
    // The file taken away and a folder put in its place: every entry from now on fails alike.
    QVERIFY(QFile::remove(logFile()));
    QVERIFY(QDir().mkpath(logFile()));
    TLogFile& log = rig.dm().LogFile();
    for (int i = 0; i < 3; ++i)
        QVERIFY(!log.Add(QStringLiteral("Test"), QStringLiteral("entry %1").arg(i), TLogSeverity::Information));
    // Three failures give one warning, and the wait after it confirms that no second one follows.
    QTRY_COMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.messages.front().Kind, dialogs::TMessageKind::Warning);
    QVERIFY2(rig.messages.front().Text.startsWith(u"Cannot write the log file"), qPrintable(rig.messages.front().Text));
    QTest::qWait(20);
    QCOMPARE(rig.messages.size(), 1);

    // Once the file can be written again, what was kept reaches it.
    QVERIFY(QDir().rmdir(logFile()));
    // Once the folder is gone, the next Add writes entries 0 to 2, which failed before, together
    // with entry 3, in order.
    QVERIFY(log.Add(QStringLiteral("Test"), QStringLiteral("entry 3"), TLogSeverity::Information));
    QCOMPARE(logFileLines(logFile()), strings({"Test>entry 0", "Test>entry 1", "Test>entry 2", "Test>entry 3"}));
}

void TestMainLifecycle::symbolicallyLinkedLogIsKeptAsideAndTold()
{
    // A file of someone else's that this user can write, linked where the log goes.
    const QString target = fHome->filePath(QStringLiteral("profile"));
    const QByteArray targetBytes = "export PATH=/usr/bin\n";
    QVERIFY(writeFile(target, targetBytes));
    QVERIFY(QDir().mkpath(folder()));
    // The log path is a symbolic link to the other file.
    QVERIFY(QFile::link(target, logFile()));
    {
        MainWindowRig rig({}, fHome->path());
        QTRY_COMPARE(rig.messages.size(), 1);
        QCOMPARE(rig.messages.front().Kind, dialogs::TMessageKind::Warning);
        const QString text = rig.messages.front().Text;
        // The message names where the link was moved, with native separators, in the form the user
        // sees.
        QVERIFY2(text.contains(u"symbolic link") && text.contains(QDir::toNativeSeparators(logFile() + u".bad")),
                 qPrintable(text));
        QVERIFY(rig.window().close());
    }
    // The linked file is neither written to nor truncated.
    QCOMPARE(readFile(target), targetBytes);
    // The link itself is moved to ".bad", still pointing at its target, and a regular log file
    // takes its place.
    QCOMPARE(QFileInfo(logFile() + u".bad").symLinkTarget(), target);
    QVERIFY(!QFileInfo(logFile()).isSymLink());
    QCOMPARE(logFileLines(logFile()), strings({"Application>Form Show", "Application>Form Close"}));
}

void TestMainLifecycle::componentIdentifier_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");

    // A valid GUID is stored as written, lower case included. Only GUIDs that are made anew are
    // upper case.
    QTest::newRow("valid, lower case, kept as written") << "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}" << true;
    QTest::newRow("valid, upper case") << "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}" << true;
    QTest::newRow("without braces is replaced") << "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9" << false;
    QTest::newRow("nonsense is replaced") << "{not a guid}" << false;
    // The all-zero GUID counts as invalid and is replaced.
    QTest::newRow("nil is replaced") << "{00000000-0000-0000-0000-000000000000}" << false;
}

void TestMainLifecycle::componentIdentifier()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    QVERIFY(writeFile(settingsFile(), "<Settings><E131><GUID>" + stored.toUtf8() + "</GUID></E131></Settings>"));

    MainWindowRig rig({}, fHome->path());
    const QString guid = rig.settings().E131GUID;
    if (kept)
        QCOMPARE(guid, stored);
    else
        QVERIFY(guid != stored && isGuidText(guid) && guid == guid.toUpper());
    QCOMPARE(rig.dm().FrameConfig()->E131.Source.CID, cidOf(guid));
    // Replacing an identifier is done quietly: no message, whether or not it was kept.
    QVERIFY(rig.messages.isEmpty());
}

void TestMainLifecycle::unreadableSettingsAreKeptAndReported()
{
    // The XML is cut short, with its elements left unclosed.
    const QByteArray broken = "<Settings><E131><Port>6000</Port>";
    QVERIFY(writeFile(settingsFile(), broken));
    {
        MainWindowRig rig({}, fHome->path());
        QTRY_COMPARE(rig.messages.size(), 1);
        QCOMPARE(rig.messages.front().Kind, dialogs::TMessageKind::Warning);
        QVERIFY2(rig.messages.front().Text.contains(QDir::toNativeSeparators(settingsFile() + u".bad")),
                 qPrintable(rig.messages.front().Text));
        // 5568 is the port read when the file's contents are not used.
        QCOMPARE(rig.settings().E131Port, 5568);
        QCOMPARE(readFile(settingsFile() + u".bad"), broken);

        // Told once, not again on a later show.
        rig.window().hide();
        rig.window().show();
        QTest::qWait(20);
        QCOMPARE(rig.messages.size(), 1);
        QVERIFY(rig.window().close());
    }
    // The save on close wrote a new settings file and left the copy kept aside untouched.
    QCOMPARE(readFile(settingsFile() + u".bad"), broken);
    TSettings saved;
    saved.FileName = settingsFile();
    // The new file reads back without error.
    QVERIFY(saved.LoadFromFile());
}

void TestMainLifecycle::settingsFileThatIsNotAFileStaysUntouched()
{
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(mkfifo(QFile::encodeName(settingsFile()).constData(), 0600) == 0);
    {
        MainWindowRig rig({}, fHome->path());
        QTRY_COMPARE(rig.messages.size(), 1);
        QVERIFY2(rig.messages.front().Text.contains(u"is not a regular file"), qPrintable(rig.messages.front().Text));
        QCOMPARE(rig.settings().E131Port, 5568);
        QVERIFY(rig.window().close());
    }
    // Neither moved nor replaced.
    QVERIFY(QFileInfo(settingsFile()).exists() && !QFileInfo(settingsFile()).isFile());
    QVERIFY(!QFileInfo::exists(settingsFile() + u".bad"));
}

void TestMainLifecycle::tooManySnapshotsAreKeptAsideAndTold()
{
    // The first name longer than a name is kept.
    QByteArray items = "<Item Name=\"n0" + QByteArray(300, 'x') + "\"/>";
    for (int i = 1; i <= TDMXSnapshotList::kMaxCount; ++i)
        items += "<Item Name=\"n" + QByteArray::number(i) + "\"/>";
    const QByteArray original = "<Settings><Snapshots>" + items + "</Snapshots></Settings>";
    QVERIFY(writeFile(settingsFile(), original));
    {
        MainWindowRig rig({}, fHome->path());
        QTRY_COMPARE(rig.messages.size(), 1);
        const QString text = rig.messages.front().Text;
        // A long name is quoted shortened in its middle.
        const QString first = u"n0" + QString(18, u'x') + u'\u2026' + QString(19, u'x');
        // "holds 10001" is kMaxCount + 1, and the range quoted for the kept ones ends at "n9999",
        // so one snapshot is left out.
        QVERIFY2(text.contains(u"holds 10001 snapshots") && text.contains(u"from \"" + first + u"\" to \"n9999\"") &&
                     text.contains(QDir::toNativeSeparators(settingsFile() + u".bad")),
                 qPrintable(text));
        QCOMPARE(rig.settings().Snapshots.Count(), TDMXSnapshotList::kMaxCount);
        // The long name is cut at the end to kMaxNameLength characters.
        QCOMPARE(rig.settings().Snapshots.Items(0).Name, u"n0" + QString(TDMXSnapshot::kMaxNameLength - 2, u'x'));
        QVERIFY(rig.window().close());
    }
    // The file as it was stays whole beside the one written at close, which reads back in full.
    QCOMPARE(readFile(settingsFile() + u".bad"), original);
    TSettings saved;
    saved.FileName = settingsFile();
    int leftOut = -1;
    // The second argument receives how many snapshots were left out when the file was read. 0 here
    // confirms that the save wrote no more than the limit.
    QVERIFY(saved.LoadFromFile(nullptr, &leftOut));
    QCOMPARE(leftOut, 0);
    QCOMPARE(saved.Snapshots.Count(), TDMXSnapshotList::kMaxCount);
}

void TestMainLifecycle::failedSaveIsReported()
{
    MainWindowRig rig({}, fHome->path());
    // A folder where the file should go: the save cannot succeed, whoever runs the test.
    QVERIFY(QFile::remove(settingsFile()));
    QVERIFY(QDir(folder()).mkdir(QStringLiteral("settings.xml")));
    // close() still returns true, so a failed save does not block closing.
    QVERIFY(rig.window().close());

    QCOMPARE(rig.messages.size(), 1);
    // Unlike the file warnings above, a failed save is reported as an Error.
    QCOMPARE(rig.messages.front().Kind, dialogs::TMessageKind::Error);
    QVERIFY2(rig.messages.front().Text.startsWith(u"The settings could not be saved to"),
             qPrintable(rig.messages.front().Text));
    // Closing goes on: the last entry is still written.
    QCOMPARE(logLines(rig.dm().LogFile().Entries()).last(), QStringLiteral("Application>Form Close"));
}

void TestMainLifecycle::multicastAdapterAtStart_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("gone");

    // "gone9" is taken as a name that no adapter has.
    QTest::newRow("an adapter that is gone falls back to the system default, told once") << "gone9" << true;
    QTest::newRow("the system default needs no word") << "" << false;
    const std::vector<TIPv4Adapter> adapters = ListIPv4Adapters();
    // The third row is added only where the machine reports at least one IPv4 adapter, and it uses
    // that adapter's name.
    if (!adapters.empty())
        QTest::newRow("an adapter that is there stays chosen") << adapters.front().Name << false;
}

void TestMainLifecycle::multicastAdapterAtStart()
{
    QFETCH(QString, stored);
    QFETCH(bool, gone);
    QVERIFY(
        writeFile(settingsFile(), "<Settings><E131><Interface>" + stored.toUtf8() + "</Interface></E131></Settings>"));

    MainWindowRig rig({}, fHome->path());
    if (!gone) {
        // The wait gives any queued message time to arrive before checking that there is none.
        QTest::qWait(20);
        QVERIFY(rig.messages.isEmpty());
        QCOMPARE(rig.settings().E131Interface, stored);
        return;
    }
    QTRY_COMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.messages.front().Kind, dialogs::TMessageKind::Warning);
    QVERIFY2(rig.messages.front().Text.contains(u"\"gone9\"") && rig.messages.front().Text.contains(u"system default"),
             qPrintable(rig.messages.front().Text));
    // The setting is cleared to the empty name, which the second row shows needs no message, and
    // the frame config's interface is 0.
    QVERIFY(rig.settings().E131Interface.isEmpty());
    QCOMPARE(rig.dm().FrameConfig()->E131.MulticastInterface, std::uint32_t{0});
    // Once: switching output on finds the system default chosen, and the next start finds it saved.
    QVERIFY(rig.window().close());
    // The cleared choice is saved at close, so the next start does not warn again.
    QVERIFY(!readFile(settingsFile()).contains("gone9"));
}

void TestMainLifecycle::hugeAdapterNameIsToldShort()
{
    // A 10 MB adapter name that names no adapter: the message quotes what an adapter name can hold.
    QVERIFY(writeFile(settingsFile(), "<Settings><E131><Interface>gone9" + QByteArray(10'000'000, 'x') +
                                          "</Interface></E131></Settings>"));
    MainWindowRig rig({}, fHome->path());
    QTRY_COMPARE(rig.messages.size(), 1);
    const QString text = rig.messages.front().Text;
    QVERIFY2(text.size() < 1000, qPrintable(text.left(1000)));
    // The quoted name is cut to "gone9" followed by ten x's, 15 characters, and the whole message
    // stays under 1000 characters.
    QVERIFY2(text.contains(u"\"gone9xxxxxxxxxx\""), qPrintable(text));
}

void TestMainLifecycle::minimizeAndRestoreDoNotApplyAgain()
{
    MainWindowRig rig({}, fHome->path());
    // Changed behind the window's back. If the show handling ran again and read the file, this
    // port would be lost.
    rig.settings().E131Port = 6200;
    rig.window().showMinimized();
    QApplication::processEvents();
    rig.window().showNormal();
    rig.window().hide();
    rig.window().show();
    QApplication::processEvents();
    // Only one show entry after minimize, restore, hide and show.
    QCOMPARE(logLines(rig.dm().LogFile().Entries()), strings({"Application>Form Show"}));
    QCOMPARE(rig.settings().E131Port, 6200);
}

void TestMainLifecycle::endSignalsCloseAndSave_data()
{
    QTest::addColumn<int>("signal");
    // The three rows raise SIGTERM, SIGHUP and SIGINT, and each must end in the same close and
    // save.
    QTest::newRow("SIGTERM, a desktop logout") << SIGTERM;
    QTest::newRow("SIGHUP, the terminal closed") << SIGHUP;
    QTest::newRow("SIGINT, Ctrl+C") << SIGINT;
}

namespace {
// What a close stores, changed from what the file held, so a close that did not save shows.
void changeWhatACloseStores(MainWindowRig& rig)
{
    // Both values differ from what a fresh start reads, so verifyStored fails if the signal closed
    // without saving.
    rig.window().move(70, 80);
    rig.find<QSpinBox>(QStringLiteral("edChaseDelay"))->setValue(770);
}

void verifyStored(const QString& file)
{
    TSettings saved;
    saved.FileName = file;
    QVERIFY(saved.LoadFromFile());
    QCOMPARE(saved.ChaseDelay(), 770);
    QCOMPARE(saved.MainFormPos.Left, 70);
    QCOMPARE(saved.MainFormPos.Top, 80);
}
} // namespace

void TestMainLifecycle::endSignalsCloseAndSave()
{
    QFETCH(int, signal);
    MainWindowRig rig({}, fHome->path());
    changeWhatACloseStores(rig);
    // raise returns 0 once the signal has been delivered to the process.
    QVERIFY(::raise(signal) == 0);
    // The close runs from the event loop after the signal, so QTRY waits for the window to hide.
    QTRY_VERIFY(!rig.window().isVisible());
    verifyStored(settingsFile());
    QCOMPARE(logFileLines(logFile()).last(), QStringLiteral("Application>Form Close"));

    // A second one while closing changes nothing.
    QVERIFY(::raise(signal) == 0);
    QTest::qWait(20);
    QCOMPARE(logFileLines(logFile()).count(QStringLiteral("Application>Form Close")), 1);
}

void TestMainLifecycle::aSignalClosesAnOpenMessageBoxToo()
{
    MainWindowRig rig({}, fHome->path());
    changeWhatACloseStores(rig);
    // The real box this time, waiting for a person who has logged out.
    const auto answering = dialogs::setMessageHandler({});
    // With the file removed and the log inactive, actLogClear shows the information box, as
    // logCommands checks through the handler.
    QVERIFY(QFile::remove(logFile()));
    rig.dm().LogFile().SetActive(false);
    bool boxWasOpen = false;
    // Fires inside the box's own loop. It records whether the box is the active modal widget and
    // then sends the end signal.
    QTimer::singleShot(50, [&] {
        boxWasOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        ::raise(SIGTERM);
    });
    // Shows "Log file not found." and returns only once that box is gone.
    rig.find<QAction>(QStringLiteral("actLogClear"))->trigger();
    dialogs::setMessageHandler(answering);
    QVERIFY(boxWasOpen);
    // The signal closed the box as well: no modal is left.
    QVERIFY(!QApplication::activeModalWidget());
    QTRY_VERIFY(!rig.window().isVisible());
    verifyStored(settingsFile());
}

// placement() lays two 1920×1080 screens side by side, so x from 0 to 3839 and y from 0 to 1079.
void TestMainLifecycle::placement_data()
{
    QTest::addColumn<QPoint>("wanted");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("placed");

    const QSize window(600, 400);
    QTest::newRow("inside the first screen") << QPoint(100, 50) << window << QPoint(100, 50);
    QTest::newRow("on the second screen") << QPoint(2000, 100) << window << QPoint(2000, 100);
    // At x 1850 only 70 pixels are on the first screen and 530 are on the second, so the window
    // moves wholly onto the second screen, at x 1920.
    QTest::newRow("across two screens: whole on the one holding most of it")
        << QPoint(1850, 10) << window << QPoint(1920, 10);
    // 3830 + 600 passes 3840, so x becomes 3840 − 600 = 3240.
    QTest::newRow("hanging off the right edge: moved in") << QPoint(3830, 10) << window << QPoint(3240, 10);
    QTest::newRow("hanging off the bottom, saved at a smaller scale: moved up")
        << QPoint(1300, 900) << window << QPoint(1300, 680);
    QTest::newRow("on an unplugged monitor: the first screen") << QPoint(5000, 5000) << window << QPoint(0, 0);
    QTest::newRow("title row above the top: moved down") << QPoint(100, -300) << window << QPoint(100, 0);
    QTest::newRow("title row just above the top") << QPoint(100, -2) << window << QPoint(100, 0);
    QTest::newRow("left of every screen") << QPoint(-700, 100) << window << QPoint(0, 0);
    // A window 1500 tall cannot fit, so the title row is kept on screen at y 0.
    QTest::newRow("taller than the screen: the title row stays on it")
        << QPoint(100, 300) << QSize(600, 1500) << QPoint(100, 0);
    // Extreme values must not wrap into a valid-looking position: both end at the first screen's
    // corner.
    QTest::newRow("the largest numbers") << QPoint(INT_MAX, INT_MAX) << QSize(INT_MAX, INT_MAX) << QPoint(0, 0);
    QTest::newRow("the most negative numbers") << QPoint(INT_MIN, INT_MIN) << QSize(INT_MAX, INT_MAX) << QPoint(0, 0);
}

void TestMainLifecycle::placement()
{
    QFETCH(QPoint, wanted);
    QFETCH(QSize, size);
    QFETCH(QPoint, placed);
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
    QCOMPARE(onScreenPosition(wanted, size, screens), placed);
}

void TestMainLifecycle::savedPositionIsRestoredOnScreen_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<bool>("kept");
    QTest::newRow("on screen") << QPoint(30, 40) << true;
    QTest::newRow("off every screen") << QPoint(9000, 9000) << false;
}

void TestMainLifecycle::savedPositionIsRestoredOnScreen()
{
    QFETCH(QPoint, saved);
    QFETCH(bool, kept);
    // The Top attribute takes y and the Left attribute takes x, in that order of arg calls.
    QVERIFY(writeFile(settingsFile(), QStringLiteral("<Settings><Windows><Main Top=\"%1\" Left=\"%2\"/></Windows>"
                                                     "</Settings>")
                                          .arg(saved.y())
                                          .arg(saved.x())
                                          .toUtf8()));
    MainWindowRig rig({}, fHome->path());
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    // A position off every screen gives way to the top-left corner of the primary screen's
    // available area.
    QCOMPARE(rig.window().pos(), kept ? saved : screen.topLeft());

    // What is saved at close is where the window stands.
    rig.window().move(60, 70);
    QVERIFY(rig.window().close());
    // The close writes the window's current position, not the one read at start.
    QVERIFY(readFile(settingsFile()).contains("<Main Top=\"70\" Left=\"60\""));
}

void TestMainLifecycle::infoMenu_data()
{
    QTest::addColumn<TConnectionType>("connection");
    QTest::addColumn<bool>("addresses");
    QTest::addColumn<bool>("cid");
    QTest::newRow("E1.31 shows addresses and the CID") << TConnectionType::ctE131 << true << true;
    QTest::newRow("DDP shows the addresses") << TConnectionType::ctDDP << true << false;
    QTest::newRow("the dongle shows neither") << TConnectionType::ctDMX << false << false;
}

void TestMainLifecycle::infoMenu()
{
    QFETCH(TConnectionType, connection);
    QFETCH(bool, addresses);
    QFETCH(bool, cid);

    MainWindowRig rig({}, fHome->path());
    // Set behind the window's back: without the USB driver the window itself would fall back to E1.31.
    rig.settings().SetConnectionType(connection);
    auto* info = rig.find<QToolButton>(QStringLiteral("tbbInfo"));
    QCOMPARE(info->text(), QStringLiteral("Info"));
    QMenu* menu = info->menu();
    QVERIFY(menu);
    menu->popup(QPoint(0, 0));
    QTRY_VERIFY(menu->isVisible());

    QStringList visible;
    for (QAction* item : menu->actions()) {
        if (item->isVisible())
            visible << item->text().section(u' ', 0, 1);
    }
    QStringList expected;
    if (addresses)
        expected << QStringLiteral("Local IP") << QStringLiteral("Gateway IP");
    if (cid)
        expected << QStringLiteral("E1.31 CID");
    // These five items are shown for every connection type.
    expected << QStringLiteral("Log") << QStringLiteral("RDM") << QStringLiteral("Monitor")
             << QStringLiteral("Visit Orvelhub") << QStringLiteral("About");
    QCOMPARE(visible, expected);

    // The captions are recomputed on every opening, visible or not.
    auto* ccid = rig.find<QAction>(QStringLiteral("mnE131CCID"));
    // The CID item's caption is set even when it is hidden, since this runs with every connection
    // type.
    QCOMPARE(ccid->text(), QStringLiteral("E1.31 CID ") + rig.settings().E131GUID);
    const QString gateway = rig.find<QAction>(QStringLiteral("mnGatewayIP"))->text();
    // "Gateway IP " is 11 characters, so a longer caption holds a value after the label.
    QVERIFY2(gateway.startsWith(u"Gateway IP ") && gateway.size() > 11, qPrintable(gateway));
    // The address is looked up in the background; the caption follows the answer.
    auto* localItem = rig.find<QAction>(QStringLiteral("mnLocalIP"));
    // "Local IP " is 9 characters. The wait ends once a value follows it or the lookup is no
    // longer pending, up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(localItem->text().size() > 9 || !rig.window().findChild<TLocalAddress*>()->Pending(),
                             30000);
    const QString local = localItem->text();
    QVERIFY(local.startsWith(u"Local IP"));
    const QString address = local.mid(9);
    // With no answer the address is empty. Otherwise it must parse as IPv4.
    QVERIFY2(address.isEmpty() || QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol, qPrintable(local));
    menu->hide();
}

void TestMainLifecycle::logCommands()
{
    MainWindowRig rig({}, fHome->path());
    TLogFile& log = rig.dm().LogFile();
    auto* enabled = rig.find<QAction>(QStringLiteral("actLogEnabled"));

    // Each trigger flips three things together: the log's active state, the saved setting and the
    // action's check mark.
    enabled->trigger();
    QVERIFY(!log.Active());
    QVERIFY(!rig.settings().LogActive);
    QVERIFY(!enabled->isChecked());
    enabled->trigger();
    QVERIFY(log.Active());
    QVERIFY(rig.settings().LogActive);
    QVERIFY(enabled->isChecked());

    // Clearing an existing log leaves an empty file in place and empties the entries in memory,
    // with no message.
    rig.find<QAction>(QStringLiteral("actLogClear"))->trigger();
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(QFileInfo::exists(logFile()));
    QCOMPARE(readFile(logFile()), QByteArray());
    QVERIFY(log.Entries().empty());

    QVERIFY(QFile::remove(logFile()));
    log.SetActive(false);
    // With no file and the log inactive, clearing gives this one information message.
    rig.find<QAction>(QStringLiteral("actLogClear"))->trigger();
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.messages.front().Kind, dialogs::TMessageKind::Information);
    QCOMPARE(rig.messages.front().Text, QStringLiteral("Log file not found.  May not have been enabled."));
}

void TestMainLifecycle::logViewerListsTheEntries()
{
    // A single entry is written before start, so the viewer shows it followed by the start's "Form
    // Show".
    QVERIFY(writeFile(logFile(), "[2026-01-02 03:04:05:006]Error>DMX Error>cable pulled\r\n"));
    MainWindowRig rig({}, fHome->path());
    withModal([&] { rig.find<QAction>(QStringLiteral("actLogView"))->trigger(); },
              [](QWidget* viewer) {
                  QCOMPARE(viewer->windowTitle(), QStringLiteral(ORVEL_PRODUCT " Log File"));
                  auto* table = viewer->findChild<QTableView*>();
                  QVERIFY(table);
                  const QAbstractItemModel* rows = table->model();
                  QCOMPARE(rows->rowCount(), 2);
                  // Column 2 holds the title and column 3 the description.
                  QCOMPARE(rows->index(0, 2).data().toString(), QStringLiteral("DMX Error"));
                  QCOMPARE(rows->index(0, 3).data().toString(), QStringLiteral("cable pulled"));
                  QCOMPARE(rows->index(1, 3).data().toString(), QStringLiteral("Form Show"));
              });
}

void TestMainLifecycle::aboutWindow()
{
    MainWindowRig rig({}, fHome->path());
    // The first run closes the dialog with its OK button, and the second leaves the close to
    // withModal, so both ways of ending the modal are covered.
    for (int run = 0; run < 2; ++run) {
        withModal([&] { rig.find<QAction>(QStringLiteral("actShowAbout"))->trigger(); },
                  [&](QWidget* about) {
                      QCOMPARE(about->windowTitle(), QStringLiteral("About"));
                      QCOMPARE(about->findChild<QLabel*>(QStringLiteral("laProgramName"))->text(),
                               QStringLiteral("Orvel_Tester"));
                      QCOMPARE(about->findChild<QLabel*>(QStringLiteral("laProgramVersion"))->text(),
                               QStringLiteral("Version 1.2.2.0"));
                      QVERIFY(about->findChild<QLabel*>(QStringLiteral("RTFLabel1"))->text().contains(u"arnwick"));
                      if (run == 0)
                          about->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
                  });
    }
    // Closing the about window leaves the main window open and reports nothing.
    QVERIFY(rig.window().isVisible());
    QVERIFY(rig.messages.isEmpty());
}

void TestMainLifecycle::webLink()
{
    QList<QUrl> opened;
    // The handler records the URL instead of opening it. The previous handler is put back right
    // after the trigger.
    const auto previous = dialogs::setWebPageHandler([&](const QUrl& url) { opened << url; });
    MainWindowRig rig({}, fHome->path());
    rig.find<QAction>(QStringLiteral("mnWebLink"))->trigger();
    dialogs::setWebPageHandler(previous);
    // Exactly one page is requested, and it is the ORVEL_WEB_PAGE address.
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral(ORVEL_WEB_PAGE))});
}

QTEST_MAIN(TestMainLifecycle)
#include "test_main_lifecycle.moc"
