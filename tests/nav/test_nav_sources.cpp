// The live NMEA source end to end on loopback: the simulated head's vehicle
// sends HDT, GGA and RMC with broken lines mixed in, the navigation centre
// takes them on its UDP port, the shared state follows the vehicle and the
// broken ones are counted; silence turns both stale, and they come back.
// A flood of garbage is counted and leaves the source working. The head's
// own header fields are used only while no NMEA source is set.
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>
#include <cmath>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "IsolatedSettings.h"
#include "NavFile.h"
#include "NavState.h"
#include "NavigationCenter.h"
#include "SimProcess.h"

namespace {
// A UDP port nobody holds right now.
int freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

double angleDiff(double a, double b)
{
    double d = std::fmod(a - b + 540.0, 360.0) - 180.0;
    return std::fabs(d);
}
} // namespace

class TestNavSources : public QObject {
    Q_OBJECT
private slots:
    void init() { navState().clear(); }
    void simulatedVehicleOverUdp();
    void floodOfGarbageIsCounted();
    void headerFieldsOnlyWithoutNmea();
    void serialPortStream();
};

void TestNavSources::simulatedVehicleOverUdp()
{
    NavigationCenter nav(nullptr, false);
    const int port = freeUdpPort();
    QSignalSpy sources(&nav, &NavigationCenter::sourcesChanged);
    nav.setUdpPort(port);
    QTRY_VERIFY(nav.udpListening());
    QCOMPARE(nav.udpPort(), port);

    QSignalSpy headingStale(&nav, &NavigationCenter::headingStaleChanged);
    QSignalSpy positionStale(&nav, &NavigationCenter::positionStaleChanged);
    {
        SimProcess sim({"--nmea-to", QStringLiteral("127.0.0.1:%1").arg(port), "--nmea-rate", "20", "--nmea-garbage"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(nav.hasHeading() && nav.hasPosition() && nav.rejectedSentences() >= 5, 10000);
        nav.refresh();
        QVERIFY(!nav.headingMagnetic());
        QVERIFY(nav.headingSource().contains(QString::number(port)));
        QVERIFY(nav.positionSource().contains(QStringLiteral("UDP")));
        QVERIFY(nav.headingAgeMs() >= 0 && nav.headingAgeMs() < 2000);
        QVERIFY(!nav.headingStale());
        // On the vehicle's circle, heading along it.
        const double kmPerDegLat = 6371.0 * 3.14159265358979 / 180.0;
        const double north = (nav.latitude() - 59.9) * kmPerDegLat * 1000.0;
        const double east = (nav.longitude() - 10.7) * kmPerDegLat * std::cos(59.9 * 3.14159265358979 / 180.0) * 1000.0;
        QVERIFY2(std::fabs(std::hypot(north, east) - 60.0) < 1.0, qPrintable(QString::number(std::hypot(north, east))));
        const double around = std::atan2(east, north) * 180.0 / 3.14159265358979;
        // The vehicle has moved on a little between the two sentences: 3 degrees a second.
        QVERIFY2(angleDiff(nav.heading(), around + 90.0) < 5.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(nav.heading()).arg(around + 90.0)));
        // Every good sentence counts as received, every broken one as rejected too.
        QVERIFY(nav.receivedSentences() > nav.rejectedSentences());
    }
    // The head is gone: both go stale after 2 s, and say so once.
    QTRY_VERIFY_WITH_TIMEOUT(nav.headingStale() && nav.positionStale(), 6000);
    QCOMPARE(headingStale.count(), 1);
    QCOMPARE(headingStale.first().first().toBool(), true);
    QCOMPARE(positionStale.count(), 1);
    // A heading comes back.
    QUdpSocket out;
    const QByteArray hdt = "$GPHDT,45.0,T*04\r\n";
    out.writeDatagram(hdt, QHostAddress::LocalHost, quint16(port));
    QTRY_VERIFY(!nav.headingStale());
    QCOMPARE(headingStale.count(), 2);
    QCOMPARE(nav.heading(), 45.0);
    QVERIFY(nav.positionStale());

    // Off: the port is let go.
    nav.setUdpPort(0);
    QTRY_VERIFY(!nav.udpListening());
    QUdpSocket again;
    QVERIFY(again.bind(QHostAddress::AnyIPv4, quint16(port)));
}

void TestNavSources::floodOfGarbageIsCounted()
{
    NavigationCenter nav(nullptr, false);
    const int port = freeUdpPort();
    nav.setUdpPort(port);
    QTRY_VERIFY(nav.udpListening());
    QUdpSocket out;
    const QByteArray junk[] = {
        QByteArray("$GPHDT,1.0,T*00"),                         // wrong checksum
        QByteArray(1400, '\xff'),                              // binary, one long line
        QByteArray("$GPGGA,,,,\r\n$GPHDT,,T\r\n"),             // two lines, both missing fields
    };
    // Bursts with short pauses, so that the kernel buffer keeps most of them.
    int sent = 0;
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 150; ++i, ++sent)
            out.writeDatagram(junk[i % 3], QHostAddress::LocalHost, quint16(port));
        QTest::qWait(5);
    }
    QTRY_VERIFY_WITH_TIMEOUT(nav.rejectedSentences() >= sent / 2, 10000);
    QVERIFY(!nav.hasHeading());
    // Still listening and reading good sentences.
    out.writeDatagram("$GPHDT,90.0,T*0C", QHostAddress::LocalHost, quint16(port));
    QTRY_VERIFY(nav.hasHeading());
    QCOMPARE(nav.heading(), 90.0);
}

void TestNavSources::headerFieldsOnlyWithoutNmea()
{
    NavigationCenter nav(nullptr, false);
    QVERIFY(navsources::headerAllowed());
    struct Case {
        float yaw, pitch, roll, lat, lon;
        bool heading, position;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, false, false},              // a head that fills nothing
        {123.5f, 0, 0, 59.9f, 10.7f, true, true},
        {0, 1.5f, -0.5f, 0, 0, true, false},         // north, with attitude: a real zero
        {std::nanf(""), 0, 0, 91.0f, 10.0f, false, false},
        {400.0f, 0, 0, 45.0f, 181.0f, false, false},
    };
    for (const Case& c : cases) {
        navState().clear();
        navsources::offerHeader(c.yaw, c.pitch, c.roll, c.lat, c.lon, 1000, navState());
        const NavState::Snapshot s = navState().snapshot();
        QCOMPARE(s.hasHeading, c.heading);
        QCOMPARE(s.hasPosition, c.position);
    }
    navsources::offerHeader(123.5f, 0, 0, 59.9f, 10.7f, 1000, navState());
    nav.refresh();
    QCOMPARE(nav.headingSource(), NavigationCenter::tr("声纳头"));
    QCOMPARE(nav.positionSource(), NavigationCenter::tr("声纳头"));

    // An NMEA source set: the header keeps out, even before a sentence comes.
    nav.setUdpPort(freeUdpPort());
    QVERIFY(!navsources::headerAllowed());
    navState().clear();
    navsources::offerHeader(10.0f, 1.0f, 1.0f, 59.9f, 10.7f, 1000, navState());
    QVERIFY(!navState().snapshot().hasHeading);
    nav.setUdpPort(0);
    QVERIFY(navsources::headerAllowed());
}

// A serial line, played by a pseudo-terminal: sentences cut anywhere across
// writes, a runaway line, and a port that cannot be opened.
void TestNavSources::serialPortStream()
{
    int master = -1, slave = -1;
    char name[128] = {};
    QVERIFY(openpty(&master, &slave, name, nullptr, nullptr) == 0);
    NavigationCenter nav(nullptr, false);
    QSignalSpy messages(&nav, &NavigationCenter::sourceMessage);
    nav.setSerialBaud(9600);
    nav.setSerialPortName(QString::fromLocal8Bit(name));
    QTRY_VERIFY2(nav.serialOpen(), qPrintable(nav.sourceError()));
    QVERIFY(!navsources::headerAllowed());
    const std::string stream = "$HEHDT,270.5,T*" + std::string("00") + "\r\n"   // wrong checksum
                               + "$HEHDT,270.5,T\r\n" + "$GPGLL," + std::string(300, '1') + "\r\n"
                               + "$GPGLL,4916.45,N,12311.12,W,225444,A\r\n";
    for (std::size_t i = 0; i < stream.size(); i += 5) {
        const std::size_t n = std::min<std::size_t>(5, stream.size() - i);
        QCOMPARE(::write(master, stream.data() + i, n), ssize_t(n));
    }
    QTRY_VERIFY(nav.hasHeading() && nav.hasPosition());
    QCOMPARE(nav.heading(), 270.5);
    QVERIFY(std::fabs(nav.latitude() - (49.0 + 16.45 / 60)) < 1e-9);
    QCOMPARE(nav.rejectedSentences(), 2);
    QVERIFY(nav.headingSource().contains(QString::fromLocal8Bit(name)));
    ::close(slave);
    ::close(master);

    nav.setSerialPortName(QStringLiteral("/dev/no-such-serial-port"));
    QTRY_VERIFY(!messages.isEmpty());
    QVERIFY(!nav.serialOpen());
    QVERIFY(!nav.sourceError().isEmpty());
    nav.setSerialPortName(QString());
    QVERIFY(navsources::headerAllowed());
}

QTEST_MAIN(TestNavSources)
#include "test_nav_sources.moc"
