#pragma once
// Keeps a repeated warning that outside input can cause (a stray sender of
// malformed packets, a flood that laps the ring) from flooding the log: the
// first line of a kind goes out at once, then at most one line per interval,
// which tells how many lines of that kind were held back in between.
//
//   static LogLimiter badWidth;
//   unsigned long long held = 0;
//   if (badWidth.allow(&held))
//       qDebug() << "..." << LogLimiter::heldBackNote(held);
//
// Safe to call from any thread; costs a clock read and an atomic increment.
#include <atomic>
#include <cstdint>
#ifdef QT_CORE_LIB
#include <QString>
#endif

class LogLimiter {
public:
    static constexpr int kDefaultIntervalMs = 5000;

    // intervalMs <= 0 takes the process-wide default (kDefaultIntervalMs
    // unless a test changed it).
    explicit LogLimiter(int intervalMs = 0);

    // True when a line may be written now; *heldBack then receives the number
    // of lines of this kind held back since the last one written.
    bool allow(unsigned long long* heldBack = nullptr);

    // Lines held back over the whole life of this limiter.
    unsigned long long heldBackTotal() const { return m_heldTotal.load(std::memory_order_relaxed); }

    // "" for none, otherwise a short note with the count, for the end of a line.
#ifdef QT_CORE_LIB
    static QString heldBackNote(unsigned long long heldBack);
#endif

    // Tests only: the interval of limiters constructed afterwards.
    static void setDefaultIntervalForTesting(int intervalMs);

private:
    const std::int64_t m_intervalNs;
    std::atomic<std::int64_t> m_nextNs;   // steady-clock time from which the next line may go
    std::atomic<unsigned long long> m_held{0};
    std::atomic<unsigned long long> m_heldTotal{0};
};
