// How long the GUI thread's discovery calls take while the search thread
// runs: the calls of a search cycle and of a connect (open the interface
// sockets, send the request) and the address query, each timed from the
// caller's side, so a wait for the sockets' lock counts in full. A head on
// loopback answers every request; two interface sockets (127.0.0.1 and
// 127.0.0.2) as on a PC with two networks. Optional spinning threads of
// normal priority stand for a busy machine. On Linux each call also tells
// whether the thread blocked in it (a voluntary context switch: a wait for the
// lock is one) or was preempted (involuntary: a busy machine, not the lock).
//
//   discovery_lock_hold [seconds (30)] [busy threads (0)]
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>
#ifdef __linux__
#include <sys/resource.h>
#endif

#include "DiscoveryReply.h"
#include "SocketLayer.h"
#include "UdpSerchDev.h"

namespace {
using Clock = std::chrono::steady_clock;

struct Switches {
    long voluntary = 0;
    long involuntary = 0;
};

Switches switchesNow()
{
    Switches s;
#ifdef __linux__
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    s.voluntary = u.ru_nvcsw;
    s.involuntary = u.ru_nivcsw;
#endif
    return s;
}

struct Timings {
    const char* name;
    std::vector<double> us;
    int blocked = 0;            // calls in which the thread waited (for the lock, say)
    double blockedMax = 0.0;
    int preempted = 0;          // calls in which it only lost the processor
    double unpreemptedMax = 0.0;
    void report() const
    {
        std::vector<double> v = us;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return;
        auto at = [&v](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
        std::printf("%-22s %5zu calls  median %8.1f us  p99 %8.1f us  max %8.1f us | blocked in %d (max %.1f us), "
                    "preempted in %d, max of the rest %.1f us\n",
                    name, v.size(), at(0.5), at(0.99), v.back(), blocked, blockedMax, preempted, unpreemptedMax);
    }
};

template <class F>
void timeCall(Timings& t, F&& f)
{
    const Switches before = switchesNow();
    const auto a = Clock::now();
    f();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - a).count();
    const Switches after = switchesNow();
    t.us.push_back(us);
    if (after.voluntary > before.voluntary) {
        ++t.blocked;
        t.blockedMax = std::max(t.blockedMax, us);
    } else if (after.involuntary > before.involuntary) {
        ++t.preempted;
    } else {
        t.unpreemptedMax = std::max(t.unpreemptedMax, us);
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int busy = argc > 2 ? std::atoi(argv[2]) : 0;

    net::initialize();
    net::SocketHandle head = net::udpSocket();
    net::bindTo(head, net::Endpoint::fromString("127.0.0.1", 0));
    net::setReceiveTimeout(head, 50);
    net::Endpoint headAt;
    net::localEndpoint(head, &headAt);

    std::atomic<bool> quit{false};
    std::thread answering([&] {
        QByteArray reply(int(DiscoveryReply::kSize), '\0');
        reply[0] = char(0xA0);
        char buf[256];
        while (!quit.load()) {
            net::Endpoint from;
            if (net::receiveFrom(head, buf, sizeof buf, &from) > 0)
                net::sendTo(head, reply.constData(), int(reply.size()), from);
        }
    });
    std::vector<std::thread> spinners;
    for (int i = 0; i < busy; ++i)
        spinners.emplace_back([&quit] {
            volatile unsigned x = 0;
            while (!quit.load(std::memory_order_relaxed))
                ++x;
        });

    UdpSerchDev dev(nullptr, headAt.port, QStringLiteral("127.0.0.1"));
    std::atomic<long> replies{0};
    QObject::connect(&dev, &UdpSerchDev::sigDeviceData, [&replies] { ++replies; });
    const QStringList two{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    const QStringList one{QStringLiteral("127.0.0.1")};
    dev.openInterfaceSockets(two);
    dev.start();

    Timings open{"openInterfaceSockets", {}};
    Timings reopen{"open (new sockets)", {}};
    Timings send{"sendSearch", {}};
    Timings addresses{"interfaceAddresses", {}};
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // A cycle about every 0.23 s (the application's is 2 s) at varying phases
    // against the worker's waits, slow enough that the replies are taken
    // before the next request; every 20th changes the interface list, so the
    // sockets are made anew.
    for (int n = 0; Clock::now() < end; ++n) {
        if (n % 20 == 19) {
            timeCall(reopen, [&] { dev.openInterfaceSockets(one); });
            timeCall(reopen, [&] { dev.openInterfaceSockets(two); });
        }
        timeCall(open, [&] { dev.openInterfaceSockets(two); });
        timeCall(send, [&] { dev.sendSearch(n % 2 == 0, QStringLiteral("127.0.0.1")); });
        timeCall(addresses, [&] { dev.interfaceAddresses(); });
        std::this_thread::sleep_for(std::chrono::microseconds(200000 + (n * 17771) % 60000));
    }
    dev.stop();
    quit.store(true);
    answering.join();
    for (auto& t : spinners)
        t.join();
    net::closeSocket(head);

    std::printf("discovery lock hold: %d s, %d busy threads, %ld replies taken\n", seconds, busy, replies.load());
    open.report();
    reopen.report();
    send.report();
    addresses.report();
    return 0;
}
