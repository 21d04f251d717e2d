// CmdDialog against a scripted peer on loopback: the bytes of every command,
// connection outcomes, the version query, register access and the firmware
// upgrade, including the reply shapes a real head should never send.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "CmdDialog.h"
#include "CommandProtocol.h"
#include "FakeHead.h"
#include "ProgressDialog.h"
#include "Prompts.h"

namespace {

// Spaces only help reading: "43 4D 44 06 01" becomes five bytes. The first three are ASCII CMD,
// which opens the command frames expected below.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray ack()
{
    // The explicit length leaves out the terminating zero. Exactly these three bytes count as an
    // acknowledgement; registerRead shows OK without the line feed being treated as data.
    return QByteArray("OK\n", 3);
}

// A peer that acknowledges every firmware chunk.
FakeHead::Responder ackChunks(int upTo = -1)
{
    // A negative upTo answers every chunk. With upTo = 2, chunks 0 and 1 are acknowledged and
    // later ones meet silence.
    return [upTo](const cmdproto::Frame& f) -> QList<FakeHead::Reply> {
        if (f.code != cmdproto::FirmwareChunk)
            return {};
        // The chunk index follows the four size bytes, low byte first: 01 02 is 513. Without the
        // unsigned casts a byte of 0x80 or more would turn negative where char is signed.
        const int index = static_cast<unsigned char>(f.payload[4]) | (static_cast<unsigned char>(f.payload[5]) << 8);
        if (upTo >= 0 && index >= upTo)
            return {};
        return {FakeHead::Reply{0, ack()}};
    };
}

// i * 7 alone repeats every 256 bytes, so all 768-byte chunks would look alike. Adding i / 256
// shifts each block: byte 0 is 0 and byte 768 is 3, which makes swapped chunks visible.
QByteArray patternFile(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return b;
}

} // namespace

// The command port is a static setting of CmdDialog, so a test points it at its own peer before
// connecting and cleanup() resets it. Sent bytes are checked through what the peer recorded, and
// the dialog's reactions through signal spies and PromptRecorder.
class TestCmdDialog : public QObject {
    Q_OBJECT

private:
    // Gives back null when the connection fails, so callers check the pointer before using it.
    std::unique_ptr<CmdDialog> connectedDialog(FakeHead& head)
    {
        CmdDialog::setCommandPortForTesting(head.port());
        auto cmd = std::make_unique<CmdDialog>();
        if (!cmd->tryConnect(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")))
            return nullptr;
        // The kernel completes a TCP connect before the peer's thread accepts it. Waiting here
        // lets the tests begin with a link that the head already serves.
        head.waitFor([&] { return head.connections() == 1; });
        return cmd;
    }

    // The file is closed, and so flushed, when f goes out of scope on return. Truncation matters
    // because data rows reuse the default name: a 100-byte image after a 1537-byte one must not
    // keep the old tail.
    QString writeFile(const QByteArray& bytes, const QString& name = QStringLiteral("fw.bq7214up"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;

private slots:
    // Runs after every test function and every data row, so a port set by one does not leak into
    // the next.
    void cleanup() { CmdDialog::setCommandPortForTesting(cmdproto::kCommandPort); }

    void tryConnectBindsHostAddressAndReports()
    {
        FakeHead head;
        CmdDialog::setCommandPortForTesting(head.port());
        CmdDialog cmd;
        QSignalSpy msgs(&cmd, &CmdDialog::sig_cmdMsg);
        QSignalSpy sockets(&cmd, &CmdDialog::sigSocket);
        // 127.0.0.2 is a local address too: the head sees the bound source.
        QVERIFY(cmd.tryConnect(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")));
        QVERIFY(cmd.connectOrNot());
        QVERIFY(head.waitFor([&] { return head.connections() == 1; }));
        QCOMPARE(head.peerAddress(), QStringLiteral("127.0.0.2"));
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.at(0).at(0).toString(), QStringLiteral("连接成功：127.0.0.1"));
        QCOMPARE(sockets.size(), 1);
        // The announced handle, the dialog's own and the one the status receiver reads from must
        // all be the same socket.
        QCOMPARE(sockets.at(0).at(0).value<TYPE_SOCKET>(), cmd.commandSocket());
        QCOMPARE(cmd.statusReceiver()->socket(), cmd.commandSocket());
        QCOMPARE(cmd.sonarIp(), QStringLiteral("127.0.0.1"));
        QCOMPARE(cmd.hostIp(), QStringLiteral("127.0.0.2"));
    }

    void refusedConnectionFails()
    {
        // A bound but not listening socket: its port refuses, and stays ours.
        const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
        CmdDialog::setCommandPortForTesting(ntohs(a.sin_port));

        CmdDialog cmd;
        QSignalSpy failed(&cmd, &CmdDialog::sigFailed);
        QSignalSpy msgs(&cmd, &CmdDialog::sig_cmdMsg);
        // A failed tryConnect() reports twice, by sigFailed and by a message, and leaves no socket
        // behind.
        QVERIFY(!cmd.tryConnect(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.at(0).at(0).toString(), QStringLiteral("连接失败：127.0.0.1"));
        QVERIFY(!cmd.connectOrNot());
        QCOMPARE(cmd.commandSocket(), net::kInvalidSocket);

        cmd.connectDirect(QStringLiteral("127.0.0.1"));
        // The spy keeps counting across calls, so 2 means one more failure.
        QCOMPARE(failed.size(), 2);
        QCOMPARE(msgs.size(), 1);   // connectDirect reports by sigFailed only
        ::close(holder);
    }

    void unansweredConnectionGivesUpAfterTheWait()
    {
        // A listener whose accept queue is full drops further handshakes, so
        // the connect neither succeeds nor is refused.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 0);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        QList<int> fillers;
        // A backlog of 0 still admits a connection on Linux, so several are needed to fill the
        // queue. They are non-blocking because a connect that gets no answer would otherwise hang
        // the test here.
        for (int i = 0; i < 3; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers << c;
        }
        // Gives the filler handshakes time to occupy the queue before the dialog tries.
        QTest::qWait(100);
        CmdDialog::setCommandPortForTesting(ntohs(a.sin_port));

        CmdDialog cmd;
        QSignalSpy failed(&cmd, &CmdDialog::sigFailed);
        QElapsedTimer t;
        t.start();
        QVERIFY(!cmd.tryConnect(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")));
        QVERIFY(t.elapsed() >= 900);   // it waited for writability, then gave up
        QCOMPARE(failed.size(), 1);
        QCOMPARE(cmd.commandSocket(), net::kInvalidSocket);
        for (int c : fillers)
            ::close(c);
        ::close(listener);
    }

    void badAddressesAreRefusedWithoutConnecting()
    {
        FakeHead head;
        CmdDialog::setCommandPortForTesting(head.port());
        CmdDialog cmd;
        QSignalSpy failed(&cmd, &CmdDialog::sigFailed);
        // An unparsable device address must not turn into 0.0.0.0 (this host).
        QVERIFY(!cmd.tryConnect(QStringLiteral("not-an-ip"), QStringLiteral("127.0.0.1")));
        // Here the host side is wrong: 300 does not fit in an octet.
        QVERIFY(!cmd.tryConnect(QStringLiteral("127.0.0.1"), QStringLiteral("300.1.1.1")));
        QCOMPARE(failed.size(), 2);
        // The peer polls for connections every 20 ms, so 50 ms is enough for a mistaken one to be
        // counted.
        QTest::qWait(50);
        QCOMPARE(head.connections(), 0);
    }

    void commandTexts_data()
    {
        // The text is cut at each 接, every piece is read as hexadecimal, and its low byte is
        // appended after CMD. The first piece is the command code.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("start") << QStringLiteral("0x06接0x01") << hex("43 4D 44 06 01");
        QTest::newRow("stop") << QStringLiteral("0x06接0x00") << hex("43 4D 44 06 00");
        // 50.0 as a 32-bit float is 0x42480000; sent low byte first it becomes 00 00 48 42.
        QTest::newRow("range 50.0 as float pieces") << QStringLiteral("0x09接0x00接0x00接0x48接0x42")
                                                   << hex("43 4D 44 09 00 00 48 42");
        // Both angles are 16-bit values, low byte first: 90 is 0x005A and gives 5A 00, 270 is
        // 0x010E and gives 0E 01.
        QTest::newRow("sector 90..270") << QStringLiteral("0x0E接0x5A接0x00接0x0E接0x01")
                                        << hex("43 4D 44 0E 5A 00 0E 01");
        QTest::newRow("power automatic") << QStringLiteral("0x10接0xFF") << hex("43 4D 44 10 FF");
        QTest::newRow("signal mode chirp") << QStringLiteral("0x11接0x06") << hex("43 4D 44 11 06");
        QTest::newRow("brightness without prefix") << QStringLiteral("18接0C") << hex("43 4D 44 18 0C");
        QTest::newRow("upper-case prefix") << QStringLiteral("0X04接0X01") << hex("43 4D 44 04 01");
        // 0x1FF does not fit in a byte; its upper part is dropped and FF remains.
        QTest::newRow("low byte only") << QStringLiteral("0x18接0x1FF") << hex("43 4D 44 18 FF");
        QTest::newRow("empty piece") << QStringLiteral("0x0E接接0x05") << hex("43 4D 44 0E 00 05");
        // The separator leaves an empty last piece, which counts as 00, so this text produces the
        // same bytes as the stop command.
        QTest::newRow("trailing separator") << QStringLiteral("0x06接") << hex("43 4D 44 06 00");
        QTest::newRow("not hexadecimal") << QStringLiteral("0x10接zz") << hex("43 4D 44 10 00");
        // 720000.0 is 0x492FC800 as a 32-bit float, hence 00 C8 2F 49.
        QTest::newRow("centre frequency 720 kHz") << QStringLiteral("0x8A接0x00接0xC8接0x2F接0x49")
                                                  << hex("43 4D 44 8A 00 C8 2F 49");
    }

    void commandTexts()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        FakeHead head;
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        QSignalSpy cleared(cmd.get(), &CmdDialog::sigClearCmdStr);
        cmd->sendCmd(text);
        QCOMPARE(cleared.size(), 1);
        QVERIFY(head.waitFor([&] { return head.received().size() >= bytes.size(); }));
        // The wait above ends once enough bytes are there; this pause lets surplus bytes arrive so
        // that the exact comparison can catch them.
        QTest::qWait(20);
        QCOMPARE(head.received().toHex(' '), bytes.toHex(' '));
    }

    void blankAndUnconnectedTextsSendNothing()
    {
        FakeHead head;
        CmdDialog::setCommandPortForTesting(head.port());
        CmdDialog cmd;
        QSignalSpy cleared(&cmd, &CmdDialog::sigClearCmdStr);
        // None of these calls may be kept for later: after the connection below, the head must see
        // the version query and nothing else.
        cmd.sendCmd(QStringLiteral("0x06接0x01"));   // no connection yet
        cmd.ipAndPortSetting(QStringLiteral("127.0.0.1"), QStringLiteral("5008"));
        cmd.setDevDefaultIp(QStringLiteral("192.168.1.100"));
        cmd.fWriteFpga(QStringLiteral("0010"), QStringLiteral("1"));
        cmd.fReadFpga(QStringLiteral("0010"));
        QCOMPARE(cleared.size(), 0);

        QVERIFY(cmd.tryConnect(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")));
        cmd.sendCmd(QStringLiteral(" "));
        // A blank text and a null string are both ignored, without the clear signal that a sent
        // command gives.
        cmd.sendCmd(QString());
        QCOMPARE(cleared.size(), 0);
        // A single piece is a bare command code, so the frame is four bytes with no payload.
        cmd.sendCmd(QStringLiteral("0x4E"));
        QCOMPARE(cleared.size(), 1);
        QVERIFY(head.waitFor([&] { return head.received().size() >= 4; }));
        QTest::qWait(50);
        QCOMPARE(head.received(), hex("43 4D 44 4E"));
    }

    void dataDestinationAndFixedIp()
    {
        FakeHead head;
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        cmd->ipAndPortSetting(QStringLiteral("192.168.1.100"), QStringLiteral("5008"));
        cmd->setDevDefaultIp(QStringLiteral("192.168.1.100"));
        cmd->setDevDefaultIp(QStringLiteral("192.168.1"));        // refused: would become 0.0.0.0
        cmd->setDevDefaultIp(QStringLiteral("192.168.1.300"));
        const QByteArray expected = hex("43 4D 44 00 64 01 A8 C0 90 13") + hex("43 4D 44 24 64 01 A8 C0");
        QVERIFY(head.waitFor([&] { return head.received().size() >= expected.size(); }));
        QTest::qWait(50);
        QCOMPARE(head.received().toHex(' '), expected.toHex(' '));
    }

    void disconnectSendsStopBeforeClosing()
    {
        FakeHead head;
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        QSignalSpy msgs(cmd.get(), &CmdDialog::sig_cmdMsg);
        cmd->disconnected();
        QVERIFY(!cmd->connectOrNot());
        QCOMPARE(cmd->commandSocket(), net::kInvalidSocket);
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.at(0).at(0).toString(), QStringLiteral("断开连接"));
        // The head marks the peer closed only after a read finds the end of the stream, so
        // everything sent before the close is already recorded and needs no further pause.
        QVERIFY(head.waitFor([&] { return head.peerClosed(); }));
        QCOMPARE(head.received(), hex("43 4D 44 06 00"));

        // Destroying the dialog while connected ends the connection the same way.
        FakeHead second;
        auto other = connectedDialog(second);
        QVERIFY(other);
        // Runs the dialog's destructor while the link is still up.
        other.reset();
        QVERIFY(second.waitFor([&] { return second.peerClosed(); }));
        QCOMPARE(second.received(), hex("43 4D 44 06 00"));
    }

    void reconnectReplacesTheLink()
    {
        FakeHead first;
        auto cmd = connectedDialog(first);
        QVERIFY(cmd);
        FakeHead second;
        CmdDialog::setCommandPortForTesting(second.port());
        QVERIFY(cmd->tryConnect(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")));
        // The old link is closed without the stop command.
        QVERIFY(first.waitFor([&] { return first.peerClosed(); }));
        // An empty record tells a replaced link from a deliberate disconnect, which would have
        // left 06 00 here.
        QVERIFY(first.received().isEmpty());
        cmd->sendCmd(QStringLiteral("0x06接0x01"));
        QVERIFY(second.waitFor([&] { return second.received() == hex("43 4D 44 06 01"); }));

        // A failed attempt leaves no connection behind.
        CmdDialog::setCommandPortForTesting(0);
        QVERIFY(!cmd->tryConnect(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")));
        QVERIFY(!cmd->connectOrNot());
        // The receiver must let go of the old handle as well, since the system may give the same
        // number to another socket.
        QCOMPARE(cmd->statusReceiver()->socket(), net::kInvalidSocket);
    }

    void versionQueryAnswered()
    {
        PromptRecorder prompts;
        // Delays add up, so the pieces leave at about 0, 150 and 300 ms and should reach the
        // dialog as separate reads. The last is N, a zero byte, the text 1.2 and a terminator.
        FakeHead head([](const cmdproto::Frame& f) -> QList<FakeHead::Reply> {
            if (f.code != cmdproto::VersionQuery)
                return {};
            // An acknowledgement and a 2-byte scrap first: logged or ignored,
            // the query goes on to the version reply.
            return {FakeHead::Reply{0, ack()}, FakeHead::Reply{150, QByteArray("N\0", 2)},
                    FakeHead::Reply{150, hex("4E 00 31 2E 32 00")}};
        });
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        QSignalSpy closed(cmd.get(), &CmdDialog::sigCloseForbiddenMask);
        cmd->sendCmd(QStringLiteral("0x4E"));
        QVERIFY(cmd->versionQueryOpen());
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 2500);
        // One box for three replies: the acknowledgement and the scrap must not open boxes of
        // their own.
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).first, QStringLiteral("版本信息"));
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("1.2"));
        QVERIFY(!cmd->versionQueryOpen());
        // The receiver runs for the length of the query and has ended once the answer is shown.
        QVERIFY(!cmd->statusReceiver()->isRunning());
        // The timer was stopped: no time-out box follows.
        QTest::qWait(3300);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(closed.size(), 1);
    }

    void versionReplyBehindAcknowledgementsInOneRead()
    {
        PromptRecorder prompts;
        FakeHead head([](const cmdproto::Frame& f) -> QList<FakeHead::Reply> {
            if (f.code != cmdproto::VersionQuery)
                return {};
            // Six acknowledgement bytes precede the version reply in one send. The dialog has to
            // step over them instead of judging the read by its first bytes.
            return {FakeHead::Reply{0, ack() + ack() + cmdproto::versionReply("3.4")}};
        });
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        QSignalSpy closed(cmd.get(), &CmdDialog::sigCloseForbiddenMask);
        cmd->sendCmd(QStringLiteral("0x4E"));
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 2500);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("3.4"));
    }

    void versionQueryTimesOutOnAFiveByteReply()
    {
        PromptRecorder prompts;
        FakeHead head([](const cmdproto::Frame& f) -> QList<FakeHead::Reply> {
            if (f.code != cmdproto::VersionQuery)
                return {};
            return {FakeHead::Reply{0, hex("4E 00 31 2E 32")}};   // 5 bytes: not a version reply
        });
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        // The direct connection runs the lambda inside the emit, on the emitting thread, so the
        // five bytes are copied before the signal returns. The counter is atomic because the test
        // thread reads it.
        std::atomic<int> fiveByte{0};
        QByteArray seen;
        connect(cmd->statusReceiver(), &TcpReceiver::sigTcpRec, cmd->statusReceiver(),
                [&](char* reply) { seen = QByteArray(reply, 5); ++fiveByte; }, Qt::DirectConnection);
        QSignalSpy closed(cmd.get(), &CmdDialog::sigCloseForbiddenMask);
        cmd->getVersionInfo();
        // A longer limit than for answered queries, because this one has to run into its own
        // time-out first.
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 4500);
        QCOMPARE(fiveByte.load(), 1);
        QCOMPARE(seen, hex("4E 00 31 2E 32"));
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).first, QStringLiteral("版本信息"));
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("查询版本号超时，请重试"));
        QVERIFY(!cmd->statusReceiver()->isRunning());
    }

    void versionQueryWithoutConnection()
    {
        PromptRecorder prompts;
        CmdDialog cmd;
        QSignalSpy closed(&cmd, &CmdDialog::sigCloseForbiddenMask);
        QSignalSpy msgs(&cmd, &CmdDialog::sig_cmdMsg);
        cmd.getVersionInfo();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("连接已断开"));
        // The close signal comes even though no query could start, so whoever waits for the end of
        // a query is released here too.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(msgs.size(), 1);   // the disconnect it runs
        QVERIFY(!cmd.statusReceiver()->isRunning());
    }

    void oversizedAndRichVersionTextsStayPlainText()
    {
        // A version reply filling the whole read with no terminator, then a
        // second query whose text looks like markup.
        QByteArray huge("N\0", 2);
        // Two leading bytes plus kReceiveSize - 2 letters fill the read exactly, leaving no room
        // for a terminator. The text shown must therefore end at the read's length, not at a zero
        // byte.
        huge.append(QByteArray(TcpReceiver::kReceiveSize - 2, 'A'));
        // Declared before head, like huge, because the responder uses both by reference on the
        // head's thread; head is destroyed first and joins that thread.
        int query = 0;
        FakeHead head([&](const cmdproto::Frame& f) -> QList<FakeHead::Reply> {
            if (f.code != cmdproto::VersionQuery)
                return {};
            if (query++ == 0)
                return {FakeHead::Reply{0, huge}};
            return {FakeHead::Reply{0, cmdproto::versionReply("<b>V2</b><img src=x>")}};
        });
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        QSignalSpy closed(cmd.get(), &CmdDialog::sigCloseForbiddenMask);
        {
            // The inner scope removes the recorder before the second query, which is meant to open
            // the real message box.
            PromptRecorder prompts;
            cmd->sendCmd(QStringLiteral("0x4E"));
            QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 2500);
            QCOMPARE(prompts.boxes.size(), 1);
            QCOMPARE(prompts.boxes.at(0).second, QString(TcpReceiver::kReceiveSize - 2, QLatin1Char('A')));
        }
        // The real box: plain text, whatever the device sent.
        QString shownText;
        Qt::TextFormat shownFormat = Qt::AutoText;
        auto closer = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The box may not be up yet, or another widget may be active; the timer then tries
            // again 20 ms later.
            if (!box)
                return false;
            // Text and format are copied before the click, because the box may be gone once it is
            // answered.
            shownText = box->text();
            shownFormat = box->textFormat();
            box->button(QMessageBox::Ok)->click();
            return true;
        };
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] { if (closer()) poll.stop(); });
        // Started before the query because a modal box blocks its caller; the timer still fires
        // inside the box's own event loop and can close it.
        poll.start(20);
        cmd->sendCmd(QStringLiteral("0x4E"));
        // 2 is the running total: one close from each query.
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 2, 2500);
        QCOMPARE(shownText, QStringLiteral("<b>V2</b><img src=x>"));
        QCOMPARE(shownFormat, Qt::PlainText);
    }

    void settingsRecordConversion()
    {
        // Values differ between most fields so that swapped offsets show up. Bytes not set below
        // stay zero and still take part in the final round trip.
        QByteArray raw(100, '\0');
        raw[2] = 1;
        raw[3] = 80;
        // memcpy writes the float in the machine's own byte order without needing an aligned
        // address in the buffer.
        auto putFloat = [&](int off, float v) { memcpy(raw.data() + off, &v, 4); };
        putFloat(4, 0.5f);
        putFloat(8, 0.25f);
        putFloat(12, 120.0f);
        raw[16] = 6;
        raw[17] = 2;
        raw[18] = 3;
        raw[19] = 4;
        const quint32 delay = 1234;
        memcpy(raw.data() + 20, &delay, 4);
        putFloat(24, 1500.0f);
        putFloat(28, 30.0f);
        putFloat(32, 0.1f);
        putFloat(36, -2.0f);
        putFloat(40, 0.9f);
        putFloat(44, 0.05f);
        raw[48] = 12;
        // The address is stored first octet first, 192, 168, 1, 100, the reverse of the order used
        // in the commands. Values above 127 need the cast to fit a signed char.
        raw[49] = 1;
        raw[50] = char(192);
        raw[51] = char(168);
        raw[52] = 1;
        // Both bytes 0xFF form a 16-bit -1, which must arrive as -1 and not as 65535.
        raw[53] = 100;
        raw[54] = char(0xFF);
        raw[55] = char(0xFF);
        putFloat(56, 45.5f);
        raw[60] = 7;
        raw[61] = 2;

        CmdDialog cmd;
        QSignalSpy config(&cmd, &CmdDialog::sigConfigInfo);
        // Through the receiver's signal, as the wiring connects it.
        emit cmd.statusReceiver()->sigStructInfo(deviceSettingStatus::fromBytes(raw));
        // Checked without waiting, so the conversion has to happen within the emit on this thread.
        QCOMPARE(config.size(), 1);
        const QList<QVariant> a = config.at(0);
        QCOMPARE(a.size(), 24);
        QCOMPARE(a.at(0).toInt(), 1);
        QCOMPARE(a.at(1).toInt(), 80);
        QCOMPARE(a.at(2).toFloat(), 0.5f);
        QCOMPARE(a.at(3).toFloat(), 0.25f);
        QCOMPARE(a.at(4).toFloat(), 120.0f);
        QCOMPARE(a.at(5).toInt(), 6);
        QCOMPARE(a.at(6).toInt(), 2);
        QCOMPARE(a.at(7).toInt(), 3);
        QCOMPARE(a.at(8).toInt(), 4);
        QCOMPARE(a.at(9).toUInt(), 1234u);
        QCOMPARE(a.at(10).toFloat(), 1500.0f);
        QCOMPARE(a.at(11).toFloat(), 30.0f);
        QCOMPARE(a.at(12).toFloat(), 0.1f);
        QCOMPARE(a.at(13).toFloat(), -2.0f);
        QCOMPARE(a.at(14).toFloat(), 0.9f);
        QCOMPARE(a.at(15).toFloat(), 0.05f);
        QCOMPARE(a.at(16).toInt(), 12);
        QCOMPARE(a.at(17).toInt(), 1);
        QCOMPARE(a.at(18).toString(), QStringLiteral("192.168.1.100"));
        QCOMPARE(a.at(19).toInt(), -1);
        QCOMPARE(a.at(20).toFloat(), 45.5f);
        QCOMPARE(a.at(21).toInt(), 7);
        QCOMPARE(a.at(22).toInt(), 2);
        QCOMPARE(a.at(23).toBool(), true);
        // Converting back must give the same 100 bytes, including the ones that no signal argument
        // shows.
        QCOMPARE(cmd.lastSettings().toBytes(), raw);
        // The type must be known by name, which Qt needs when a signal carries it through a queued
        // connection.
        QVERIFY(QMetaType::fromName("deviceSettingStatus").isValid());
    }

    void registerRead_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("data") << hex("12 AB") << QStringList{QStringLiteral("12 AB")};
        QTest::newRow("acknowledgement") << ack() << QStringList{};
        // Two bytes are not the three-byte acknowledgement, so they are shown as hex: O is 4F and
        // K is 4B.
        QTest::newRow("OK without line feed is data") << QByteArray("OK") << QStringList{QStringLiteral("4F 4B")};
        QTest::newRow("no reply") << QByteArray() << QStringList{};
        // Of the 300 bytes sent only the first 256 are shown.
        QTest::newRow("oversized reply") << QByteArray(300, '\x5A')
                                         << QStringList{cmdproto::hexPairs(QByteArray(256, '\x5A'))};
    }

    void registerRead()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, texts);
        FakeHead head([reply](const cmdproto::Frame& f) -> QList<FakeHead::Reply> {
            if (f.code != cmdproto::RegisterRead || reply.isEmpty())
                return {};
            return {FakeHead::Reply{0, reply}};
        });
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        QSignalSpy text(cmd.get(), &CmdDialog::sigReadFpgaText);
        // The spy is read right after this call, so a reply has to be received and announced
        // before fReadFpga() returns.
        cmd->fReadFpga(QStringLiteral("1A"));
        QStringList got;
        for (const auto& args : text)
            got << args.at(0).toString();
        QCOMPARE(got, texts);
        // Register 1A goes out as 1A 00, followed by the length 04 00, both low byte first. The
        // caller gave no length, so 4 is the default.
        QCOMPARE(head.received().left(8), hex("43 4D 44 FF 1A 00 04 00"));

        // An unparsable address reads register 0, with the length given.
        cmd->fReadFpga(QStringLiteral("xyz"), 2);
        // Each read request is 8 bytes, so the second is complete at 16 and starts at offset 8.
        QVERIFY(head.waitFor([&] { return head.received().size() >= 16; }));
        QCOMPARE(head.received().mid(8, 8), hex("43 4D 44 FF 00 00 02 00"));
    }

    void registerWrite()
    {
        FakeHead head([](const cmdproto::Frame& f) -> QList<FakeHead::Reply> {
            if (f.code != cmdproto::RegisterWrite)
                return {};
            return {FakeHead::Reply{0, ack()}};
        });
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        QSignalSpy text(cmd.get(), &CmdDialog::sigReadFpgaText);
        cmd->fWriteFpga(QStringLiteral("0010"), QStringLiteral("12345678"));
        // The two byte orders differ: the register 0010 is sent low byte first as 10 00, while the
        // value 12345678 keeps its written order, 12 34 56 78.
        QCOMPARE(head.received(), hex("43 4D 44 FE 10 00 12 34 56 78"));
        // The acknowledgement was consumed: the next read sees only its own reply.
        cmd->fWriteFpga(QStringLiteral("0x20"), QStringLiteral("0xFF"));
        // The first request took 10 bytes, so this one starts there. The short value 0xFF is
        // padded on the left to 00 00 00 FF.
        QCOMPARE(head.received().mid(10), hex("43 4D 44 FE 20 00 00 00 00 FF"));
        QCOMPARE(text.size(), 0);
    }

    void firmwareUpload_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("frameSizes");
        // A frame adds 10 bytes to its data: CMD, the code, four bytes of file size and two of
        // index. A full chunk of 768 makes 778, the one byte left over from 1537 makes 11, and 100
        // makes 110.
        QTest::newRow("two whole chunks") << 1536 << QList<int>{778, 778};
        QTest::newRow("one byte more") << 1537 << QList<int>{778, 778, 11};
        QTest::newRow("shorter than a chunk") << 100 << QList<int>{110};
    }

    void firmwareUpload()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, frameSizes);
        PromptRecorder prompts;
        const QByteArray image = patternFile(size);
        prompts.fileToChoose = writeFile(image);
        FakeHead head(ackChunks());
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        // The upload finishes inside this call, so boxes and frames can be checked straight after
        // it.
        cmd->updateApp();

        QCOMPARE(prompts.lastCaption, QStringLiteral("选择文件"));
        QCOMPARE(prompts.lastDirectory, QStringLiteral("."));
        QCOMPARE(prompts.lastFilter, QStringLiteral("sonarInfo file(*.bq7214up)"));
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).first, QStringLiteral("提示!"));
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("程序下载成功，请重新上电!"));

        const QList<cmdproto::Frame> frames = head.frames();
        QCOMPARE(frames.size(), frameSizes.size());
        QByteArray rebuilt;
        for (int i = 0; i < frames.size(); ++i) {
            const cmdproto::Frame& f = frames.at(i);
            QCOMPARE(int(f.raw.size()), frameSizes.at(i));
            QCOMPARE(f.code, quint8(cmdproto::FirmwareChunk));
            quint32 total = 0;
            memcpy(&total, f.payload.constData(), 4);
            // Every chunk carries the size of the whole file, not its own length.
            QCOMPARE(total, quint32(size));
            const int index = static_cast<unsigned char>(f.payload[4]) | (static_cast<unsigned char>(f.payload[5]) << 8);
            QCOMPARE(index, i);
            // Skips the four size bytes and the two index bytes. Joining the rest must give the
            // file again, which proves that no byte is lost, repeated or padded.
            rebuilt.append(f.payload.mid(6));
        }
        QCOMPARE(rebuilt, image);
        QVERIFY(cmd->progressDialog());
        QVERIFY(!cmd->progressDialog()->isVisible());
    }

    void firmwareUploadStopsWithoutAcknowledgement_data()
    {
        QTest::addColumn<QByteArray>("secondAck");
        QTest::newRow("missing") << QByteArray();
        // Starts with a valid acknowledgement but is one byte too long, so comparing the beginning
        // alone would wrongly accept it.
        QTest::newRow("four bytes") << QByteArray("OK\n\0", 4);
        QTest::newRow("other text") << QByteArray("ERR");
    }

    void firmwareUploadStopsWithoutAcknowledgement()
    {
        QFETCH(QByteArray, secondAck);
        PromptRecorder prompts;
        // Four chunks, of which the second goes without a proper acknowledgement. Two frames are
        // expected in the end, because chunks 2 and 3 must never be sent.
        prompts.fileToChoose = writeFile(patternFile(768 * 4));
        FakeHead head([secondAck](const cmdproto::Frame& f) -> QList<FakeHead::Reply> {
            if (f.code != cmdproto::FirmwareChunk)
                return {};
            const int index = static_cast<unsigned char>(f.payload[4]);
            if (index == 0)
                return {FakeHead::Reply{0, ack()}};
            if (secondAck.isEmpty())
                return {};
            return {FakeHead::Reply{0, secondAck}};
        });
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        cmd->updateApp();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).first, QStringLiteral("警告!"));
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("未收到回复消息!"));
        // Leaves time for a wrongly sent third chunk to be recorded before counting.
        QTest::qWait(50);
        QCOMPARE(head.frames().size(), 2);
        QVERIFY(!cmd->progressDialog()->isVisible());
        QVERIFY(cmd->connectOrNot());   // the connection itself stays
    }

    void staleRepliesAreNotTakenForAcknowledgements()
    {
        PromptRecorder prompts;
        // 800 bytes need two chunks, 768 and 32. If the old acknowledgement were accepted for the
        // first, a second frame would follow.
        prompts.fileToChoose = writeFile(patternFile(800));
        FakeHead head;   // acknowledges nothing itself
        auto cmd = connectedDialog(head);
        QVERIFY(cmd);
        head.push(ack());   // left over from an earlier command
        // The stale bytes must already be waiting in the dialog's socket when the upload begins,
        // or the test would prove nothing.
        QTest::qWait(100);
        cmd->updateApp();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.at(0).second, QStringLiteral("未收到回复消息!"));
        QCOMPARE(head.frames().size(), 1);
    }

    void firmwareFileChecks()
    {
        PromptRecorder prompts;
        CmdDialog cmd;   // not connected: an accepted file fails at the first acknowledgement

        prompts.fileToChoose.clear();   // cancelled
        cmd.updateApp();
        QCOMPARE(prompts.boxes.size(), 0);
        QVERIFY(!cmd.progressDialog()->isVisible());

        prompts.fileToChoose = m_dir.filePath(QStringLiteral("missing.bq7214up"));
        cmd.updateApp();
        // takeLast() removes the box again, so each following step looks at its own.
        QCOMPARE(prompts.boxes.takeLast(), qMakePair(QStringLiteral("warning!"), QStringLiteral("open file error!")));
        QVERIFY(cmd.progressDialog()->isVisible());   // stays open at 0
        QCOMPARE(cmd.progressDialog()->barValue(), 0);
        // Closed by hand so that the next file starts with the dialog hidden.
        cmd.progressDialog()->close();

        prompts.fileToChoose = writeFile(QByteArray(), QStringLiteral("empty.bq7214up"));
        cmd.updateApp();
        QCOMPARE(prompts.boxes.takeLast(), qMakePair(QStringLiteral("warning!"), QStringLiteral("file is error!")));

        // One byte over the limit is refused like an empty file. The limit itself is still
        // allowed: the file of exactly that size below passes this check and fails later, for want
        // of an acknowledgement.
        prompts.fileToChoose = writeFile(QByteArray(int(cmdproto::kFirmwareMaxSize) + 1, 'x'),
                                         QStringLiteral("big.bq7214up"));
        cmd.updateApp();
        QCOMPARE(prompts.boxes.takeLast(), qMakePair(QStringLiteral("warning!"), QStringLiteral("file is error!")));

        prompts.fileToChoose = writeFile(QByteArray(int(cmdproto::kFirmwareMaxSize), 'x'),
                                         QStringLiteral("max.bq7214up"));
        cmd.updateApp();
        QCOMPARE(prompts.boxes.takeLast(), qMakePair(QStringLiteral("警告!"), QStringLiteral("未收到回复消息!")));
        // A failed upload hides the progress dialog, unlike the file that could not be opened.
        QVERIFY(!cmd.progressDialog()->isVisible());
    }

    void progressSteps()
    {
        ProgressDialog dialog;
        dialog.show();
        dialog.resetProgress();
        // Three whole chunks and a partial one: 33.3 per chunk.
        const double step = 100.0 / 3;
        dialog.addProgress(step);
        QCOMPARE(dialog.barValue(), 33);
        dialog.addProgress(step);
        // The sum is 66.67 and the bar shows 66, so the value is cut off, not rounded.
        QCOMPARE(dialog.barValue(), 66);
        dialog.addProgress(step);
        QCOMPARE(dialog.barValue(), 100);
        // Reaching 100 does not close the dialog by itself; it takes one more step, which the
        // partial fourth chunk supplies.
        QVERIFY(dialog.isVisible());
        dialog.addProgress(step);   // the bar already shows 100: done
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        dialog.resetProgress();
        QCOMPARE(dialog.barValue(), 0);
        // The exact sum is cleared along with the bar; a leftover fraction would shift the steps
        // of the next upload.
        QCOMPARE(dialog.progress(), 0.0);
    }
};

// Dialogs and message boxes need a full QApplication, so the variant without a GUI would not do
// here.
QTEST_MAIN(TestCmdDialog)
#include "test_cmd_dialog.moc"
