#include "engine/log_file.h"
#include "model/tester_classes.h"
#include "tests/support/files.h"
#include "tests/support/main_window_rig.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

// Settings saved on a disk that is full, as tests/run_on_small_disk.sh makes one: a small file system of the
// test's own that it fills to the last block. The settings file from before must stay whole and the operator
// must hear of it; a first run must not leave an empty file behind.
namespace {
// Takes every free block of the small disk while it lives.
class TDiskFiller {
public:
    explicit TDiskFiller(const QString& folder)
        : fPath(folder + QStringLiteral("/filler"))
    {
        const int fd = ::open(QFile::encodeName(fPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            qFatal("cannot make the filler: %s", qPrintable(qt_error_string(errno)));
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), static_cast<std::size_t>(block.size())) > 0) {
        }
        fError = errno;
        ::close(fd);
    }
    TDiskFiller(const TDiskFiller&) = delete;
    TDiskFiller& operator=(const TDiskFiller&) = delete;
    ~TDiskFiller() { QFile::remove(fPath); }

    // Whether the disk is full now: the last write stopped for want of space.
    bool full() const { return fError == ENOSPC; }

private:
    QString fPath;
    int fError = 0;
};

TDMXSnapshot makeSnapshot(int number)
{
    TDMXSnapshot snapshot;
    snapshot.Name = QStringLiteral("Look %1").arg(number);
    for (std::size_t slot = 0; slot < snapshot.Values.size(); ++slot)
        snapshot.Values[slot] = static_cast<std::uint8_t>(slot * 7 + static_cast<std::size_t>(number));
    return snapshot;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void saveKeepsTheFileFromBefore_data();
    void saveKeepsTheFileFromBefore();
    void firstSaveLeavesNoFile();
    void closeTellsTheOperatorAndTheLog();
    void firstRunLeavesNoEmptySettingsFile();

private:
    QString folder() const { return fHome->filePath(QStringLiteral(ORVEL_COMPANY "/" ORVEL_PRODUCT)); }
    QString settingsFile() const { return folder() + QStringLiteral("/settings.xml"); }

    std::unique_ptr<QTemporaryDir> fHome;
};

void TestFullDisk::init()
{
    const QString disk = qEnvironmentVariable("ORVEL_SMALL_DISK");
    if (disk.isEmpty())
        QSKIP("runs only on the small disk that tests/run_on_small_disk.sh makes");
    fHome = std::make_unique<QTemporaryDir>(disk + QStringLiteral("/home-XXXXXX"));
    QVERIFY(fHome->isValid());
}

void TestFullDisk::saveKeepsTheFileFromBefore_data()
{
    QTest::addColumn<int>("snapshots");
    // Qt keeps the first 16 KiB it is given in its own buffer: a file that small reaches the disk only at the end.
    QTest::newRow("a small file, the usual size, written only at the end") << 0;
    QTest::newRow("a large file, written as it goes") << 60;
}

void TestFullDisk::saveKeepsTheFileFromBefore()
{
    QFETCH(int, snapshots);
    QVERIFY(QDir().mkpath(folder()));
    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = settingsFile();
    for (int i = 0; i < snapshots; ++i)
        settings.Snapshots.Add(makeSnapshot(i));
    QVERIFY(settings.SaveToFile());
    const QByteArray before = readFile(settingsFile());
    QVERIFY(snapshots == 0 ? before.size() < 16384 : before.size() > 100000);

    settings.E131Port = 6000;
    QString error;
    {
        const TDiskFiller filler(fHome->path());
        QVERIFY(filler.full());
        QVERIFY(!settings.SaveToFile(&error));
        QVERIFY2(error.contains(u"space", Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(readFile(settingsFile()), before);
        QCOMPARE(filesIn(folder()), QStringList{QStringLiteral("settings.xml")});
    }
    // With room again the same save goes through: the full disk alone stopped it.
    QVERIFY(settings.SaveToFile());
    QVERIFY(readFile(settingsFile()).contains("<Port>6000</Port>"));
}

void TestFullDisk::firstSaveLeavesNoFile()
{
    QVERIFY(QDir().mkpath(folder()));
    TSettings settings;
    settings.LoadDefaults();
    settings.FileName = settingsFile();
    const TDiskFiller filler(fHome->path());
    QVERIFY(filler.full());
    QString error;
    QVERIFY(!settings.SaveToFile(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(filesIn(folder()), QStringList());
}

void TestFullDisk::closeTellsTheOperatorAndTheLog()
{
    QByteArray before;
    {
        MainWindowRig rig({}, fHome->path());
        // The identifier made at this first start is saved at once.
        before = readFile(settingsFile());
        QVERIFY(before.contains("<GUID>"));
        rig.find<QSpinBox>(QStringLiteral("edChaseDelay"))->setValue(770);

        const TDiskFiller filler(fHome->path());
        QVERIFY(filler.full());
        QVERIFY(rig.window().close());
        QCOMPARE(rig.messages.size(), 1);
        QCOMPARE(rig.messages.front().Kind, dialogs::TMessageKind::Error);
        const QString told = rig.messages.front().Text;
        QVERIFY2(told.startsWith(QStringLiteral("The settings could not be saved to %1")
                                     .arg(QDir::toNativeSeparators(settingsFile()))) &&
                     told.contains(u"unchanged"),
                 qPrintable(told));
        // The log's last block has room for a few more lines, even on a full disk.
        const std::vector<TLogEntry> logged = parseLogText(readFile(folder() + QStringLiteral("/log.txt")));
        QVERIFY(logged.size() >= 3);
        QCOMPARE(logged[logged.size() - 2].Severity, TLogSeverity::Error);
        QCOMPARE(logged[logged.size() - 2].Description, told);
        QCOMPARE(logged.back().Description, QStringLiteral("Form Close"));
    }
    QCOMPARE(readFile(settingsFile()), before);
}

void TestFullDisk::firstRunLeavesNoEmptySettingsFile()
{
    QVERIFY(QDir().mkpath(folder()));
    {
        const TDiskFiller filler(fHome->path());
        QVERIFY(filler.full());
        MainWindowRig rig({}, fHome->path());
        QVERIFY(rig.window().close());
        QStringList told;
        for (const ShownMessage& message : rig.messages)
            told << message.Text;
        QVERIFY2(told.join(u'\n').contains(u"The settings could not be saved") &&
                     told.join(u'\n').contains(u"No settings file was written"),
                 qPrintable(told.join(u'\n')));
        QVERIFY(!QFileInfo::exists(settingsFile()));
    }
    // The next start, with room, is a first start like any other.
    MainWindowRig rig({}, fHome->path());
    QVERIFY(rig.window().close());
    TSettings saved;
    saved.FileName = settingsFile();
    QVERIFY(saved.LoadFromFile());
    QCOMPARE(saved.E131GUID, rig.settings().E131GUID);
}

QTEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
