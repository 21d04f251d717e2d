/*
 * Checks the byte layouts the program sends and receives: the packed packet header, discovery
 * requests and replies, command frames, and the splitting of a byte stream back into frames.
 * Expected bytes are mostly spelled out by hand, so an encoder and a decoder that share a mistake
 * still fail here. Slots with a table get their rows from the slot of the same name ending in
 * _data, which Qt Test runs first. The slots share no state, so they can run alone or in another
 * order.
 */
#include <QtTest>

#include "CommandProtocol.h"
#include "DiscoveryReply.h"
#include "PackageInfo.h"

using namespace cmdproto;

// Turns spaced pairs into raw bytes: "43 4D 44" becomes three bytes, the letters CMD with which
// the encoded commands below begin.
static QByteArray hex(const char* s) { return QByteArray::fromHex(QByteArray(s).replace(' ', "")); }

class TestWireFormats : public QObject {
    Q_OBJECT
private slots:
    void headerFieldsAreUnalignedLittleEndian()
    {
        unsigned char rec[1016] = {};
        // packTime1 at 2, workCycle at 109, TVGA at 121, utcTime at 148: odd offsets.
        const unsigned char t1[4] = {0x78, 0x56, 0x34, 0x12};
        std::memcpy(rec + 2, t1, 4);
        const float cycle = 0.125f;
        // The floats and utc are copied in the host's own byte order, so these checks expect a
        // little-endian host.
        std::memcpy(rec + 109, &cycle, 4);
        const float tvga = -3.5f;
        std::memcpy(rec + 121, &tvga, 4);
        const quint64 utc = 0x0102030405060708ull;
        std::memcpy(rec + 148, &utc, 8);
        std::memcpy(rec + 32, "ABCDEFGHIJKLMNO", 15);   // 15 characters, no terminator
        rec[47] = 0x33;                                    // workMode right after the name

        const packageInfo h = packageInfo::fromRecord(rec, sizeof rec);
        QCOMPARE(h.packTime1(), 0x12345678u);
        QCOMPARE(h.workCycle(), 0.125f);
        QCOMPARE(h.TVGA(), -3.5f);
        QCOMPARE(h.utcTime(), utc);
        // The name fills bytes 32 to 46, so the reader has to stop at the field's 15 characters;
        // running on would append the 0x33 from byte 47.
        QCOMPARE(h.deviceName(), QStringLiteral("ABCDEFGHIJKLMNO"));
        QCOMPARE(h.workMode(), quint8(0x33));

        // A short record reads as zero-filled.
        const packageInfo s = packageInfo::fromRecord(rec, 10);
        // Ten bytes reach past packTime1, which ends at byte 5, but stop before the name at 32 and
        // workCycle at 109.
        QCOMPARE(s.packTime1(), 0x12345678u);
        QCOMPARE(s.workCycle(), 0.0f);
        QCOMPARE(s.deviceName(), QString());

        packageInfo w;
        w.set_workCycle(0.5f);
        w.set_recordTime(-2);
        // 0.5f is 0x3F000000, so in little-endian order its top byte lands last, at offset 112.
        QCOMPARE(w.bytes[109 + 3], static_cast<unsigned char>(0x3F));
        QCOMPARE(w.recordTime(), qint64(-2));
    }

    void bytesPerSampleTable()
    {
        // Pairs of dataWidth code and bytes per sample. The last three codes are unknown and must
        // give 0 rather than a guessed size.
        const int expected[][2] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {16, 2}, {17, 4}, {18, 8},
                                   {19, 16}, {48, 2}, {49, 4}, {50, 8}, {4, 0}, {20, 0}, {255, 0}};
        for (const auto& e : expected)
            QCOMPARE(packageInfo::bytesPerSample(static_cast<quint8>(e[0])), e[1]);
    }

    void discoveryReplyAcceptance()
    {
        QVERIFY(isDiscoveryReply("\xA0", 1));
        QVERIFY(isDiscoveryReply("\xA0QB", 3));
        // The explicit length keeps the leading zero byte, which would end a plain C string at
        // once.
        QVERIFY(isDiscoveryReply(QByteArray("\0BQ", 3).constData(), 3));
        QVERIFY(!isDiscoveryReply(QByteArray("\0QB", 3).constData(), 3));
        QVERIFY(!isDiscoveryReply("", 0));
        QVERIFY(!isDiscoveryReply(QByteArray("\0B", 2).constData(), 2));
        QCOMPARE(discoveryRequest(), QByteArray("BQSearching\0", 12));
        QVERIFY(isDiscoveryRequest(discoveryRequest().constData(), 12));
    }

    void discoveryRecordFields()
    {
        DiscoveryReply r;
        r.setName("NAME15CHARSLONG");
        r.setMaxRange(3, 300.0f);
        QCOMPARE(DiscoveryReply::maxRangeOffset(3), std::size_t(472));
        QCOMPARE(r.name(), QStringLiteral("NAME15CHARSLONG"));
        QCOMPARE(r.maxRange(3), 300.0f);
        QCOMPARE(r.maxRange(8), 0.0f);
        // The literal is split because a hex escape takes in the hex digits that follow it:
        // written as one piece, the B would be swallowed.
        const QByteArray shortReply("\xA0" "BQ7214", 7);
        const DiscoveryReply s = DiscoveryReply::fromDatagram(shortReply.constData(), shortReply.size());
        QCOMPARE(s.name(), QStringLiteral("BQ7214"));
        // The datagram ends long before byte 28, so the count must read as 0 and not as stray
        // memory.
        QCOMPARE(s.workModeCount(), quint8(0));
        // Work-mode count and brightness base sit at bytes 28 and 29 of the record.
        QByteArray full(896, '\0');
        full[0] = char(0xA0);
        full[28] = char(0x05);
        full[29] = char(0x0C);
        const DiscoveryReply f = DiscoveryReply::fromDatagram(full.constData(), full.size());
        QCOMPARE(f.workModeCount(), quint8(5));
        QCOMPARE(f.brightnessBase(), quint8(12));
    }

    void commandTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The character between the numbers separates pieces; a piece is read as hexadecimal and
        // becomes one byte after CMD.
        QTest::newRow("start") << QStringLiteral("0x06接0x01") << hex("43 4D 44 06 01");
        QTest::newRow("version") << QStringLiteral("0x4E") << hex("43 4D 44 4E");
        QTest::newRow("low byte only") << QStringLiteral("0x10接0x1FF") << hex("43 4D 44 10 FF");
        // Two separators in a row leave an empty piece, which is sent as 00 so that the bytes
        // after it keep their positions.
        QTest::newRow("empty piece") << QStringLiteral("0x10接接0x02") << hex("43 4D 44 10 00 02");
        QTest::newRow("not hex") << QStringLiteral("zz接0x01") << hex("43 4D 44 00 01");
        QTest::newRow("no prefix") << QStringLiteral("9接a") << hex("43 4D 44 09 0A");
    }
    void commandTexts()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodeCommandText(text), bytes);
    }

    void maintenanceFrames()
    {
        // The address goes out last octet first, then port 5008, which is 0x1390, low byte first
        // as 90 13.
        QCOMPARE(dataDestinationFrame(QStringLiteral("192.168.1.100"), QStringLiteral("5008")),
                 hex("43 4D 44 00 64 01 A8 C0 90 13"));
        QCOMPARE(registerReadFrame(0x1A, 4), hex("43 4D 44 FF 1A 00 04 00"));
        // Byte orders differ within this frame: the register 0x0010 goes low byte first, the value
        // high byte first.
        QCOMPARE(registerWriteFrame(0x0010, 0x12345678), hex("43 4D 44 FE 10 00 12 34 56 78"));
        QCOMPARE(fixedIpFrame(QStringLiteral("192.168.1.100")), hex("43 4D 44 24 64 01 A8 C0"));
        QCOMPARE(hexPairs(hex("12 ab")), QStringLiteral("12 AB"));
        QCOMPARE(versionReply("1.2"), hex("4E 00 31 2E 32 00"));
    }

    void firmwareChunks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("lengths");
        // One image byte makes a frame of 11, so 10 bytes surround the data and a full frame of
        // 778 carries 768. 1536 is exactly two chunks and must not add an empty third.
        QTest::newRow("1536") << 1536 << QList<int>{778, 778};
        QTest::newRow("1537") << 1537 << QList<int>{778, 778, 11};
        QTest::newRow("1") << 1 << QList<int>{11};
    }
    void firmwareChunks()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, lengths);
        QByteArray image(size, '\0');
        // Neighbouring bytes differ, so a payload cut one byte off shows up. The pattern repeats
        // after 256 bytes, which makes full chunks look alike; their order is checked through byte
        // 8 of the frame.
        for (int i = 0; i < size; ++i)
            image[i] = static_cast<char>(i * 7);
        QCOMPARE(firmwareChunkCount(size), lengths.size());
        StreamParser parser;
        QByteArray rebuilt;
        for (int i = 0; i < lengths.size(); ++i) {
            const QByteArray f = firmwareChunkFrame(image, i);
            QCOMPARE(f.size(), lengths[i]);
            QCOMPARE(static_cast<quint8>(f[8]), quint8(i));
            // Split the stream at an awkward place: the parser must reassemble.
            parser.feed(f.left(5));
            QVERIFY(!parser.next());
            parser.feed(f.mid(5));
            const auto frame = parser.next();
            QVERIFY(frame);
            QCOMPARE(frame->code, quint8(FirmwareChunk));
            // The payload begins after CMD and the code; six more bytes come before the image
            // data.
            rebuilt.append(frame->payload.mid(6));
        }
        QVERIFY(firmwareChunkFrame(image, lengths.size()).isEmpty());
        QCOMPARE(rebuilt, image);
    }

    void parserSplitsCoalescedFrames()
    {
        StreamParser p;
        // Four frames arrive in one go behind two stray bytes. No length is sent with them, yet
        // the parser must cut 1, 6 and 0 payload bytes for the first three.
        p.feed(QByteArray("xx") + encodeCommandText(QStringLiteral("0x06接0x01"))
               + dataDestinationFrame(QStringLiteral("127.0.0.1"), QStringLiteral("5008"))
               + encodeCommandText(QStringLiteral("0x4E")) + encodeCommandText(QStringLiteral("0x77接0x01接0x02")));
        auto a = p.next();
        QVERIFY(a && a->code == StartStop && a->payload == hex("01"));
        QCOMPARE(p.skipped(), QByteArray("xx"));
        auto b = p.next();
        QVERIFY(b && b->code == DataDestination && b->payload.size() == 6);
        auto c = p.next();
        QVERIFY(c && c->code == VersionQuery && c->payload.isEmpty());
        auto d = p.next();   // unknown code: the rest of what is buffered
        // A frame with an unknown code has to come last here, since it would take whatever follows
        // into its payload.
        QVERIFY(d && d->code == 0x77 && d->payload == hex("01 02"));
        QVERIFY(!p.next());
    }
};

QTEST_GUILESS_MAIN(TestWireFormats)
#include "test_wire_formats.moc"
