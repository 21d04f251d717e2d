/*
 * Builds the command frames as byte arrays and cuts such frames back out of a received stream. The
 * request builders start with the three bytes "CMD" and a code byte, so a payload begins at offset
 * 4, and multi-byte numbers go low byte first except the value of a register write. On the
 * receiving side, bytes are fed into StreamParser and next() is called until it returns nothing.
 * It takes the length of a frame from fixedPayloadLength(), from the firmware header or from the
 * position of the next "CMD".
 */
#include "CommandProtocol.h"

#include <QStringList>

namespace cmdproto {

// The length leaves out "CMD" and the code byte. StreamParser::next() waits for this many bytes,
// so a number that disagrees with the matching builder would shift every frame after it.
int fixedPayloadLength(std::uint8_t code)
{
    switch (code) {
    case DataDestination: return 6;
    case WorkCycle: return 4;
    case AutoNegotiation: return 1;
    case StartStop: return 1;
    case AngleCorrection: return 4;
    case Range: return 4;
    case ScanSector: return 4;
    case RotationStep: return 4;
    case TransmitPower: return 1;
    case SignalMode: return 1;
    case SoundSpeed: return 4;
    case GainCurve: return 12;
    case Brightness: return 1;
    case FixedIp: return 4;
    case VersionQuery: return 0;
    case CentreFrequency: return 4;
    case RegisterWrite: return 6;
    case RegisterRead: return 4;
    default: return -1;
    }
}

// The first piece lands where the code byte belongs, so the text has to start with the code:
// "0x09接1FF" gives "CMD", 09, FF. An empty text still splits into one empty piece and yields a
// zero code byte.
QByteArray encodeCommandText(const QString& text)
{
    QByteArray frame("CMD");
    const QStringList pieces = text.split(QStringLiteral("接"));
    for (QString piece : pieces) {
        piece = piece.trimmed();
        if (piece.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            piece = piece.mid(2);
        bool ok = false;
        const qulonglong value = piece.toULongLong(&ok, 16);
        frame.append(static_cast<char>(ok ? (value & 0xFF) : 0));
    }
    return frame;
}

QByteArray ipBytesLastOctetFirst(const QString& ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    QByteArray out(4, '\0');
    // A missing octet, or one that is no number, becomes 0: "1.2" gives the bytes 0, 0, 2, 1.
    for (int i = 0; i < 4; ++i) {
        const int v = i < parts.size() ? parts.at(i).toInt() : 0;
        out[3 - i] = static_cast<char>(v & 0xFF);
    }
    return out;
}

QByteArray dataDestinationFrame(const QString& ip, const QString& port)
{
    QByteArray frame("CMD");
    frame.append(static_cast<char>(DataDestination));
    frame.append(ipBytesLastOctetFirst(ip));
    // A port text that is no number gives 0. Port 5007 is 0x138F and goes out as 8F, 13.
    const unsigned p = port.toUInt() & 0xFFFF;
    frame.append(static_cast<char>(p & 0xFF));
    frame.append(static_cast<char>((p >> 8) & 0xFF));
    return frame;
}

QByteArray registerReadFrame(std::uint16_t address, std::uint16_t length)
{
    QByteArray frame("CMD");
    frame.append(static_cast<char>(RegisterRead));
    frame.append(static_cast<char>(address & 0xFF));
    frame.append(static_cast<char>(address >> 8));
    frame.append(static_cast<char>(length & 0xFF));
    frame.append(static_cast<char>(length >> 8));
    return frame;
}

QByteArray registerWriteFrame(std::uint16_t address, std::uint32_t value)
{
    QByteArray frame("CMD");
    frame.append(static_cast<char>(RegisterWrite));
    frame.append(static_cast<char>(address & 0xFF));
    frame.append(static_cast<char>(address >> 8));
    // High byte first, unlike the address before it: 0x12345678 goes out as 12, 34, 56, 78.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.append(static_cast<char>((value >> shift) & 0xFF));
    return frame;
}

QByteArray fixedIpFrame(const QString& ip)
{
    QByteArray frame("CMD");
    frame.append(static_cast<char>(FixedIp));
    frame.append(ipBytesLastOctetFirst(ip));
    return frame;
}

int firmwareChunkCount(qint64 size)
{
    // Rounds up, so a partly filled last chunk counts: 768 bytes need 1 chunk, 769 need 2.
    return size <= 0 ? 0 : static_cast<int>((size + kFirmwareChunkSize - 1) / kFirmwareChunkSize);
}

QByteArray firmwareChunkFrame(const QByteArray& image, int index)
{
    // Widened before the multiplication so that a large index cannot overflow an int.
    const qint64 offset = static_cast<qint64>(index) * kFirmwareChunkSize;
    if (index < 0 || offset >= image.size())
        return {};
    const int n = static_cast<int>(std::min<qint64>(kFirmwareChunkSize, image.size() - offset));
    QByteArray frame("CMD");
    frame.append(static_cast<char>(FirmwareChunk));
    // Every chunk carries the size of the whole image, not its own; the parser works out the
    // chunk's length from this size and the index.
    const quint32 total = static_cast<quint32>(image.size());
    for (int i = 0; i < 4; ++i)
        frame.append(static_cast<char>((total >> (8 * i)) & 0xFF));
    // The index has 16 bits on the wire. An image of kFirmwareMaxSize needs 13654 chunks, which
    // fits.
    frame.append(static_cast<char>(index & 0xFF));
    frame.append(static_cast<char>((index >> 8) & 0xFF));
    frame.append(image.constData() + offset, n);
    return frame;
}

QByteArray versionReply(const QByteArray& text)
{
    QByteArray r;
    r.append(static_cast<char>(0x4E));
    r.append('\0');
    r.append(text);
    r.append('\0');
    return r;
}

QString hexPairs(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Returns at most one frame per call. An incomplete frame stays in the buffer untouched, and the
// next call after more bytes were fed examines it again from its "CMD".
std::optional<Frame> StreamParser::next()
{
    const int start = static_cast<int>(m_buffer.indexOf("CMD"));
    if (start < 0) {
        // Keep a possible partial "CM" at the end; everything before it is noise.
        const int keep = m_buffer.endsWith("CM") ? 2 : (m_buffer.endsWith("C") ? 1 : 0);
        m_skipped.append(m_buffer.left(m_buffer.size() - keep));
        m_buffer.remove(0, m_buffer.size() - keep);
        return std::nullopt;
    }
    if (start > 0) {
        m_skipped.append(m_buffer.left(start));
        m_buffer.remove(0, start);
    }
    if (m_buffer.size() < 4)
        return std::nullopt;

    const auto code = static_cast<std::uint8_t>(m_buffer[3]);
    int payload = fixedPayloadLength(code);
    if (code == FirmwareChunk) {
        // The size and index fields must be complete before the data length can be worked out.
        if (m_buffer.size() < kFirmwareChunkHeader)
            return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData());
        const quint32 total = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<quint32>(p[7]) << 24);
        const quint32 index = p[8] | (p[9] << 8);
        const qint64 offset = static_cast<qint64>(index) * kFirmwareChunkSize;
        const qint64 remaining = static_cast<qint64>(total) - offset;
        const int data = remaining <= 0 ? 0 : static_cast<int>(std::min<qint64>(kFirmwareChunkSize, remaining));
        // Four size bytes and two index bytes precede the data. With a size of 800 and index 1, 32
        // bytes remain, so the payload is 38 and the frame 42 bytes long.
        payload = 6 + data;
    } else if (payload < 0) {
        // The search starts behind this frame's own "CMD". The length found here lies within the
        // buffer, so the size check below holds back known codes only.
        const int nextCmd = static_cast<int>(m_buffer.indexOf("CMD", 4));
        payload = (nextCmd < 0 ? static_cast<int>(m_buffer.size()) : nextCmd) - 4;
    }
    if (m_buffer.size() < 4 + payload)
        return std::nullopt;

    Frame f;
    f.code = code;
    f.raw = m_buffer.left(4 + payload);
    f.payload = f.raw.mid(4);
    m_buffer.remove(0, 4 + payload);
    return f;
}

} // namespace cmdproto
