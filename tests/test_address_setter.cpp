#include "model/address_setter.h"

#include <QTest>

// The address patterns of the seven board types and the highest start address each takes.
class TestAddressSetter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void slots_data();
    void slots();
    void highestAddress_data();
    void highestAddress();
};

void TestAddressSetter::slots_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("slot1");
    QTest::addColumn<int>("slot2");

    QTest::newRow("Kora 24 at 100") << 1 << 100 << 100 << 0;
    QTest::newRow("Kora 24 at 255") << 1 << 255 << 255 << 0;
    QTest::newRow("Kora 24 at 256 sets the ninth bit") << 1 << 256 << 0 << 1;
    QTest::newRow("Kora 24 at 300") << 1 << 300 << 44 << 1;
    QTest::newRow("Kora 3 at 1") << 0 << 1 << 1 << 0;
    QTest::newRow("Kora 3 at its highest, 510") << 0 << 510 << 254 << 1;
    QTest::newRow("Kora 48 at its highest, 465") << 2 << 465 << 209 << 1;
    QTest::newRow("Vint 36 at 256") << 5 << 256 << 0 << 1;
    QTest::newRow("Vint 18 at its highest, 495") << 6 << 495 << 239 << 1;
    QTest::newRow("Pell 48 at 1 sends 0") << 3 << 1 << 0 << 0;
    QTest::newRow("Pell 48 at 256 fills slot 1") << 3 << 256 << 255 << 0;
    QTest::newRow("Pell 48 at 257 starts slot 2") << 3 << 257 << 255 << 1;
    QTest::newRow("Pell 48 at its highest, 465") << 3 << 465 << 255 << 209;
    QTest::newRow("Pell 120 at its highest, 393") << 4 << 393 << 255 << 137;
    // An address the board cannot take is brought to its highest, so no slot wraps past 255.
    QTest::newRow("Pell 120 at 512 is taken as 393") << 4 << 512 << 255 << 137;
    QTest::newRow("Kora 3 at 512 is taken as 510") << 0 << 512 << 254 << 1;
    QTest::newRow("address 0 is taken as 1") << 3 << 0 << 0 << 0;
}

void TestAddressSetter::slots()
{
    QFETCH(int, row);
    QFETCH(int, address);
    QFETCH(int, slot1);
    QFETCH(int, slot2);
    QCOMPARE(addressSetterSlots(row, address), (TAddressSlots{std::uint8_t(slot1), std::uint8_t(slot2)}));
}

void TestAddressSetter::highestAddress_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("highest");
    QTest::newRow("row 0") << 0 << QStringLiteral("Kora 3") << 510;
    QTest::newRow("row 1") << 1 << QStringLiteral("Kora 24") << 489;
    QTest::newRow("row 2") << 2 << QStringLiteral("Kora 48") << 465;
    QTest::newRow("row 3") << 3 << QStringLiteral("Pell 48") << 465;
    QTest::newRow("row 4") << 4 << QStringLiteral("Pell 120") << 393;
    QTest::newRow("row 5") << 5 << QStringLiteral("Vint 36") << 477;
    QTest::newRow("row 6") << 6 << QStringLiteral("Vint 18") << 495;
}

void TestAddressSetter::highestAddress()
{
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(int, highest);
    const std::string_view boardName = kAddressSetterBoards.at(static_cast<std::size_t>(row)).Name;
    QCOMPARE(QString::fromLatin1(boardName.data(), static_cast<qsizetype>(boardName.size())), name);
    QCOMPARE(boardHighestAddress(row), highest);
}

QTEST_GUILESS_MAIN(TestAddressSetter)
#include "test_address_setter.moc"
