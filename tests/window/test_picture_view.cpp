// The sonar picture in the real window, fed through the real data path:
// an echo at a known distance sits at its place between the range rings and
// the pointer readout and the ruler give its true distance, in both modes
// and at several window sizes; the wheel, a drag, a double click and Home
// drive the view, and zoomed in the picture is painted again at the echoes'
// own resolution. Also run at a screen scale of 2 (see CMakeLists.txt).
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>
#include <cstring>

#include "../datapath/Packets.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "MainWindow.h"
#include "PacketRing.h"
#include "ShowImage.h"
#include "Startup.h"
#include "WarningCollector.h"

namespace {
constexpr float kRange = 20.0f;
constexpr std::uint32_t kBins = 400;            // 0.05 m a bin
constexpr int kEchoFrom = 248, kEchoTo = 252;   // 12.4 to 12.6 m
constexpr double kEcho = 12.5;

quint16 testDataPort()
{
    return static_cast<quint16>(20000 + (QCoreApplication::applicationPid() % 20000));
}

// One ping of two records with a bright echo between kEchoFrom and kEchoTo.
void writePing(PacketRing* ring, std::uint32_t frame, float direction, bool sector)
{
    for (std::uint16_t k = 0; k < 2; ++k) {
        packageInfo h = testpackets::header(frame, k, 2, 380, 1, 1);
        h.set_direction(direction);
        h.set_trx25DDirectionAngle(1.0f);
        h.set_maxDist(kRange);
        h.set_distReso(kRange / kBins);
        h.set_dataHeight(kBins);
        h.set_workCycle(0.2f);   // a picture per ping
        h.set_blank(sector ? 2 : 1);
        h.set_doaFreq(sector ? 300.0f : 0.0f);
        h.set_doaFregValue(sector ? 60.0f : 0.0f);
        QByteArray r(1016, 0);
        std::memcpy(r.data(), h.bytes.data(), 256);
        for (int i = 0; i < 380; ++i) {
            const int bin = k * 380 + i;
            le::write<std::uint16_t>(reinterpret_cast<unsigned char*>(r.data()), 256 + 2 * std::size_t(i),
                                     bin >= kEchoFrom && bin <= kEchoTo ? 60000 : 0);
        }
        ring->write(r.constData(), 1016);
    }
}

QString viewOf(const QImage& img) { return img.text(QStringLiteral("sonarView")); }
} // namespace

class TestPictureView : public QObject {
    Q_OBJECT

    SonarApplication* m_app = nullptr;
    QQuickWindow* m_window = nullptr;
    InformationCenter* m_info = nullptr;
    ShowImage* m_image = nullptr;
    std::uint32_t m_frame = 1;

    QQuickItem* item(const char* name) const
    {
        return m_app->root()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    double dpr() const { return m_window->effectiveDevicePixelRatio(); }
    QPointF head() const { return m_image->mapToScene(QPointF(m_image->width() / 2, m_image->height() / 2)); }
    // The outer ring's radius on screen (scene pixels) at zoom 1.
    double ringRadius() const { return m_image->mapRectToScene(QRectF(0, 0, m_image->height() / 2.2, 1)).width(); }

    // A sweep from 20 to -20 degrees; the beam pointer ends at -20 once the
    // last ping is shown.
    bool sweep(bool sector)
    {
        PacketRing* ring = m_app->mainWindow()->ring();
        m_info->setRemoveAngle(0);
        for (int d = 20; d >= -20; --d)
            writePing(ring, m_frame++, float(d), sector);
        return QTest::qWaitFor([&] { return m_info->removeAngle() == -20.0; }, 20000);
    }
    // Waits for a picture of the view shown, at the size the item asks for.
    bool waitForPicture(double zoom)
    {
        return QTest::qWaitFor([&] {
            const QImage img = m_image->image();
            const QStringList v = viewOf(img).split(QLatin1Char(' '));
            return img.width() == m_image->deviceSide() && v.size() == 3 && qAbs(v[0].toDouble() - zoom) < 1e-9
                && qAbs(m_image->viewZoom() - zoom) < 1e-9;
        }, 20000);
    }
    // Runs of echo-coloured device pixels down the screen column at scene
    // x: their centres and lengths in scene pixels.
    QList<QPair<double, double>> echoRuns(double sceneX)
    {
        const QImage shot = m_window->grabWindow();
        const int x = int(std::lround(sceneX * dpr()));
        QList<QPair<double, double>> out;
        int runStart = -1;
        for (int y = 0; y <= shot.height(); ++y) {
            const QColor c = y < shot.height() ? shot.pixelColor(x, y) : QColor(Qt::black);
            const bool lit = c.red() > 240 && c.green() > 200;   // bright echo, not the light blue rings
            if (lit && runStart < 0)
                runStart = y;
            if (!lit && runStart >= 0) {
                out.append({(runStart + y) / 2.0 / dpr(), (y - runStart) / dpr()});
                runStart = -1;
            }
        }
        return out;
    }
    // The run nearest to scene y on the column at scene x.
    QPair<double, double> echoNear(double sceneX, double sceneY)
    {
        QPair<double, double> best{-1e9, 0};
        for (const auto& r : echoRuns(sceneX))
            if (qAbs(r.first - sceneY) < qAbs(best.first - sceneY))
                best = r;
        return best;
    }

    // The readout's distance and bearing with the pointer at a scene point.
    QPair<double, double> readoutAt(QPointF p)
    {
        QTest::mouseMove(m_window, (p + QPointF(3, 3)).toPoint());
        QTest::mouseMove(m_window, p.toPoint());
        auto* readout = item("c_readout");
        auto* text = item("c_readoutText");
        if (!QTest::qWaitFor([&] { return readout->isVisible(); }, 5000))
            return {-1, -1};
        const QStringList parts = text->property("text").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 3)
            return {-1, -1};
        return {parts[0].toDouble(), parts[2].chopped(1).toDouble()};
    }
    double rulerBetween(QPointF a, QPointF b)
    {
        auto* ruler = item("c_ruler");
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, a.toPoint());
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, b.toPoint());
        const double d = ruler->property("dis").toDouble();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, b.toPoint());   // clears it
        return d;
    }
    void wheel(QPointF p, int notches)
    {
        QWheelEvent ev(p, m_window->mapToGlobal(p), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(m_window, &ev);
    }

private slots:
    void initTestCase()
    {
        registerApplicationTypes();
        installWarningCollector();
    }

    void init()
    {
        m_app = new SonarApplication;
        QVERIFY(m_app->load(SonarApplication::mainDocument(), testDataPort()));
        m_window = qobject_cast<QQuickWindow*>(m_app->root());
        m_info = m_app->root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        m_image = m_app->root()->findChild<ShowImage*>(QStringLiteral("c_cppShowImage"));
        QVERIFY(m_window && m_info && m_image);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup()
    {
        // Paints still pending when the window goes would leave the
        // overlays' canvas buffers to the never torn down render loop.
        QTest::qWait(50);
        m_window->grabWindow();
        delete m_app;
        m_app = nullptr;
    }

    void distancesAreTrueAndTheViewFollows_data()
    {
        QTest::addColumn<bool>("sector");
        QTest::addColumn<QSize>("size");
        QTest::newRow("full circle 1110 x 800") << false << QSize(1110, 800);
        QTest::newRow("sector 1110 x 800") << true << QSize(1110, 800);
        QTest::newRow("full circle 1600 x 1000") << false << QSize(1600, 1000);
        QTest::newRow("sector 1400 x 900") << true << QSize(1400, 900);
    }

    void distancesAreTrueAndTheViewFollows()
    {
        QFETCH(bool, sector);
        QFETCH(QSize, size);
        if (dpr() > 1.0 && size.width() > 1110)
            QSKIP("the default size is enough at a screen scale of 2");
        m_window->resize(size);
        QTRY_COMPARE(m_window->size(), size);
        QVERIFY(sweep(sector));
        QVERIFY(waitForPicture(1.0));
        QTRY_COMPARE(m_info->maxDist(), kRange);
        QCOMPARE(m_image->scale() != 1.0, sector);
        QCOMPARE(m_image->deviceSide(), int(std::lround(ringRadius() * 2 * dpr())));
        QCOMPARE(m_image->image().width(), m_image->deviceSide());

        // The echo, up the screen just right of the vertical grid line, is
        // where 12.5 m lies: 12.5 / 20 of the outer ring's radius.
        const double R = ringRadius();
        const QPointF h = head();
        const double want = kEcho / kRange * R;
        const double column = h.x() + 6;
        const auto whole = echoNear(column, h.y() - std::sqrt(want * want - 36));
        QVERIFY2(qAbs(whole.first - (h.y() - std::sqrt(want * want - 36))) < 1.0,
                 qPrintable(QStringLiteral("echo at %1, want %2").arg(h.y() - whole.first).arg(want)));

        // The readout and the ruler read 12.5 m.
        const QPointF echo = h + QPointF(0, -want);
        const auto read = readoutAt(echo);
        QVERIFY2(qAbs(read.first - kEcho) < 0.1, qPrintable(QString::number(read.first)));
        QVERIFY2(qAbs(read.second) < 1.0 || qAbs(read.second - 360) < 1.0, qPrintable(QString::number(read.second)));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          item("c_distances")->mapToScene(QPointF(10, 10)).toPoint());
        QVERIFY(item("c_ruler")->isVisible());
        QVERIFY(qAbs(rulerBetween(h, echo) - kEcho) < 0.1);

        // Four notches of the wheel over the echo, through the ruler: zoom
        // 4 around it. The echo stays under the pointer, four times as thick
        // and drawn from its own range bins.
        const QPointF echo6(column, whole.first);
        wheel(echo6, 4);
        QVERIFY(qAbs(m_image->viewZoom() - 4.0) < 1e-9);
        QVERIFY(waitForPicture(4.0));
        // Where the echo's middle lies, four times as far from the pointer.
        const double trueY = h.y() - std::sqrt(want * want - 36);
        const double wantY = whole.first + 4 * (trueY - whole.first);
        const auto zoomed = echoNear(column, wantY);
        QVERIFY2(qAbs(zoomed.first - wantY) < 1.5, qPrintable(QString::number(zoomed.first - wantY)));
        QVERIFY2(qAbs(zoomed.second - 4 * whole.second) < 4.0,
                 qPrintable(QStringLiteral("%1 then %2").arg(whole.second).arg(zoomed.second)));
        // Readout and ruler stay true: the ruler in metres at the zoom.
        const QPointF echo4(column, wantY);
        const auto read4 = readoutAt(echo4);
        QVERIFY2(qAbs(read4.first - kEcho) < 0.03, qPrintable(QString::number(read4.first)));
        QVERIFY(qAbs(rulerBetween(echo6, echo6 + QPointF(0, 100)) - 100 / (4 * R) * kRange) < 0.01);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          item("c_distances")->mapToScene(QPointF(10, 10)).toPoint());
        QVERIFY(!item("c_ruler")->isVisible());

        // New pings keep the view.
        QVERIFY(sweep(sector));
        QVERIFY(waitForPicture(4.0));

        // A left drag moves the picture with the pointer.
        const QPointF from = echo6 + QPointF(-20, 40);
        const QPointF to = from + QPointF(-40, 25);
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int k = 1; k <= 5; ++k)
            QTest::mouseMove(m_window, (from + (to - from) * k / 5.0).toPoint());
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        const auto moved = readoutAt(echo4 + (to - from));
        QVERIFY2(qAbs(moved.first - kEcho) < 0.03, qPrintable(QString::number(moved.first)));

        // A double click, or Home, shows the whole picture again.
        QTest::mouseDClick(m_window, Qt::LeftButton, Qt::NoModifier, echo.toPoint());
        QTRY_COMPARE(m_image->viewZoom(), 1.0);
        QVERIFY(waitForPicture(1.0));
        wheel(echo, 2);
        QTRY_COMPARE(m_image->viewZoom(), 2.0);
        QTest::keyClick(m_window, Qt::Key_Home);
        QTRY_COMPARE(m_image->viewZoom(), 1.0);
        // So does a new range.
        wheel(echo, 2);
        QTRY_COMPARE(m_image->viewZoom(), 2.0);
        m_info->setMaxDist(30.0f);
        QTRY_COMPARE(m_image->viewZoom(), 1.0);
    }
};

QTEST_MAIN(TestPictureView)
#include "test_picture_view.moc"
