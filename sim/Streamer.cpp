/*
 * Streams simulated sonar pings over UDP from one worker thread. For each ping, run takes a
 * snapshot of HeadState, then sendFrame or sendHostileFrame builds the packets and moves the
 * bearing on. Every datagram passes through emitDatagram, which may change its length, and then
 * sendPaced, which applies the packet rate and does the actual send. Both frame builders share the
 * bearing, sweep direction, frame number and frame count, so their frames form one continuous
 * sequence. Call open successfully before start; the loop ends only once HeadState reports
 * quitting, and join waits for that.
 */
#include "Streamer.h"

#include <QDateTime>
#include <QJsonObject>
#include <cmath>
#include <cstring>
#include <limits>

namespace sim {

namespace {
// Both frame builders make datagrams of exactly this many bytes. Only the short and long faults in
// emitDatagram alter the length on the wire.
constexpr int kPacket = 1016;
constexpr int kHeader = static_cast<int>(packageInfo::kSize);
constexpr int kPayload = static_cast<int>(packageInfo::kPayloadSize);

QString endpointText(const net::Endpoint& e)
{
    return QStringLiteral("%1:%2").arg(e.addressText()).arg(e.port);
}
} // namespace

// Derives two generators from the one seed: m_rng drives faults, wild settings and hostile
// payloads, m_speckleRng goes to the scene alone. Turning packet loss on therefore does not shift
// the speckle sequence of a given seed. The state and log are held by reference and must outlive
// the streamer.
Streamer::Streamer(const Options& options, HeadState& state, EventLog& log)
    : m_options(options), m_state(state), m_log(log),
      m_rng(options.seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull),
      m_speckleRng(options.seed * 0xD1B54A32D192ED03ull + 0x8CB92BA72F3D8DD7ull)
{
    // A xorshift generator whose state is zero yields zero forever, so each state is moved off it.
    if (m_rng == 0)
        m_rng = 1;
    if (m_speckleRng == 0)
        m_speckleRng = 1;
    // Scratch space for lengthened datagrams in emitDatagram; it exceeds the largest UDP payload
    // over IPv4, 65507 bytes.
    m_out.resize(65536);
}

Streamer::~Streamer()
{
    // The thread must be gone before the socket closes, because it sends on it. This blocks until
    // run returns, so the state has to be quitting by then.
    join();
    net::closeSocket(m_socket);
}

// Creates the data socket and binds it to the configured address; port 0 lets the system pick a
// free source port. On failure it fills *error and returns false, and a socket that was created
// but not bound is left for the destructor to close.
bool Streamer::open(QString* error)
{
    m_socket = net::udpSocket();
    if (m_socket == net::kInvalidSocket) {
        *error = QStringLiteral("cannot create the data socket");
        return false;
    }
    net::setBroadcast(m_socket, false);
    if (!net::bindTo(m_socket, net::Endpoint::fromText(m_options.bindAddress, 0))) {
        *error = QStringLiteral("cannot bind the data socket to %1").arg(m_options.bindAddress);
        return false;
    }
    return true;
}

// Must not be called again before join: assigning to a std::thread that is still joinable
// terminates the program.
void Streamer::start()
{
    m_thread = std::thread([this] { run(); });
}

void Streamer::join()
{
    // The test makes join harmless when start never ran or when join was already called, as
    // happens when the destructor follows an explicit join.
    if (m_thread.joinable())
        m_thread.join();
}

// Returns true with probability p. A p of zero or less returns before drawing, so a fault that is
// switched off uses up no random numbers. The shift by 11 keeps 53 bits, and dividing by 2^53
// gives u in [0, 1), so p = 1 always hits.
bool Streamer::chance(double p)
{
    if (p <= 0)
        return false;
    m_rng ^= m_rng >> 12;
    m_rng ^= m_rng << 25;
    m_rng ^= m_rng >> 27;
    const double u = ((m_rng * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    return u < p;
}

void Streamer::run()
{
    using clock = std::chrono::steady_clock;
    bool active = false;
    std::uint64_t runId = 0;
    net::Endpoint dest;
    clock::time_point next = clock::now();

    // Logs the run's totals and marks it closed. It has to run before the counters are cleared for
    // the next run, which is why a restart calls it first.
    auto stopped = [&](const char* reason) {
        m_log.write(QStringLiteral("stream-stop"), {{QStringLiteral("reason"), QLatin1String(reason)},
                                                     {QStringLiteral("frames"), static_cast<double>(m_framesInRun)},
                                                     {QStringLiteral("packets"), static_cast<double>(m_packetsInRun)}});
        m_log.say(QStringLiteral("stream stopped (%1): %2 frames, %3 packets")
                      .arg(QLatin1String(reason)).arg(m_framesInRun).arg(m_packetsInRun));
        active = false;
    };

    std::uint64_t boots = m_state.boots();
    while (!m_state.quitting()) {
        if (m_state.boots() != boots) {
            boots = m_state.boots();
            m_frameNumber = 0;   // a head that was restarted counts its frames anew
        }
        // One snapshot serves the whole ping, so a command arriving midway cannot mix old and new
        // settings within a frame.
        const HeadState::Snapshot snap = m_state.snapshot();
        if (!(snap.started && snap.hasDestination)) {
            if (active)
                stopped("stop");
            m_state.waitUntil(clock::now() + std::chrono::milliseconds(200));
            continue;
        }
        // A new run id or a changed destination closes the open run; the block below then opens
        // the next one in the same pass, with fresh counters and pacing.
        if (active && (snap.runId != runId || snap.destination.address != dest.address ||
                       snap.destination.port != dest.port))
            stopped("restart");
        if (!active) {
            active = true;
            runId = snap.runId;
            dest = snap.destination;
            m_framesInRun = m_packetsInRun = 0;
            next = clock::now();
            m_rateStart = next;
            m_rateSent = 0;
            m_log.write(QStringLiteral("stream-start"), {{QStringLiteral("destination"), endpointText(dest)},
                                                          {QStringLiteral("flood"), static_cast<double>(m_options.flood)},
                                                          {QStringLiteral("rate"), m_options.rate}});
            m_log.say(QStringLiteral("streaming to %1").arg(endpointText(dest)));
        }

        // Hostile frames alternate with sound ones, so a viewer that copes keeps drawing.
        if (m_options.hostileHeaders && m_framesInRun % 2 == 1)
            sendHostileFrame(snap.settings, dest);
        else
            sendFrame(m_options.wildSettings ? wild(snap.settings) : snap.settings, dest);
        ++m_framesInRun;

        // Counts frames across runs. The pacing clocks restart after the pause, so the stalled
        // time is not made up by a burst.
        if (m_options.stallEvery > 0 && m_frameCount % m_options.stallEvery == 0) {
            const auto until = clock::now() + std::chrono::milliseconds(m_options.stallMs);
            while (!m_state.quitting() && clock::now() < until)
                m_state.waitUntil(until);
            next = clock::now();
            m_rateStart = next;
            m_rateSent = 0;
        }

        if (m_options.flood > 0 && m_framesInRun >= m_options.flood) {
            m_state.finishRun(runId);
            stopped("done");
            if (onRunDone)
                onRunDone(m_framesInRun, m_packetsInRun);
            continue;
        }
        if (m_options.flood > 0 || m_options.rate > 0)
            continue;   // paced per packet, or not at all

        // Real time: one ping per work cycle; a late head does not catch up in a burst.
        const auto cycle = std::chrono::duration_cast<clock::duration>(
            std::chrono::duration<double>(snap.settings.workCycle));
        // Adding to the previous due time, not to now, keeps small delays from piling up. With a
        // 20 ms cycle and a ping due at 100 ms, reaching here at 115 ms keeps the schedule and
        // pings at once; at 130 ms it is over a cycle late, so the schedule restarts from 130.
        next += cycle;
        const auto now = clock::now();
        if (next < now - cycle)
            next = now;
        while (!m_state.quitting() && clock::now() < next) {
            m_state.waitUntil(next);
            const HeadState::Snapshot s2 = m_state.snapshot();
            // A stop or a new run ends the wait early, so the outer loop can act on it without
            // sitting out a long work cycle. Changed settings alone do not; they apply from the
            // next ping.
            if (!s2.started || s2.runId != runId)
                break;
        }
    }
    if (active)
        stopped("exit");
}

// Advances the same generator as chance, so wild settings, hostile payloads and fault decisions
// all draw from one sequence.
std::uint64_t Streamer::nextRandom()
{
    m_rng ^= m_rng >> 12;
    m_rng ^= m_rng << 25;
    m_rng ^= m_rng >> 27;
    return m_rng * 0x2545F4914F6CDD1Dull;
}

// Works on a copy, leaving the head's own settings alone. The range falls between 1.0 and 299.9 m.
// A sector is 1 to 358 degrees wide, so never empty, and may cross north: start 350 with a draw of
// 20 gives 371 % 360 = 11.
Settings Streamer::wild(Settings s)
{
    // A new range every ping, and every other ping a new sector or the full circle.
    s.range = 1.0f + static_cast<float>(nextRandom() % 2990) / 10.0f;
    if (nextRandom() % 2 == 0) {
        s.sector = false;
        s.sectorStart = 0;
        s.sectorEnd = 360;
    } else {
        s.sector = true;
        s.sectorStart = static_cast<std::uint16_t>(nextRandom() % 360);
        s.sectorEnd = static_cast<std::uint16_t>((s.sectorStart + 1 + nextRandom() % 358) % 360);
    }
    return s;
}

// Sends its packets straight to emitDatagram, so loss, duplication and reordering do not apply
// here, while the short and long faults still do.
void Streamer::sendHostileFrame(const Settings& s, const net::Endpoint& to)
{
    // Each frame claims something else, in turn:
    //  0: the largest frame that fits the frame area (162 slices of 47 rows x 16-byte samples)
    //  1: every size field at its largest (no slice fits a packet)
    //  2: slices of no bytes at all
    //  3: sensible sizes, but ranges, angles and cycle that are not numbers or are huge
    const int variant = static_cast<int>((m_frameCount / 2) % 4);
    ++m_frameCount;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    packageInfo h;
    h.set_packType(0);
    h.set_deviceName(m_options.nameBytes);
    h.set_frameSerialNum(m_frameNumber);
    h.set_workCycle(s.workCycle);
    h.set_maxDist(s.range);
    h.set_distReso(s.range / 800.0f);
    h.set_horAngleReso(s.step);
    h.set_direction(static_cast<float>(m_bearing));
    h.set_blank(1);
    h.set_doaFreq(0.0f);
    h.set_doaFregValue(360.0f);
    h.set_utcTime(static_cast<std::uint64_t>(nowMs));
    h.set_numPerCol(65535);
    h.set_dataHeight(0xFFFFFFFFu);
    int packets = 1;
    switch (variant) {
    case 0:
        h.set_dataWidth(19);
        h.set_numPerRow(1);
        h.set_rowNumPerPack(47);
        packets = 162;
        break;
    case 1:
        h.set_dataWidth(19);
        h.set_numPerRow(65535);
        h.set_rowNumPerPack(65535);
        packets = 4;
        h.set_packNumPerFrame(65535);
        break;
    case 2:
        h.set_dataWidth(3);
        h.set_numPerRow(0);
        h.set_rowNumPerPack(0);
        packets = 3;
        break;
    default: {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        h.set_dataWidth(1);
        h.set_numPerRow(2);
        h.set_rowNumPerPack(190);
        packets = 5;
        h.set_maxDist(m_frameNumber % 2 ? nan : 3.4e38f);
        h.set_distReso(m_frameNumber % 2 ? 0.0f : inf);
        h.set_direction(m_frameNumber % 2 ? inf : -1e30f);
        h.set_horAngleReso(nan);
        h.set_workCycle(m_frameNumber % 2 ? 0.0f : nan);
        h.set_acousticVelocity(nan);
        h.set_blank(2);
        h.set_doaFreq(nan);
        h.set_doaFregValue(1e30f);
        break;
    }
    }
    // Variant 1 keeps its claim of 65535 packets although only four are sent; the others state the
    // true number.
    if (variant != 1)
        h.set_packNumPerFrame(static_cast<std::uint16_t>(packets));
    std::vector<unsigned char> pkt(static_cast<size_t>(kPacket), 0);
    for (int k = 0; k < packets; ++k) {
        h.set_packSerialNum(static_cast<std::uint16_t>(k));
        std::memcpy(pkt.data(), h.bytes.data(), kHeader);
        for (int i = kHeader; i < kPacket; ++i)
            pkt[static_cast<size_t>(i)] = static_cast<unsigned char>(nextRandom() >> 56);
        emitDatagram(pkt.data(), kPacket, to);
    }
    ++m_frameNumber;
    advanceBearing(s);
}

// Moves the head one step for the next ping. In a sector it works with the angle relative to the
// start, so crossing north needs no special case: for 350 to 10 the span is 20, and a bearing of 5
// is rel 15. Overshoot is clamped to the edge, where the sweep turns round.
void Streamer::advanceBearing(const Settings& s)
{
    if (!s.sector) {
        m_bearing = std::fmod(m_bearing + s.step, 360.0);
        return;
    }
    const double a = s.sectorStart % 360;
    const double span = std::fmod(s.sectorEnd - a + 720.0, 360.0);
    double rel = std::fmod(m_bearing - a + 360.0, 360.0);
    rel += m_sweepDir * s.step;
    if (rel >= span) {
        rel = span;
        m_sweepDir = -1;
    } else if (rel <= 0) {
        rel = 0;
        m_sweepDir = 1;
    }
    m_bearing = std::fmod(a + rel, 360.0);
}

void Streamer::sendFrame(const Settings& s, const net::Endpoint& to)
{
    // A new or changed sector: a head outside it swings to the sector's start.
    if (s.sector && (!m_sectorWasOn || s.sectorStart != m_lastSectorStart || s.sectorEnd != m_lastSectorEnd)) {
        const double a = s.sectorStart % 360;
        const double span = std::fmod(s.sectorEnd - a + 720.0, 360.0);
        const double rel = std::fmod(m_bearing - a + 360.0, 360.0);
        // For a sector from 30 to 90, a head at 200 has rel 170, beyond the span of 60, and jumps
        // to 30. A head at 60 keeps both its bearing and its direction.
        if (rel > span) {
            m_bearing = a;
            m_sweepDir = 1;
        }
    }
    // Remembered on full-circle frames too, so switching the same sector off and on again counts
    // as a new one.
    m_sectorWasOn = s.sector;
    m_lastSectorStart = s.sectorStart;
    m_lastSectorEnd = s.sectorEnd;

    const int channels = s.channels;
    const int bins = s.bins;
    const int bytesPerRow = channels * 2;
    // Splits the bins into equal slices of whole rows, rounding up twice; channels and bins must
    // be at least 1. If the payload held 760 bytes, 800 bins on one channel would give maxRows
    // 380, 3 packets and 267 rows each. That is 801 rows, and the spare one stays zero.
    const int maxRows = kPayload / bytesPerRow;
    const int packets = (bins + maxRows - 1) / maxRows;
    const int rowsPer = (bins + packets - 1) / packets;
    const int slice = rowsPer * bytesPerRow;

    SceneParams sp;
    sp.range = s.range;
    sp.bins = bins;
    sp.soundSpeed = s.soundSpeed;
    sp.power = s.power;
    sp.sigMode = s.sigMode;
    sp.brightness = s.brightness;
    sp.tvgA = s.tvgA;
    sp.tvgB = s.tvgB;
    sp.tvgC = s.tvgC;
    m_scene.configure(sp);

    m_samples.assign(static_cast<size_t>(packets) * static_cast<size_t>(rowsPer) * static_cast<size_t>(channels), 0);
    // Channel 0 looks along the reported bearing; an angle correction turns the world under it.
    const double world = m_bearing - s.angleCorrection;
    m_scene.ping(world, m_samples.data(), channels, m_speckleRng);
    // The second channel looks the opposite way and fills the odd positions, so the samples of a
    // row lie side by side.
    if (channels == 2)
        m_scene.ping(world + 180.0, m_samples.data() + 1, 2, m_speckleRng);

    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    packageInfo h;
    h.set_packType(0);
    h.set_dataWidth(1);
    h.set_packTime1(static_cast<std::uint32_t>(nowMs / 1000));
    h.set_packTime2(static_cast<std::uint16_t>(nowMs % 1000));
    h.set_numPerRow(static_cast<std::uint16_t>(channels));
    // This field has 16 bits, hence the cap; dataHeight below carries the full number of bins.
    h.set_numPerCol(static_cast<std::uint16_t>(std::min(bins, 65535)));
    h.set_rowNumPerPack(static_cast<std::uint16_t>(rowsPer));
    h.set_packNumPerFrame(static_cast<std::uint16_t>(packets));
    h.set_frameSerialNum(m_frameNumber);
    h.set_deviceName(m_options.nameBytes);
    h.set_workMode(s.workMode);
    h.set_acousticVelocity(s.soundSpeed);
    h.set_dataHeight(static_cast<std::uint32_t>(bins));
    h.set_maxDist(s.range);
    h.set_distReso(s.range / static_cast<float>(bins));
    h.set_horAngleReso(s.step);
    h.set_verAngleReso(20.0f);
    h.set_status(s.angleCorrection);
    h.set_direction(static_cast<float>(m_bearing));
    h.set_workCycle(s.workCycle);
    h.set_power(s.power);
    h.set_sigModel(s.sigMode);
    h.set_autoNegotiation(s.autoNegotiation);
    h.set_TVGA(s.tvgA);
    h.set_TVGB(s.tvgB);
    h.set_TVGC(s.tvgC);
    h.set_brightness(s.brightness);
    // With a sector on, blank is 2 and doaFreq and doaFregValue carry its start and end; otherwise
    // they are 1, 0 and 360.
    h.set_blank(s.sector ? 2 : 1);
    h.set_temp1(1.0f);
    h.set_temp2(15.0f);
    h.set_utcTime(static_cast<std::uint64_t>(nowMs));
    h.set_realFc(s.frequency);
    h.set_gamma(1.0f);
    h.set_doaFreq(s.sector ? static_cast<float>(s.sectorStart) : 0.0f);
    h.set_doaFregValue(s.sector ? static_cast<float>(s.sectorEnd) : 360.0f);
    h.set_trx25DDirectionAngle(s.step);

    ++m_frameCount;
    const bool badWidth = m_options.badWidthEvery > 0 && m_frameCount % m_options.badWidthEvery == 0;
    const bool dropLast = m_options.dropLastEvery > 0 && m_frameCount % m_options.dropLastEvery == 0;
    // Only the header changes; the samples still go out as 16 bits.
    if (badWidth)
        h.set_dataWidth(static_cast<std::uint8_t>(m_options.badWidthCode));

    // The whole frame is built before anything is sent, so the loop below can delay or repeat a
    // packet by its index.
    m_packets.assign(static_cast<size_t>(packets) * kPacket, 0);
    for (int k = 0; k < packets; ++k) {
        unsigned char* pkt = m_packets.data() + static_cast<size_t>(k) * kPacket;
        h.set_packSerialNum(static_cast<std::uint16_t>(k));
        h.set_rowSerialNum(static_cast<std::uint16_t>(k * rowsPer));
        std::memcpy(pkt, h.bytes.data(), kHeader);
        // Samples go out little-endian (16 bits, data width code 1).
        for (int i = 0; i < slice / 2; ++i) {
            const std::uint16_t v = m_samples[static_cast<size_t>(k) * static_cast<size_t>(slice / 2) + static_cast<size_t>(i)];
            pkt[kHeader + 2 * i] = static_cast<unsigned char>(v & 0xFF);
            pkt[kHeader + 2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
    }

    // Index of the one packet being held back, or -1. Holding packet 1 of four sends 0, 2, 1, 3;
    // if packet 2 is lost, packet 1 waits for the next one that goes out. The last packet is never
    // held, as nothing would follow it.
    int held = -1;
    for (int k = 0; k < packets; ++k) {
        if (dropLast && k == packets - 1)
            continue;
        if (chance(m_options.loss))
            continue;
        if (held < 0 && k < packets - 1 && chance(m_options.reorder)) {
            held = k;   // goes out after the next packet
            continue;
        }
        const unsigned char* pkt = m_packets.data() + static_cast<size_t>(k) * kPacket;
        emitDatagram(pkt, kPacket, to);
        if (chance(m_options.duplicate))
            emitDatagram(pkt, kPacket, to);
        if (held >= 0) {
            emitDatagram(m_packets.data() + static_cast<size_t>(held) * kPacket, kPacket, to);
            held = -1;
        }
    }
    // Reached with a packet still held when all those after it were dropped.
    if (held >= 0)
        emitDatagram(m_packets.data() + static_cast<size_t>(held) * kPacket, kPacket, to);

    ++m_frameNumber;
    advanceBearing(s);
}

// Counts every datagram, duplicates included, and applies the length faults. Short wins when both
// are due: with 10 and 15, datagram 30 is cut.
void Streamer::emitDatagram(const unsigned char* data, int length, const net::Endpoint& to)
{
    ++m_datagramCount;
    if (m_options.shortEvery > 0 && m_datagramCount % m_options.shortEvery == 0) {
        sendPaced(data, std::min(length, m_options.shortLength), to);
    } else if (m_options.longEvery > 0 && m_datagramCount % m_options.longEvery == 0) {
        // Pads with zeros, so 1016 bytes sent as 1100 gain 84. The long length must lie between
        // the datagram's own length and the size of m_out.
        const int n = m_options.longLength;
        std::memcpy(m_out.data(), data, static_cast<size_t>(length));
        std::memset(m_out.data() + length, 0, static_cast<size_t>(n - length));
        sendPaced(m_out.data(), n, to);
    } else {
        sendPaced(data, length, to);
    }
}

void Streamer::sendPaced(const unsigned char* data, int length, const net::Endpoint& to)
{
    if (m_options.rate > 0) {
        using clock = std::chrono::steady_clock;
        // The due time is computed from the start of pacing, so rounding does not add up: at 100
        // packets per second, the one after 50 sent is due at 500 ms. A lag of up to a second is
        // caught up; a longer one restarts the count.
        const auto due = m_rateStart + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(m_rateSent / m_options.rate));
        const auto now = clock::now();
        if (due > now) {
            while (!m_state.quitting() && clock::now() < due)
                m_state.waitUntil(due);
        } else if (now - due > std::chrono::seconds(1)) {   // far behind: do not burst
            m_rateStart = now;
            m_rateSent = 0;
        }
        ++m_rateSent;
    }
    // Checked after pacing, so held data keeps its timing and frame numbers keep advancing. Only
    // datagrams accepted in full count towards the run's packets.
    if (m_state.dataHeld())
        return;
    if (net::sendTo(m_socket, reinterpret_cast<const char*>(data), length, to) == length)
        ++m_packetsInRun;
}

} // namespace sim
