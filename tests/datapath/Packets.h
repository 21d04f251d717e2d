#pragma once
// Building sonar data packets and pings for the data-path tests.
#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PackageInfo.h"
#include "SectorRenderer.h"

namespace testpackets {

// A header with sensible defaults: 16-bit samples, one channel.
inline packageInfo header(std::uint32_t frame, std::uint16_t packet, std::uint16_t packets,
                          std::uint16_t rowsPerPacket = 380, std::uint16_t channels = 1,
                          std::uint8_t dataWidth = 1)
{
    packageInfo h;
    h.set_dataWidth(dataWidth);
    h.set_numPerRow(channels);
    h.set_rowNumPerPack(rowsPerPacket);
    h.set_packSerialNum(packet);
    h.set_packNumPerFrame(packets);
    h.set_frameSerialNum(frame);
    h.set_deviceName("RS7214-A");
    return h;
}

// One full record: the header, then the payload filled with `fill`.
inline QByteArray record(const packageInfo& h, char fill)
{
    QByteArray r(1016, 0);
    std::memcpy(r.data(), h.bytes.data(), 256);
    std::memset(r.data() + 256, fill, 760);
    return r;
}

// A ping with its own storage, for the renderer.
struct Ping {
    packageInfo h;
    std::vector<unsigned char> data;

    void setSample(std::size_t index, std::uint16_t v)
    {
        if (data.size() < index * 2 + 2)
            data.resize(index * 2 + 2, 0);
        data[index * 2] = static_cast<unsigned char>(v & 0xff);
        data[index * 2 + 1] = static_cast<unsigned char>(v >> 8);
    }
    PingView view() const { return PingView{&h, data.data(), data.size()}; }
};

inline Ping ping(float direction, float step, float maxDist, float distReso, std::uint32_t height,
                 std::uint16_t channels = 1)
{
    Ping p;
    p.h.set_direction(direction);
    p.h.set_trx25DDirectionAngle(step);
    p.h.set_maxDist(maxDist);
    p.h.set_distReso(distReso);
    p.h.set_dataHeight(height);
    p.h.set_numPerRow(channels);
    p.h.set_dataWidth(1);
    return p;
}

inline std::vector<PingView> views(const std::vector<Ping>& pings)
{
    std::vector<PingView> v;
    for (const Ping& p : pings)
        v.push_back(p.view());
    return v;
}

} // namespace testpackets
