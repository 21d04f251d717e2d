// Arbitrary packet sequences into the frame assembler, checked against a
// plain reading of the assembly rules, and the header of every completed
// frame into the model, as the processing loop hands it on.
//
// Input: a run of 256-byte packet headers. Each becomes one 1016-byte record
// whose payload is a pattern unique to its place in the run: the assembler's
// decisions depend on the header alone, so mutating payload bytes would only
// slow the search down, while distinct payloads show where each slice went.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ByteOrder.h"
#include "FrameAssembler.h"
#include "FuzzSupport.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "PackageInfo.h"

namespace {
InformationCenter* model()
{
    static InformationCenter* m = new InformationCenter;
    return m;
}

// The rules as written, without shortcuts: two buffers, whole-area clearing.
class ReferenceAssembler {
public:
    ReferenceAssembler()
    {
        for (auto& b : m_header)
            b.assign(256, 0);
        for (auto& d : m_data)
            d.assign(FrameAssembler::maxFrameBytes(), 0);
    }

    int push(const unsigned char* r)
    {
        const int bps = packageInfo::bytesPerSample(r[1]);
        if (bps == 0)
            return -1;
        const std::size_t slice = std::size_t(le::read<std::uint16_t>(r, 8)) * bps * le::read<std::uint16_t>(r, 12);
        const std::size_t offset = std::size_t(le::read<std::uint16_t>(r, 16)) * slice;
        if (slice > 760 || offset + slice > FrameAssembler::maxFrameBytes())
            return -1;
        const unsigned stored = le::read<std::uint16_t>(m_header[m_cur].data(), 18);
        if (stored == 0) {
            store(r, offset, slice);
            if (le::read<std::uint16_t>(r, 18) == 1) {
                swap();
                return 1;
            }
            return 0;
        }
        if (le::read<std::uint16_t>(r, 16) == stored - 1) {
            store(r, offset, slice);
            swap();
            return 1;
        }
        if (le::read<std::uint32_t>(r, 20) == le::read<std::uint32_t>(m_header[m_cur].data(), 20)) {
            store(r, offset, slice);
            return 0;
        }
        swap();
        store(r, offset, slice);
        return 1;
    }

    const unsigned char* header() const { return m_header[m_cur ^ 1].data(); }
    const unsigned char* data() const { return m_data[m_cur ^ 1].data(); }

private:
    void store(const unsigned char* r, std::size_t offset, std::size_t slice)
    {
        std::memcpy(m_header[m_cur].data(), r, 256);
        std::memcpy(m_data[m_cur].data() + offset, r + 256, slice);
    }
    void swap()
    {
        m_cur ^= 1;
        std::memset(m_header[m_cur].data(), 0, 256);
        std::memset(m_data[m_cur].data(), 0, m_data[m_cur].size());
    }

    std::vector<unsigned char> m_header[2];
    std::vector<unsigned char> m_data[2];
    int m_cur = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initQt();
    model();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeader = FrameAssembler::kHeaderSize;
    FrameAssembler assembler;
    ReferenceAssembler reference;
    std::vector<unsigned char> record(g_packetLength);

    for (std::size_t at = 0, index = 1; at < size; at += kHeader, ++index) {
        const std::size_t n = std::min(kHeader, size - at);
        std::memset(record.data(), 0, kHeader);
        std::memcpy(record.data(), data + at, n);
        for (std::size_t i = kHeader; i < record.size(); ++i)
            record[i] = static_cast<unsigned char>(index * 31 + i);

        const int result = assembler.push(reinterpret_cast<const char*>(record.data()));
        FUZZ_CHECK(result == reference.push(record.data()));
        if (result != FrameAssembler::Completed)
            continue;

        // A buffer of exactly the announced size: any copy past it is caught.
        const std::size_t bytes = assembler.completedFrameBytes();
        FUZZ_CHECK(bytes <= FrameAssembler::maxFrameBytes());
        std::unique_ptr<unsigned char[]> frame(new unsigned char[bytes ? bytes : 1]);
        packageInfo header;
        FUZZ_CHECK(assembler.takeFrame(header.bytes.data(), frame.get()) == bytes);
        FUZZ_CHECK(std::memcmp(header.bytes.data(), reference.header(), kHeader) == 0);
        FUZZ_CHECK(std::memcmp(frame.get(), reference.data(), bytes) == 0);
        model()->updateFromPacket(header);
    }
    return 0;
}
