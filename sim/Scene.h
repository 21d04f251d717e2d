#pragma once
// The synthetic world the simulated head looks at: a textured seabed that
// starts a few metres out, point targets, a pipeline, a wreck outline and a
// quay wall at fixed places, acoustic shadows behind them, a transmit ring
// at the centre, spreading loss against the head's gain curve, and speckle.
//
// Bearings are degrees clockwise from "up" (north), as the display draws
// them. The layout is deliberately lopsided so that a wrong bearing, a
// mirrored picture or a wrong range scale is obvious at a glance:
//   - a cluster of three strong targets at bearing 45 deg, 18 to 24 m;
//   - a lone strong target at bearing 200 deg, 30 m; a weaker one at 300 deg, 12 m;
//   - a straight pipeline in the upper left (from bearing -75 deg/31 m to -12 deg/39 m);
//   - a rectangular wreck outline around bearing 132 deg, 30 m;
//   - a quay wall along the bottom, 60 m below the head (seen at ranges over 60 m);
//   - a far target at bearing 120 deg, 90 m.
#include <cstdint>
#include <vector>

namespace sim {

struct SceneParams {
    float range = 50;           // metres shown by `bins` bins
    int bins = 800;
    float soundSpeed = 1500;    // a wrong sound speed stretches the picture
    std::uint8_t power = 100;   // 0 = transmitter off (noise only), 255 = automatic
    std::uint8_t sigMode = 0;   // pulse length: range smoothing
    std::uint8_t brightness = 8;
    float tvgA = 30, tvgB = 0.1f, tvgC = 0;

    bool operator==(const SceneParams& o) const;
    bool operator!=(const SceneParams& o) const { return !(*this == o); }
};

class Scene {
public:
    Scene();

    // Changes the head settings the echoes depend on; drops cached rows when
    // anything changed.
    void configure(const SceneParams& params);
    const SceneParams& params() const { return m_params; }

    // One ping looking along `bearingDeg` (world bearing): writes `bins`
    // samples to out[0], out[stride], out[2*stride], ... Speckle comes from
    // `rng`, advanced per call.
    void ping(double bearingDeg, std::uint16_t* out, int stride, std::uint64_t& rng);

    // The noiseless echo amplitude (0..65535) at a bearing and bin; for tests
    // and for looking at the scene.
    std::uint16_t clean(double bearingDeg, int bin);

    static constexpr int kBearingSteps = 3600;   // cache resolution: 0.1 degree

private:
    const std::vector<std::uint16_t>& row(int bearingIndex);
    void computeRow(double bearingDeg, std::vector<std::uint16_t>& out) const;

    SceneParams m_params;
    std::vector<std::vector<std::uint16_t>> m_rows;   // lazily filled per bearing
    std::vector<std::uint16_t> m_scratch;
    std::vector<std::uint16_t> m_speckle;             // Rayleigh factors, 8.8 fixed point, mean 1
};

} // namespace sim
