#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The program's command line, run as a user runs it: --help and --version answer and exit without opening a
// window, so they work where there is no display at all; anything else it does not take is refused.
class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutAWindow_data();
    void answersWithoutAWindow();
    void saysInOneLineThatItNeedsADisplay_data();
    void saysInOneLineThatItNeedsADisplay();
};

void TestCommandLine::answersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringLiteral("Orvel_Tester 1.2.2.0\n") << QString();
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << 0 << QStringLiteral("Orvel_Tester 1.2.2.0\n")
                        << QString();
    QTest::newRow("--help lists both options")
        << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--version") << QString();
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << QStringLiteral("-h, --help") << QString();
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--bogus")} << 2 << QString()
                                       << QStringLiteral("Unknown option 'bogus'");
    QTest::newRow("Qt's own options are not taken")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} << 2 << QString()
        << QStringLiteral("Unknown option");
    QTest::newRow("a file name") << QStringList{QStringLiteral("settings.xml")} << 2 << QString()
                                 << QStringLiteral("unexpected argument 'settings.xml'");
}

void TestCommandLine::answersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display and the X11 platform: opening a window would fail, so an answer proves none was opened.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/nonexistent"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVEL_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    if (out.endsWith(u'\n'))
        QCOMPARE(stdOut, out);
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    if (err.isEmpty())
        QCOMPARE(stdErr, QString());
    else
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
}

void TestCommandLine::saysInOneLineThatItNeedsADisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("named");

    QTest::newRow("no DISPLAY, as over SSH") << QString() << QStringLiteral("DISPLAY is not set");
    // A local display number nobody serves: no socket for it, and libxcb's fallback stays on loopback.
    QTest::newRow("a DISPLAY nobody serves") << QStringLiteral(":59000") << QStringLiteral("DISPLAY is \":59000\"");
}

void TestCommandLine::saysInOneLineThatItNeedsADisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, named);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/nonexistent"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVEL_PROGRAM), {});
    QVERIFY(program.waitForFinished(30000));
    // Not the abort Qt ends with on its own, and none of its paragraph about reinstalling.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(stdErr.count(u'\n'), 1);
    QVERIFY2(stdErr.startsWith(QStringLiteral("Orvel_Tester: needs a graphical session")), qPrintable(stdErr));
    QVERIFY2(stdErr.contains(named), qPrintable(stdErr));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
