/*
 * Applies command frames to the simulated head's state and hands that state to the streaming side.
 * A frame enters through handle, which takes m_mutex and lets apply check the payload, change the
 * fields and build the outcome. A changed setting or start flag wakes waitUntil, and the streaming
 * side then copies what it needs through snapshot, where runId tells one run from the next. Link
 * faults, mute and quit are atomics, so they can be read without the mutex.
 */
#include "HeadState.h"

#include "ByteOrder.h"

#include <QFile>
#include <QJsonObject>
#include <cmath>

namespace sim {

namespace {

float payloadFloat(const QByteArray& payload, int offset)
{
    return le::read<float>(reinterpret_cast<const unsigned char*>(payload.constData()), static_cast<std::size_t>(offset));
}

std::uint8_t byteAt(const QByteArray& b, int i)
{
    return static_cast<std::uint8_t>(b.at(i));
}

} // namespace

HeadState::HeadState(const Options& options, EventLog& log)
    : m_options(options), m_log(log), m_settings(options.initial)
{
    // A few registers with recognisable contents; everything else reads 0.
    m_registers[0x0000] = 0x72140001u;   // model and board revision
    m_registers[0x0001] = 0x00010000u;   // firmware version 1.0.0
    m_registers[0x0002] = 0x12345678u;
    m_registers[0x001A] = 0xCAFEBABEu;
}

// With quietCommands set, an applied command gets an empty reply, so success has to be judged by
// the outcome's error and not by its reply. Register and firmware commands call acknowledgement
// directly and ignore that option.
QByteArray HeadState::ack() const
{
    return m_options.quietCommands ? QByteArray() : cmdproto::acknowledgement();
}

void HeadState::changed()
{
    m_cv.notify_all();
}

HeadState::Outcome HeadState::setFloat(float* field, float value, float lo, float hi, const char* what, bool openLow)
{
    // The isfinite test is needed because NaN compares false with both bounds and would slip
    // through. openLow shuts out lo itself: a rotation step of 0 is refused, while 0.1 passes. A
    // refused value leaves the field as it was.
    if (!std::isfinite(value) || value < lo || value > hi || (openLow && value <= lo))
        return {{}, QStringLiteral("%1 %2 out of range %3..%4").arg(what).arg(value).arg(lo).arg(hi), {}};
    *field = value;
    changed();
    return {ack(), {}, QStringLiteral("%1 = %2").arg(what).arg(value)};
}

HeadState::Outcome HeadState::handle(const cmdproto::Frame& frame, const net::Endpoint& peer,
                                     const std::function<void(const Outcome&)>& record)
{
    // The lock is held across apply, record and the event write, so a thread woken by changed
    // cannot take a snapshot until all three are done. record must not call a method that locks
    // m_mutex, since the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    const Outcome out = apply(frame, peer);
    if (record)
        record(out);
    if (!out.event.isEmpty())
        m_log.write(out.event, out.eventFields);
    return out;
}

HeadState::Outcome HeadState::apply(const cmdproto::Frame& frame, const net::Endpoint& peer)
{
    using namespace cmdproto;
    const QByteArray& p = frame.payload;
    const int expected = fixedPayloadLength(frame.code);
    // The length is settled here, so the cases below can index the payload without further checks.
    // A firmware chunk varies in length and is measured in firmwareChunk instead.
    if (frame.code != FirmwareChunk && (expected < 0 || p.size() != expected))
        return {{}, expected < 0 ? QStringLiteral("unknown command code %1").arg(frame.code, 2, 16, QLatin1Char('0'))
                                 : QStringLiteral("payload of %1 bytes, expected %2").arg(p.size()).arg(expected),
                {}};

    Settings& s = m_settings;
    switch (frame.code) {
    case DataDestination: {
        const std::uint32_t addr = (std::uint32_t(byteAt(p, 3)) << 24) | (std::uint32_t(byteAt(p, 2)) << 16) |
                                   (std::uint32_t(byteAt(p, 1)) << 8) | byteAt(p, 0);
        const std::uint16_t port = static_cast<std::uint16_t>(byteAt(p, 4) | (byteAt(p, 5) << 8));
        const net::Endpoint to{addr, port};
        const QString text = QStringLiteral("%1:%2").arg(to.addressText()).arg(port);
        if (port == 0)
            return {{}, QStringLiteral("destination %1 has no port").arg(text), {}};
        // The stream goes only where the commanding peer is (any loopback
        // address for a loopback peer), so a command link cannot aim a
        // packet flood at a third party.
        const bool samePlace = addr == peer.address || (isLoopback(addr) && isLoopback(peer.address));
        if (!samePlace && !m_options.allowAnyDestination)
            return {{}, QStringLiteral("destination %1 refused: not the commanding peer %2 "
                                       "(use --allow-any-destination)").arg(text, peer.addressText()),
                    {}};
        m_destination = to;
        m_hasDestination = true;
        changed();
        return {ack(), {}, QStringLiteral("data destination %1").arg(text)};
    }
    case WorkCycle:
        return setFloat(&s.workCycle, payloadFloat(p, 0), 0.0005f, 60.0f, "work cycle");
    case AutoNegotiation:
        if (byteAt(p, 0) > 1)
            return {{}, QStringLiteral("auto-negotiation %1 is neither 0 nor 1").arg(byteAt(p, 0)), {}};
        s.autoNegotiation = byteAt(p, 0);
        changed();
        return {ack(), {}, QStringLiteral("auto-negotiation = %1").arg(s.autoNegotiation)};
    case StartStop: {
        const std::uint8_t v = byteAt(p, 0);
        if (v > 1)
            return {{}, QStringLiteral("start/stop value %1 is neither 0 nor 1").arg(v), {}};
        // A start while already running is acknowledged but opens no new run. m_startedByCommand
        // stays as it was too, so a stream begun by autostart still outlives the command
        // connection.
        if (v == 1 && !m_started) {
            m_started = true;
            m_startedByCommand = true;
            ++m_runId;
        } else if (v == 0) {
            m_started = false;
        }
        changed();
        return {ack(), {}, v ? (m_hasDestination ? QStringLiteral("start")
                                                 : QStringLiteral("start (no data destination yet)"))
                             : QStringLiteral("stop")};
    }
    case AngleCorrection:
        return setFloat(&s.angleCorrection, payloadFloat(p, 0), -360.0f, 360.0f, "angle correction");
    case Range: {
        const float v = payloadFloat(p, 0);
        const float limit = m_options.modeRanges.at(s.workMode);
        if (!std::isfinite(v) || v <= 0)
            return {{}, QStringLiteral("range %1 is not a positive number").arg(v), {}};
        // A range above the mode's limit is cut down and still acknowledged, where setFloat would
        // refuse it: with a limit of 100, a request for 150 stores 100.
        s.range = std::min(v, limit);
        changed();
        return {ack(), {}, v > limit ? QStringLiteral("range %1 limited to %2 (work mode %3)").arg(v).arg(limit).arg(s.workMode)
                                     : QStringLiteral("range = %1").arg(v)};
    }
    case ScanSector: {
        const int a = byteAt(p, 0) | (byteAt(p, 1) << 8);
        const int b = byteAt(p, 2) | (byteAt(p, 3) << 8);
        if (a > 360 || b > 360)
            return {{}, QStringLiteral("sector %1..%2 outside 0..360").arg(a).arg(b), {}};
        // Bearings that are equal modulo 360 mean a full circle, so 0..360 and 90..90 both store 0
        // and 360. A start above the end, such as 350..10, is kept as given.
        s.sector = (a % 360) != (b % 360);
        s.sectorStart = static_cast<std::uint16_t>(s.sector ? a : 0);
        s.sectorEnd = static_cast<std::uint16_t>(s.sector ? b : 360);
        changed();
        return {ack(), {}, s.sector ? QStringLiteral("sector %1..%2").arg(a).arg(b) : QStringLiteral("full circle")};
    }
    case RotationStep:
        return setFloat(&s.step, payloadFloat(p, 0), 0.0f, 90.0f, "rotation step", true);
    case TransmitPower: {
        const std::uint8_t v = byteAt(p, 0);
        if (v > 100 && v != 0xFF)
            return {{}, QStringLiteral("power %1 is neither 0..100 nor 255").arg(v), {}};
        s.power = v;
        changed();
        return {ack(), {}, v == 0xFF ? QStringLiteral("power = automatic") : QStringLiteral("power = %1").arg(v)};
    }
    case SignalMode: {
        const std::uint8_t v = byteAt(p, 0);
        if (v != 0 && v != 1 && v != 5 && v != 6)
            return {{}, QStringLiteral("signal mode %1 unknown").arg(v), {}};
        s.sigMode = v;
        changed();
        return {ack(), {}, QStringLiteral("signal mode = %1").arg(v)};
    }
    case SoundSpeed:
        return setFloat(&s.soundSpeed, payloadFloat(p, 0), 1000.0f, 2000.0f, "sound speed");
    case GainCurve: {
        const float a = payloadFloat(p, 0), b = payloadFloat(p, 4), c = payloadFloat(p, 8);
        // All three are checked before one is stored, so a bad third value cannot leave half a
        // curve. NaN needs its own test, as NaN > 1000 is false.
        if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || std::fabs(a) > 1000 ||
            std::fabs(b) > 1000 || std::fabs(c) > 1000)
            return {{}, QStringLiteral("gain curve %1, %2, %3 not within +-1000").arg(a).arg(b).arg(c), {}};
        s.tvgA = a;
        s.tvgB = b;
        s.tvgC = c;
        changed();
        return {ack(), {}, QStringLiteral("gain curve = %1, %2, %3").arg(a).arg(b).arg(c)};
    }
    case Brightness: {
        const std::uint8_t v = byteAt(p, 0);
        if (v > 16)
            return {{}, QStringLiteral("brightness %1 above 16").arg(v), {}};
        s.brightness = v;
        changed();
        return {ack(), {}, QStringLiteral("brightness = %1").arg(v)};
    }
    case FixedIp: {
        // No changed() here: the fixed IP is not part of Snapshot, so the streaming side has
        // nothing to pick up.
        m_fixedIp = (std::uint32_t(byteAt(p, 3)) << 24) | (std::uint32_t(byteAt(p, 2)) << 16) |
                    (std::uint32_t(byteAt(p, 1)) << 8) | byteAt(p, 0);
        return {ack(), {}, QStringLiteral("fixed IP = %1 (stored; the simulator keeps its address)")
                               .arg(net::Endpoint{m_fixedIp, 0}.addressText())};
    }
    case VersionQuery:
        if (m_options.noVersionReply)
            return {{}, {}, QStringLiteral("version query (not answered: fault option)")};
        return {versionReply(m_options.versionText.toUtf8()), {}, QStringLiteral("version query")};
    case CentreFrequency:
        return setFloat(&s.frequency, payloadFloat(p, 0), 0.0f, 1e8f, "centre frequency", true);
    case FirmwareChunk:
        return firmwareChunk(p);
    case RegisterWrite:
        return registerWrite(p);
    case RegisterRead:
        return registerRead(p);
    default:
        return {{}, QStringLiteral("unknown command code %1").arg(frame.code, 2, 16, QLatin1Char('0')), {}};
    }
}

HeadState::Outcome HeadState::registerRead(const QByteArray& p)
{
    const std::uint16_t address = static_cast<std::uint16_t>(byteAt(p, 0) | (byteAt(p, 1) << 8));
    const int length = std::min(byteAt(p, 2) | (byteAt(p, 3) << 8), 256);
    if (length == 0)
        return {cmdproto::acknowledgement(), {}, QStringLiteral("register %1 read of 0 bytes").arg(address, 4, 16, QLatin1Char('0'))};
    // Each address holds one 32-bit register, sent most significant byte first;
    // a longer read runs on into the following registers.
    QByteArray out;
    for (int i = 0; i < length; ++i) {
        // The cast wraps past 0xFFFF to register 0. Byte i comes from register address + i / 4,
        // high byte first: with the constructor's contents, 6 bytes from 0x0000 read 72 14 00 01
        // 00 01.
        const auto reg = static_cast<std::uint16_t>(address + i / 4);
        const auto it = m_registers.find(reg);
        const std::uint32_t v = it == m_registers.end() ? 0 : it->second;
        out.append(static_cast<char>((v >> (8 * (3 - i % 4))) & 0xFF));
    }
    return {out, {}, QStringLiteral("register %1 read, %2 bytes").arg(address, 4, 16, QLatin1Char('0')).arg(length)};
}

HeadState::Outcome HeadState::registerWrite(const QByteArray& p)
{
    const std::uint16_t address = static_cast<std::uint16_t>(byteAt(p, 0) | (byteAt(p, 1) << 8));
    // The address arrives low byte first but the value high byte first, as registerRead sends it.
    // Bytes 1A 00 12 34 56 78 set register 0x001A to 0x12345678.
    const std::uint32_t value = (std::uint32_t(byteAt(p, 2)) << 24) | (std::uint32_t(byteAt(p, 3)) << 16) |
                                (std::uint32_t(byteAt(p, 4)) << 8) | byteAt(p, 5);
    m_registers[address] = value;
    return {cmdproto::acknowledgement(), {},
            QStringLiteral("register %1 = %2").arg(address, 4, 16, QLatin1Char('0')).arg(value, 8, 16, QLatin1Char('0'))};
}

HeadState::Outcome HeadState::firmwareChunk(const QByteArray& p)
{
    using namespace cmdproto;
    // The header takes six bytes, four for the total size and two for the chunk index, and apply
    // has not checked that they are there.
    if (p.size() < 6)
        return {{}, QStringLiteral("firmware chunk of %1 bytes is too short").arg(p.size()), {}};
    const auto* u = reinterpret_cast<const unsigned char*>(p.constData());
    const std::uint32_t total = le::read<std::uint32_t>(u, 0);
    const int index = le::read<std::uint16_t>(u, 4);
    const int count = firmwareChunkCount(total);
    if (total == 0 || total > kFirmwareMaxSize)
        return {{}, QStringLiteral("firmware size %1 outside 1..%2").arg(total).arg(kFirmwareMaxSize), {}};
    if (index >= count)
        return {{}, QStringLiteral("firmware chunk %1 past the end (%2 chunks)").arg(index).arg(count), {}};
    const qint64 offset = static_cast<qint64>(index) * kFirmwareChunkSize;
    // A chunk must be full unless it is the last. Were kFirmwareChunkSize 1024, chunk 2 of a
    // 2500-byte image would start at 2048 and hold 452 bytes. The exact match also bounds the
    // memcpy below.
    const int length = static_cast<int>(std::min<qint64>(kFirmwareChunkSize, total - offset));
    if (p.size() - 6 != length)
        return {{}, QStringLiteral("firmware chunk %1 holds %2 bytes, expected %3").arg(index).arg(p.size() - 6).arg(length), {}};

    Upload& up = m_upload;
    // Chunk 0 wipes the progress even when the size is unchanged, so it has to come first; the
    // others may follow in any order. A new size must reset as well, because image and received
    // are sized for the old one.
    if (index == 0 || total != up.total) {   // a new upload starts over
        up.total = total;
        up.image = QByteArray(static_cast<int>(total), '\0');
        up.received.assign(static_cast<size_t>(count), false);
        up.receivedCount = 0;
        up.chunksSeen = 0;
    }
    std::memcpy(up.image.data() + offset, p.constData() + 6, static_cast<size_t>(length));
    // A resent chunk overwrites its bytes but is counted once, so receivedCount reaches count only
    // when no chunk is missing.
    if (!up.received[static_cast<size_t>(index)]) {
        up.received[static_cast<size_t>(index)] = true;
        ++up.receivedCount;
    }
    ++up.chunksSeen;

    QString note = QStringLiteral("firmware chunk %1/%2 of %3 bytes").arg(index + 1).arg(count).arg(total);
    QJsonObject f{{QStringLiteral("size"), static_cast<double>(total)}};
    if (up.receivedCount == count) {
        if (!m_options.firmwareOut.isEmpty()) {
            QFile out(m_options.firmwareOut);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(up.image) == up.image.size()) {
                f.insert(QStringLiteral("path"), m_options.firmwareOut);
                note += QStringLiteral("; upload complete, saved to %1").arg(m_options.firmwareOut);
            } else {
                f.insert(QStringLiteral("error"), QStringLiteral("cannot write %1").arg(m_options.firmwareOut));
                note += QStringLiteral("; upload complete, but %1 cannot be written").arg(m_options.firmwareOut);
            }
        } else {
            note += QStringLiteral("; upload complete");
        }
    }
    Outcome out{acknowledgement(), {}, note};
    if (up.receivedCount == count) {
        out.event = QStringLiteral("firmware-complete");
        out.eventFields = f;
    }
    // chunksSeen includes resent chunks. With the option at 2, the first two chunks are
    // acknowledged and from the third on the reply is empty, though the data is stored. A negative
    // value turns this off.
    if (m_options.noFirmwareAckAfter >= 0 && up.chunksSeen > m_options.noFirmwareAckAfter) {
        out.reply.clear();
        out.note += QStringLiteral(" (not acknowledged: fault option)");
    }
    return out;
}

void HeadState::requestLinkAction(LinkAction a, int restartMs)
{
    // The delay is stored before the action, so a thread that finds the action also finds its
    // delay. There is one slot: a second request made before the first is taken replaces it.
    m_restartMs.store(restartMs);
    m_linkAction.store(a);
}

HeadState::LinkAction HeadState::takeLinkAction(int* restartMs)
{
    const int a = m_linkAction.exchange(NoAction);
    if (restartMs)
        *restartMs = m_restartMs.load();
    return static_cast<LinkAction>(a);
}

void HeadState::restart()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    m_startedByCommand = false;
    m_hasDestination = false;
    m_settings = m_options.initial;
    // The run number goes up though nothing starts, so a finishRun from before the restart no
    // longer matches. Registers, fixed IP and a partly received firmware image are kept.
    ++m_runId;
    m_boots.fetch_add(1);
    changed();
}

void HeadState::connectionClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A stream from autostart keeps running. The destination is kept too, so a new connection can
    // start without sending it again.
    if (m_started && m_startedByCommand) {
        m_started = false;
        changed();
    }
}

HeadState::Snapshot HeadState::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Snapshot s;
    s.settings = m_settings;
    s.started = m_started;
    s.hasDestination = m_hasDestination;
    s.destination = m_destination;
    s.runId = m_runId;
    return s;
}

void HeadState::autostart(const net::Endpoint& to)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_destination = to;
    m_hasDestination = true;
    m_started = true;
    m_startedByCommand = false;
    ++m_runId;
    changed();
}

void HeadState::finishRun(std::uint64_t runId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number guards against a late call: if a stop and a start came meanwhile, the end of run
    // 3 finds runId 4 and leaves the new run alone.
    if (m_runId == runId && m_started) {
        m_started = false;
        changed();
    }
}

void HeadState::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag is tested under the mutex that requestQuit also takes, so a quit cannot fall
    // between the test and the wait and be slept through. The wait has no predicate and may end
    // for no reason, so callers must look at state and clock again.
    if (m_quit.load())
        return;
    m_cv.wait_until(lock, deadline);
}

void HeadState::requestQuit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
    m_cv.notify_all();
}

std::uint32_t HeadState::fixedIp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fixedIp;
}

} // namespace sim
