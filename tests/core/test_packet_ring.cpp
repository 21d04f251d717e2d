#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "PacketRing.h"
#include "WhileThread.h"

namespace {
std::vector<char> packet(std::uint16_t size, std::uint32_t seq)
{
    std::vector<char> p(size, 0);
    std::memcpy(p.data(), &seq, sizeof seq);
    std::memcpy(p.data() + size - sizeof seq, &seq, sizeof seq);
    return p;
}
std::uint32_t seqOf(const char* p) { std::uint32_t s; std::memcpy(&s, p, sizeof s); return s; }

class CountingWorker : public WhileThread {
public:
    ~CountingWorker() override { stop(); }
    std::atomic<int> passes{0};
    std::atomic<bool> cleanedUp{false};
protected:
    void run() override
    {
        while (running) {
            ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cleanedUp = true;
    }
};
} // namespace

Q_DECLARE_METATYPE(std::vector<int>)

class TestPacketRing : public QObject {
    Q_OBJECT
private slots:
    void emptyThenOneSlot()
    {
        PacketRing ring(16, 8);
        QVERIFY(!ring.hasData(PacketRing::Processing));
        QVERIFY(!ring.hasData(PacketRing::Recorder));
        auto p = packet(16, 7);
        ring.write(p.data(), 16);
        for (auto r : {PacketRing::Processing, PacketRing::Recorder}) {
            QVERIFY(ring.hasData(r));
            char out[16];
            QVERIFY(ring.takeInto(r, out));
            QCOMPARE(seqOf(out), 7u);
            QVERIFY(!ring.hasData(r));
            QVERIFY(!ring.takeInto(r, out));
        }
    }

    void wrapsAfterSlotCountWrites()
    {
        PacketRing ring(16, 5);
        char out[16];
        for (std::uint32_t i = 0; i < 12; ++i) {
            auto p = packet(16, i);
            ring.write(p.data(), 16);
            QVERIFY(ring.takeInto(PacketRing::Processing, out));
            QCOMPARE(seqOf(out), i);
        }
        QCOMPARE(ring.written(), 12u);
        // take() hands out the slot itself: after 5 writes we are back at slot 0.
        PacketRing ring2(16, 5);
        const char* first = nullptr;
        for (std::uint32_t i = 0; i < 6; ++i) {
            auto p = packet(16, i);
            ring2.write(p.data(), 16);
            const char* s = ring2.take(PacketRing::Recorder);
            if (i == 0) first = s;
            if (i == 5) QCOMPARE(s, first);
        }
        QCOMPARE(ring.lost(PacketRing::Processing), 0u);
    }

    void resyncOnlyAffectsThatReader()
    {
        PacketRing ring(16, 8);
        for (std::uint32_t i = 0; i < 3; ++i) {
            auto p = packet(16, i);
            ring.write(p.data(), 16);
        }
        ring.resync(PacketRing::Recorder);
        QVERIFY(!ring.hasData(PacketRing::Recorder));
        QCOMPARE(ring.pending(PacketRing::Processing), 3u);
        auto p = packet(16, 3);
        ring.write(p.data(), 16);
        char out[16];
        QVERIFY(ring.takeInto(PacketRing::Recorder, out));
        QCOMPARE(seqOf(out), 3u);
    }

    // The receiver fills slots in place: a reservation stops at the ring's
    // end, pushes a reader about to be lapped before anything is written,
    // and only what is committed is read.
    void reservedSlotsAreFilledInPlace()
    {
        PacketRing ring(16, 8);
        auto fill = [&](char* at, int count, std::uint32_t from) {
            for (int i = 0; i < count; ++i) {
                const auto p = packet(16, from + std::uint32_t(i));
                std::memcpy(at + i * 16, p.data(), 16);
            }
        };
        int granted = 0;
        char* room = ring.reserve(5, &granted);
        QCOMPARE(granted, 5);
        fill(room, 5, 0);
        QVERIFY(!ring.hasData(PacketRing::Processing));   // nothing before the commit
        ring.commit(3);                                    // two were not wanted
        QCOMPARE(ring.pending(PacketRing::Processing), 3u);

        char out[8 * 16];
        QCOMPARE(ring.takeInto(PacketRing::Processing, out, 8), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(seqOf(out + i * 16), std::uint32_t(i));

        // Slots 3..7 are left before the end; the recorder, three behind,
        // would have its oldest rewritten and moves on at once.
        room = ring.reserve(10, &granted);
        QCOMPARE(granted, 5);
        QCOMPARE(ring.lost(PacketRing::Recorder), 1u);
        fill(room, 5, 3);
        ring.commit(5);
        QCOMPARE(ring.takeInto(PacketRing::Recorder, out, 8), 7);
        for (int i = 0; i < 7; ++i)
            QCOMPARE(seqOf(out + i * 16), std::uint32_t(i + 1));
        QCOMPARE(ring.takeInto(PacketRing::Processing, out, 8), 5);
        QCOMPARE(seqOf(out + 4 * 16), 7u);

        // Back at the ring's start.
        room = ring.reserve(3, &granted);
        QCOMPARE(granted, 3);
        fill(room, 1, 8);
        ring.commit(1);
        QVERIFY(ring.takeInto(PacketRing::Processing, out));
        QCOMPARE(seqOf(out), 8u);
        QCOMPARE(ring.takeLost(PacketRing::Processing), 0u);
    }

    // A reader that falls behind by a whole ring is pushed forward, keeps the
    // newest packets in order and learns how many it lost.
    // Packets written one by one or in bursts (the receiver's batches, some
    // longer than the ring) end the same way.
    void lappingIsCountedAndKeepsNewest_data()
    {
        QTest::addColumn<std::vector<int>>("bursts");   // repeated until every packet is written
        QTest::newRow("one at a time") << std::vector<int>{1};
        QTest::newRow("bursts of three") << std::vector<int>{3};
        QTest::newRow("mixed bursts") << std::vector<int>{4, 1, 2};
        QTest::newRow("bursts past the ring") << std::vector<int>{12, 9};
    }

    void lappingIsCountedAndKeepsNewest()
    {
        QFETCH(std::vector<int>, bursts);
        const std::uint16_t n = 5;
        PacketRing ring(16, n);
        const std::uint32_t total = 23;
        for (std::uint32_t i = 0, k = 0; i < total; ++k) {
            const std::uint32_t burst = std::min<std::uint32_t>(std::uint32_t(bursts[k % bursts.size()]), total - i);
            std::vector<char> many;
            for (std::uint32_t j = 0; j < burst; ++j) {
                const auto p = packet(16, i + j);
                many.insert(many.end(), p.begin(), p.end());
            }
            if (burst == 1)
                ring.write(many.data(), 16);
            else
                ring.writeBatch(many.data(), int(burst), 16);
            i += burst;
        }
        QCOMPARE(ring.pending(PacketRing::Processing), std::uint64_t(n - 1));
        QCOMPARE(ring.takeLost(PacketRing::Processing), std::uint64_t(total - (n - 1)));
        QCOMPARE(ring.takeLost(PacketRing::Processing), 0u);
        // Taken three at a time, across the ring's end.
        char out[3 * 16];
        std::uint32_t expect = total - (n - 1);
        for (int got; (got = ring.takeInto(PacketRing::Processing, out, 3)) > 0;) {
            for (int i = 0; i < got; ++i)
                QCOMPARE(seqOf(out + i * 16), expect++);
        }
        QCOMPARE(expect, total);
        // The other reader lost the same, independently, and gets the same packets.
        QCOMPARE(ring.lost(PacketRing::Recorder), std::uint64_t(total - (n - 1)));
        expect = total - (n - 1);
        while (ring.takeInto(PacketRing::Recorder, out))
            QCOMPARE(seqOf(out), expect++);
        QCOMPARE(expect, total);
    }

    // Writer and readers on three threads: every packet a reader gets is
    // intact and in order, and read + lost accounts for every write. One
    // reader reads up to seven packets in place (as processing does),
    // stopping early now and then; the other copies up to seven out. Both
    // run across the ring's end.
    void concurrentWriterAndReaders()
    {
        const std::uint16_t size = 1016;
        PacketRing ring(size, 64);
        const std::uint32_t total = 200000;
        std::atomic<bool> done{false};
        auto reader = [&](PacketRing::Reader r, std::uint64_t* got, bool* ok) {
            std::vector<char> out(std::size_t(size) * 7);
            std::int64_t last = -1;
            auto check = [&](const char* p) {
                const std::uint32_t a = seqOf(p);
                std::uint32_t b;
                std::memcpy(&b, p + size - 4, 4);
                if (a != b || static_cast<std::int64_t>(a) <= last)
                    *ok = false;
                last = a;
                ++*got;
            };
            for (;;) {
                int n = 0;
                if (r == PacketRing::Processing) {
                    n = ring.consume(r, 7, [&](const char* p) {
                        check(p);
                        return seqOf(p) % 5 != 0;
                    });
                } else {
                    n = ring.takeInto(r, out.data(), 7);
                    for (int i = 0; i < n; ++i)
                        check(out.data() + std::size_t(i) * size);
                }
                if (n > 0)
                    continue;
                if (done.load()) {
                    if (!ring.hasData(r))
                        break;
                } else {
                    std::this_thread::yield();
                }
            }
        };
        std::uint64_t got1 = 0, got2 = 0;
        bool ok1 = true, ok2 = true;
        std::thread t1(reader, PacketRing::Processing, &got1, &ok1);
        std::thread t2(reader, PacketRing::Recorder, &got2, &ok2);
        // Single packets and bursts of up to 99 (past the ring's 63 free slots).
        std::vector<char> burst;
        for (std::uint32_t i = 0, k = 0; i < total; ++k) {
            const std::uint32_t count = std::min<std::uint32_t>(k % 100, total - i);
            if (count <= 1) {
                auto p = packet(size, i++);
                ring.write(p.data(), size);
                continue;
            }
            burst.clear();
            for (std::uint32_t j = 0; j < count; ++j) {
                const auto p = packet(size, i + j);
                burst.insert(burst.end(), p.begin(), p.end());
            }
            ring.writeBatch(burst.data(), int(count), size);
            i += count;
        }
        done = true;
        t1.join();
        t2.join();
        QVERIFY(ok1);
        QVERIFY(ok2);
        QCOMPARE(got1 + ring.lost(PacketRing::Processing), std::uint64_t(total));
        QCOMPARE(got2 + ring.lost(PacketRing::Recorder), std::uint64_t(total));
    }

    // An idle reader waits instead of polling: at once when a packet waits,
    // until the time-out on an empty ring, and woken by the next write. A
    // lost wake-up would cost the whole 30 s time-out, so the writer's bursts
    // with pauses between them would take minutes instead of moments.
    void idleReaderWaitsForTheNextPacket()
    {
        const std::uint16_t size = 64;
        PacketRing ring(size, 4096);   // holds every packet: a slow reader loses none
        QVERIFY(!ring.waitForData(PacketRing::Processing, 0));
        QVERIFY(!ring.waitForData(PacketRing::Processing, 20));
        auto p = packet(size, 1);
        ring.write(p.data(), size);
        QVERIFY(ring.waitForData(PacketRing::Processing, 30000));
        std::vector<char> out(size);
        QVERIFY(ring.takeInto(PacketRing::Processing, out.data()));

        const std::uint32_t total = 3000;
        std::uint32_t got = 0;
        bool inOrder = true;
        QElapsedTimer clock;
        clock.start();
        std::thread reader([&] {
            while (got < total && ring.waitForData(PacketRing::Processing, 30000)) {
                while (ring.takeInto(PacketRing::Processing, out.data()))
                    inOrder = inOrder && seqOf(out.data()) == 2 + got++;
            }
        });
        for (std::uint32_t i = 0; i < total; ++i) {
            auto q = packet(size, 2 + i);
            ring.write(q.data(), size);
            if (i % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));   // the reader goes to wait
        }
        reader.join();
        QCOMPARE(got, total);
        QVERIFY(inOrder);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // The other reader was never waited for and still has its packets.
        QCOMPARE(ring.pending(PacketRing::Recorder), std::uint64_t(total + 1));
    }

    // A reader that asks for a few packets sleeps through fewer and is woken
    // by the write that brings enough (a lost wake-up would cost the 30 s).
    void waitingReaderWakesOnceEnoughHaveCome()
    {
        const std::uint16_t size = 64;
        PacketRing ring(size, 64);
        std::atomic<bool> woke{false};
        bool sawEnough = false;
        QElapsedTimer clock;
        clock.start();
        std::thread reader([&] {
            sawEnough = ring.waitForData(PacketRing::Film, 30000, 5) && ring.pending(PacketRing::Film) >= 5;
            woke = true;
        });
        for (std::uint32_t i = 0; i < 4; ++i) {
            auto p = packet(size, i);
            ring.write(p.data(), size);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QVERIFY(!woke.load());
        auto p = packet(size, 4);
        ring.write(p.data(), size);
        reader.join();
        QVERIFY(sawEnough);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // More than the ring can hold is never waited for: half of it is enough.
        for (std::uint32_t i = 5; i < 40; ++i) {
            auto q = packet(size, i);
            ring.write(q.data(), size);
        }
        clock.restart();
        QVERIFY(ring.waitForData(PacketRing::Recorder, 30000, 1000));
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    void whileThreadStartStop()
    {
        CountingWorker w;
        w.stop();   // never started: returns at once
        QVERIFY(!w.isRunning());
        w.start();
        QTRY_VERIFY(w.passes.load() > 2);
        w.stop();
        QVERIFY(w.cleanedUp.load());
        QVERIFY(!w.isRunning());
        const int after = w.passes.load();
        QTest::qWait(10);
        QCOMPARE(w.passes.load(), after);
        // Restartable after stop.
        w.cleanedUp = false;
        w.start();
        QTRY_VERIFY(w.passes.load() > after);
        w.stop();
        QVERIFY(w.cleanedUp.load());
    }
};

QTEST_GUILESS_MAIN(TestPacketRing)
#include "test_packet_ring.moc"
