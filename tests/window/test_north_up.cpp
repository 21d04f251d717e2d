// Head up and north up in the real window, driven as an operator drives it:
// the switch (kept between runs), the north marks, the status panel's
// heading and position with their warnings, the fallback when the heading
// falls silent, and the true bearing and position in the pointer readout.
// The heading and position are written into the shared navigation state as
// the sources write them; the clock that ages them is the test's.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>

#include "../datapath/Packets.h"
#include "Geo.h"
#include "InformationCenter.h"
#include "LanguageSet.h"
#include "MainWindow.h"
#include "PacketRing.h"
#include "IsolatedSettings.h"
#include "NavDisplay.h"
#include "NavState.h"
#include "ShownItem.h"
#include "Startup.h"
#include "WarningCollector.h"

namespace {
constexpr qint64 kT0 = 1767225600000;   // 2026-01-01 00:00 UTC

quint16 testDataPort()
{
    return static_cast<quint16>(20000 + (QCoreApplication::applicationPid() % 20000));
}

struct Window {
    qint64 now = kT0;   // outlives the document, whose display reads it
    SonarApplication app;
    QQuickWindow* window = nullptr;
    InformationCenter* info = nullptr;
    NavDisplay* nav = nullptr;

    bool load()
    {
        if (!app.load(SonarApplication::mainDocument(), testDataPort()))
            return false;
        window = qobject_cast<QQuickWindow*>(app.root());
        info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        nav = app.root()->findChild<NavDisplay*>(QStringLiteral("c_navDisplay"));
        if (nav)
            nav->setClock([this] { return now; });
        return window && info && nav && QTest::qWaitForWindowExposed(window);
    }
    // Time passes; the display reads the state as its timer would.
    void at(qint64 ms)
    {
        now = ms;
        nav->refresh();
    }
    QQuickItem* item(const char* name) const { return app.root()->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    bool shown(const char* name) const
    {
        QQuickItem* root = window->contentItem();
        return shownItem(root, [name](QQuickItem* i) { return i->objectName() == QLatin1String(name); }) != nullptr;
    }
    void click(QQuickItem* it) const
    {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
    }
    void click(QPointF scenePoint) const
    {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, scenePoint.toPoint());
    }
    QString text(const char* name) const { return item(name)->property("text").toString(); }
};

// One sector ping (300 to 60 degrees, 20 m) of two records with a bright
// echo at 12.5 m.
void writeSectorPing(PacketRing* ring, std::uint32_t frame, float direction)
{
    for (std::uint16_t k = 0; k < 2; ++k) {
        packageInfo h = testpackets::header(frame, k, 2, 380, 1, 1);
        h.set_direction(direction);
        h.set_trx25DDirectionAngle(1.0f);
        h.set_maxDist(20.0f);
        h.set_distReso(0.05f);
        h.set_dataHeight(400);
        h.set_workCycle(0.2f);   // a picture per ping
        h.set_blank(2);
        h.set_doaFreq(300.0f);
        h.set_doaFregValue(60.0f);
        QByteArray r(1016, 0);
        std::memcpy(r.data(), h.bytes.data(), 256);
        for (int i = 0; i < 380; ++i) {
            const int bin = k * 380 + i;
            le::write<std::uint16_t>(reinterpret_cast<unsigned char*>(r.data()), 256 + 2 * std::size_t(i),
                                     bin >= 248 && bin <= 252 ? 60000 : 0);
        }
        ring->write(r.constData(), 1016);
    }
}

QStringList tipsOf(const QList<QList<QVariant>>& emitted)
{
    QStringList out;
    for (const auto& args : emitted)
        out << args.at(0).toString();
    return out;
}
} // namespace

class TestNorthUp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerApplicationTypes();
        installWarningCollector();
    }
    void init()
    {
        navState().clear();
        QSettings().clear();
        g_warnings.clear();
    }
    void cleanup()
    {
        const QStringList mine = g_warnings.filter(QRegularExpression(
            QStringLiteral("main\\.qml|NavStatus|NorthMark|NorthArrow|NorthUpSwitch|Ruler\\.qml")));
        QVERIFY2(mine.isEmpty(), qPrintable(mine.join(QLatin1Char('\n'))));
    }

    // The switch turns the picture's frame and is there again at the next
    // start, with the mounting.
    void switchIsKeptBetweenRuns()
    {
        {
            Window w;
            QVERIFY(w.load());
            QVERIFY(!w.nav->northUp());
            QVERIFY(w.shown("c_headUpButton") && w.shown("c_northUpButton"));
            QVERIFY(w.item("c_headUpButton")->property("chosen").toBool());
            w.click(w.item("c_northUpButton"));
            QVERIFY(w.nav->northUp());
            QVERIFY(w.item("c_northUpButton")->property("chosen").toBool());
            QVERIFY(!w.item("c_headUpButton")->property("chosen").toBool());
            w.nav->setHeadingOffset(-45.0);   // kept as 315
            w.nav->setUpsideDown(true);
            w.nav->setHeadingOffset(std::nan(""));   // refused: the good one stays
        }
        {
            Window w;
            QVERIFY(w.load());
            QVERIFY(w.nav->northUp());
            QVERIFY(w.item("c_northUpButton")->property("chosen").toBool());
            QCOMPARE(w.nav->headingOffset(), 315.0);
            QVERIFY(w.nav->upsideDown());
            w.click(w.item("c_headUpButton"));
            QVERIFY(!w.nav->northUp());
        }
        Window w;
        QVERIFY(w.load());
        QVERIFY(!w.nav->northUp());
    }

    // The mounting is set beside the switch: an offset typed in (a bad one
    // leaves the good one in use) and upside down ticked.
    void mountingIsSetInItsPanel()
    {
        Window w;
        QVERIFY(w.load());
        QSignalSpy orientation(w.nav, &NavDisplay::orientationChanged);
        w.click(w.item("c_mountingButton"));
        auto* popup = w.app.root()->findChild<QObject*>(QStringLiteral("c_mountingPopup"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        auto* field = w.item("c_offsetField");
        QTRY_VERIFY(field->hasActiveFocus());
        const auto typeOffset = [&](const char* text) {
            QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
            for (const char* c = text; *c; ++c)
                QTest::keyClick(w.window, *c);
            QTest::keyClick(w.window, Qt::Key_Return);
        };
        typeOffset("-30");
        QCOMPARE(w.nav->headingOffset(), 330.0);
        QCOMPARE(field->property("text").toString(), QStringLiteral("330"));
        QCOMPARE(orientation.count(), 1);
        typeOffset("720");   // out of range: shown as wrong, not taken
        QCOMPARE(w.nav->headingOffset(), 330.0);
        QVERIFY(!field->property("acceptableInput").toBool());
        QCOMPARE(orientation.count(), 1);
        w.click(w.item("c_upsideDownBox"));
        QVERIFY(w.nav->upsideDown());
        QCOMPARE(orientation.count(), 2);
        QVERIFY(orientation.last().at(1).value<Mounting>().upsideDown);
        QCOMPARE(orientation.last().at(1).value<Mounting>().headingOffset, 330.0);
        // The north arrow follows: heading 0, zero 330 from the bow,
        // mirrored: north is the head's 330.
        navState().setHeading(0.0, false, kT0);
        w.at(kT0);
        QCOMPARE(w.nav->northHeadBearing(), 330.0);
        QCOMPARE(QSettings().value(QStringLiteral("mounting/headingOffset")).toDouble(), 330.0);
        QVERIFY(QSettings().value(QStringLiteral("mounting/upsideDown")).toBool());
    }

    // North-up with a fresh heading: sector scans show as the whole circle,
    // the "N" sits on the ring, no warning. Silent for over two seconds:
    // warnings in the status panel, head-up (told once), north arrow while
    // a heading is known... and north-up again when the heading returns.
    void silenceWarnsAndFallsBack()
    {
        Window w;
        QVERIFY(w.load());
        QSignalSpy tips(w.info, &InformationCenter::sigTipsCMD);
        w.info->setDoaFreq(300);
        w.info->setDoaFregValue(60);
        w.info->setBlank(2);
        auto* image = w.item("c_cppShowImage");

        // Nothing heard, head-up: no navigation lines at all.
        w.at(kT0);
        QVERIFY(!w.shown("c_statusHeading") && !w.shown("c_statusNoHeading"));
        QVERIFY(!w.shown("c_statusPosition") && !w.shown("c_statusNoPosition"));
        QVERIFY(!w.shown("c_northArrow") && !w.shown("c_northMark"));

        navState().setHeading(90.0, false, kT0);
        navState().setPosition(22.5, 114.25, kT0);
        w.at(kT0 + 400);
        QVERIFY(w.shown("c_statusHeading") && w.shown("c_statusPosition"));
        QVERIFY(w.text("c_statusHeading").contains(QStringLiteral("90.0")));
        QVERIFY(w.text("c_statusHeading").contains(QStringLiteral("0.4")));   // its age
        QVERIFY(w.text("c_statusPosition").contains(QStringLiteral("22.500000°N\n114.250000°E")));
        // Head-up: the arrow points where north is (heading 90: to the left).
        QVERIFY(w.shown("c_northArrow") && !w.shown("c_northMark"));
        const double arrow = w.item("c_northArrow")->property("northScreenAngle").toDouble();
        QCOMPARE(std::fmod(arrow + 720.0, 360.0), 270.0);
        QCOMPARE(image->scale() != 1.0, true);   // a sector, enlarged

        w.click(w.item("c_northUpButton"));
        QVERIFY(w.nav->northUpActive());
        QTRY_COMPARE(image->scale(), 1.0);       // the whole circle
        QVERIFY(w.shown("c_northMark") && !w.shown("c_northArrow"));
        QVERIFY(w.item("cover")->isVisible());
        QCOMPARE(tips.count(), 0);

        // Two seconds exactly is still fresh; a millisecond more is not.
        w.at(kT0 + NavState::kStaleMs);
        QVERIFY(w.nav->northUpActive());
        QVERIFY(!w.shown("c_statusNoHeading"));
        w.at(kT0 + NavState::kStaleMs + 1);
        QVERIFY(!w.nav->northUpActive());
        QVERIFY(w.nav->northUp());   // the choice stays
        QVERIFY(w.shown("c_statusNoHeading") && w.shown("c_statusNoPosition"));
        QVERIFY(!w.shown("c_statusHeading") && !w.shown("c_statusPosition"));
        QCOMPARE(w.text("c_statusNoHeading"), QStringLiteral("无航向"));
        QCOMPARE(w.text("c_statusNoPosition"), QStringLiteral("无位置"));
        QVERIFY(!w.item("c_statusNoHeading")->property("tip").toString().isEmpty());
        QVERIFY(!w.shown("c_northMark") && !w.shown("c_northArrow"));
        QTRY_VERIFY(image->scale() != 1.0);      // the sector as the head scans it
        for (int k = 1; k <= 4; ++k)
            w.at(kT0 + NavState::kStaleMs + 500 * k);
        QCOMPARE(tips.count(), 1);               // told once
        QVERIFY(tipsOf(tips).first().contains(QStringLiteral("无航向")));

        navState().setHeading(180.0, false, kT0 + 5000);
        w.at(kT0 + 5100);
        QVERIFY(w.nav->northUpActive());
        QVERIFY(w.shown("c_northMark") && w.shown("c_statusHeading") && w.shown("c_statusNoPosition"));
        QCOMPARE(tips.count(), 2);
        QVERIFY(tipsOf(tips).last().contains(QStringLiteral("航向已恢复")));
    }

    // In English every navigation text is English, and follows a switch back.
    void englishTexts()
    {
        Window w;
        QVERIFY(w.load());
        w.app.languageSet()->setLanguage(QStringLiteral("en_US"));
        navState().setHeading(12.0, true, kT0);
        navState().setPosition(-33.5, -70.25, kT0);
        w.at(kT0 + 1500);
        QCOMPARE(w.text("c_statusHeading"), QStringLiteral("Heading: 12.0° (magnetic) (1.5 s)"));
        QCOMPARE(w.text("c_statusPosition"), QStringLiteral("Position: 33.500000°S\n70.250000°W (1.5 s)"));
        QCOMPARE(w.item("c_headUpButton")->property("text").toString(), QStringLiteral("Head up"));
        QCOMPARE(w.item("c_northUpButton")->property("text").toString(), QStringLiteral("North up"));
        QCOMPARE(w.nav->bearingText(10.0), QStringLiteral("true bearing 22.0°"));
        w.at(kT0 + 2500);
        QCOMPARE(w.text("c_statusNoHeading"), QStringLiteral("No heading"));
        QCOMPARE(w.text("c_statusNoPosition"), QStringLiteral("No position"));
        QVERIFY(w.item("c_statusNoHeading")->property("tip").toString().startsWith(QStringLiteral("No heading")));
        w.app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
        QCOMPARE(w.text("c_statusNoHeading"), QStringLiteral("无航向"));
        QCOMPARE(w.item("c_northUpButton")->property("text").toString(), QStringLiteral("正北朝上"));
    }

    // Through the real data path: north-up under a heading of 90, a sector
    // sweep around the head's zero lands east of the head on the whole
    // circle, where the readout finds it at true bearing 90 and 12.5 m.
    void pictureTurnsInTheWindow()
    {
        Window w;
        QVERIFY(w.load());
        // Live pings age their heading by the wall clock: a compass says it
        // five times a second, as a source would.
        const auto tell = [&w] {
            w.now = QDateTime::currentMSecsSinceEpoch();
            navState().setHeading(90.0, false, w.now);
        };
        QTimer compass;
        QObject::connect(&compass, &QTimer::timeout, tell);
        compass.start(200);
        tell();
        w.at(w.now);
        w.click(w.item("c_northUpButton"));
        QVERIFY(w.nav->northUpActive());
        PacketRing* ring = w.app.mainWindow()->ring();
        std::uint32_t frame = 1;
        for (int d = 20; d >= -20; --d)
            writeSectorPing(ring, frame++, float(d));
        // The beam pointer ends at the last ping's true bearing, -20 + 90.
        QTRY_COMPARE_WITH_TIMEOUT(w.info->removeAngle(), 70.0, 20000);
        auto* image = w.item("c_cppShowImage");
        QTRY_COMPARE(image->scale(), 1.0);   // the whole circle, not the enlarged sector
        const QPointF head = image->mapToScene(QPointF(image->width() / 2, image->height() / 2));
        const double echo = image->height() / 2.2 * 12.5 / 20.0;
        QTest::qWait(200);
        const QImage shot = w.window->grabWindow();
        const qreal dpr = w.window->effectiveDevicePixelRatio();
        auto bright = [&](QPointF p) {
            const QColor c = shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
            return c.red() > 240 && c.green() > 200;
        };
        // The point at 12.5 m on a true bearing (clear of the grid's lines).
        auto at = [&](double bearing) {
            const double a = bearing * M_PI / 180.0;
            return head + QPointF(echo * std::sin(a), -echo * std::cos(a));
        };
        QVERIFY(bright(at(95.0)));      // the sweep: true 70 to 110
        QVERIFY(bright(at(80.0)));
        QVERIFY(!bright(at(5.0)));      // not up, where head-up draws it
        QVERIFY(!bright(at(60.0)));     // nor past the sweep
        QVERIFY(!bright(at(120.0)));

        QTest::mouseMove(w.window, (at(95.0) + QPointF(3, 3)).toPoint());
        QTest::mouseMove(w.window, at(95.0).toPoint());
        auto* readout = w.item("c_readout");
        QTRY_VERIFY(readout->isVisible());
        QVERIFY(std::fabs(readout->property("m_dist").toDouble() - 12.5) < 0.1);
        QVERIFY(std::fabs(readout->property("m_bearing").toDouble() - 95.0) < 0.5);
        const double shown = readout->property("m_bearing").toDouble();
        QVERIFY(w.text("c_readoutText").contains(QStringLiteral("真方位 %1°").arg(shown, 0, 'f', 1)));
    }

    // The readout adds the true bearing and the position of the point under
    // the pointer; the ruler the true bearing of its line. In both modes.
    void readoutShowsTrueBearingAndPosition()
    {
        Window w;
        QVERIFY(w.load());
        w.info->setMaxDist(200);
        navState().setHeading(90.0, false, kT0);
        navState().setPosition(30.0, 120.0, kT0);
        w.at(kT0 + 100);
        auto* image = w.item("c_cppShowImage");
        auto* text = w.item("c_readoutText");
        const QPointF c = image->mapToScene(QPointF(image->width() / 2, image->height() / 2));
        const double ringR = image->height() / 2.2;

        // Head-up, half way out straight up: the head's 0 is true 90; 100 m east.
        QTest::mouseMove(w.window, (c + QPointF(0, -ringR / 2 + 5)).toPoint());
        QTest::mouseMove(w.window, (c + QPointF(0, -ringR / 2)).toPoint());
        QTRY_VERIFY(w.item("c_readout")->isVisible());
        // What the readout shows against the same point worked out here: the
        // head's bearing and range it read, turned by the heading, then
        // carried over the earth (the carrying is held to the geodesic in
        // test_navigation_geometry).
        auto* readout = w.item("c_readout");
        const auto showsTruly = [&](bool northUp, double wantBearing) {
            const double range = readout->property("m_dist").toDouble();
            const double shown = readout->property("m_bearing").toDouble();
            if (std::fabs(range - 100.0) > 0.6 || std::fabs(std::remainder(shown - wantBearing, 360.0)) > 0.3)
                return false;
            const double bearing = northUp ? shown : geo::wrapDegrees(90.0 + shown);
            const geo::LatLon p = geo::offsetPosition(30.0, 120.0, bearing, range);
            const QString nav = QStringLiteral("真方位 %1°  %2°N %3°E")
                                    .arg(bearing, 0, 'f', 1).arg(p.latitude, 0, 'f', 6).arg(p.longitude, 0, 'f', 6);
            return text->property("text").toString().endsWith(QStringLiteral("\n") + nav);
        };
        QTRY_VERIFY2(showsTruly(false, 0.0), qPrintable(text->property("text").toString()));

        // North-up, the same place on the screen is true north.
        w.click(w.item("c_northUpButton"));
        QTest::mouseMove(w.window, (c + QPointF(0, -ringR / 2 + 5)).toPoint());
        QTest::mouseMove(w.window, (c + QPointF(0, -ringR / 2)).toPoint());
        QTRY_VERIFY2(showsTruly(true, 0.0), qPrintable(text->property("text").toString()));

        // The ruler's line from the head eastwards reads true 90 north-up.
        w.click(w.item("c_distances"));
        auto* ruler = w.item("c_ruler");
        QVERIFY(ruler->isVisible());
        w.click(c);
        w.click(c + QPointF(ringR / 2, 0));
        QCOMPARE(ruler->property("clickNum").toInt(), 2);
        QCOMPARE(ruler->property("m_bearingText").toString(), QStringLiteral("真方位 90.0°"));

        // Without a fresh heading the readout says only what the head sees.
        w.at(kT0 + 100 + NavState::kStaleMs + 1);
        QTest::mouseMove(w.window, (c + QPointF(-40, -ringR / 2)).toPoint());
        QTRY_VERIFY2(!text->property("text").toString().contains(QLatin1Char('\n')),
                     qPrintable(text->property("text").toString()));
    }
};

QTEST_MAIN(TestNorthUp)
#include "test_north_up.moc"
