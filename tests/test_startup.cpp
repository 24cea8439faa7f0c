#include "console/main_form.h"
#include "engine/data_module.h"
#include "model/settings_folder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The program's start-up order: the data module first, then the main window; closing the window and
// tearing both down must leave no thread running and nothing dangling.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startAndClose();
};

void TestStartup::startAndClose()
{
    // Never the user's own settings folder.
    QTemporaryDir configHome;
    qputenv(kApplicationDataVariable, QFile::encodeName(QDir::toNativeSeparators(configHome.path())));
    auto dm = std::make_unique<Tdm>();
    auto fmMain = std::make_unique<TfmMain>(*dm);
    fmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(fmMain.get()));
    QCOMPARE(fmMain->windowTitle(), QStringLiteral("Orvel_Tester"));
    QVERIFY(!dm->OutputEnabled());
    QVERIFY(fmMain->close());
    fmMain.reset();
    dm.reset();
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
