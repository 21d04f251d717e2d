// The device classes against the simulated head over real sockets: every
// command text as the head logs it, version query, registers, fixed IP,
// firmware upload, refused connections, and discovery by unicast, on the
// unbound main socket and by broadcast inside a private network namespace.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "CmdDialog.h"
#include "CommandProtocol.h"
#include "InformationCenter.h"
#include "Prompts.h"
#include "SearchDev.h"
#include "SimProcess.h"
#include "UdpSerchDev.h"
#include "UdpSink.h"

namespace {

// Splits the broadcast test in two: broadcastInPrivateNamespace sets this variable for the child
// it starts, and broadcastBody skips itself unless it is set.
const char* const kNamespaceEnv = "SONAR_DEVICE_TEST_IN_NETNS";

// Test image whose bytes step by 13 modulo 256: 5, 18, 31 and so on, with index 20 wrapping from
// 265 to 9. As 13 is odd, the sequence repeats only after 256 bytes, so a single lost or doubled
// byte shifts everything after it and shows up in the comparison.
QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    return b;
}

} // namespace

// Each test function starts its own simulated head and checks both ends: what CmdDialog or
// InformationCenter reports, and what the head logged as events. The command port is the state the
// tests share. It is set through a static function, so it has to be set before each connection and
// is put back by cleanup().
class TestDeviceSim : public QObject {
    Q_OBJECT

private:
    // Returns null on failure instead of using QVERIFY, which expands to a plain return and so
    // cannot stand in a function with a return value. Callers must check the pointer before they
    // use it.
    std::unique_ptr<CmdDialog> connectTo(const SimProcess& sim)
    {
        // tryConnect takes no port, so the simulator's port has to be in place before the call.
        CmdDialog::setCommandPortForTesting(sim.commandPort());
        auto cmd = std::make_unique<CmdDialog>();
        if (!cmd->tryConnect(sim.address(), QStringLiteral("127.0.0.1")))
            return nullptr;
        // A TCP connect can succeed on this side before the other program has accepted it. Waiting
        // for the head's own event makes sure its log has begun before a test counts commands.
        if (!sim.waitForEvent(QStringLiteral("connect")))
            return nullptr;
        return cmd;
    }

    // Discovery through the given SearchDev must list the simulator and then
    // connect to it by its listed address.
    void listAndConnect(InformationCenter*& info, CmdDialog*& cmd, SearchDev& search, const SimProcess& sim,
                        const QString& expectedHostIp)
    {
        // The search has to exist before it can be told to run, so the create signal goes first.
        emit info->sigCreateSearchThread(true);
        emit info->sigSearching(true);
        // A listed device reads as its name, a line feed and its address.
        const QString entry = sim.name() + QLatin1Char('\n') + QStringLiteral("127.0.0.1");
        // Replies arrive through the event loop, which this macro keeps running while it waits. A
        // plain QVERIFY would look before a reply could be handled.
        QTRY_VERIFY_WITH_TIMEOUT(info->searchedNameAndIp().contains(entry), 3000);
        QCOMPARE(search.foundDevices().at(0).hostIp, expectedHostIp);

        emit info->sigConnecting(true, QStringLiteral("127.0.0.1"));
        // Checked with no waiting: for a device already listed, the connection must be up by the
        // time the emit returns. An unlisted address needs a reply first, see
        // unlistedAddressAnswersTheUnicastRequest.
        QVERIFY(cmd->connectOrNot());
        QVERIFY(sim.waitForEvent(QStringLiteral("connect")));
        QCOMPARE(info->deviceName(), sim.name());
        QCOMPARE(info->dstIp(), QStringLiteral("127.0.0.1"));
        QCOMPARE(info->hostIp(), expectedHostIp);
        QVERIFY(info->connectOK());
    }

private slots:
    void initTestCase()
    {
        // Set before the first test function, so it is in the environment when the simulators
        // start.
        qputenv("SONAR_SIM_QUIET", "1");
    }
    // Qt Test calls this after each test function and each data row, failed ones included, so one
    // simulator's port never carries over into the next test.
    void cleanup() { CmdDialog::setCommandPortForTesting(cmdproto::kCommandPort); }

    // Sends the texts one after another, collects the frames they should become in the same order,
    // and compares the whole list with the head's log once the connection has closed. A missing,
    // extra or reordered command fails the comparison.
    void commandTextsReachTheHead()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        UdpSink dataSink;   // where the head streams after the start command
        auto cmd = connectTo(sim);
        QVERIFY(cmd);

        struct Row {
            const char* text;
            const char* hex;
        };
        // In the text form 接 separates the bytes; the frame is 43 4D 44 followed by those bytes
        // unchanged. Numbers go low byte first: 50 m is the float 0x42480000 and is sent as 00 00
        // 48 42, while the sector's 90 and 270 are the 16-bit values 5A 00 and 0E 01.
        const Row rows[] = {
            {"0x02接0x0A接0xD7接0xA3接0x3C", "43 4D 44 02 0A D7 A3 3C"},          // work cycle 0.02 s
            {"0x04接0x01", "43 4D 44 04 01"},                                  // auto-negotiation off
            {"0x07接0x00接0x00接0x20接0x41", "43 4D 44 07 00 00 20 41"},          // angle correction 10°
            {"0x09接0x00接0x00接0x48接0x42", "43 4D 44 09 00 00 48 42"},          // range 50 m
            {"0x0E接0x5A接0x00接0x0E接0x01", "43 4D 44 0E 5A 00 0E 01"},          // sector 90..270
            {"0x0F接0x66接0x66接0x66接0x3F", "43 4D 44 0F 66 66 66 3F"},          // step 0.9°
            {"0x10接0xFF", "43 4D 44 10 FF"},                                  // power automatic
            {"0x10接0x32", "43 4D 44 10 32"},                                  // power 50
            {"0x11接0x05", "43 4D 44 11 05"},                                  // signal mode Cw10
            {"0x14接0x00接0x80接0xBB接0x44", "43 4D 44 14 00 80 BB 44"},          // sound speed 1500
            {"0x17接0x00接0x00接0xF0接0x41接0xCD接0xCC接0xCC接0x3D接0x00接0x00接0x00接0x00",
             "43 4D 44 17 00 00 F0 41 CD CC CC 3D 00 00 00 00"},               // gain curve 30, 0.1, 0
            {"0x18接0x0C", "43 4D 44 18 0C"},                                  // brightness 12
            {"0x8A接0x00接0xC8接0x2F接0x49", "43 4D 44 8A 00 C8 2F 49"},          // 720 kHz
        };
        QStringList expected;
        for (const Row& r : rows) {
            // The separator is not ASCII, so the text must be read as UTF-8; the hex column is
            // plain ASCII.
            cmd->sendCmd(QString::fromUtf8(r.text));
            expected << QString::fromLatin1(r.hex);
        }
        // The destination is a logged command too, and it has to come before the start command so
        // that the head streams to the sink from the beginning.
        cmd->ipAndPortSetting(QStringLiteral("127.0.0.1"), QString::number(dataSink.port()));
        net::Endpoint sinkAt = net::Endpoint::fromText(QStringLiteral("127.0.0.1"), dataSink.port());
        // The sink's port is known only at run time, so the expected frame is built with cmdproto.
        // Fixed bytes for this frame are checked in dataDestinationForAnUnusableHostAddress.
        const QByteArray dest = cmdproto::dataDestinationFrame(QStringLiteral("127.0.0.1"), QString::number(sinkAt.port));
        expected << cmdproto::hexPairs(dest);
        cmd->sendCmd(QStringLiteral("0x06接0x01"));
        expected << QStringLiteral("43 4D 44 06 01");
        // Without this wait the stop could follow the start so closely that nothing had been
        // streamed for the sink to receive.
        QVERIFY(sim.waitForEvent(QStringLiteral("stream-start")));
        // The test sends no stop command itself: disconnected() must send 06 00 on its own before
        // it closes the connection.
        cmd->disconnected();
        expected << QStringLiteral("43 4D 44 06 00");

        // Once the head has seen the connection close, no more commands can arrive on it and the
        // log can be compared as a whole.
        QVERIFY(sim.waitForEvent(QStringLiteral("disconnect")));
        QCOMPARE(sim.commandHex(), expected);
        // Matching bytes are not enough: the head also has to mark each command as applied.
        for (const QJsonObject& e : sim.events(QStringLiteral("command")))
            QVERIFY2(e.value(QStringLiteral("applied")).toBool(), qPrintable(e.value(QStringLiteral("hex")).toString()));
        // The stop arrived before the connection closed.
        const QList<QJsonObject> all = sim.events();
        // -1 means not seen. The check below then covers three cases at once: no stop, no close
        // (nothing is less than -1 once stopAt is 0 or more), and a stop after the close.
        int stopAt = -1, closeAt = -1;
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].value(QStringLiteral("hex")).toString() == QLatin1String("43 4D 44 06 00"))
                stopAt = i;
            if (all[i].value(QStringLiteral("event")).toString() == QLatin1String("disconnect"))
                closeAt = i;
        }
        QVERIFY(stopAt >= 0 && stopAt < closeAt);
        QVERIFY(!dataSink.drain().isEmpty());   // the head streamed where it was told
    }

    void versionQuery_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("box");
        // The reply contains markup on purpose: the box text must equal it character for
        // character, tags included.
        QTest::newRow("answered") << QStringList{QStringLiteral("--version-text"), QStringLiteral("V2.3 <b>beta</b>")}
                                  << QStringLiteral("V2.3 <b>beta</b>");
        QTest::newRow("timed out") << QStringList{QStringLiteral("--no-version-reply")}
                                   << QStringLiteral("查询版本号超时，请重试");
    }

    // Both rows must end the same way, with one box and one sigCloseForbiddenMask; only the text
    // of the box differs between an answer and a time-out.
    void versionQuery()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, box);
        PromptRecorder prompts;
        SimProcess sim(simArgs);
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        auto cmd = connectTo(sim);
        QVERIFY(cmd);
        // An earlier command's acknowledgement is still queued: the query reads past it.
        cmd->sendCmd(QStringLiteral("0x18接0x08"));
        QVERIFY(sim.waitForCommandCount(1));
        // Created before the query is sent, so that a quick answer cannot emit the signal unseen.
        QSignalSpy closed(cmd.get(), &CmdDialog::sigCloseForbiddenMask);
        cmd->sendCmd(QStringLiteral("0x4E"));
        // The limit has to stay above CmdDialog::kVersionQueryMs, because the row without a reply
        // ends only when that time is over.
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 4500);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).first, QStringLiteral("版本信息"));
        QCOMPARE(prompts.boxes.at(0).second, box);
        QCOMPARE(sim.commandHex().last(), QStringLiteral("43 4D 44 4E"));
    }

    // The register calls finish their exchange before they return, which is why the signal count
    // is checked straight after each one without running the event loop.
    void registersAndFixedIp()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        auto cmd = connectTo(sim);
        QVERIFY(cmd);
        QSignalSpy text(cmd.get(), &CmdDialog::sigReadFpgaText);
        cmd->fWriteFpga(QStringLiteral("0010"), QStringLiteral("12345678"));
        QCOMPARE(text.size(), 0);   // the acknowledgement is consumed, not shown
        cmd->fReadFpga(QStringLiteral("0010"));
        QCOMPARE(text.size(), 1);
        QCOMPARE(text.at(0).at(0).toString(), QStringLiteral("12 34 56 78"));
        cmd->fReadFpga(QStringLiteral("1A"));
        QCOMPARE(text.size(), 2);
        // Four hex pairs and three spaces: 4 * 2 + 3 = 11 characters. The content is left open
        // because nothing was written to this register.
        QCOMPARE(text.at(1).at(0).toString().size(), 11);   // four bytes, whatever they hold
        cmd->setDevDefaultIp(QStringLiteral("192.168.1.100"));
        QVERIFY(sim.waitForCommandCount(4));
        QCOMPARE(sim.commandHex(), (QStringList{QStringLiteral("43 4D 44 FE 10 00 12 34 56 78"),
                                                QStringLiteral("43 4D 44 FF 10 00 04 00"),
                                                QStringLiteral("43 4D 44 FF 1A 00 04 00"),
                                                QStringLiteral("43 4D 44 24 64 01 A8 C0")}));
    }

    void firmwareUploadArrivesWhole()
    {
        PromptRecorder prompts;
        // The output path is a constructor argument of the simulator under test, so it cannot come
        // from that simulator's own tempPath.
        SimProcess probe;   // for its temporary folder
        const QString out = probe.tempPath(QStringLiteral("received.bin"));
        SimProcess sim({QStringLiteral("--firmware-out"), out});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        // 2305 bytes: three full blocks of 768 and a last block of a single byte, the smallest
        // remainder there can be.
        const QByteArray image = pattern(768 * 3 + 1);
        const QString path = sim.tempPath(QStringLiteral("image.bq7214up"));
        {
            // The inner scope closes the file, and so flushes it, before updateApp reads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(image);
        }
        // The recorder answers the file choice with this path, so it must be set before updateApp
        // is called.
        prompts.fileToChoose = path;
        auto cmd = connectTo(sim);
        QVERIFY(cmd);
        cmd->sendCmd(QStringLiteral("0x18接0x08"));   // leaves an acknowledgement queued
        QVERIFY(sim.waitForCommandCount(1));
        cmd->updateApp();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("程序下载成功，请重新上电!"));
        QVERIFY(sim.waitForEvent(QStringLiteral("firmware-complete")));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), image);
        QList<int> sizes;
        // n bytes print as 3n - 1 characters, so (length + 1) / 3 gives n back. mid(1) leaves out
        // the 0x18 command sent before the upload.
        for (const QString& hex : sim.commandHex().mid(1))
            sizes << (hex.size() + 1) / 3;
        // Each frame carries 10 bytes besides its data: 768 + 10 = 778 three times, then 1 + 10 =
        // 11.
        QCOMPARE(sizes, (QList<int>{778, 778, 778, 11}));
    }

    void staleAcknowledgementsAreNeverReplies()
    {
        // A few hundred settings commands, each acknowledged by the head and
        // read by nobody: the register exchange and the upload must not take
        // those acknowledgements for their own replies.
        PromptRecorder prompts;
        SimProcess probe;   // for its temporary folder
        const QString out = probe.tempPath(QStringLiteral("received.bin"));
        SimProcess sim({QStringLiteral("--firmware-out"), out});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QByteArray image = pattern(768 * 3 + 1);
        prompts.fileToChoose = sim.tempPath(QStringLiteral("image.bq7214up"));
        {
            QFile f(prompts.fileToChoose);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(image);
        }
        auto cmd = connectTo(sim);
        QVERIFY(cmd);
        // The second argument is the running total since the connection was made, not the size of
        // this batch, because the head's log keeps growing.
        auto settingsCommands = [&](int count, int totalAtTheHead) {
            for (int i = 0; i < count; ++i)
                cmd->sendCmd(QStringLiteral("0x18接0x08"));
            QVERIFY(sim.waitForCommandCount(totalAtTheHead, 20000));
            QTest::qWait(200);   // their acknowledgements are waiting on the socket
        };

        settingsCommands(300, 300);
        QSignalSpy text(cmd.get(), &CmdDialog::sigReadFpgaText);
        cmd->fWriteFpga(QStringLiteral("0010"), QStringLiteral("89ABCDEF"));
        cmd->fReadFpga(QStringLiteral("0010"));
        QCOMPARE(text.size(), 1);
        // Only the reply to this read can hold the value just written, so a leftover
        // acknowledgement taken for the reply would show here.
        QCOMPARE(text.at(0).at(0).toString(), QStringLiteral("89 AB CD EF"));

        // 302 is the first 300 settings commands plus the register write and the register read.
        settingsCommands(400, 302 + 400);
        cmd->updateApp();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("程序下载成功，请重新上电!"));
        QVERIFY(sim.waitForEvent(QStringLiteral("firmware-complete")));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // An upload that took old acknowledgements for its own would stop waiting for the head
        // between blocks; the received file must still match the image byte for byte.
        QCOMPARE(f.readAll(), image);
    }

    void reconnectAndDisconnectEndAnOpenVersionQuery()
    {
        PromptRecorder prompts;
        SimProcess sim({QStringLiteral("--no-version-reply")});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        auto cmd = connectTo(sim);
        QVERIFY(cmd);
        QSignalSpy closed(cmd.get(), &CmdDialog::sigCloseForbiddenMask);

        cmd->sendCmd(QStringLiteral("0x4E"));
        QVERIFY(cmd->statusReceiver()->isRunning());
        // A new attempt: the status receiver lets go before the old socket closes.
        QVERIFY(cmd->tryConnect(sim.address(), QStringLiteral("127.0.0.1")));
        QVERIFY(!cmd->statusReceiver()->isRunning());
        QVERIFY(!cmd->versionQueryOpen());

        // A second query on the new connection, this time ended by disconnected() instead of a new
        // attempt.
        cmd->sendCmd(QStringLiteral("0x4E"));
        QVERIFY(cmd->versionQueryOpen());
        cmd->disconnected();
        QVERIFY(!cmd->statusReceiver()->isRunning());
        QVERIFY(!cmd->versionQueryOpen());

        // Neither query may time out later with a box about it.
        QTest::qWait(CmdDialog::kVersionQueryMs + 500);
        // value(0) gives an empty pair when there are no boxes, where at(0) would fail while the
        // message is being built.
        QVERIFY2(prompts.boxes.isEmpty(), qPrintable(prompts.boxes.value(0).second));
        QCOMPARE(closed.size(), 2);   // the freeze layer came down each time
    }

    // All rows expect the same frame, since none of these host addresses can be used as a
    // destination.
    void dataDestinationForAnUnusableHostAddress_data()
    {
        QTest::addColumn<QString>("hostIp");
        QTest::newRow("any") << QStringLiteral("0.0.0.0");
        QTest::newRow("broadcast") << QStringLiteral("255.255.255.255");
        QTest::newRow("not an address") << QStringLiteral("");
    }

    void dataDestinationForAnUnusableHostAddress()
    {
        // Found through the unbound discovery socket, the host address is
        // 0.0.0.0; the head is told the command connection's local address.
        QFETCH(QString, hostIp);
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        auto cmd = connectTo(sim);
        QVERIFY(cmd);
        cmd->ipAndPortSetting(hostIp, QStringLiteral("5008"));
        QVERIFY(sim.waitForCommandCount(1));
        QCOMPARE(sim.commandHex().last(), QStringLiteral("43 4D 44 00 01 00 00 7F 90 13"));
    }

    // The head acknowledges one block and then goes silent. With five blocks to send, exactly two
    // may reach it: the acknowledged one and the one whose acknowledgement never comes.
    void firmwareUploadStopsAtAMissingAcknowledgement()
    {
        PromptRecorder prompts;
        SimProcess sim({QStringLiteral("--no-firmware-ack-after"), QStringLiteral("1")});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QString path = sim.tempPath(QStringLiteral("image.bq7214up"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(pattern(768 * 5));
        }
        prompts.fileToChoose = path;
        auto cmd = connectTo(sim);
        QVERIFY(cmd);
        cmd->updateApp();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("未收到回复消息!"));
        // Gives a wrongly sent third block time to arrive before the commands are counted.
        QTest::qWait(100);
        QCOMPARE(sim.commandHex().size(), 2);
        QVERIFY(sim.events(QStringLiteral("firmware-complete")).isEmpty());
    }

    // Builds its own CmdDialog instead of using connectTo, because the spy has to be attached
    // before the attempt: sigFailed is expected by the time tryConnect returns.
    void refusedConnection()
    {
        SimProcess sim({QStringLiteral("--refuse-command")});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CmdDialog::setCommandPortForTesting(sim.commandPort());
        CmdDialog cmd;
        QSignalSpy failed(&cmd, &CmdDialog::sigFailed);
        QVERIFY(!cmd.tryConnect(sim.address(), QStringLiteral("127.0.0.1")));
        QCOMPARE(failed.size(), 1);
        QVERIFY(!cmd.connectOrNot());
    }

    void discoveryListsAndConnects_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::newRow("kind A0") << QStringList{};
        // This row changes the name along with the reply kind; listAndConnect takes the expected
        // name from sim.name(), so it needs no column of its own.
        QTest::newRow("kind 00 BQ") << QStringList{QStringLiteral("--reply-kind"), QStringLiteral("00"),
                                                   QStringLiteral("--name"), QStringLiteral("BQ7216-ZERO")};
    }

    void discoveryListsAndConnects()
    {
        QFETCH(QStringList, simArgs);
        SimProcess sim(simArgs);
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CmdDialog::setCommandPortForTesting(sim.commandPort());
        InformationCenter* info = new InformationCenter;
        CmdDialog* cmd = new CmdDialog;
        {
            // The inner scope ends the search before the two objects it was given are deleted. The
            // test owns both, and the same order is kept in the other discovery tests.
            SearchDev search(info, cmd, nullptr, sim.discoveryPort(), QStringLiteral("127.0.0.1"));
            // One fixed address takes the place of the machine's real ones, so the result does not
            // depend on the network the test runs in.
            search.setHostAddressProvider([] { return QStringList{QStringLiteral("127.0.0.1")}; });
            listAndConnect(info, cmd, search, sim, QStringLiteral("127.0.0.1"));
            QCOMPARE(info->workModeNum(), quint8(3));
            QCOMPARE(info->maxRange(), 150.0f);
            // A successful connection must also have ended the search.
            QVERIFY(!search.searcher()->isRunning());
        }
        delete cmd;
        delete info;
    }

    void discoveryOnTheMainSocket()
    {
        // No interface socket: the request leaves from the unbound main
        // socket, whose local address is 0.0.0.0.
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CmdDialog::setCommandPortForTesting(sim.commandPort());
        InformationCenter* info = new InformationCenter;
        CmdDialog* cmd = new CmdDialog;
        {
            SearchDev search(info, cmd, nullptr, sim.discoveryPort(), QStringLiteral("127.0.0.1"));
            search.setHostAddressProvider([] { return QStringList{}; });
            listAndConnect(info, cmd, search, sim, QStringLiteral("0.0.0.0"));
        }
        delete cmd;
        delete info;
    }

    void unlistedAddressAnswersTheUnicastRequest()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CmdDialog::setCommandPortForTesting(sim.commandPort());
        InformationCenter* info = new InformationCenter;
        CmdDialog* cmd = new CmdDialog;
        {
            // The broadcast address is a sink: only the unicast request reaches the head.
            UdpSink sink;
            SearchDev search(info, cmd, nullptr, sim.discoveryPort(), QStringLiteral("127.0.0.2"));
            search.setHostAddressProvider([] { return QStringList{QStringLiteral("127.0.0.1")}; });
            QSignalSpy failed(info, &InformationCenter::sigTryConnectFailed);
            // sigSearching is left out, so no device is listed when the connection is asked for
            // and the address has to be queried first.
            emit info->sigCreateSearchThread(true);
            emit info->sigConnecting(true, QStringLiteral("127.0.0.1"));
            // The flag is up from the request until the head's reply has led to a connection; it
            // must be down again after the success below.
            QVERIFY(search.connectingFlag());
            // Shorter than the 2-second connect time-out, so a pass means the reply made the
            // connection.
            QTRY_VERIFY_WITH_TIMEOUT(cmd->connectOrNot(), 1500);
            // Exactly one request may reach the head, and it must be the same datagram that a
            // normal search sends.
            QCOMPARE(sim.events(QStringLiteral("discovery")).size(), 1);
            QCOMPARE(sim.events(QStringLiteral("discovery")).at(0).value(QStringLiteral("hex")).toString(),
                     cmdproto::hexPairs(discoveryRequest()));
            QCOMPARE(info->deviceName(), sim.name());
            QVERIFY(info->f_connnectStatusIsConnected(info->m_connectStatus()));
            QVERIFY(!search.connectingFlag());
            QTest::qWait(2300);   // the time-out was stopped by the success
            QCOMPARE(failed.size(), 0);
        }
        delete cmd;
        delete info;
    }

    // Runs broadcastBody in a fresh network namespace that holds only a
    // loopback device, so that the broadcast never leaves this process's sight.
    void broadcastInPrivateNamespace()
    {
        // Keeps a run that already has the variable from starting a child of its own.
        if (qEnvironmentVariableIsSet(kNamespaceEnv))
            QSKIP("already inside the namespace");
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        // ip often lives in an sbin directory that is not on an ordinary user's PATH, so the
        // directories are named here.
        const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        if (unshare.isEmpty() || ip.isEmpty())
            QSKIP("unshare or ip is not installed: broadcast discovery not tested");
        // Tries the namespace with a command that does nothing. Missing rights, or a failure to
        // start at all, give a non-zero result and skip the test instead of failing it.
        if (QProcess::execute(unshare, {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
            QSKIP("network namespaces are not available here (unshare --net failed): broadcast discovery not tested");

        QProcess child;
        // Starts from the full current environment, since setProcessEnvironment replaces what the
        // child would otherwise inherit.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kNamespaceEnv), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // After sh -c and the script, the next argument becomes $0, here this test program, and
        // the one after it $1, the ip tool. Loopback is down in a new namespace and must be
        // brought up first; exec then puts the test program in place of the shell, so its exit
        // code is the one the parent sees.
        child.start(unshare, {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("\"$1\" link set lo up && exec \"$0\" broadcastBody"),
                              QCoreApplication::applicationFilePath(), ip});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // A skipped test also exits with 0, so the exit code alone would let a broadcastBody that
        // never ran count as passed.
        QVERIFY2(output.contains("PASS   : TestDeviceSim::broadcastBody()"), output.constData());
    }

    void broadcastBody()
    {
        if (!qEnvironmentVariableIsSet(kNamespaceEnv))
            QSKIP("runs only inside the private network namespace of broadcastInPrivateNamespace");
        // Inside the namespace: the head listens on every address, discovery
        // broadcasts to 255.255.255.255 from its interface sockets, and the
        // host addresses come from the model as in the application.
        SimProcess sim({QStringLiteral("--bind"), QStringLiteral("0.0.0.0")});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CmdDialog::setCommandPortForTesting(sim.commandPort());
        InformationCenter* info = new InformationCenter;
        CmdDialog* cmd = new CmdDialog;
        {
            // Neither a broadcast address nor an address provider is given, so the defaults of
            // SearchDev are what is tested here.
            SearchDev search(info, cmd, nullptr, sim.discoveryPort());
            // Precondition for the rest: loopback is the only address the model finds, so the
            // search has a single interface to send from.
            QCOMPARE(info->f_getHostIpAddrs(), QStringList{QStringLiteral("127.0.0.1")});
            // Both spies have to exist before the search starts, or a tip given at its start would
            // be missed.
            QSignalSpy tips(info, &InformationCenter::sigTipsCMD);
            QSignalSpy boxes(info, &InformationCenter::sigTipsDialog);
            listAndConnect(info, cmd, search, sim, QStringLiteral("127.0.0.1"));
            QVERIFY(!tips.isEmpty());
            // With nothing but loopback the first tip is 无网络. It may appear only as a tip, not as
            // a box, and it must not keep the search from finding the head.
            QCOMPARE(tips.at(0).at(0).toString(), QStringLiteral("无网络"));
            QCOMPARE(boxes.size(), 0);
            const QList<QJsonObject> requests = sim.events(QStringLiteral("discovery"));
            QVERIFY(!requests.isEmpty());
            // The sender's port is not fixed, so only the address is compared; it shows that the
            // request left from the interface socket and not from the unbound one.
            QVERIFY(requests.at(0).value(QStringLiteral("from")).toString().startsWith(QLatin1String("127.0.0.1:")));
        }
        delete cmd;
        delete info;
    }
};

// The generated main accepts test function names as arguments, which is how the child process runs
// broadcastBody alone.
QTEST_MAIN(TestDeviceSim)
#include "test_device_sim.moc"
