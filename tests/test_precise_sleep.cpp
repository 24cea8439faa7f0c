#include "transport/precise_sleep.h"

#include <QTest>

// The sleep that times a DMX Open dongle's break and mark (clock_nanosleep on Linux, a high-resolution waitable
// timer on Windows) never wakes before its deadline; how far after it wakes is the benchmark's to measure.
class TestPreciseSleep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void neverWakesEarly_data();
    void neverWakesEarly();
};

void TestPreciseSleep::neverWakesEarly_data()
{
    QTest::addColumn<int>("microseconds");
    QTest::newRow("a deadline already past returns at once") << -1000;
    QTest::newRow("now") << 0;
    QTest::newRow("shorter than a timer tick") << 100;
    QTest::newRow("a break or a mark") << 1000;
    QTest::newRow("longer than the system tick of 15.6 ms") << 20000;
}

void TestPreciseSleep::neverWakesEarly()
{
    QFETCH(int, microseconds);
    for (int i = 0; i < 20; ++i) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
        sleepUntil(deadline);
        QVERIFY(std::chrono::steady_clock::now() >= deadline);
    }
}

QTEST_GUILESS_MAIN(TestPreciseSleep)
#include "test_precise_sleep.moc"
