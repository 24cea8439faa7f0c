#include "engine/log_file.h"
#include "tests/support/platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

Q_DECLARE_METATYPE(TLogEntry)
Q_DECLARE_METATYPE(TLogSeverity)

// Found by QCOMPARE through argument-dependent lookup, so a failed comparison shows both entries.
char* toString(const TLogEntry& entry)
{
    return QTest::toString(QStringLiteral("[%1] %2 > %3 > %4")
                               .arg(entry.Time, severityWord(entry.Severity), entry.Title, entry.Description));
}

namespace {
const QString kTime = QStringLiteral("2024-05-06 07:08:09:010");

TLogEntry entry(const QString& title, const QString& description, TLogSeverity severity = TLogSeverity::Information,
                const QString& time = kTime)
{
    return TLogEntry{time, severity, title, description};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A log file as an earlier run would have left it.
const QByteArray kEarlierRun = "[2024-05-06 07:08:09:010]Information>Application>Form Show\r\n"
                               "[2024-05-06 07:09:00:000]Information>Application>Form Close\r\n";

// Ways a log file can be out of reach.
enum class TBlocker { MissingFolder, ParentIsFile, NameIsFolder, ReadOnlyFolder };

// When a symbolic link takes the log's place, and what the log does next.
enum class TLinkPlanted { BeforeStart, WhileRunning };
enum class TLogWrite { Add, Clear };
} // namespace

Q_DECLARE_METATYPE(TBlocker)
Q_DECLARE_METATYPE(TLinkPlanted)
Q_DECLARE_METATYPE(TLogWrite)

class TestLogFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatLine_data();
    void formatLine();
    void parseLine_data();
    void parseLine();
    void parseText_data();
    void parseText();

    void accumulatesAcrossRuns();
    void fileNameReadsBack_data();
    void fileNameReadsBack();
    void unsavedAdd_data();
    void unsavedAdd();
    void clearLeavesEmptyFile();
    void writeFailure_data();
    void writeFailure();
    void lineBreaksStayInOneEntry_data();
    void lineBreaksStayInOneEntry();
    void concurrentWriters();
    void appendingKeepsTheFileByteForByte();
    void onlyTheEndIsHeld_data();
    void onlyTheEndIsHeld();
    void namedPipeIsNeitherReadNorReplaced();
    void symbolicLinkIsKeptAsideAndANewLogStarted_data();
    void symbolicLinkIsKeptAsideAndANewLogStarted();
};

void TestLogFile::formatLine_data()
{
    QTest::addColumn<TLogEntry>("entry");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("information entry") << entry(QStringLiteral("Application"), QStringLiteral("Form Show"))
                                       << QByteArray("[2024-05-06 07:08:09:010]Information>Application>Form Show\r\n");
    QTest::newRow("error entry") << entry(QStringLiteral("DMX Error"), QStringLiteral("write failed"),
                                          TLogSeverity::Error)
                                 << QByteArray("[2024-05-06 07:08:09:010]Error>DMX Error>write failed\r\n");
    QTest::newRow("warning entry") << entry(QStringLiteral("Output"), QStringLiteral("late"), TLogSeverity::Warning)
                                   << QByteArray("[2024-05-06 07:08:09:010]Warning>Output>late\r\n");
    QTest::newRow("every '>' in the title is doubled")
        << entry(QStringLiteral("a>b>>c"), QStringLiteral("d"))
        << QByteArray("[2024-05-06 07:08:09:010]Information>a>>b>>>>c>d\r\n");
    QTest::newRow("title ending in '>' is doubled before the separator")
        << entry(QStringLiteral("Level>"), QStringLiteral("d"))
        << QByteArray("[2024-05-06 07:08:09:010]Information>Level>>>d\r\n");
    QTest::newRow("'>' in the description is written as it is")
        << entry(QStringLiteral("t"), QStringLiteral("1 > 0"))
        << QByteArray("[2024-05-06 07:08:09:010]Information>t>1 > 0\r\n");
    QTest::newRow("empty title and description")
        << entry(QString(), QString()) << QByteArray("[2024-05-06 07:08:09:010]Information>>\r\n");
    QTest::newRow("line breaks inside fields become spaces")
        << entry(QStringLiteral("two\nlines"), QStringLiteral("a\r\nb\rc"))
        << QByteArray("[2024-05-06 07:08:09:010]Information>two lines>a  b c\r\n");
}

void TestLogFile::formatLine()
{
    QFETCH(TLogEntry, entry);
    QFETCH(QByteArray, line);
    QCOMPARE(formatLogLine(entry), line);
}

void TestLogFile::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<TLogEntry>("entry");

    const TLogEntry none;
    QTest::newRow("well-formed line") << QStringLiteral("[2024-05-06 07:08:09:010]Error>DMX Error>write failed") << true
                                      << entry(QStringLiteral("DMX Error"), QStringLiteral("write failed"),
                                               TLogSeverity::Error);
    QTest::newRow("warning word") << QStringLiteral("[t]Warning>a>b") << true
                                  << entry(QStringLiteral("a"), QStringLiteral("b"), TLogSeverity::Warning,
                                           QStringLiteral("t"));
    QTest::newRow("'>>' in the title reads as '>'")
        << QStringLiteral("[t]Information>a>>b>>>>c>d") << true
        << entry(QStringLiteral("a>b>>c"), QStringLiteral("d"), TLogSeverity::Information, QStringLiteral("t"));
    QTest::newRow("title ending in '>'") << QStringLiteral("[t]Information>Level>>>d") << true
                                         << entry(QStringLiteral("Level>"), QStringLiteral("d"),
                                                  TLogSeverity::Information, QStringLiteral("t"));
    QTest::newRow("'>' in the description is kept")
        << QStringLiteral("[t]Information>a>1 > 0>") << true
        << entry(QStringLiteral("a"), QStringLiteral("1 > 0>"), TLogSeverity::Information, QStringLiteral("t"));
    QTest::newRow("empty description") << QStringLiteral("[t]Error>a>") << true
                                       << entry(QStringLiteral("a"), QString(), TLogSeverity::Error,
                                                QStringLiteral("t"));
    QTest::newRow("empty title") << QStringLiteral("[t]Error>>d") << true
                                 << entry(QString(), QStringLiteral("d"), TLogSeverity::Error, QStringLiteral("t"));
    QTest::newRow("unknown severity word reads as Information")
        << QStringLiteral("[t]Debug>a>b") << true
        << entry(QStringLiteral("a"), QStringLiteral("b"), TLogSeverity::Information, QStringLiteral("t"));
    QTest::newRow("severity words are matched exactly")
        << QStringLiteral("[t]error>a>b") << true
        << entry(QStringLiteral("a"), QStringLiteral("b"), TLogSeverity::Information, QStringLiteral("t"));
    QTest::newRow("text before '[' is ignored")
        << QStringLiteral("junk[t]Warning>a>b") << true
        << entry(QStringLiteral("a"), QStringLiteral("b"), TLogSeverity::Warning, QStringLiteral("t"));
    QTest::newRow("time ends at the first ']'")
        << QStringLiteral("[t]Error>a]b>[c]") << true
        << entry(QStringLiteral("a]b"), QStringLiteral("[c]"), TLogSeverity::Error, QStringLiteral("t"));
    QTest::newRow("missing '['") << QStringLiteral("t]Error>a>b") << false << none;
    QTest::newRow("']' only before '['") << QStringLiteral("]t[Error>a>b") << false << none;
    QTest::newRow("missing ']'") << QStringLiteral("[t Error>a>b") << false << none;
    QTest::newRow("no separators") << QStringLiteral("[t]Error") << false << none;
    QTest::newRow("no separator after the title") << QStringLiteral("[t]Error>title") << false << none;
    QTest::newRow("title of '>>' pairs only, never ended") << QStringLiteral("[t]Error>a>>b") << false << none;
    QTest::newRow("empty line") << QString() << false << none;
}

void TestLogFile::parseLine()
{
    QFETCH(QString, line);
    QFETCH(bool, readable);
    QFETCH(TLogEntry, entry);

    const std::optional<TLogEntry> parsed = parseLogLine(line);
    QCOMPARE(parsed.has_value(), readable);
    if (readable)
        QCOMPARE(*parsed, entry);
}

void TestLogFile::parseText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::vector<TLogEntry>>("entries");
    QTest::addColumn<int>("unread");

    const std::vector<TLogEntry> two{
        entry(QStringLiteral("a"), QStringLiteral("b"), TLogSeverity::Error, QStringLiteral("t1")),
        entry(QStringLiteral("c"), QStringLiteral("d"), TLogSeverity::Warning, QStringLiteral("t2"))};
    QTest::newRow("CR LF line ends") << QByteArray("[t1]Error>a>b\r\n[t2]Warning>c>d\r\n") << two << 0;
    QTest::newRow("LF-only line ends") << QByteArray("[t1]Error>a>b\n[t2]Warning>c>d\n") << two << 0;
    QTest::newRow("last line without its end") << QByteArray("[t1]Error>a>b\r\n[t2]Warning>c>d") << two << 0;
    QTest::newRow("lines that are no entries are skipped and counted, blank ones only skipped")
        << QByteArray("[t1]Error>a>b\r\nnot an entry\r\n\r\n[t9]Information>no title end\r\n[t2]Warning>c>d\r\n") << two
        << 2;
    QTest::newRow("empty file") << QByteArray() << std::vector<TLogEntry>{} << 0;
    QTest::newRow("text in the system code page")
        << QStringLiteral("[t]Information>B\u00fchne>Dimmer \u00fc\r\n").toLocal8Bit()
        << std::vector<TLogEntry>{entry(QStringLiteral("B\u00fchne"), QStringLiteral("Dimmer \u00fc"),
                                        TLogSeverity::Information, QStringLiteral("t"))}
        << 0;
}

void TestLogFile::parseText()
{
    QFETCH(QByteArray, text);
    QFETCH(std::vector<TLogEntry>, entries);
    QFETCH(int, unread);

    int counted = -1;
    const std::vector<TLogEntry> parsed = parseLogText(text, &counted);
    QCOMPARE(counted, unread);
    QCOMPARE(parsed.size(), entries.size());
    for (std::size_t i = 0; i < parsed.size(); ++i)
        QCOMPARE(parsed[i], entries[i]);
}

void TestLogFile::appendingKeepsTheFileByteForByte()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // A note written by hand and bytes that are no text: an entry must not cost them.
    const QByteArray before = kEarlierRun + "hand-written note\r\n\xff\xfe\r\n";
    QVERIFY(writeFile(path, before));

    TLogFile log;
    log.SetFileName(path);
    QVERIFY(log.ReadProblem().isEmpty());
    log.SetAutoSave(true);
    QVERIFY(log.Add(QStringLiteral("Cue > Level"), QStringLiteral("late"), TLogSeverity::Warning));
    QCOMPARE(readFile(path), before + formatLogLine(log.Entries().back()));
    QCOMPARE(log.Entries().size(), 3u);
}

void TestLogFile::onlyTheEndIsHeld_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("earlier");

    QTest::newRow("as many as are held") << TLogFile::kMaxEntries << false;
    QTest::newRow("more than are held") << TLogFile::kMaxEntries + 25 << true;
    // Several blocks of the file's end, so the cut falls inside a line.
    QTest::newRow("far more, with long lines") << TLogFile::kMaxEntries * 3 << true;
}

void TestLogFile::onlyTheEndIsHeld()
{
    QFETCH(int, lines);
    QFETCH(bool, earlier);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QByteArray text;
    const QByteArray padding(lines > 2 * TLogFile::kMaxEntries ? 200 : 0, 'x');
    for (int i = 0; i < lines; ++i)
        text += "[t]Information>Entry>" + padding + QByteArray::number(i) + "\r\n";
    QVERIFY(writeFile(path, text));

    TLogFile log;
    log.SetFileName(path);
    std::vector<TLogEntry> held = log.Entries();
    QCOMPARE(held.size(), std::size_t(TLogFile::kMaxEntries));
    QCOMPARE(held.front().Description, QString::fromLatin1(padding) + QString::number(lines - TLogFile::kMaxEntries));
    QCOMPARE(held.back().Description, QString::fromLatin1(padding) + QString::number(lines - 1));
    QCOMPARE(log.EarlierEntriesInFile(), earlier);

    // A new entry pushes the oldest held one out; the file keeps them all.
    log.SetAutoSave(true);
    QVERIFY(log.Add(QStringLiteral("Application"), QStringLiteral("Form Show"), TLogSeverity::Information));
    held = log.Entries();
    QCOMPARE(held.size(), std::size_t(TLogFile::kMaxEntries));
    QCOMPARE(held.back().Description, QStringLiteral("Form Show"));
    QVERIFY(log.EarlierEntriesInFile());
    QCOMPARE(parseLogText(readFile(path)).size(), std::size_t(lines + 1));
}

void TestLogFile::namedPipeIsNeitherReadNorReplaced()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    if (!makeNamedPipe(path))
        QSKIP("no named pipes in this file system");

    // Opening a pipe nobody reads or writes never returns: neither reading nor writing may try.
    TLogFile log;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot read the log file ")));
    log.SetFileName(path);
    QCOMPARE(log.ReadProblem(), QStringLiteral("it is not a regular file"));
    log.SetAutoSave(true);
    // The read problem has said it; the writes that fail alike are not told again.
    QStringList told;
    log.SetWriteFailureHandler([&told](const QString& message) { told << message; });
    QVERIFY(!log.Add(QStringLiteral("Application"), QStringLiteral("Form Show"), TLogSeverity::Information));
    QVERIFY(!log.Add(QStringLiteral("Application"), QStringLiteral("Form Close"), TLogSeverity::Information));
    QVERIFY(!log.Clear());
    QVERIFY2(told.isEmpty(), qPrintable(told.join(u'\n')));
    QVERIFY(log.LastWriteError().contains(u"not a regular file"));
    QCOMPARE(log.Entries().size(), 0u);
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
}

void TestLogFile::symbolicLinkIsKeptAsideAndANewLogStarted_data()
{
    QTest::addColumn<TLinkPlanted>("planted");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<TLogWrite>("write");

    QTest::newRow("link to a writable file found at start, then an entry")
        << TLinkPlanted::BeforeStart << true << TLogWrite::Add;
    QTest::newRow("link to a writable file found at start, then the log cleared")
        << TLinkPlanted::BeforeStart << true << TLogWrite::Clear;
    QTest::newRow("link to nowhere found at start: nothing is created where it points")
        << TLinkPlanted::BeforeStart << false << TLogWrite::Add;
    QTest::newRow("link put in place while running, then an entry")
        << TLinkPlanted::WhileRunning << true << TLogWrite::Add;
    QTest::newRow("link put in place while running, then the log cleared")
        << TLinkPlanted::WhileRunning << true << TLogWrite::Clear;
}

void TestLogFile::symbolicLinkIsKeptAsideAndANewLogStarted()
{
    QFETCH(TLinkPlanted, planted);
    QFETCH(bool, targetExists);
    QFETCH(TLogWrite, write);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // A file of someone else's that this user happens to be able to write, as a system file can be.
    const QString target = dir.filePath(QStringLiteral("elsewhere.conf"));
    const QByteArray targetBytes = kEarlierRun;
    if (targetExists)
        QVERIFY(writeFile(target, targetBytes));
    // Wine makes a link that its own file functions then do not see: no link to test there.
    const auto plant = [&] { return makeSymbolicLink(target, path) && QFileInfo(path).isSymLink(); };

    TLogFile log;
    if (planted == TLinkPlanted::BeforeStart) {
        if (!plant())
            QSKIP("this system makes no symbolic links for this user");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The log file .* symbolic link")));
        log.SetFileName(path);
        // What the link points to is not the log: none of it is read in.
        QVERIFY(log.Entries().empty());
        QVERIFY(log.ReadProblem().isEmpty());
    } else {
        log.SetFileName(path);
        log.SetAutoSave(true);
        QVERIFY(log.Add(QStringLiteral("Application"), QStringLiteral("Form Show"), TLogSeverity::Information));
        QVERIFY(QFile::remove(path));
        if (!plant())
            QSKIP("this system makes no symbolic links for this user");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The log file .* symbolic link")));
    }
    log.SetAutoSave(true);
    if (write == TLogWrite::Add)
        QVERIFY(log.Add(QStringLiteral("Application"), QStringLiteral("Form Close"), TLogSeverity::Information));
    else
        QVERIFY(log.Clear());

    // The file the link named is as it was, or still not there.
    QCOMPARE(QFileInfo::exists(target), targetExists);
    if (targetExists)
        QCOMPARE(readFile(target), targetBytes);
    // The link is kept aside as it was, and a log of its own has started in its place.
    const QString kept = path + QStringLiteral(".bad");
    QCOMPARE(log.LinkKeptAs(), kept);
    QVERIFY(QFileInfo(kept).isSymLink());
    QCOMPARE(QFileInfo(kept).symLinkTarget(), target);
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    const std::vector<TLogEntry> written = parseLogText(readFile(path));
    QCOMPARE(written.size(), write == TLogWrite::Add ? 1u : 0u);
    if (write == TLogWrite::Add)
        QCOMPARE(written[0].Description, QStringLiteral("Form Close"));
}

void TestLogFile::accumulatesAcrossRuns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));

    const QDateTime before = QDateTime::currentDateTime();
    std::vector<TLogEntry> firstRun;
    {
        TLogFile log;
        log.SetFileName(path);
        log.SetAutoSave(true);
        QVERIFY(!log.FileExists());
        QVERIFY(log.Add(QStringLiteral("Application"), QStringLiteral("Form Show"), TLogSeverity::Information));
        QVERIFY(log.Add(QStringLiteral("Cue > Level"), QStringLiteral("B\u00fchne 3"), TLogSeverity::Warning));
        QVERIFY(log.Add(QStringLiteral("DMX Error"), QStringLiteral("write failed"), TLogSeverity::Error));
        QVERIFY(log.FileExists());
        QVERIFY(log.LastWriteError().isEmpty());
        firstRun = log.Entries();
    }
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(firstRun.size(), 3u);
    QCOMPARE(firstRun[1].Title, QStringLiteral("Cue > Level"));
    QCOMPARE(firstRun[1].Severity, TLogSeverity::Warning);
    const QRegularExpression timeShape(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}$"));
    for (const TLogEntry& e : firstRun) {
        QVERIFY2(timeShape.match(e.Time).hasMatch(), qPrintable(e.Time));
        const QDateTime stamped = QDateTime::fromString(e.Time, QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
        QVERIFY2(stamped >= before && stamped <= after, qPrintable(e.Time));
    }

    const QList<QByteArray> lines = readFile(path).split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[3].isEmpty());
    QCOMPARE(lines[1], QStringLiteral("[%1]Warning>Cue >> Level>B\u00fchne 3\r").arg(firstRun[1].Time).toLocal8Bit());

    {
        TLogFile log;
        log.SetFileName(path);
        const std::vector<TLogEntry> readBack = log.Entries();
        QCOMPARE(readBack.size(), firstRun.size());
        for (std::size_t i = 0; i < readBack.size(); ++i)
            QCOMPARE(readBack[i], firstRun[i]);
        log.SetAutoSave(true);
        QVERIFY(log.Add(QStringLiteral("Application"), QStringLiteral("Form Close"), TLogSeverity::Information));
    }

    TLogFile thirdRun;
    thirdRun.SetFileName(path);
    const std::vector<TLogEntry> all = thirdRun.Entries();
    QCOMPARE(all.size(), 4u);
    for (std::size_t i = 0; i < firstRun.size(); ++i)
        QCOMPARE(all[i], firstRun[i]);
    QCOMPARE(all[3].Description, QStringLiteral("Form Close"));
}

void TestLogFile::fileNameReadsBack_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QStringList>("descriptions");

    QTest::newRow("an existing file replaces the list")
        << true << QStringList{QStringLiteral("Form Show"), QStringLiteral("Form Close")};
    QTest::newRow("a missing file keeps the list") << false << QStringList{QStringLiteral("in memory")};
}

void TestLogFile::fileNameReadsBack()
{
    QFETCH(bool, fileExists);
    QFETCH(QStringList, descriptions);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    if (fileExists)
        QVERIFY(writeFile(path, kEarlierRun));

    TLogFile log;
    QVERIFY(log.Add(QStringLiteral("Application"), QStringLiteral("in memory"), TLogSeverity::Information));
    log.SetFileName(path);
    QCOMPARE(log.FileName(), path);
    QCOMPARE(log.FileExists(), fileExists);
    QStringList read;
    for (const TLogEntry& e : log.Entries())
        read << e.Description;
    QCOMPARE(read, descriptions);
}

void TestLogFile::unsavedAdd_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("autoSave");

    QTest::newRow("inactive log drops the entry") << false << true;
    QTest::newRow("without auto save the entry stays in memory") << true << false;
}

void TestLogFile::unsavedAdd()
{
    QFETCH(bool, active);
    QFETCH(bool, autoSave);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QVERIFY(writeFile(path, kEarlierRun));

    TLogFile log;
    log.SetFileName(path);
    log.SetAutoSave(autoSave);
    log.SetActive(active);
    QCOMPARE(log.Active(), active);
    QCOMPARE(log.AutoSave(), autoSave);

    QCOMPARE(log.Add(QStringLiteral("Application"), QStringLiteral("Form Show"), TLogSeverity::Information), active);
    QCOMPARE(log.Entries().size(), active ? 3u : 2u);
    QCOMPARE(readFile(path), kEarlierRun);
}

void TestLogFile::clearLeavesEmptyFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QVERIFY(writeFile(path, kEarlierRun));

    TLogFile log;
    log.SetFileName(path);
    log.SetAutoSave(true);
    QCOMPARE(log.Entries().size(), 2u);
    QVERIFY(log.Clear());
    QVERIFY(log.Entries().empty());
    QVERIFY(log.FileExists());
    QCOMPARE(QFileInfo(path).size(), 0);

    // Nothing cleared comes back with the next entry or the next run.
    QVERIFY(log.Add(QStringLiteral("Application"), QStringLiteral("Form Close"), TLogSeverity::Information));
    TLogFile nextRun;
    nextRun.SetFileName(path);
    const std::vector<TLogEntry> entries = nextRun.Entries();
    QCOMPARE(entries.size(), 1u);
    QCOMPARE(entries[0].Description, QStringLiteral("Form Close"));
}

void TestLogFile::writeFailure_data()
{
    QTest::addColumn<TBlocker>("blocker");

    QTest::newRow("folder missing") << TBlocker::MissingFolder;
    QTest::newRow("folder is a plain file") << TBlocker::ParentIsFile;
    QTest::newRow("file name taken by a folder") << TBlocker::NameIsFolder;
    QTest::newRow("folder not writable") << TBlocker::ReadOnlyFolder;
}

void TestLogFile::writeFailure()
{
    QFETCH(TBlocker, blocker);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    const QString path = folder + QStringLiteral("/log.txt");
    // The log starts with the file in reach; it goes out of reach afterwards.
    TLogFile log;
    log.SetFileName(path);
    log.SetAutoSave(true);
    switch (blocker) {
    case TBlocker::MissingFolder:
        break;
    case TBlocker::ParentIsFile:
        QVERIFY(writeFile(folder, QByteArray()));
        break;
    case TBlocker::NameIsFolder:
        QVERIFY(QDir().mkpath(path));
        break;
    case TBlocker::ReadOnlyFolder:
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (QFileInfo(folder).isWritable())
            QSKIP("This user writes into read-only folders");
        break;
    }

    int told = 0;
    log.SetWriteFailureHandler([&told](const QString&) { ++told; });

    // The first failure is told once; the same failure again stays quiet.
    const QRegularExpression warning(QStringLiteral("^Cannot write the log file "));
    QTest::ignoreMessage(QtWarningMsg, warning);
    QTest::failOnWarning(warning);
    QVERIFY(!log.Add(QStringLiteral("Application"), QStringLiteral("Form Show"), TLogSeverity::Information));
    const QString error = log.LastWriteError();
    QVERIFY(error.contains(QDir::toNativeSeparators(path)));
    QVERIFY(!log.Add(QStringLiteral("DMX Error"), QStringLiteral("write failed"), TLogSeverity::Error));
    QCOMPARE(log.LastWriteError(), error);
    QCOMPARE(log.Entries().size(), 2u);
    QCOMPARE(told, 1);

    switch (blocker) {
    case TBlocker::MissingFolder:
        QVERIFY(QDir().mkpath(folder));
        break;
    case TBlocker::ParentIsFile:
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        break;
    case TBlocker::NameIsFolder:
        QVERIFY(QDir().rmdir(path));
        break;
    case TBlocker::ReadOnlyFolder:
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        break;
    }

    // Once the file can be written, the entries kept meanwhile reach it.
    QVERIFY(log.Add(QStringLiteral("Application"), QStringLiteral("Form Close"), TLogSeverity::Information));
    QVERIFY(log.LastWriteError().isEmpty());
    const std::vector<TLogEntry> written = parseLogText(readFile(path));
    QCOMPARE(written.size(), 3u);
    QCOMPARE(written[1].Title, QStringLiteral("DMX Error"));
}

void TestLogFile::lineBreaksStayInOneEntry_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("readTitle");
    QTest::addColumn<QString>("readDescription");

    QTest::newRow("LF in the title") << QStringLiteral("DMX\nError") << QStringLiteral("d")
                                     << QStringLiteral("DMX Error") << QStringLiteral("d");
    QTest::newRow("CR LF in the description cannot forge an entry")
        << QStringLiteral("DMX Error") << QStringLiteral("gone\r\n[2024-01-01 00:00:00:000]Information>Forged>entry")
        << QStringLiteral("DMX Error") << QStringLiteral("gone  [2024-01-01 00:00:00:000]Information>Forged>entry");
    QTest::newRow("CR at the end of the description")
        << QStringLiteral("t") << QStringLiteral("d\r") << QStringLiteral("t") << QStringLiteral("d ");
}

void TestLogFile::lineBreaksStayInOneEntry()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, readTitle);
    QFETCH(QString, readDescription);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    TLogFile log;
    log.SetFileName(path);
    log.SetAutoSave(true);
    QVERIFY(log.Add(title, description, TLogSeverity::Error));

    const QByteArray text = readFile(path);
    QCOMPARE(text.count('\n'), 1);
    QCOMPARE(text.count('\r'), 1);
    QVERIFY(text.endsWith("\r\n"));

    TLogFile nextRun;
    nextRun.SetFileName(path);
    const std::vector<TLogEntry> entries = nextRun.Entries();
    QCOMPARE(entries.size(), 1u);
    QCOMPARE(entries[0].Title, readTitle);
    QCOMPARE(entries[0].Description, readDescription);
    QCOMPARE(entries[0].Severity, TLogSeverity::Error);
}

// The UI thread and the frame sender add entries while the viewer copies the list: every add reaches the
// file, no line is torn, and every copy is a consistent prefix of each writer's sequence.
void TestLogFile::concurrentWriters()
{
    constexpr int kPerWriter = 150;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    TLogFile log;
    log.SetFileName(path);
    log.SetAutoSave(true);

    std::atomic<int> failedAdds{0};
    auto write = [&log, &failedAdds](const QString& title) {
        for (int i = 0; i < kPerWriter; ++i) {
            if (!log.Add(title, QString::number(i), TLogSeverity::Information))
                failedAdds.fetch_add(1);
        }
    };
    const QStringList writers{QStringLiteral("Writer A"), QStringLiteral("Writer B")};

    std::atomic<bool> writing{true};
    bool copiesConsistent = true;
    int copies = 0;
    std::thread reader([&] {
        do {
            int next[2] = {0, 0};
            for (const TLogEntry& e : log.Entries()) {
                const auto writer = writers.indexOf(e.Title);
                if (writer < 0 || e.Description != QString::number(next[writer]++))
                    copiesConsistent = false;
            }
            ++copies;
        } while (writing.load());
    });
    std::thread a(write, writers[0]);
    std::thread b(write, writers[1]);
    a.join();
    b.join();
    writing.store(false);
    reader.join();

    QCOMPARE(failedAdds.load(), 0);
    QVERIFY(copiesConsistent);
    QVERIFY(copies > 0);

    const QList<QByteArray> lines = readFile(path).split('\n');
    QCOMPARE(lines.size(), 2 * kPerWriter + 1);
    QVERIFY(lines.last().isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
        QVERIFY2(parseLogLine(QString::fromLocal8Bit(lines[i].chopped(1))), lines[i].constData());
    }

    TLogFile nextRun;
    nextRun.SetFileName(path);
    const std::vector<TLogEntry> readBack = nextRun.Entries();
    const std::vector<TLogEntry> inMemory = log.Entries();
    QCOMPARE(readBack.size(), inMemory.size());
    int next[2] = {0, 0};
    for (std::size_t i = 0; i < readBack.size(); ++i) {
        QCOMPARE(readBack[i], inMemory[i]);
        const auto writer = writers.indexOf(readBack[i].Title);
        QVERIFY(writer >= 0);
        QCOMPARE(readBack[i].Description, QString::number(next[writer]++));
    }
    QCOMPARE(next[0], kPerWriter);
    QCOMPARE(next[1], kPerWriter);
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_log_file.moc"
