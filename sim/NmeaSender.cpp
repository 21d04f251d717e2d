/*
 * Sends the position and heading of a circling vehicle as NMEA sentences over UDP, from a thread
 * of its own. open must succeed before start, since it sets the socket and destination the thread
 * uses. run asks sentencesAt for the sentences of the moment, which takes the position from
 * vehicleAt, and send passes them on one by one. stop clears the flag that run polls and waits for
 * the thread to end.
 */
#include "NmeaSender.h"

#include "NmeaParser.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace sim {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusM = 6371000.0;

// ddmm.mmmm / dddmm.mmmm and the hemisphere.
std::string coordinate(double degrees, bool latitude)
{
    // Splits into whole degrees and minutes: latitude 59.9 gives 5954.0000,N and longitude -10.7
    // gives 01042.0000,W. %07.4f keeps the leading zero of minutes below 10.
    const char hemi = latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
    degrees = std::fabs(degrees);
    int whole = int(degrees);
    double minutes = (degrees - whole) * 60.0;
    if (minutes >= 59.99995) {   // would print as 60.0000
        ++whole;
        minutes = 0.0;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, latitude ? "%02d%07.4f,%c" : "%03d%07.4f,%c", whole, minutes, hemi);
    return buf;
}
} // namespace

NmeaSender::NmeaSender(const QString& host, int port, double rateHz, bool garbage)
    : m_host(host), m_port(port), m_rateHz(rateHz > 0 ? rateHz : 5.0), m_garbage(garbage)
{
}

NmeaSender::~NmeaSender()
{
    // The thread must have ended before the socket it sends on is closed.
    stop();
    net::closeSocket(m_socket);
}

bool NmeaSender::open(QString* error)
{
    std::uint32_t address = 0;
    // The port is checked as an int because the cast below would drop its high bits: 70000 would
    // turn into 4464.
    if (!net::Endpoint::parseAddress(m_host, &address) || m_port <= 0 || m_port > 65535) {
        *error = QStringLiteral("--nmea-to: not an IPv4 address and port: %1:%2").arg(m_host).arg(m_port);
        return false;
    }
    m_to = net::Endpoint::fromText(m_host, static_cast<std::uint16_t>(m_port));
    m_socket = net::udpSocket();
    if (m_socket == net::kInvalidSocket) {
        *error = QStringLiteral("--nmea-to: no UDP socket");
        return false;
    }
    return true;
}

void NmeaSender::start()
{
    if (m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void NmeaSender::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

void NmeaSender::vehicleAt(double seconds, double* heading, double* latitude, double* longitude)
{
    // Clockwise seen from above: at angle a from the centre (from north),
    // the vehicle heads a + 90.
    const double a = 2.0 * kPi * seconds / kTurnSeconds;
    // At 30 s, a quarter of the 120 s turn, the vehicle is 60 m east of the centre and heads 180.
    // Away from the equator a metre east spans more degrees of longitude, hence the cosine of the
    // latitude below.
    const double north = kRadiusM * std::cos(a);
    const double east = kRadiusM * std::sin(a);
    *latitude = kCentreLatitude + north / kEarthRadiusM * 180.0 / kPi;
    *longitude = kCentreLongitude + east / (kEarthRadiusM * std::cos(kCentreLatitude * kPi / 180.0)) * 180.0 / kPi;
    *heading = std::fmod(a * 180.0 / kPi + 90.0, 360.0);
}

std::vector<std::string> NmeaSender::sentencesAt(double seconds, std::int64_t utcMs)
{
    double heading = 0, lat = 0, lon = 0;
    vehicleAt(seconds, &heading, &lat, &lon);
    const std::time_t t = static_cast<std::time_t>(utcMs / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char hms[32], date[32];
    // Hundredths are cut, not rounded, so 999 ms gives 99 and never 100.
    std::snprintf(hms, sizeof hms, "%02d%02d%02d.%02d", tm.tm_hour, tm.tm_min, tm.tm_sec, int(utcMs % 1000) / 10);
    std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    // One lap of 377 m in 120 s is 3.14 m/s, or about 6.1 knots.
    const double knots = 2.0 * kPi * kRadiusM / kTurnSeconds / 0.514444;
    char buf[96];
    std::vector<std::string> out;
    std::snprintf(buf, sizeof buf, "GPHDT,%.1f,T", heading);
    out.push_back(NmeaParser::withChecksum(buf));
    out.push_back(NmeaParser::withChecksum(std::string("GPGGA,") + hms + "," + coordinate(lat, true) + "," + coordinate(lon, false)
                               + ",1,08,0.9,0.0,M,0.0,M,,"));
    std::snprintf(buf, sizeof buf, ",%.1f,%.1f,%s,%.1f,%c,A", knots, heading, date, std::fabs(kVariation),
                  kVariation < 0 ? 'W' : 'E');
    out.push_back(NmeaParser::withChecksum(std::string("GPRMC,") + hms + ",A," + coordinate(lat, true) + ","
                               + coordinate(lon, false) + buf));
    return out;
}

void NmeaSender::send(const std::string& line)
{
    net::sendTo(m_socket, line.data(), static_cast<int>(line.size()), m_to);
    m_sent.fetch_add(1);
}

void NmeaSender::run()
{
    using Clock = std::chrono::steady_clock;
    // Position and schedule follow the steady clock, so setting the system clock does not make the
    // vehicle jump. The times in the sentences do come from the system clock.
    const auto started = Clock::now();
    const auto period = std::chrono::duration<double>(1.0 / m_rateHz);
    auto due = started;
    std::uint64_t n = 0;
    while (m_running.load()) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const std::int64_t utcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
        for (const std::string& s : sentencesAt(seconds, utcMs))
            send(s + "\r\n");
        if (m_garbage) {
            // One broken line per moment, a different kind each time.
            std::string bad;
            switch (n % 5) {
            case 0: bad = "$GPHDT,123.4,T*00\r\n"; break;                        // wrong checksum
            case 1: bad = "$GPGGA,120000,5954.0000,N,010\r\n"; break;            // cut off
            case 2: {
                static const char binary[] = "$GP\x01\x02\xff\xfe binary\r\n";   // NUL-free, but not text
                bad.assign(binary, sizeof binary - 1);
                break;
            }
            case 3: bad = "$GPHDT," + std::string(200, '7') + ",T\r\n"; break;    // runaway line
            case 4: bad = NmeaParser::withChecksum("GPHDT,400.0,T") + "\r\n"; break;   // out of range
            }
            send(bad);
        }
        ++n;
        // due moves on from its last value and not from now, so the time spent sending does not
        // lower the rate. After a delay the loop sends without sleeping until it has caught up.
        due += std::chrono::duration_cast<Clock::duration>(period);
        // Short naps, so that stop is taken at once.
        while (m_running.load() && Clock::now() < due)
            std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(50)));
    }
}

} // namespace sim
