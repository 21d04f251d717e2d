#pragma once
// The streaming thread: while the head is started and has a destination it
// turns, pings, and sends each ping as 1016-byte packets, paced by the work
// cycle (or by --rate, or as fast as possible for --flood), with the fault
// options applied on the way out.
#include "HeadState.h"
#include "Scene.h"
#include "SimOptions.h"
#include "EventLog.h"
#include "PackageInfo.h"
#include "SocketLayer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace sim {

class Streamer {
public:
    Streamer(const Options& options, HeadState& state, EventLog& log);
    ~Streamer();

    // Opens the sending socket (bound to the bind address); false on failure.
    bool open(QString* error);
    void start();
    void join();

    // Called (on the streaming thread) when a --flood run has sent its frames.
    std::function<void(long long frames, long long packets)> onRunDone;

private:
    void run();
    void sendFrame(const Settings& s, const net::Endpoint& to);
    Settings wild(Settings s);                                     // --wild-settings
    void sendHostileFrame(const Settings& s, const net::Endpoint& to);   // --hostile-headers
    std::uint64_t nextRandom();
    void advanceBearing(const Settings& s);
    void emitDatagram(const unsigned char* data, int length, const net::Endpoint& to);
    void sendPaced(const unsigned char* data, int length, const net::Endpoint& to);
    bool chance(double p);

    const Options& m_options;
    HeadState& m_state;
    EventLog& m_log;
    net::SocketHandle m_socket = net::kInvalidSocket;
    std::thread m_thread;

    Scene m_scene;
    std::uint64_t m_rng;
    std::uint64_t m_speckleRng;

    // Head position and counters.
    double m_bearing = 0;        // mechanical angle, degrees 0..360
    int m_sweepDir = 1;          // +1 / -1 while sweeping a sector
    bool m_sectorWasOn = false;
    std::uint16_t m_lastSectorStart = 0, m_lastSectorEnd = 0;
    std::uint32_t m_frameNumber = 0;
    long long m_framesInRun = 0, m_packetsInRun = 0;
    long long m_datagramCount = 0;   // every datagram sent, for the every-Nth faults
    long long m_frameCount = 0;      // every frame built, for the every-Nth faults

    // Rate pacing.
    std::chrono::steady_clock::time_point m_rateStart;
    long long m_rateSent = 0;

    std::vector<std::uint16_t> m_samples;
    std::vector<unsigned char> m_packets;   // one frame's packets, 1016 bytes each
    std::vector<unsigned char> m_out;       // a datagram being sent (may be longer)
};

} // namespace sim
