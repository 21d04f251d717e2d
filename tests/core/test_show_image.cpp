#include <QtTest>

#include <QPainter>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSignalSpy>

#include "ShowImage.h"

class TestShowImage : public QObject {
    Q_OBJECT

    static QImage render(ShowImage& item)
    {
        QImage out(static_cast<int>(item.width()), static_cast<int>(item.height()), QImage::Format_ARGB32);
        out.fill(Qt::magenta);
        QPainter p(&out);
        item.paint(&p);
        return out;
    }

    // A picture of 2 x 2 blocks of random colours: halving it keeps every
    // block's colour whichever pixel of the block a scaler picks.
    static QImage blocks(quint32 seed)
    {
        QRandomGenerator rng(seed);
        QImage img(800, 800, QImage::Format_RGB32);
        for (int y = 0; y < 800; y += 2)
            for (int x = 0; x < 800; x += 2) {
                const QRgb c = 0xff000000u | (rng.generate() & 0xffffffu);
                for (int k = 0; k < 4; ++k)
                    img.setPixel(x + (k & 1), y + (k >> 1), c);
            }
        return img;
    }

    static void setBlock(QImage& img, int x, int y, QRgb c)
    {
        x &= ~1;
        y &= ~1;
        for (int k = 0; k < 4; ++k)
            img.setPixel(x + (k & 1), y + (k >> 1), c);
    }

private slots:
    void startsAsUniformBackground()
    {
        ShowImage item;
        item.setSize(QSizeF(64, 64));
        const QImage img = render(item);
        for (int y = 0; y < img.height(); y += 5)
            for (int x = 0; x < img.width(); x += 5)
                QCOMPARE(img.pixelColor(x, y), QColor(QStringLiteral("#001d41")));
    }

    // The picture is stretched to the item, aspect ratio ignored, nearest pixel.
    void stretchesToTheItem()
    {
        QImage quad(2, 2, QImage::Format_RGB32);
        quad.setPixel(0, 0, qRgb(255, 0, 0));
        quad.setPixel(1, 0, qRgb(0, 255, 0));
        quad.setPixel(0, 1, qRgb(0, 0, 255));
        quad.setPixel(1, 1, qRgb(255, 255, 255));
        ShowImage item;
        item.setSize(QSizeF(100.7, 40.2));   // sizes are truncated to whole pixels
        item.setImage(quad, true);
        QVERIFY(item.isAllScreen());
        const QImage img = render(item);
        QCOMPARE(img.size(), QSize(100, 40));
        QCOMPARE(img.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(49, 19), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(50, 0), qRgb(0, 255, 0));
        QCOMPARE(img.pixel(99, 19), qRgb(0, 255, 0));
        QCOMPARE(img.pixel(0, 20), qRgb(0, 0, 255));
        QCOMPARE(img.pixel(99, 39), qRgb(255, 255, 255));
    }

    // A picture from another thread arrives as an image and becomes the pixmap here.
    void imageFromWorkerThreadBecomesPixmap()
    {
        ShowImage item;
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(qRgb(1, 2, 3));
        QThread* worker = QThread::create([&] {
            QMetaObject::invokeMethod(&item, "setImage", Qt::QueuedConnection,
                                      Q_ARG(QImage, img), Q_ARG(bool, false));
        });
        worker->start();
        worker->wait();
        delete worker;
        QTRY_COMPARE(item.pixmap().size(), QSize(8, 8));
        QCOMPARE(item.pixmap().toImage().pixel(3, 3), qRgb(1, 2, 3));
        QVERIFY(!item.isAllScreen());
    }

    // Through the real scene graph: the window shows the picture, a new
    // picture renews only the tiles it changed, and the tiles follow the
    // item's size.
    void windowShowsOnlyChangedTilesAnew()
    {
        QQuickWindow window;
        window.resize(400, 400);
        auto* item = new ShowImage(window.contentItem());
        item->setSize(QSizeF(400, 400));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QImage a = blocks(7);
        item->setImage(a, true);
        QCOMPARE(item->pendingTiles(), 16 * 16);
        QImage shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), QSize(400, 400));
        QCOMPARE(shot, a.scaled(400, 400));
        QCOMPARE(item->pendingTiles(), 0);

        QImage b = a.copy();
        setBlock(b, 120, 430, qRgb(255, 0, 0));   // tile (2, 8)
        setBlock(b, 798, 798, qRgb(0, 255, 0));   // the last tile
        setBlock(b, 99, 100, qRgb(0, 0, 255));    // tile (1, 2), at its right edge
        item->setImage(b, true);
        QCOMPARE(item->pendingTiles(), 3);
        shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot, b.scaled(400, 400));

        item->setImage(b, false);   // the same picture renews nothing
        QCOMPARE(item->pendingTiles(), 0);

        // A size that does not divide evenly: every tile still shows its own
        // part (checked at the centre of each picture block).
        item->setSize(QSizeF(300.6, 200));
        shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        for (int y = 1; y < 800; y += 16)
            for (int x = 1; x < 800; x += 16) {
                const QPoint at(int((x + 0.5) * 300 / 800), int((y + 0.5) * 200 / 800));
                if ((x + 0.5) * 300 / 800 - at.x() < 0.3 || (y + 0.5) * 200 / 800 - at.y() < 0.3)
                    continue;   // too close to a block edge to tell
                QCOMPARE(shot.pixel(at), b.pixel(x, y));
            }
        QCOMPARE(shot.pixel(350, 300), window.color().rgb());   // outside the item
    }
};

QTEST_MAIN(TestShowImage)
#include "test_show_image.moc"
