/*
 * Gives an MP4 film that was cut off before its index was written a new index, found by scanning
 * the media data for start codes. In repair(), topLevelBoxes locates the media data, findSamples
 * lists its pictures, and buildMoov makes the index that is written right behind the last whole
 * picture. join() copies the pictures of two finished films into a new file and has repair() index
 * them as one. The sample description is not rebuilt from the pictures, so callers of repair()
 * bring one from a finished film of the same encoder and size. The functions share no state; each
 * opens the files itself.
 */
#include "FilmRepair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace filmrepair {
namespace {

namespace fs = std::filesystem;

// Positions are absolute in the file. `end` may lie past the end of the file when the box was cut
// off, so compare it with the file size before reading up to it.
struct Box {
    std::uint64_t start = 0;    // of the header
    std::uint64_t payload = 0;  // first byte after the header
    std::uint64_t end = 0;      // one past the last byte (file end for size 0)
    bool toEnd = false;         // size 0: runs to the end of the file
    bool wide = false;          // 64-bit size
    char type[5] = {};
};

std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Top-level boxes of a file; stops at the first one that does not fit.
std::vector<Box> topLevelBoxes(std::ifstream& in, std::uint64_t fileSize)
{
    std::vector<Box> boxes;
    std::uint64_t pos = 0;
    while (pos + 8 <= fileSize) {
        unsigned char h[16];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(h), 8))
            break;
        Box b;
        b.start = pos;
        std::memcpy(b.type, h + 4, 4);
        std::uint64_t size = be32(h);
        b.payload = pos + 8;
        // Size 1 means that the real size follows as 64 bits, so the payload starts 16 bytes after
        // the start of the box instead of 8.
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(h + 8), 8))
                break;
            size = (std::uint64_t(be32(h + 8)) << 32) | be32(h + 12);
            b.payload = pos + 16;
            b.wide = true;
        }
        if (size == 0) {
            b.toEnd = true;
            b.end = fileSize;
        } else {
            // The size counts the header as well. With a smaller one the next position would fall
            // inside this header, or not move on at all.
            if (size < b.payload - pos)
                break;
            b.end = pos + size;
        }
        boxes.push_back(b);
        // A box that runs past the end of the file is already in the list when the walk ends here;
        // this is how the cut-off media data of an unfinished film is found.
        if (b.end > fileSize || b.toEnd)
            break;
        pos = b.end;
    }
    return boxes;
}

bool isType(const Box& b, const char* t) { return std::memcmp(b.type, t, 4) == 0; }

std::uint64_t fileSizeOf(const fs::path& path, bool* ok)
{
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    *ok = !ec;
    return ec ? 0 : n;
}

// Big-endian box writer.
struct Out {
    std::vector<unsigned char> b;
    void u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); }
    void u16(unsigned v) { u8(v >> 8); u8(v); }
    void u32(std::uint32_t v) { u16(v >> 16); u16(v & 0xffff); }
    void u64(std::uint64_t v) { u32(std::uint32_t(v >> 32)); u32(std::uint32_t(v)); }
    void tag(const char* t) { b.insert(b.end(), t, t + 4); }
    void zeros(int n) { b.insert(b.end(), static_cast<std::size_t>(n), 0); }
    void bytes(const std::vector<unsigned char>& v) { b.insert(b.end(), v.begin(), v.end()); }
    // Writes a size of 0 and the type, and returns the offset at which close() puts the true size;
    // an offset stays right when the vector grows, a pointer would not. close() counts everything
    // written since, so a box must be closed before anything that follows it is written.
    std::size_t open(const char* t)
    {
        const std::size_t at = b.size();
        u32(0);
        tag(t);
        return at;
    }
    void close(std::size_t at)
    {
        const auto size = static_cast<std::uint32_t>(b.size() - at);
        b[at] = static_cast<unsigned char>(size >> 24);
        b[at + 1] = static_cast<unsigned char>(size >> 16);
        b[at + 2] = static_cast<unsigned char>(size >> 8);
        b[at + 3] = static_cast<unsigned char>(size);
    }
    void matrix()
    {
        const std::uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
        for (std::uint32_t v : m)
            u32(v);
    }
};

struct Sample {
    std::uint64_t offset;
    std::uint32_t size;
    bool key;
};

// Pictures in the media data: each begins at its first header start code
// (group of pictures, object layer) or at its picture start code (0xB6),
// whichever comes first after the previous picture's start code.
std::vector<Sample> findSamples(std::ifstream& in, std::uint64_t begin, std::uint64_t end)
{
    std::vector<Sample> samples;
    std::uint64_t sampleStart = 0;
    bool started = false;
    bool hasPicture = false;
    bool key = false;
    auto closeAt = [&](std::uint64_t at) {
        if (started && hasPicture && at > sampleStart)
            samples.push_back(Sample{sampleStart, static_cast<std::uint32_t>(at - sampleStart), key});
    };

    constexpr std::size_t kBlock = 1 << 20;
    std::vector<unsigned char> buf(kBlock + 4);
    std::uint64_t pos = begin;
    // A start code is 00 00 01 xx: keep the last 3 bytes of a block for the next.
    std::size_t carried = 0;
    while (pos < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - pos));
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(buf.data() + carried), static_cast<std::streamsize>(want)))
            break;
        const std::size_t n = carried + want;
        // File position of buf[0]. With `begin` at 1000 the second block is read at 1049576, and
        // its 3 carried bytes put the base at 1049573.
        const std::uint64_t base = pos - carried;
        // A start code that needs bytes beyond this block is left for the next round. None is
        // found twice, since the 3 carried bytes are too few for a whole code.
        for (std::size_t i = 0; i + 4 <= n; ++i) {
            if (buf[i] != 0 || buf[i + 1] != 0 || buf[i + 2] != 1)
                continue;
            const unsigned code = buf[i + 3];
            const std::uint64_t at = base + i;
            const bool picture = code == 0xB6;
            const bool header = code <= 0x2F || code == 0xB0 || code == 0xB3 || code == 0xB5;
            if (!picture && !header)
                continue;   // user data and the like stay with their picture
            // With a header at 100, a picture code at 107 and the next picture code at 900, the
            // first sample is the 800 bytes from 100 to 900: the code at 107 finds hasPicture
            // unset and stays with its header, while the one at 900 closes the sample and starts
            // the next.
            if (!started) {
                started = true;
                sampleStart = at;
            } else if (hasPicture) {
                closeAt(at);
                sampleStart = at;
                hasPicture = false;
            }
            if (picture) {
                hasPicture = true;
                // The coding type is in the top two bits after the start code: 0 is intra.
                key = i + 4 < n ? (buf[i + 4] >> 6) == 0 : false;
            }
        }
        carried = std::min<std::size_t>(3, n);
        std::memmove(buf.data(), buf.data() + n - carried, carried);
        pos += want;
    }
    // The last picture runs to the end of the data; the caller decides
    // whether that end can be trusted.
    closeAt(end);
    return samples;
}

// Builds the index for pictures of equal duration, one per chunk, in file order. The offsets are
// absolute and the index goes behind the data, so its own length does not shift them.
std::vector<unsigned char> buildMoov(const std::vector<Sample>& samples, const std::vector<unsigned char>& stsd,
                                     int width, int height, double fps)
{
    const std::uint32_t timescale = 15360;   // what the encoder's own films use
    // At 30 pictures a second each lasts 15360 / 30 = 512 units; at 25 it is 614.4, rounded to
    // 614. 300 pictures at 30 make a media duration of 153600, which is 10000 in the movie's
    // thousandths of a second.
    const auto delta = static_cast<std::uint32_t>(std::lround(timescale / (fps > 0 ? fps : 30.0)));
    const std::uint64_t mediaDuration = std::uint64_t(delta) * samples.size();
    const std::uint64_t movieDuration = mediaDuration * 1000 / timescale;
    bool wideOffsets = false;
    // The offset table has one entry width for the whole film, so a single picture that starts
    // beyond 4 GiB makes all entries 64 bits wide.
    for (const Sample& s : samples)
        wideOffsets = wideOffsets || s.offset > 0xffffffffULL;

    Out o;
    const std::size_t moov = o.open("moov");
    {
        const std::size_t mvhd = o.open("mvhd");
        o.u32(0);           // version, flags
        o.u32(0);
        o.u32(0);           // creation, modification
        o.u32(1000);
        o.u32(static_cast<std::uint32_t>(movieDuration));
        o.u32(0x10000);     // rate 1.0
        o.u16(0x100);       // volume 1.0
        o.zeros(10);
        o.matrix();
        o.zeros(24);
        o.u32(2);           // next track
        o.close(mvhd);
    }
    const std::size_t trak = o.open("trak");
    {
        const std::size_t tkhd = o.open("tkhd");
        o.u32(3);           // enabled, in movie
        o.u32(0);
        o.u32(0);
        o.u32(1);           // track 1
        o.u32(0);
        o.u32(static_cast<std::uint32_t>(movieDuration));
        o.zeros(8);
        o.u16(0);           // layer
        o.u16(0);           // group
        o.u16(0);           // volume
        o.u16(0);
        o.matrix();
        // Sizes are 16.16 fixed point here: 1280 becomes 0x05000000.
        o.u32(std::uint32_t(width) << 16);
        o.u32(std::uint32_t(height) << 16);
        o.close(tkhd);
    }
    const std::size_t mdia = o.open("mdia");
    {
        const std::size_t mdhd = o.open("mdhd");
        o.u32(0);
        o.u32(0);
        o.u32(0);
        o.u32(timescale);
        o.u32(static_cast<std::uint32_t>(mediaDuration));
        o.u16(0x55c4);      // "und"
        o.u16(0);
        o.close(mdhd);
        const std::size_t hdlr = o.open("hdlr");
        o.u32(0);
        o.u32(0);
        o.tag("vide");
        o.zeros(12);
        const char name[] = "VideoHandler";
        o.b.insert(o.b.end(), name, name + sizeof(name));
        o.close(hdlr);
    }
    const std::size_t minf = o.open("minf");
    {
        const std::size_t vmhd = o.open("vmhd");
        o.u32(1);
        o.zeros(8);
        o.close(vmhd);
        const std::size_t dinf = o.open("dinf");
        const std::size_t dref = o.open("dref");
        o.u32(0);
        o.u32(1);
        const std::size_t url = o.open("url ");
        o.u32(1);           // data in this file
        o.close(url);
        o.close(dref);
        o.close(dinf);
    }
    const std::size_t stbl = o.open("stbl");
    // Copied with its own size and type, which is why sampleDescription returns the whole box and
    // not just its content.
    o.bytes(stsd);
    {
        const std::size_t stts = o.open("stts");
        o.u32(0);
        o.u32(1);
        o.u32(static_cast<std::uint32_t>(samples.size()));
        o.u32(delta);
        o.close(stts);
        const std::size_t stss = o.open("stss");
        o.u32(0);
        // The number of key pictures is known only after the loop, so its place is kept here and
        // filled in below.
        const std::size_t countAt = o.b.size();
        o.u32(0);
        std::uint32_t keys = 0;
        for (std::size_t k = 0; k < samples.size(); ++k)
            if (samples[k].key) {
                // Pictures are numbered from 1 in this table.
                o.u32(static_cast<std::uint32_t>(k + 1));
                ++keys;
            }
        o.b[countAt] = static_cast<unsigned char>(keys >> 24);
        o.b[countAt + 1] = static_cast<unsigned char>(keys >> 16);
        o.b[countAt + 2] = static_cast<unsigned char>(keys >> 8);
        o.b[countAt + 3] = static_cast<unsigned char>(keys);
        o.close(stss);
        const std::size_t stsc = o.open("stsc");
        o.u32(0);
        o.u32(1);
        o.u32(1);           // from chunk 1: one picture per chunk
        o.u32(1);
        o.u32(1);
        o.close(stsc);
        const std::size_t stsz = o.open("stsz");
        o.u32(0);
        // A common size of 0 says that the size of each picture follows after the count.
        o.u32(0);
        o.u32(static_cast<std::uint32_t>(samples.size()));
        for (const Sample& s : samples)
            o.u32(s.size);
        o.close(stsz);
        const std::size_t stco = o.open(wideOffsets ? "co64" : "stco");
        o.u32(0);
        o.u32(static_cast<std::uint32_t>(samples.size()));
        for (const Sample& s : samples) {
            if (wideOffsets)
                o.u64(s.offset);
            else
                o.u32(static_cast<std::uint32_t>(s.offset));
        }
        o.close(stco);
    }
    o.close(stbl);
    o.close(minf);
    o.close(mdia);
    o.close(trak);
    o.close(moov);
    return o.b;
}

// The index of a finished film, read whole.
std::vector<unsigned char> readMoov(const fs::path& film)
{
    // The result is the content without the box header. It is empty when the film cannot be read,
    // or when its index is missing, runs past the end of the file or is larger than 64 MiB.
    bool ok = false;
    const std::uint64_t size = fileSizeOf(film, &ok);
    std::ifstream in(film, std::ios::binary);
    if (!ok || !in)
        return {};
    for (const Box& b : topLevelBoxes(in, size)) {
        if (!isType(b, "moov") || b.end > size || b.end - b.payload > (64u << 20))
            continue;
        std::vector<unsigned char> moov(static_cast<std::size_t>(b.end - b.payload));
        // topLevelBoxes may leave the stream in a failed state, in which the read below would fail
        // as well.
        in.clear();
        in.seekg(static_cast<std::streamoff>(b.payload));
        if (!in.read(reinterpret_cast<char*>(moov.data()), static_cast<std::streamsize>(moov.size())))
            return {};
        return moov;
    }
    return {};
}

} // namespace

// Judges by the top-level boxes alone. An empty file, one that does not begin with a type box and
// one without media data or index are NotAFilm; media data without an index is the case repair()
// is for.
State inspect(const fs::path& path)
{
    bool ok = false;
    const std::uint64_t size = fileSizeOf(path, &ok);
    std::ifstream in(path, std::ios::binary);
    if (!ok || !in)
        return State::Unreadable;
    const std::vector<Box> boxes = topLevelBoxes(in, size);
    if (boxes.empty() || !isType(boxes.front(), "ftyp"))
        return State::NotAFilm;
    bool mdat = false;
    for (const Box& b : boxes) {
        if (isType(b, "moov"))
            return State::Finished;
        mdat = mdat || isType(b, "mdat");
    }
    return mdat ? State::Unfinished : State::NotAFilm;
}

std::vector<unsigned char> sampleDescription(const fs::path& finishedFilm)
{
    const std::vector<unsigned char> moov = readMoov(finishedFilm);
    // Inside the index the four letters can only be the box itself.
    for (std::size_t i = 4; i + 4 <= moov.size(); ++i) {
        if (std::memcmp(moov.data() + i, "stsd", 4) != 0)
            continue;
        const std::uint32_t n = be32(moov.data() + i - 4);
        // Header, version and flags, and the entry count take 16 bytes, so a smaller box describes
        // nothing. A size that runs past the index is refused, not copied.
        if (n < 16 || i - 4 + n > moov.size())
            return {};
        return std::vector<unsigned char>(moov.begin() + static_cast<std::ptrdiff_t>(i - 4),
                                          moov.begin() + static_cast<std::ptrdiff_t>(i - 4 + n));
    }
    return {};
}

// Reads first and writes afterwards: an error found before the header is written leaves the file
// as it was. A film that already has an index is refused, so it never gets a second one.
Result repair(const fs::path& path, const std::vector<unsigned char>& stsd, int width, int height, double fps)
{
    Result r;
    if (stsd.size() < 16) {
        r.error = "no sample description";
        return r;
    }
    bool ok = false;
    const std::uint64_t size = fileSizeOf(path, &ok);
    // Declared outside the block because `before` points into it; the list must not change after
    // the search.
    std::vector<Box> boxes;
    std::vector<Sample> samples;
    Box mdat;
    const Box* before = nullptr;   // the box right before the media data
    {
        std::ifstream in(path, std::ios::binary);
        if (!ok || !in) {
            r.error = "cannot read";
            return r;
        }
        boxes = topLevelBoxes(in, size);
        bool found = false;
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            if (isType(boxes[k], "moov")) {
                r.error = "already finished";
                return r;
            }
            if (isType(boxes[k], "mdat")) {
                mdat = boxes[k];
                before = k > 0 ? &boxes[k - 1] : nullptr;
                found = true;
            }
        }
        if (!found) {
            r.error = "no media data";
            return r;
        }
        // A size that was written is trusted; otherwise the crash may have
        // cut the last picture short, and it is left out.
        const bool sized = !mdat.toEnd && mdat.end <= size;
        const std::uint64_t end = std::min<std::uint64_t>(mdat.end, size);
        in.clear();
        samples = findSamples(in, mdat.payload, end);
        if (!sized && !samples.empty())
            samples.pop_back();
    }
    if (samples.empty()) {
        r.error = "no whole picture";
        return r;
    }
    // Samples are in file order, so the last one ends the data. With the box at 40 and a last
    // picture of 500 bytes at 9000, the data ends at 9500 and the box gets the size 9460.
    const std::uint64_t dataEnd = samples.back().offset + samples.back().size;
    const std::uint64_t mdatSize = dataEnd - mdat.start;

    // Opening for reading and writing keeps the content; opening for writing alone would empty the
    // file.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!io) {
        r.error = "cannot write";
        return r;
    }
    // The media data box gets its true size first, so a second crash during
    // the repair still leaves a film this repair can mend.
    unsigned char header[16];
    std::size_t headerAt = static_cast<std::size_t>(mdat.start);
    std::size_t headerLen = 0;
    if (mdat.wide) {
        Out o;
        o.u32(1);
        o.tag("mdat");
        o.u64(mdatSize);
        std::memcpy(header, o.b.data(), 16);
        headerLen = 16;
    } else if (mdatSize <= 0xffffffffULL) {
        Out o;
        o.u32(static_cast<std::uint32_t>(mdatSize));
        o.tag("mdat");
        std::memcpy(header, o.b.data(), 8);
        headerLen = 8;
    } else if (before && isType(*before, "free") && before->end == mdat.start && before->end - before->start == 8) {
        // Over 4 GiB: the 8-byte free box in front makes room for a 64-bit size.
        Out o;
        // The new header covers the free box and the old 8-byte header. With the free box at 32
        // and the media data at 40 it fills 32 to 48, so the pictures still begin at 48, and the
        // size counts from the free box.
        o.u32(1);
        o.tag("mdat");
        o.u64(dataEnd - before->start);
        std::memcpy(header, o.b.data(), 16);
        headerAt = static_cast<std::size_t>(before->start);
        headerLen = 16;
    } else {
        r.error = "media data too large for its header";
        return r;
    }
    io.seekp(static_cast<std::streamoff>(headerAt));
    io.write(reinterpret_cast<const char*>(header), static_cast<std::streamsize>(headerLen));
    const std::vector<unsigned char> moov = buildMoov(samples, stsd, width, height, fps);
    // The index goes over whatever followed the last kept picture, so it begins exactly where the
    // corrected size of the media data ends.
    io.seekp(static_cast<std::streamoff>(dataEnd));
    io.write(reinterpret_cast<const char*>(moov.data()), static_cast<std::streamsize>(moov.size()));
    io.flush();
    if (!io) {
        r.error = "write failed";
        return r;
    }
    io.close();
    std::error_code ec;
    // Cuts off what remains of the dropped data when that was longer than the index; a reader
    // would take bytes behind the index for another box.
    fs::resize_file(path, dataEnd + moov.size(), ec);
    if (ec) {
        r.error = "cannot cut off the rest: " + ec.message();
        return r;
    }
    r.ok = true;
    r.frames = static_cast<std::int64_t>(samples.size());
    r.droppedBytes = static_cast<std::int64_t>(size - dataEnd);
    return r;
}

namespace {

// The type box and the media data box of a finished film.
bool findBoxes(const fs::path& film, Box* ftyp, Box* mdat)
{
    bool ok = false;
    const std::uint64_t size = fileSizeOf(film, &ok);
    std::ifstream in(film, std::ios::binary);
    if (!ok || !in)
        return false;
    // Takes the first type box and the first media data box whose size is written and fits the
    // file. Of the index only its presence is asked.
    bool haveFtyp = false;
    bool haveMdat = false;
    bool haveMoov = false;
    for (const Box& b : topLevelBoxes(in, size)) {
        if (isType(b, "ftyp") && !haveFtyp) {
            *ftyp = b;
            haveFtyp = true;
        } else if (isType(b, "mdat") && !haveMdat && !b.toEnd && b.end <= size) {
            *mdat = b;
            haveMdat = true;
        } else if (isType(b, "moov")) {
            haveMoov = true;
        }
    }
    return haveFtyp && haveMdat && haveMoov;
}

// Copies the bytes from `from` up to but not including `to`, to wherever `out` stands. A range
// that cannot be read in full is a failure, and the part copied so far stays in `out`.
bool copyRange(std::ifstream& in, std::uint64_t from, std::uint64_t to, std::ofstream& out)
{
    std::vector<char> buf(1 << 20);
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    while (from < to) {
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(buf.size(), to - from));
        if (!in.read(buf.data(), n) || !out.write(buf.data(), n))
            return false;
        from += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

// Takes the number from the size table of the index, without scanning the media data. The result
// is -1 when no index can be read or it has no such table.
std::int64_t pictureCount(const fs::path& finishedFilm)
{
    const std::vector<unsigned char> moov = readMoov(finishedFilm);
    // stsz: size, type, version and flags, the common size, then the count.
    for (std::size_t i = 4; i + 12 <= moov.size(); ++i) {
        if (std::memcmp(moov.data() + i, "stsz", 4) == 0)
            return static_cast<std::int64_t>(be32(moov.data() + i + 12));
    }
    return -1;
}

// The description of `head` serves all pictures, so `tail` must come from the same encoder with
// the same size and rate. On failure `out` may be left half written, and completeFilm removes it.
Result join(const fs::path& head, const fs::path& tail, const fs::path& out, int width, int height, double fps)
{
    Result r;
    Box headType, headData, tailType, tailData;
    if (!findBoxes(head, &headType, &headData) || !findBoxes(tail, &tailType, &tailData)) {
        r.error = "not a finished film";
        return r;
    }
    const std::vector<unsigned char> stsd = sampleDescription(head);
    if (stsd.empty()) {
        r.error = "no sample description";
        return r;
    }
    {
        std::ifstream headIn(head, std::ios::binary);
        std::ifstream tailIn(tail, std::ios::binary);
        std::ofstream o(out, std::ios::binary | std::ios::trunc);
        if (!headIn || !tailIn || !o) {
            r.error = "cannot open";
            return r;
        }
        if (!copyRange(headIn, headType.start, headType.end, o)) {
            r.error = "cannot copy";
            return r;
        }
        // The media data box is sized here, so repair() trusts its last picture.
        const std::uint64_t payload = (headData.end - headData.payload) + (tailData.end - tailData.payload);
        Out h;
        // The limit applies to the box with its header: 1000 and 500 bytes of pictures make a box
        // of 1508. Above it the header takes 16 bytes for the 64-bit size.
        if (payload + 8 <= 0xffffffffULL) {
            h.u32(static_cast<std::uint32_t>(payload + 8));
            h.tag("mdat");
        } else {
            h.u32(1);
            h.tag("mdat");
            h.u64(payload + 16);
        }
        o.write(reinterpret_cast<const char*>(h.b.data()), static_cast<std::streamsize>(h.b.size()));
        // Head before tail, because repair() numbers the pictures in file order.
        if (!copyRange(headIn, headData.payload, headData.end, o) || !copyRange(tailIn, tailData.payload, tailData.end, o)) {
            r.error = "cannot copy";
            return r;
        }
        o.flush();
        if (!o) {
            r.error = "write failed";
            return r;
        }
    }
    // The pictures of both carry their start codes: the repair indexes them as one film.
    return repair(out, stsd, width, height, fps);
}

} // namespace filmrepair
