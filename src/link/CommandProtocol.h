#pragma once
// Bytes of the TCP command connection: command frames ("CMD", code, payload),
// the acknowledgement, the version reply, register and firmware frames.
// The application encodes with these; the simulated head decodes with them.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace cmdproto {

constexpr std::uint16_t kCommandPort = 5007;

enum Code : std::uint8_t {
    DataDestination = 0x00,
    WorkCycle = 0x02,
    AutoNegotiation = 0x04,
    StartStop = 0x06,
    AngleCorrection = 0x07,
    Range = 0x09,
    ScanSector = 0x0E,
    RotationStep = 0x0F,
    TransmitPower = 0x10,
    SignalMode = 0x11,
    SoundSpeed = 0x14,
    GainCurve = 0x17,
    Brightness = 0x18,
    FixedIp = 0x24,
    VersionQuery = 0x4E,
    CentreFrequency = 0x8A,
    FirmwareChunk = 0xA5,
    RegisterWrite = 0xFE,
    RegisterRead = 0xFF,
};

constexpr int kFirmwareChunkSize = 768;
constexpr int kFirmwareChunkHeader = 10;                 // "CMD", 0xA5, size, index
constexpr std::uint32_t kFirmwareMaxSize = 0xA00000 - 8; // 10485752 bytes

// "OK" and a line feed.
inline QByteArray acknowledgement() { return QByteArray("OK\n", 3); }

// Payload length of a fixed-size command; -1 for the firmware chunk (its
// length follows from its size and index fields) and for unknown codes.
int fixedPayloadLength(std::uint8_t code);

// A command text: hexadecimal tokens joined by "接". Every piece becomes one
// byte (its low 8 bits; a piece that is no number gives 0), after "CMD".
QByteArray encodeCommandText(const QString& text);

// Data destination 0x00: address last octet first, port little-endian.
QByteArray dataDestinationFrame(const QString& ip, const QString& port);

QByteArray registerReadFrame(std::uint16_t address, std::uint16_t length);
QByteArray registerWriteFrame(std::uint16_t address, std::uint32_t value);   // value big-endian
QByteArray fixedIpFrame(const QString& ip);                                  // last octet first

// Chunk `index` of a firmware image; empty when the index is past the end.
QByteArray firmwareChunkFrame(const QByteArray& image, int index);
int firmwareChunkCount(qint64 size);

// 0x4E 0x00, then the text, then a zero byte.
QByteArray versionReply(const QByteArray& text);

// Upper-case hexadecimal pairs separated by blanks, as the log shows frames.
QString hexPairs(const QByteArray& bytes);

// Four decimal octets a.b.c.d as the 4 wire bytes d, c, b, a.
QByteArray ipBytesLastOctetFirst(const QString& ip);

struct Frame {
    std::uint8_t code = 0;
    QByteArray payload;
    QByteArray raw;   // the whole frame as received, "CMD" included
};

// Cuts command frames out of a TCP byte stream. Bytes before a "CMD" are
// skipped; an unknown code takes everything up to the next "CMD" (or what is
// buffered) as its payload.
class StreamParser {
public:
    void feed(const QByteArray& bytes) { m_buffer.append(bytes); }
    std::optional<Frame> next();
    QByteArray skipped() { QByteArray s = m_skipped; m_skipped.clear(); return s; }
    int buffered() const { return static_cast<int>(m_buffer.size()); }

private:
    QByteArray m_buffer;
    QByteArray m_skipped;
};

} // namespace cmdproto
