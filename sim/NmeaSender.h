#pragma once
// The navigation side of the simulated head's vehicle: NMEA 0183 HDT, GGA and
// RMC sentences of a vehicle going round a slow circle, sent as UDP datagrams
// (one sentence each) to a chart plotter's port, at a set rate. With
// garbage on, broken sentences are mixed in: wrong checksums, cut-off
// sentences, binary bytes and runaway lines.
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "SocketLayer.h"

namespace sim {

class NmeaSender {
public:
    // Centre of the circle, its radius and the time one turn takes.
    static constexpr double kCentreLatitude = 59.9;
    static constexpr double kCentreLongitude = 10.7;
    static constexpr double kRadiusM = 60.0;
    static constexpr double kTurnSeconds = 120.0;
    static constexpr double kVariation = -3.5;   // degrees, west

    NmeaSender(const QString& host, int port, double rateHz, bool garbage);
    ~NmeaSender();

    bool open(QString* error);
    void start();
    void stop();
    std::uint64_t sent() const { return m_sent.load(); }

    // The vehicle at `seconds` after the start: heading true, latitude, longitude.
    static void vehicleAt(double seconds, double* heading, double* latitude, double* longitude);
    // The sentences of one moment (HDT, GGA, RMC), with checksums, without line ends.
    static std::vector<std::string> sentencesAt(double seconds, std::int64_t utcMs);

private:
    void run();
    void send(const std::string& line);

    net::Endpoint m_to;
    QString m_host;
    int m_port;
    double m_rateHz;
    bool m_garbage;
    net::SocketHandle m_socket = net::kInvalidSocket;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint64_t> m_sent{0};
};

} // namespace sim
