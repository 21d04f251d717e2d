#pragma once
// The echoes behind the picture, kept at the head's own resolution so that a
// new view (zoom, pan, another size) can be projected again from them: one
// row of range bins per bearing slot, one value per bin, the newest ping on a
// slot replacing the older one. Each channel of a ping is the row of its own
// bearing (channel 1 looks backwards), already scaled as it was painted.
//
// The slots are fixed at the head's finest step and rows are capped at the
// most bins the head sends, so headers with absurd steps or bin counts cannot
// make the store grow past maxBytes().
//
// Plain C++: no Qt, so the picture code builds without it.
#include <cstddef>
#include <cstdint>
#include <vector>

class EchoStore {
public:
    static constexpr int kSlots = 1600;                // 0.225 degree
    static constexpr double kSlotDegrees = 360.0 / kSlots;
    static constexpr std::size_t kMaxBins = 22528;

    struct Row {
        double direction = 0.0;   // centre of the wedge, degrees in [-180, 180]
        double halfWidth = 0.0;   // the wedge is (direction - halfWidth, direction + halfWidth)
        double maxDist = 0.0;     // metres at the picture's radius, as the ping said
        double distReso = 0.0;    // metres per range bin
        std::uint64_t sequence = 0;
        std::vector<std::uint16_t> samples;
    };

    EchoStore();

    void clear();

    // A row for a wedge, replacing what its slot held; nullptr (nothing kept)
    // for a bearing that is not a number. The caller fills every sample.
    Row* put(double direction, double halfWidth, double maxDist, double distReso, std::size_t bins);

    // Rows in the order they came, oldest first, so that painting them in
    // turn leaves the newest on top.
    std::vector<const Row*> rowsOldestFirst() const;
    int rowCount() const;

    // Memory held by the samples now, and the most it can ever hold.
    std::size_t sampleBytes() const;
    static constexpr std::size_t maxSampleBytes() { return std::size_t(kSlots) * kMaxBins * sizeof(std::uint16_t); }

    static int slotOf(double direction);

private:
    std::vector<Row> m_rows;
    std::vector<bool> m_used;
    std::uint64_t m_next = 1;
};
