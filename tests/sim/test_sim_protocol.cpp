// The simulated head's discovery and command sides, driven over loopback.
#include "SimProcess.h"
#include "SimTestUtil.h"

#include "DiscoveryReply.h"
#include "ModelCodes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <limits>
#include <QRandomGenerator>
#include <QtTest>

using namespace simtest;

class TestSimProtocol : public QObject {
    Q_OBJECT

private:
    // Sends `request` to the discovery port and returns the first reply (empty after `ms`).
    static QByteArray discover(quint16 port, const QByteArray& request, int ms = 2000)
    {
        net::SocketHandle s = net::udpSocket();
        net::bindTo(s, net::Endpoint::fromText(QStringLiteral("127.0.0.1"), 0));
        net::sendTo(s, request.constData(), static_cast<int>(request.size()),
                    net::Endpoint::fromText(QStringLiteral("127.0.0.1"), port));
        QByteArray out;
        if (net::waitReadable(s, ms)) {
            char buf[2048];
            const int n = net::receiveFrom(s, buf, sizeof buf);
            if (n >= 0)
                out = QByteArray(buf, n);
        }
        net::closeSocket(s);
        return out;
    }

private slots:
    void discoveryReplyDescribesTheHead()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        QCOMPARE(sim.name(), QStringLiteral("BQ7214-SIM"));

        const QByteArray reply = discover(sim.discoveryPort(), discoveryRequest());
        QCOMPARE(reply.size(), 896);
        QVERIFY(isDiscoveryReply(reply.constData(), static_cast<std::size_t>(reply.size())));
        const DiscoveryReply r = DiscoveryReply::fromDatagram(reply.constData(), static_cast<std::size_t>(reply.size()));
        QCOMPARE(r.kind(), std::uint8_t(0xA0));
        QCOMPARE(r.name(), QStringLiteral("BQ7214-SIM"));
        QVERIFY(nameHasAcceptedModelCode(r.name()));
        QCOMPARE(r.workModeCount(), std::uint8_t(3));
        QCOMPARE(r.brightnessBase(), std::uint8_t(16));
        for (int k = 0; k < 3; ++k)
            QVERIFY(r.workModeFlag(k) != 0);
        QCOMPARE(r.maxRange(0), 150.0f);
        QCOMPARE(r.maxRange(1), 60.0f);
        QCOMPARE(r.maxRange(2), 300.0f);

        QVERIFY(sim.waitForEvent(QStringLiteral("discovery")));
        const QJsonObject e = sim.events(QStringLiteral("discovery")).first();
        QCOMPARE(e.value(QStringLiteral("hex")).toString(), QStringLiteral("42 51 53 65 61 72 63 68 69 6E 67 00"));
    }

    void discoveryOptionsShapeTheRecord()
    {
        SimProcess sim({"--name", "BQ7216-ABCDEFGH", "--modes", "40,80", "--reply-kind", "00", "--brightness-base", "20"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QByteArray reply = discover(sim.discoveryPort(), discoveryRequest());
        QCOMPARE(reply.size(), 896);
        // Kind 00 is followed by the name's "BQ": the datagram still counts as a reply.
        QCOMPARE(reply.left(3), QByteArray("\0BQ", 3));
        QVERIFY(isDiscoveryReply(reply.constData(), static_cast<std::size_t>(reply.size())));
        const DiscoveryReply r = DiscoveryReply::fromDatagram(reply.constData(), static_cast<std::size_t>(reply.size()));
        QCOMPARE(r.name(), QStringLiteral("BQ7216-ABCDEFGH"));   // 15 characters fill the field
        QCOMPARE(reply.at(16), '\0');
        QCOMPARE(r.workModeCount(), std::uint8_t(2));
        QCOMPARE(r.workModeFlag(2), std::uint8_t(0));
        QCOMPARE(r.brightnessBase(), std::uint8_t(20));
        QCOMPARE(r.maxRange(1), 80.0f);
        QCOMPARE(le::read<float>(r.bytes.data(), 184 + 96), 80.0f);
    }

    void discoveryIgnoresOtherDatagrams()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QList<QByteArray> noise{QByteArray("BQSearchin"), QByteArray("XQSearching", 12),
                                      QByteArray("BQSearching\0\0", 13), QByteArray()};
        for (const QByteArray& d : noise)
            QVERIFY2(discover(sim.discoveryPort(), d, 300).isEmpty(), d.toHex().constData());
        QVERIFY(sim.waitForEvent([](const QJsonObject& o) { return o.value("event").toString() == "discovery-ignored" && o.value("length").toInt() == 0; }));
        QCOMPARE(sim.events("discovery-ignored").size(), noise.size());
        QCOMPARE(discover(sim.discoveryPort(), discoveryRequest()).size(), 896);   // still answering

        SimProcess mute({"--no-discovery-reply"});
        QVERIFY2(mute.isReady(), qPrintable(mute.errorString()));
        QVERIFY(discover(mute.discoveryPort(), discoveryRequest(), 400).isEmpty());
        QVERIFY(mute.waitForEvent("discovery"));
        QCOMPARE(mute.events("discovery").first().value("answered").toBool(), false);
    }

    void commandsAreAcknowledgedAndLoggedExactly()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        const QList<QByteArray> frames{
            cmdproto::encodeCommandText(QStringLiteral("0x06接0x00")),
            frame(cmdproto::WorkCycle, floatBytes(0.05f)),
            frame(cmdproto::AutoNegotiation, QByteArray(1, '\1')),
            frame(cmdproto::AngleCorrection, floatBytes(-3.5f)),
            frame(cmdproto::Range, floatBytes(20.0f)),
            frame(cmdproto::ScanSector, u16(300) + u16(60)),
            frame(cmdproto::RotationStep, floatBytes(1.8f)),
            frame(cmdproto::TransmitPower, QByteArray(1, '\xFF')),
            frame(cmdproto::SignalMode, QByteArray(1, '\5')),
            frame(cmdproto::SoundSpeed, floatBytes(1490.0f)),
            frame(cmdproto::GainCurve, floatBytes(20.0f) + floatBytes(0.2f) + floatBytes(1.0f)),
            frame(cmdproto::Brightness, QByteArray(1, '\x10')),
            frame(cmdproto::CentreFrequency, floatBytes(900000.0f)),
            cmdproto::dataDestinationFrame(QStringLiteral("127.0.0.1"), QStringLiteral("5008")),
        };
        for (const QByteArray& f : frames)
            QCOMPARE(link.request(f, 3), cmdproto::acknowledgement());

        QStringList expected;
        for (const QByteArray& f : frames)
            expected << cmdproto::hexPairs(f);
        QCOMPARE(sim.commandHex(), expected);
        for (const QJsonObject& o : sim.events("command"))
            QVERIFY2(o.value("applied").toBool(), qPrintable(o.value("error").toString()));
        QCOMPARE(sim.events("command").at(5).value("code").toString(), QStringLiteral("0E"));
        QCOMPARE(sim.events("connect").size(), 1);

        link.close();
        QVERIFY(sim.waitForEvent("disconnect"));
    }

    void badCommandsAreRejectedAndTheLinkGoesOn()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        const QList<QByteArray> bad{
            frame(cmdproto::Range, floatBytes(std::numeric_limits<float>::quiet_NaN())),
            frame(cmdproto::Range, floatBytes(-5.0f)),
            frame(cmdproto::TransmitPower, QByteArray(1, '\x65')),   // 101
            frame(cmdproto::Brightness, QByteArray(1, '\x11')),      // 17
            frame(cmdproto::ScanSector, u16(10) + u16(400)),
            frame(cmdproto::StartStop, QByteArray(1, '\2')),
            frame(cmdproto::RotationStep, floatBytes(0.0f)),
            frame(cmdproto::SignalMode, QByteArray(1, '\3')),
            cmdproto::dataDestinationFrame(QStringLiteral("127.0.0.1"), QStringLiteral("0")),
        };
        for (int i = 0; i < bad.size(); ++i) {
            QVERIFY(link.send(bad.at(i)));
            QVERIFY(sim.waitForCommandCount(i + 1));
        }
        QVERIFY2(link.readAvailable(200).isEmpty(), "a rejected command must not be acknowledged");
        const QList<QJsonObject> logged = sim.events("command");
        QCOMPARE(logged.size(), bad.size());
        for (const QJsonObject& o : logged) {
            QVERIFY(!o.value("applied").toBool());
            QVERIFY(!o.value("error").toString().isEmpty());
        }
        // The link still works after the bad frames.
        QCOMPARE(link.request(frame(cmdproto::Range, floatBytes(30.0f)), 3), cmdproto::acknowledgement());
        QVERIFY(sim.events("command").last().value("applied").toBool());
    }

    void unknownCodesAndNoiseAreLogged()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        QVERIFY(link.send(QByteArray("xyz") + frame(0x33, "\1\2") + frame(cmdproto::Brightness, QByteArray(1, '\4'))));
        QCOMPARE(link.read(3), cmdproto::acknowledgement());
        QVERIFY(sim.waitForCommandCount(2));
        QCOMPARE(sim.commandHex(), QStringList({"43 4D 44 33 01 02", "43 4D 44 18 04"}));
        QVERIFY(!sim.events("command").first().value("applied").toBool());
        QCOMPARE(sim.events("command-noise").first().value("hex").toString(), QStringLiteral("78 79 7A"));
    }

    void versionQueryIsAnswered()
    {
        SimProcess sim({"--version-text", "V2.5 sim"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        const QByteArray expected = cmdproto::versionReply("V2.5 sim");
        QCOMPARE(link.request(cmdproto::encodeCommandText(QStringLiteral("0x4E")), expected.size()), expected);
        QCOMPARE(expected.left(2), QByteArray("N\0", 2));

        SimProcess mute({"--no-version-reply"});
        QVERIFY2(mute.isReady(), qPrintable(mute.errorString()));
        CommandLink link2;
        QVERIFY(link2.connectTo(mute.commandPort()));
        QVERIFY(link2.send(frame(cmdproto::VersionQuery)));
        QVERIFY(link2.readAvailable(500).isEmpty());
        QCOMPARE(mute.commandHex(), QStringList({"43 4D 44 4E"}));
    }

    void registersReadBackWhatWasWritten()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        QCOMPARE(link.request(cmdproto::registerReadFrame(0x1A, 4), 4), QByteArray::fromHex("CAFEBABE"));
        QCOMPARE(link.request(cmdproto::registerReadFrame(0x10, 4), 4), QByteArray(4, '\0'));
        QCOMPARE(link.request(cmdproto::registerWriteFrame(0x10, 0x12345678), 3), cmdproto::acknowledgement());
        QCOMPARE(link.request(cmdproto::registerReadFrame(0x10, 4), 4), QByteArray::fromHex("12345678"));
        // A longer read runs on into the next register; a read of nothing is acknowledged.
        QCOMPARE(link.request(cmdproto::registerReadFrame(0x0F, 8), 8), QByteArray::fromHex("0000000012345678"));
        QCOMPARE(link.request(cmdproto::registerReadFrame(0x10, 0), 3), cmdproto::acknowledgement());
        QCOMPARE(sim.commandHex().at(2), QStringLiteral("43 4D 44 FE 10 00 12 34 56 78"));
    }

    void fixedIpIsStoredAndAcknowledged()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        QCOMPARE(link.request(cmdproto::fixedIpFrame(QStringLiteral("192.168.1.100")), 3), cmdproto::acknowledgement());
        QCOMPARE(sim.commandHex(), QStringList({"43 4D 44 24 64 01 A8 C0"}));
        QVERIFY(sim.events("command").first().value("note").toString().contains("192.168.1.100"));
    }

    void firmwareUploadRoundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("one short chunk") << 100;
        QTest::newRow("two full chunks") << 1536;
        QTest::newRow("two full and one byte") << 1537;
    }
    void firmwareUploadRoundTrip()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString out = dir.filePath("firmware.bin");
        SimProcess head({"--firmware-out", out});
        QVERIFY2(head.isReady(), qPrintable(head.errorString()));
        QByteArray image(size, '\0');
        QRandomGenerator rng(static_cast<quint32>(size));
        for (char& c : image)
            c = static_cast<char>(rng.bounded(256));

        CommandLink link;
        QVERIFY(link.connectTo(head.commandPort()));
        const int chunks = cmdproto::firmwareChunkCount(size);
        for (int i = 0; i < chunks; ++i) {
            const QByteArray f = cmdproto::firmwareChunkFrame(image, i);
            // Sent in two pieces: the head must put the frame together from the stream.
            QVERIFY(link.send(f.left(7)));
            QTest::qWait(5);
            QVERIFY(link.send(f.mid(7)));
            QCOMPARE(link.read(3), cmdproto::acknowledgement());
        }
        QVERIFY(link.readAvailable(100).isEmpty());   // exactly one acknowledgement per chunk
        QVERIFY(head.waitForEvent("firmware-complete"));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), image);
        QCOMPARE(head.commandHex().size(), chunks);
    }

    void firmwareAcknowledgementCanBeWithheld()
    {
        SimProcess sim({"--no-firmware-ack-after", "1"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QByteArray image(2000, 'x');
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        QCOMPARE(link.request(cmdproto::firmwareChunkFrame(image, 0), 3), cmdproto::acknowledgement());
        QVERIFY(link.request(cmdproto::firmwareChunkFrame(image, 1), 3, 500).isEmpty());
        QCOMPARE(sim.commandHex().size(), 2);
        // A new upload starts over and is acknowledged again at first.
        QCOMPARE(link.request(cmdproto::firmwareChunkFrame(image, 0), 3), cmdproto::acknowledgement());
    }

    void commandConnectionFaults()
    {
        {
            SimProcess sim({"--refuse-command"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            CommandLink link;
            QVERIFY(!link.connectTo(sim.commandPort()));
        }
        {
            SimProcess sim({"--drop-command-after", "2"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            CommandLink link;
            QVERIFY(link.connectTo(sim.commandPort()));
            QCOMPARE(link.request(frame(cmdproto::Brightness, QByteArray(1, '\3')), 3), cmdproto::acknowledgement());
            QCOMPARE(link.request(frame(cmdproto::Brightness, QByteArray(1, '\4')), 3), cmdproto::acknowledgement());
            QVERIFY(link.peerClosed());
            QVERIFY(sim.waitForEvent("disconnect"));
            // It accepts the next connection.
            CommandLink again;
            QVERIFY(again.connectTo(sim.commandPort()));
            QCOMPARE(again.request(frame(cmdproto::Brightness, QByteArray(1, '\5')), 3), cmdproto::acknowledgement());
        }
    }

    void aNewConnectionReplacesTheOld()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink first, second;
        QVERIFY(first.connectTo(sim.commandPort()));
        QVERIFY(sim.waitForEvent("connect"));
        QVERIFY(second.connectTo(sim.commandPort()));
        QCOMPARE(second.request(frame(cmdproto::Brightness, QByteArray(1, '\3')), 3), cmdproto::acknowledgement());
        QVERIFY(first.peerClosed());
        QCOMPARE(sim.events("connect").size(), 2);
    }

    void endsCleanly()
    {
        {
            SimProcess sim;
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            QCOMPARE(sim.terminate(), 0);
            QCOMPARE(sim.events("exit").first().value("reason").toString(), QStringLiteral("SIGTERM"));
        }
        {
            SimProcess sim({"--duration", "0.3"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            QVERIFY(sim.process().waitForFinished(10000));
            QCOMPARE(sim.process().exitCode(), 0);
        }
    }

    void commandLineErrorsAreClear_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QString("--stream-to");
        QTest::newRow("range above the work mode's") << QStringList{"--range", "500"} << 2 << QString("--range 500");
        QTest::newRow("bad port") << QStringList{"--command-port", "70000"} << 2 << QString("--command-port");
        QTest::newRow("long name") << QStringList{"--name", "BQ7214-0123456789"} << 2 << QString("--name");
        QTest::newRow("stream target") << QStringList{"--stream-to", "localhost"} << 2 << QString("--stream-to");
        QTest::newRow("too many bins") << QStringList{"--bins", "30000", "--channels", "2"} << 2 << QString("--bins");
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QString("frobnicate");
    }
    void commandLineErrorsAreClear()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QProcess p;
        p.start(SimProcess::executable(), args);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), exitCode);
        const QString text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(text.contains(message), qPrintable(text));
    }

    void aPortInUseIsAnError()
    {
        SimProcess first;
        QVERIFY2(first.isReady(), qPrintable(first.errorString()));
        QProcess p;
        p.start(SimProcess::executable(), {"--discovery-port", "0", "--command-port", QString::number(first.commandPort())});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("in use"));
    }
};

QTEST_GUILESS_MAIN(TestSimProtocol)
#include "test_sim_protocol.moc"
