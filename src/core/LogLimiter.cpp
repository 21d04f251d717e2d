/*
 * Decides whether a log line may go out by a steady-clock deadline that threads compete to move
 * forward with one compare-exchange. The winner takes the held-back count and resets it; callers
 * that are early or lose the race add to that count and to a lifetime total. The default interval
 * is read at construction, so changing it leaves existing limiters alone.
 */
#include "LogLimiter.h"

#include <chrono>
#include <limits>

namespace {
std::atomic<int> g_defaultIntervalMs{LogLimiter::kDefaultIntervalMs};

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// The interval is widened before multiplying, as 5000 ms is 5,000,000,000 ns, too much for 32
// bits. The lowest possible deadline lets the first allow() through.
LogLimiter::LogLimiter(int intervalMs)
    : m_intervalNs(std::int64_t(intervalMs > 0 ? intervalMs : g_defaultIntervalMs.load()) * 1000000)
    , m_nextNs(std::numeric_limits<std::int64_t>::min())
{
}

bool LogLimiter::allow(unsigned long long* heldBack)
{
    const std::int64_t now = nowNs();
    std::int64_t next = m_nextNs.load(std::memory_order_relaxed);
    // Only one caller wins the right to write when the interval is over.
    if (now >= next && m_nextNs.compare_exchange_strong(next, now + m_intervalNs, std::memory_order_relaxed)) {
        const unsigned long long held = m_held.exchange(0, std::memory_order_relaxed);
        if (heldBack)
            *heldBack = held;
        return true;
    }
    m_held.fetch_add(1, std::memory_order_relaxed);
    m_heldTotal.fetch_add(1, std::memory_order_relaxed);
    return false;
}

#ifdef QT_CORE_LIB
QString LogLimiter::heldBackNote(unsigned long long heldBack)
{
    if (heldBack == 0)
        return QString();
    return QStringLiteral("（此前另有 %1 条相同消息未记录）").arg(heldBack);
}
#endif

void LogLimiter::setDefaultIntervalForTesting(int intervalMs)
{
    g_defaultIntervalMs.store(intervalMs > 0 ? intervalMs : kDefaultIntervalMs);
}
