#include <QtTest>

#include <QPainter>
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
};

QTEST_MAIN(TestShowImage)
#include "test_show_image.moc"
