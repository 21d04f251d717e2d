#pragma once
// The head's two listening sides: UDP discovery and the TCP command link.
// Each runs on its own thread until the head state asks to quit.
#include "EventLog.h"
#include "HeadState.h"
#include "SimOptions.h"
#include "SocketLayer.h"
#include "CommandProtocol.h"

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sim {

class DiscoveryServer {
public:
    DiscoveryServer(const Options& options, HeadState& state, EventLog& log);
    ~DiscoveryServer();
    bool open(QString* error);
    net::Endpoint local() const { return m_local; }
    void start();
    void join();

    // The reply datagram: the 896-byte discovery record.
    QByteArray reply() const;

private:
    void run();
    void flood();                              // --discovery-flood: replies without end
    const Options& m_options;
    HeadState& m_state;
    EventLog& m_log;
    net::SocketHandle m_socket = net::kInvalidSocket;
    net::Endpoint m_local;
    std::thread m_thread;
    std::thread m_floodThread;
    std::mutex m_floodMutex;
    net::Endpoint m_floodTarget;               // the last requester
};

class CommandServer {
public:
    CommandServer(const Options& options, HeadState& state, EventLog& log);
    ~CommandServer();
    bool open(QString* error);
    net::Endpoint local() const { return m_local; }
    void start();
    void join();

private:
    void run();
    void serve();                              // reads and answers what the client sent
    void closeClient(const char* reason);
    void linkFaults();                         // --control-stdin: cut, restore, reset, restart
    bool reopenListener();
    void closeListener();
    std::chrono::steady_clock::time_point m_upAt{};   // a restarting head answers again then
    bool m_restarting = false;
    void sendGarbage();                        // --command-garbage: one burst of random bytes
    const Options& m_options;
    HeadState& m_state;
    EventLog& m_log;
    net::SocketHandle m_listener = net::kInvalidSocket;
    net::SocketHandle m_client = net::kInvalidSocket;
    net::Endpoint m_peer;
    net::Endpoint m_local;
    int m_framesOnConnection = 0;
    cmdproto::StreamParser m_parser;
    std::uint64_t m_garbageRng = 0x9E3779B97F4A7C15ull;
    long long m_garbageBytes = 0;
    std::thread m_thread;
};

} // namespace sim
