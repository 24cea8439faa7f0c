#include "console/session_end.h"
#include "model/tester_classes.h"
#include "tests/support/platform.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The ways the system ends the program from outside reach the UI thread as one request, in time for the settings
// to be saved: a termination request (SIGTERM, or the console's Ctrl+Break) and, on Windows, the end of the
// session, which must be carried out before the query is answered.
class TestSessionEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void endRequestSavesTheSettings();
    void endOfSessionSavesBeforeItIsAnswered();
    void aSecondListenerTakesOverAndGivesBack();

private:
    // Saves settings with a port of its own when the session ends, as the main window's close does.
    void saveOnEnd(TSessionEnd& sessionEnd);
    // The port the settings file holds; 0 without a file.
    int savedPort() const;

    std::unique_ptr<QTemporaryDir> fDir;
    TSettings fSettings;
};

namespace {
constexpr int kSavedPort = 6100;
} // namespace

void TestSessionEnd::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
    fSettings.LoadDefaults();
    fSettings.FileName = fDir->filePath(QStringLiteral("settings.xml"));
    fSettings.E131Port = kSavedPort;
}

void TestSessionEnd::saveOnEnd(TSessionEnd& sessionEnd)
{
    connect(&sessionEnd, &TSessionEnd::EndRequested, this, [this] { QVERIFY(fSettings.SaveToFile()); });
}

int TestSessionEnd::savedPort() const
{
    TSettings read;
    read.FileName = fSettings.FileName;
    if (!QFile::exists(read.FileName) || !read.LoadFromFile())
        return 0;
    return read.E131Port;
}

void TestSessionEnd::endRequestSavesTheSettings()
{
    TSessionEnd sessionEnd;
    saveOnEnd(sessionEnd);
    QSignalSpy requests(&sessionEnd, &TSessionEnd::EndRequested);
    if (!sendEndRequest())
        QSKIP("this process cannot be sent a termination request here");
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, 10000);
    QCOMPARE(savedPort(), kSavedPort);
}

void TestSessionEnd::endOfSessionSavesBeforeItIsAnswered()
{
    TSessionEnd sessionEnd;
    saveOnEnd(sessionEnd);
    QSignalSpy requests(&sessionEnd, &TSessionEnd::EndRequested);
    if (!sendEndSessionQuery())
        QSKIP("the end of the session reaches Linux programs through the session manager, not a message");
    // No event loop in between: the system may end the process once the query is answered.
    QCOMPARE(requests.count(), 1);
    QCOMPARE(savedPort(), kSavedPort);
}

void TestSessionEnd::aSecondListenerTakesOverAndGivesBack()
{
    TSessionEnd first;
    QSignalSpy firstRequests(&first, &TSessionEnd::EndRequested);
    {
        TSessionEnd second;
        QSignalSpy secondRequests(&second, &TSessionEnd::EndRequested);
        if (!sendEndRequest())
            QSKIP("this process cannot be sent a termination request here");
        QTRY_COMPARE_WITH_TIMEOUT(secondRequests.count(), 1, 10000);
        QCOMPARE(firstRequests.count(), 0);
    }
    QVERIFY(sendEndRequest());
    QTRY_COMPARE_WITH_TIMEOUT(firstRequests.count(), 1, 10000);
}

QTEST_MAIN(TestSessionEnd)
#include "test_session_end.moc"
