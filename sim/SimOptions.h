#pragma once
// Command-line options of the simulated sonar head.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace sim {

struct Settings {
    // What the head reports in its data headers; changed by commands.
    float range = 50.0f;            // metres
    float step = 0.9f;              // degrees per ping
    float workCycle = 0.02f;        // seconds per ping
    float angleCorrection = 0.0f;   // degrees
    float soundSpeed = 1500.0f;     // m/s
    float frequency = 750000.0f;    // Hz
    float tvgA = 30.0f, tvgB = 0.1f, tvgC = 0.0f;
    std::uint8_t power = 100;       // 0..100, 0xFF automatic
    std::uint8_t sigMode = 0;       // 0 Auto, 1 Cw30, 5 Cw10, 6 Chirp
    std::uint8_t brightness = 8;    // 0..16
    std::uint8_t autoNegotiation = 0;
    std::uint8_t workMode = 0;
    bool sector = false;
    std::uint16_t sectorStart = 0, sectorEnd = 360;
    int channels = 1;
    int bins = 800;
};

struct Options {
    QString bindAddress = QStringLiteral("127.0.0.1");
    int discoveryPort = 9001;
    int commandPort = 5007;
    QString name = QStringLiteral("BQ7214-SIM");
    QByteArray nameBytes = "BQ7214-SIM";   // what goes on the wire (--name-hex may make it anything)
    QString versionText = QStringLiteral("BQ7214-SIM V1.0.0 sim");
    std::uint8_t replyKind = 0xA0;
    std::uint8_t brightnessBase = 16;
    std::vector<float> modeRanges{150.0f, 60.0f, 300.0f};
    QString logPath;
    double duration = 0;            // seconds; 0 = until a signal
    bool exitWithParent = false;
    bool exitWhenDone = false;
    std::uint64_t seed = 1;

    Settings initial;

    // Streaming
    bool streamTo = false;
    QString streamAddress;
    int streamPort = 0;
    long long flood = 0;            // frames per start; 0 = endless
    double rate = 0;                // packets per second; 0 = unpaced by rate
    bool allowAnyDestination = false;

    // Navigation sentences of the vehicle (NMEA 0183 over UDP)
    bool nmeaTo = false;
    QString nmeaAddress;
    int nmeaPort = 0;
    double nmeaRate = 5.0;          // moments per second (HDT, GGA, RMC each)
    bool nmeaGarbage = false;

    // Faults
    double loss = 0, duplicate = 0, reorder = 0;
    int shortEvery = 0, shortLength = 512;
    int longEvery = 0, longLength = 1100;
    int badWidthEvery = 0, badWidthCode = 4;
    int dropLastEvery = 0;
    int stallEvery = 0, stallMs = 500;
    bool refuseCommand = false;
    int dropCommandAfter = 0;
    bool noVersionReply = false;
    int noFirmwareAckAfter = -1;    // -1 = always acknowledge
    bool noDiscoveryReply = false;
    bool quietCommands = false;

    // A misbehaving head
    bool deafCommands = false;      // accepts the command connection, never reads it
    bool commandGarbage = false;    // streams random bytes on the command connection
    double discoveryFlood = 0;      // replies per second after a discovery request
    bool wildSettings = false;      // range and sector change on every ping
    bool hostileHeaders = false;    // headers claim the largest sizes, widths and odd values
    bool controlStdin = false;      // takes link commands (cut, reset, mute, restart...) on stdin
    QString firmwareOut;
};

// Parses argv. On --help prints the help and sets *exitCode 0; on a bad
// option prints a clear message to stderr and sets *exitCode 2. Returns true
// when the program should run.
bool parseOptions(const QStringList& arguments, Options* out, int* exitCode);

// Largest frame a receiver keeps per ping (the display's batch slot).
constexpr int kMaxFrameBytes = 90112;

} // namespace sim
