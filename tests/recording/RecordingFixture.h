#pragma once
// Small writer of recordings for the tests: packets built with the header
// setters, frames of a turning head, files made of them.
#include "PackageInfo.h"
#include "RecordingIndex.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QString>
#include <QVector>
#include <cstdint>

namespace fixture {

struct FrameSpec {
    std::uint32_t serial = 1;
    float direction = 0.0f;
    int packets = 2;                 // packets per frame
    std::uint16_t rowsPerPacket = 380;   // 2-byte samples, one channel: 760 bytes
    std::uint16_t numPerRow = 1;
    std::uint8_t blank = 1;          // 2 = sector scan
    float doaFreq = 0.0f;
    float doaStop = 0.0f;
    float maxDist = 10.0f;
    float step = 1.0f;               // trx25DDirectionAngle
    float workCycle = 0.02f;
    std::uint8_t brightness = 0;
    std::uint8_t dataWidth = 1;
    std::int64_t time = 0;           // recording time stamp
    QByteArray name = "RS7214-A";
    std::uint16_t sampleValue = 30000;   // echo value of every range bin
};

inline QByteArray packet(const FrameSpec& f, int k)
{
    QByteArray rec(recording::kRecordSize, '\0');
    packageInfo h;
    h.set_dataWidth(f.dataWidth);
    h.set_numPerRow(f.numPerRow);
    h.set_rowNumPerPack(f.rowsPerPacket);
    h.set_packSerialNum(static_cast<std::uint16_t>(k));
    h.set_packNumPerFrame(static_cast<std::uint16_t>(f.packets));
    h.set_frameSerialNum(f.serial);
    h.set_deviceName(f.name);
    const std::uint32_t bins = static_cast<std::uint32_t>(f.packets) * f.rowsPerPacket;
    h.set_dataHeight(bins);
    h.set_maxDist(f.maxDist);
    h.set_distReso(f.maxDist / static_cast<float>(bins));
    h.set_direction(f.direction);
    h.set_workCycle(f.workCycle);
    h.set_brightness(f.brightness);
    h.set_blank(f.blank);
    h.set_doaFreq(f.doaFreq);
    h.set_doaFregValue(f.doaStop);
    h.set_trx25DDirectionAngle(f.step);
    h.set_recordTime(f.time);
    std::memcpy(rec.data(), h.bytes.data(), packageInfo::kSize);
    // Payload: the echo value in every sample, with the packet's identity in
    // the last two bytes so that records can be told apart byte for byte.
    auto* p = reinterpret_cast<unsigned char*>(rec.data()) + packageInfo::kSize;
    const int samples = packageInfo::kPayloadSize / 2;
    for (int i = 0; i < samples; ++i)
        le::write<std::uint16_t>(p, static_cast<std::size_t>(i) * 2, f.sampleValue);
    le::write<std::uint16_t>(p, packageInfo::kPayloadSize - 2,
                             static_cast<std::uint16_t>(f.serial * 31 + static_cast<std::uint32_t>(k)));
    return rec;
}

inline QByteArray frame(const FrameSpec& f)
{
    QByteArray out;
    for (int k = 0; k < f.packets; ++k)
        out += packet(f, k);
    return out;
}

// A turning head: `count` frames from `firstSerial`, each `step` degrees on.
inline QVector<FrameSpec> sweep(int count, std::uint32_t firstSerial = 1, float startBearing = 0.0f,
                                float step = 1.0f, const FrameSpec& base = FrameSpec())
{
    QVector<FrameSpec> frames;
    for (int i = 0; i < count; ++i) {
        FrameSpec f = base;
        f.serial = firstSerial + static_cast<std::uint32_t>(i);
        float d = startBearing + step * static_cast<float>(i);
        while (d > 180.0f)
            d -= 360.0f;
        while (d <= -180.0f)
            d += 360.0f;
        f.direction = d;
        f.step = step;
        if (base.time)
            f.time = base.time + 50 * i;
        frames.push_back(f);
    }
    return frames;
}

inline QByteArray recordingBytes(const QVector<FrameSpec>& frames)
{
    QByteArray out;
    for (const FrameSpec& f : frames)
        out += frame(f);
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Files that are not (wholly) recordings, the same set for the player and
// the tools. Made in `dir`; random content is seeded, so runs agree.
struct OddFile {
    const char* name;
    QString path;
};

inline QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator g(seed);
    QByteArray b(n, Qt::Uninitialized);
    g.fillRange(reinterpret_cast<quint32*>(b.data()), n / 4);
    for (qsizetype i = n / 4 * 4; i < n; ++i)
        b[i] = char(g.generate());
    return b;
}

// 100 frames of 2 packets, 50 ms apart, from 2026-01-01T00:00:00Z.
inline QByteArray goodRecording()
{
    FrameSpec f;
    f.workCycle = 0.1f;
    f.time = 1767225600000;
    return recordingBytes(sweep(100, 1, 0.0f, 3.6f, f));
}

// Records 80 to 99 of the good recording overwritten with noise.
constexpr int kDamagedFirst = 80;
constexpr int kDamagedCount = 20;

inline QVector<OddFile> oddFiles(const QString& dir)
{
    QVector<OddFile> out;
    auto add = [&](const char* name, const QByteArray& bytes) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(name));
        writeFile(path, bytes);
        out.push_back({name, path});
    };
    add("random.DB", randomBytes(3 * 1024 * 1024 + 5, 1));
    {
        QImage image(300, 200, QImage::Format_RGB32);
        const QByteArray noise = randomBytes(image.sizeInBytes(), 2);
        std::memcpy(image.bits(), noise.constData(), static_cast<std::size_t>(noise.size()));
        const QString path = QDir(dir).filePath(QStringLiteral("picture.DB"));
        image.save(path, "PNG");
        out.push_back({"picture.DB", path});
    }
    add("random-records.DB", randomBytes(400 * recording::kRecordSize, 3));
    QByteArray damaged = goodRecording();
    damaged.replace(kDamagedFirst * recording::kRecordSize, kDamagedCount * recording::kRecordSize,
                    randomBytes(kDamagedCount * recording::kRecordSize, 4));
    add("damaged-middle.DB", damaged);
    add("empty.DB", QByteArray());
    const QString folder = QDir(dir).filePath(QStringLiteral("folder.DB"));
    QDir().mkpath(folder);
    out.push_back({"folder.DB", folder});
    return out;
}

} // namespace fixture
