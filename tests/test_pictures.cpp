#include "windows/image_list.h"

#include <QGuiApplication>
#include <QTest>

// Every picture a command or menu item shows is there on this platform (SVG on Linux, PNGs rendered at build time
// on Windows), sharp at the sizes menus and tool bars ask for, at 100 % and 200 %.
class TestPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPictureAtEverySize_data();
    void everyPictureAtEverySize();
    void aNumberWithoutAPictureHasNone();
};

void TestPictures::everyPictureAtEverySize_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("scale");

    const int numbered[] = {images::kAbout,    images::kComponentId, images::kDongle,       images::kNetwork,
                            images::kAddress,  images::kSettings,    images::kRefresh,      images::kOutputOff,
                            images::kOutputOn, images::kDelete,      images::kSnapshotSave, images::kFaders,
                            images::kWebLink,  images::kDataView,    images::kLog,          images::kMonitor};
    // -1 stands for the Info button's picture.
    for (const int index : numbered) {
        for (const int size : {16, 24}) {
            for (const qreal scale : {1.0, 2.0}) {
                QTest::addRow("picture %d, %d px at %d %%", index, size, int(scale * 100)) << index << size << scale;
            }
        }
    }
    for (const qreal scale : {1.0, 2.0})
        QTest::addRow("the Info button's, 24 px at %d %%", int(scale * 100)) << -1 << 24 << scale;
}

void TestPictures::everyPictureAtEverySize()
{
    QFETCH(int, index);
    QFETCH(int, size);
    QFETCH(qreal, scale);
    const QIcon icon = index < 0 ? images::infoIcon() : images::icon(index);
    QVERIFY(!icon.isNull());
    const QPixmap pixmap = icon.pixmap(QSize(size, size), scale);
    QVERIFY(!pixmap.isNull());
    // Drawn for the screen's pixels, not stretched from a smaller one.
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(size, size));
    QCOMPARE(pixmap.size(), QSize(size, size) * scale);
    const QImage image = pixmap.toImage();
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0;
    }
    QVERIFY2(drawn, "the picture is blank");
}

void TestPictures::aNumberWithoutAPictureHasNone()
{
    QVERIFY(images::icon(0).isNull());
    QVERIFY(images::icon(6).isNull());
}

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
