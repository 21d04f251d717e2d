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
        item.setSize(QSizeF(66, 66));   // ring square (60 x 60) at (3, 3)
        const QImage img = render(item);
        for (int y = 3; y < 63; y += 5)
            for (int x = 3; x < 63; x += 5)
                QCOMPARE(img.pixelColor(x, y), QColor(QStringLiteral("#001d41")));
        QCOMPARE(img.pixelColor(1, 1), QColor(Qt::magenta));   // nothing outside it
    }

    // The picture fills the square around the outer range ring (radius
    // height / 2.2), so its range lands on the ring; nearest pixel.
    void fillsTheRingSquare()
    {
        QImage quad(2, 2, QImage::Format_RGB32);
        quad.setPixel(0, 0, qRgb(255, 0, 0));
        quad.setPixel(1, 0, qRgb(0, 255, 0));
        quad.setPixel(0, 1, qRgb(0, 0, 255));
        quad.setPixel(1, 1, qRgb(255, 255, 255));
        ShowImage item;
        item.setSize(QSizeF(130, 110));   // ring square (100 x 100) at (15, 5)
        QCOMPARE(item.ringSquare(), QRectF(15, 5, 100, 100));
        item.setImage(quad, true);
        QVERIFY(item.isAllScreen());
        const QImage img = render(item);
        QCOMPARE(img.pixel(15, 5), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(64, 54), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(65, 5), qRgb(0, 255, 0));
        QCOMPARE(img.pixel(114, 54), qRgb(0, 255, 0));
        QCOMPARE(img.pixel(15, 55), qRgb(0, 0, 255));
        QCOMPARE(img.pixel(114, 104), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(14, 50), qRgb(255, 0, 255));
        QCOMPARE(img.pixel(115, 50), qRgb(255, 0, 255));
    }

    // Zoom keeps the point under the pointer where it is, stops at the
    // larger of 16 and two device pixels a range bin, and the view stays on
    // the picture; a picture made for another view is shown moved and
    // scaled to the current one.
    void zoomPanAndReset()
    {
        QQuickWindow window;
        window.resize(220, 220);
        auto* item = new ShowImage(window.contentItem());
        QSignalSpy asked(item, &ShowImage::viewRequested);
        item->setSize(QSizeF(220, 220));   // ring square (200 x 200) at (10, 10), radius 100
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int side = int(std::lround(200 * window.effectiveDevicePixelRatio()));
        QTRY_VERIFY(!asked.isEmpty());
        QCOMPARE(asked.last().at(0).toInt(), side);
        QCOMPARE(asked.last().at(1).toDouble(), 1.0);

        // Radii from the head (y up) of an item point under the current view.
        auto pictureAt = [&](double x, double y) {
            return QPointF((x - 110) / (100 * item->viewZoom()) + item->viewCentreX(),
                           (110 - y) / (100 * item->viewZoom()) + item->viewCentreY());
        };
        const QPointF before = pictureAt(150, 60);
        item->zoomAt(150, 60, 4.0);
        QCOMPARE(item->viewZoom(), 4.0);
        QVERIFY(qAbs(pictureAt(150, 60).x() - before.x()) < 1e-12);
        QVERIFY(qAbs(pictureAt(150, 60).y() - before.y()) < 1e-12);
        QCOMPARE(asked.last().at(1).toDouble(), 4.0);
        QCOMPARE(asked.last().at(2).toDouble(), item->viewCentreX());

        item->zoomAt(150, 60, 1000.0);
        QCOMPARE(item->viewZoom(), ShowImage::kMinMaxZoom);
        item->setRangeBins(22528);   // 22,528 bins on 100 device pixels (at scale 1)
        QCOMPARE(item->maxZoom(), 2.0 * 22528 / (side / 2.0));
        item->zoomAt(150, 60, 1000.0);
        QCOMPARE(item->viewZoom(), item->maxZoom());

        item->panBy(-1e6, 1e6);   // far past the picture's corner
        const double reach = 1.0 - 1.0 / item->viewZoom();
        QCOMPARE(item->viewCentreX(), reach);
        QCOMPARE(item->viewCentreY(), reach);

        item->resetView();
        QCOMPARE(item->viewZoom(), 1.0);
        QCOMPARE(item->viewCentreX(), 0.0);
        QCOMPARE(asked.last().at(1).toDouble(), 1.0);

        // A zoom-2 picture of the upper right quarter, shown at zoom 1:
        // it covers the upper right quarter of the ring square.
        QImage quarter(4, 4, QImage::Format_RGB32);
        quarter.fill(qRgb(0, 200, 0));
        quarter.setText(QStringLiteral("sonarView"), QStringLiteral("2 0.5 0.5"));
        item->setImage(quarter, true);
        QImage out(220, 220, QImage::Format_ARGB32);
        out.fill(Qt::magenta);
        QPainter p(&out);
        item->paint(&p);
        p.end();
        QCOMPARE(out.pixel(111, 11), qRgb(0, 200, 0));
        QCOMPARE(out.pixel(209, 109), qRgb(0, 200, 0));
        QCOMPARE(out.pixel(108, 50), qRgb(255, 0, 255));
        QCOMPARE(out.pixel(150, 112), qRgb(255, 0, 255));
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
        window.resize(440, 440);
        auto* item = new ShowImage(window.contentItem());
        item->setSize(QSizeF(440, 440));   // ring square (400 x 400) at (20, 20)
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (window.effectiveDevicePixelRatio() != 1.0)
            QSKIP("checked at a screen scale of 1");
        const QRect ring(20, 20, 400, 400);

        const QImage a = blocks(7);
        item->setImage(a, true);
        QCOMPARE(item->pendingTiles(), 8 * 8);
        QImage shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), QSize(440, 440));
        QCOMPARE(shot.copy(ring), a.scaled(400, 400));
        QCOMPARE(shot.pixel(10, 10), window.color().rgb());   // outside the ring square
        QCOMPARE(item->pendingTiles(), 0);

        QImage b = a.copy();
        setBlock(b, 120, 430, qRgb(255, 0, 0));   // tile (1, 4)
        setBlock(b, 798, 798, qRgb(0, 255, 0));   // the last tile
        setBlock(b, 99, 100, qRgb(0, 0, 255));    // tile (0, 1), at its right edge
        item->setImage(b, true);
        QCOMPARE(item->pendingTiles(), 3);
        shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.copy(ring), b.scaled(400, 400));

        item->setImage(b, false);   // the same picture renews nothing
        QCOMPARE(item->pendingTiles(), 0);

        // Told where a picture can differ, the item looks only there.
        QImage c = b.copy();
        setBlock(c, 120, 430, qRgb(1, 1, 1));   // tile (1, 4), in the part told
        setBlock(c, 500, 50, qRgb(2, 2, 2));    // tile (5, 0), outside it
        item->setImage(c, true, QRegion(100, 400, 60, 60) + QRegion(700, 700, 10, 10));
        QCOMPARE(item->pendingTiles(), 1);
        item->setImage(b, true, QRegion());   // nothing told: nothing renewed
        QCOMPARE(item->pendingTiles(), 1);
        item->setImage(c.copy(), true);       // no part told: the whole picture compared
        QCOMPARE(item->pendingTiles(), 2);
        shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.copy(ring), c.scaled(400, 400));

        // A size that does not divide evenly: every tile still shows its own
        // part (checked at the centre of each picture block).
        item->setSize(QSizeF(330, 330));   // ring square 300 x 300 at (15, 15)
        shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        for (int y = 1; y < 800; y += 16)
            for (int x = 1; x < 800; x += 16) {
                const double px = 15 + (x + 0.5) * 300 / 800;
                const double py = 15 + (y + 0.5) * 300 / 800;
                const QPoint at{int(px), int(py)};
                if (px - at.x() < 0.3 || py - at.y() < 0.3)
                    continue;   // too close to a block edge to tell
                QVERIFY2(shot.pixel(at) == b.pixel(x, y), qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        QCOMPARE(shot.pixel(360, 420), window.color().rgb());   // outside the item
    }
};

QTEST_MAIN(TestShowImage)
#include "test_show_image.moc"
