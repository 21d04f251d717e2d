/*
 * Feeds hand-made packets to a FrameAssembler and checks the frames that come out, their headers
 * and the counts of packets that did not arrive. push gives 1 when a frame is complete, 0 when the
 * packet was just stored and -1 when it was refused; takeFrame then hands the complete frame over.
 * A frame completes on its last packet, or when a packet of the next frame shows that its end was
 * lost. With 100 rows of one 16-bit channel a packet holds 200 bytes, so packet k starts at k *
 * 200, and its fill byte tells where the data came from.
 */
#include <QtTest>

#include "FrameAssembler.h"
#include "Packets.h"

using namespace testpackets;

class TestFrameAssembler : public QObject {
    Q_OBJECT

    static int push(FrameAssembler& a, const packageInfo& h, char fill)
    {
        // The temporary record lives until the end of this statement, so its pointer is valid
        // during the call but not after it.
        return a.push(record(h, fill).constData());
    }

private slots:
    void singlePacketFrameCompletesAtOnce()
    {
        FrameAssembler a;
        QCOMPARE(push(a, header(7, 0, 1, 100), 0x11), 1);
        std::vector<unsigned char> hdr(256), data(FrameAssembler::maxFrameBytes(), 0xee);
        QCOMPARE(a.takeFrame(hdr.data(), data.data()), std::size_t(200));
        // The frame number sits at offset 20 of the raw header.
        QCOMPARE(le::read<std::uint32_t>(hdr.data(), 20), 7u);
        QVERIFY(std::all_of(data.begin(), data.begin() + 200, [](unsigned char c) { return c == 0x11; }));
        QCOMPARE(data[200], 0xee);   // nothing copied past the frame
        // The next frame starts in a clean buffer.
        QCOMPARE(push(a, header(8, 0, 2, 100), 0x22), 0);
        QCOMPARE(push(a, header(8, 1, 2, 100), 0x33), 1);
        QCOMPARE(a.takeFrame(hdr.data(), data.data()), std::size_t(400));
        QCOMPARE(data[0], 0x22);
        QCOMPARE(data[399], 0x33);
    }

    // Packet 4 of frame 1 does not come. Packet 0 of frame 2 closes frame 1, so push returns 1 for
    // the old frame while the packet itself is kept for the new one.
    void lostEndCompletesOnNextFrame()
    {
        FrameAssembler a;
        for (std::uint16_t k = 0; k < 4; ++k)
            QCOMPARE(push(a, header(1, k, 5, 100), char(0x10 + k)), 0);
        QCOMPARE(push(a, header(2, 0, 5, 100), 0x50), 1);
        std::vector<unsigned char> hdr(256), data(FrameAssembler::maxFrameBytes());
        // The size follows the five packets announced, 5 * 200, and not the four that arrived.
        QCOMPARE(a.takeFrame(hdr.data(), data.data()), std::size_t(1000));
        QCOMPARE(le::read<std::uint32_t>(hdr.data(), 20), 1u);
        QCOMPARE(le::read<std::uint16_t>(hdr.data(), 16), std::uint16_t(3));   // header of its latest packet
        for (int k = 0; k < 4; ++k)
            QCOMPARE(int(data[std::size_t(k) * 200 + 7]), 0x10 + k);
        QVERIFY(std::all_of(data.begin() + 800, data.begin() + 1000, [](unsigned char c) { return c == 0; }));
        QCOMPARE(a.takeMissingPackets(), std::uint64_t(1));   // the lost end counts as missing
        // The new frame carries on with the packet that arrived.
        for (std::uint16_t k = 1; k < 4; ++k)
            QCOMPARE(push(a, header(2, k, 5, 100), 0x50), 0);
        QCOMPARE(push(a, header(2, 4, 5, 100), 0x50), 1);
        a.takeFrame(hdr.data(), data.data());
        QVERIFY(std::all_of(data.begin(), data.begin() + 1000, [](unsigned char c) { return c == 0x50; }));
        QCOMPARE(a.takeMissingPackets(), std::uint64_t(0));   // whole frame
    }

    void missingSliceReadsZero()
    {
        FrameAssembler a;
        for (std::uint16_t k : {0, 1, 3})
            QCOMPARE(push(a, header(9, k, 5, 100), 0x7f), 0);
        QCOMPARE(push(a, header(9, 4, 5, 100), 0x7f), 1);
        std::vector<unsigned char> data(FrameAssembler::maxFrameBytes(), 0xaa);
        // The header pointer may be null when just the data is wanted.
        QCOMPARE(a.takeFrame(nullptr, data.data()), std::size_t(1000));
        // The vector was filled with 0xaa, so the zeros of slice 2 must have been written by
        // takeFrame.
        for (int k = 0; k < 5; ++k)
            QCOMPARE(int(data[std::size_t(k) * 200 + 5]), k == 2 ? 0 : 0x7f);
        QCOMPARE(a.takeMissingPackets(), std::uint64_t(1));
        QCOMPARE(a.takeMissingPackets(), std::uint64_t(0));   // taken once
    }

    void reusedBufferReadsZeroWhereNothingArrived_data()
    {
        QTest::addColumn<QList<int>>("slices");   // of frame 3, in the order they arrive
        QTest::newRow("middle missing") << QList<int>{0, 1, 3, 4};
        QTest::newRow("start missing") << QList<int>{2, 3, 4};
        QTest::newRow("end lost") << QList<int>{0, 1, 2};
        QTest::newRow("only the start") << QList<int>{0};
        QTest::newRow("out of order") << QList<int>{0, 3, 1, 4};
        QTest::newRow("backwards") << QList<int>{3, 1, 0};
    }

    void reusedBufferReadsZeroWhereNothingArrived()
    {
        // Frames 1 and 2 fill both buffers; frame 3 reuses the first one and
        // lacks some slices, which must not show frame 1's bytes.
        QFETCH(QList<int>, slices);
        FrameAssembler a;
        for (std::uint32_t f : {1u, 2u})
            for (std::uint16_t k = 0; k < 5; ++k)
                push(a, header(f, k, 5, 100), 0x7f);
        for (int k : slices)
            push(a, header(3, std::uint16_t(k), 5, 100), char(0x10 + k));
        // The slice that arrives last decides: packet 4 completes frame 3 by itself, while after
        // any other a packet of frame 4 has to close it.
        if (slices.last() != 4)   // its end lost: the next frame completes it
            QCOMPARE(push(a, header(4, 0, 5, 100), 0x7f), 1);
        std::vector<unsigned char> data(FrameAssembler::maxFrameBytes(), 0xaa);
        QCOMPARE(a.takeFrame(nullptr, data.data()), std::size_t(1000));
        for (int k = 0; k < 5; ++k) {
            const int expected = slices.contains(k) ? 0x10 + k : 0;
            // Both ends of the slice are read, bytes 400 and 599 for k = 2, to catch clearing that
            // starts late or stops early.
            QCOMPARE(int(data[std::size_t(k) * 200]), expected);
            QCOMPARE(int(data[std::size_t(k) * 200 + 199]), expected);
        }
    }

    // Packet 2 of 3 ends the frame in progress although it carries frame number 99 and not 3. The
    // header handed out is that packet's, and the slice that was left out, at bytes 200 to 399,
    // reads 0.
    void lastPacketCompletesWhateverItsFrameNumber()
    {
        FrameAssembler a;
        QCOMPARE(push(a, header(3, 0, 3, 100), 1), 0);
        QCOMPARE(push(a, header(99, 2, 3, 100), 2), 1);
        std::vector<unsigned char> hdr(256), data(FrameAssembler::maxFrameBytes());
        a.takeFrame(hdr.data(), data.data());
        QCOMPARE(le::read<std::uint32_t>(hdr.data(), 20), 99u);
        QCOMPARE(int(data[0]), 1);
        QCOMPARE(int(data[250]), 0);
        QCOMPARE(int(data[400]), 2);
    }

    void invalidPackets_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("packet");
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("expected");
        // slice = channels * bytes * rows; must fit 760 bytes; offset + slice within 121,920 bytes.
        // expected: -1 refused, 0 stored into the frame in progress.
        QTest::newRow("width code 4") << 4 << 1 << 100 << 0 << 1 << -1;
        QTest::newRow("width code 255") << 255 << 1 << 100 << 0 << 1 << -1;
        // 2 channels * 2 bytes * 190 rows is 760, the payload left in a 1016-byte record after its
        // 256-byte header. One more row makes 764.
        QTest::newRow("slice 760 fits") << 1 << 2 << 190 << 0 << 1 <<0;
        QTest::newRow("slice 764 too long") << 1 << 2 << 191 << 0 << 1 << -1;
        QTest::newRow("8-byte samples 760") << 3 << 1 << 95 << 0 << 1 <<0;
        QTest::newRow("16-byte samples 768") << 19 << 1 << 48 << 0 << 1 << -1;
        // A slice is 254 * 2 = 508 bytes, so packet 239 ends at 240 * 508 = 121920, exactly the
        // limit; packet 240 would end 508 bytes beyond it.
        QTest::newRow("last slice ends at 121920") << 1 << 1 << 254 << 239 << 240 <<0;
        QTest::newRow("slice past 121920") << 1 << 1 << 254 << 240 << 241 << -1;
        // Without channels the slice has 0 bytes, which is accepted and not treated as an error.
        QTest::newRow("empty slice") << 1 << 0 << 100 << 0 << 1 <<0;
    }

    void invalidPackets()
    {
        QFETCH(int, width);
        QFETCH(int, channels);
        QFETCH(int, rows);
        QFETCH(int, packet);
        QFETCH(int, packets);
        QFETCH(int, expected);
        FrameAssembler a;
        // A partial frame in progress must survive a rejected packet untouched.
        QCOMPARE(push(a, header(1, 0, 3, 100), 0x44), 0);
        const packageInfo h = header(1, std::uint16_t(packet), std::uint16_t(packets), std::uint16_t(rows),
                                     std::uint16_t(channels), std::uint8_t(width));
        const int r = push(a, h, 0x55);
        if (expected < 0) {
            QCOMPARE(r, -1);
            // Finishing frame 1 after the refusal shows that its first slice and its size of 3 *
            // 200 are unchanged, and that nothing of the 0x55 packet got in.
            QCOMPARE(push(a, header(1, 2, 3, 100), 0x46), 1);
            std::vector<unsigned char> data(FrameAssembler::maxFrameBytes());
            QCOMPARE(a.takeFrame(nullptr, data.data()), std::size_t(600));
            QCOMPARE(int(data[0]), 0x44);
            QCOMPARE(int(data[250]), 0);
            QCOMPARE(int(data[599]), 0x46);
        } else {
            // The result is 0 even for packets that are last by their own count, such as 0 of 1 or
            // 239 of 240: the frame in progress was opened with a count of 3.
            QCOMPARE(r, expected);   // a valid packet joins the frame in progress
        }
    }

    // Whole frames missing from the numbering count with their packets; a
    // head that starts counting anew (a step back, a wild jump) loses nothing.
    void skippedFramesCountAsMissing_data()
    {
        QTest::addColumn<QList<quint32>>("frames");
        QTest::addColumn<quint64>("missing");
        QTest::newRow("in-order") << QList<quint32>{10, 11, 12} << quint64(0);
        QTest::newRow("one-frame-gap") << QList<quint32>{10, 12} << quint64(3);
        // 6848 - 484 - 1 = 6363 whole frames are absent, at three packets a frame.
        QTest::newRow("long-gap") << QList<quint32>{484, 6848} << quint64(6363 * 3);
        // Frames 0xFFFFFFFF and 0 are absent. The distance has to be taken modulo 2^32: 1 -
        // 0xFFFFFFFE is 3, less one gives 2.
        QTest::newRow("wraps-around") << QList<quint32>{0xFFFFFFFEu, 1} << quint64(2 * 3);
        QTest::newRow("head-restarted") << QList<quint32>{5000, 0, 1} << quint64(0);
        // A distance of 0 has to be handled before one is taken off, or it would wrap to a huge
        // gap.
        QTest::newRow("repeated-frame") << QList<quint32>{7, 7, 8} << quint64(0);
        // The distance is 0x7FFFFFFD, still positive as a signed number, so a sign test alone
        // would count it as a gap; the size of the jump has to be limited as well.
        QTest::newRow("wild-jump") << QList<quint32>{3, 0x80000000u} << quint64(0);
    }

    void skippedFramesCountAsMissing()
    {
        QFETCH(QList<quint32>, frames);
        QFETCH(quint64, missing);
        FrameAssembler a;
        for (quint32 f : frames)
            for (std::uint16_t k = 0; k < 3; ++k)
                push(a, header(f, k, 3, 100), 1);
        // Frames that are absent altogether have their own count, apart from the packets missing
        // inside a frame that did arrive.
        QCOMPARE(quint64(a.takeSkippedPackets()), missing);
        QCOMPARE(quint64(a.takeMissingPackets()), quint64(0));   // every frame that came was whole
    }

    void frameLongerThanAreaIsCapped()
    {
        // 200 packets of 760 bytes describe 152,000 bytes; only what fits is kept and handed out.
        FrameAssembler a;
        QCOMPARE(push(a, header(5, 0, 200, 380), 1), 0);
        QCOMPARE(push(a, header(6, 0, 200, 380), 1), 1);
        // The capped size can already be read before the frame is taken.
        QCOMPARE(a.completedFrameBytes(), FrameAssembler::maxFrameBytes());
        std::vector<unsigned char> data(FrameAssembler::maxFrameBytes());
        QCOMPARE(a.takeFrame(nullptr, data.data()), std::size_t(121920));
    }
};

QTEST_APPLESS_MAIN(TestFrameAssembler)
#include "tst_frameassembler.moc"
